#pragma once
// The segmentation's and the roll compositor's view of the model record and the capture properties.

#include "analysis/roll_compositor.h"
#include "analysis/segmentation.h"
#include "common/capture_properties.h"
#include "common/device_model.h"

namespace vx {

// Final and roll images reduced by the model's divisor.
SegmentationGeometry SegmentationGeometryOf(const DeviceModelInfo& model);

SegmentationSettings SegmentationSettingsOf(const DeviceModelInfo& model, const CaptureProperties& properties);

// Crop-size frames; jumps in roll-image pixels; per-row arrays of the raw height.
RollFrameGeometry RollGeometryOf(const DeviceModelInfo& model);

RollSettings RollSettingsOf(const DeviceModelInfo& model, const CaptureProperties& properties);

} // namespace vx

/*
 * Translates the model record and the capture properties into the plain geometry and settings
 * structs that segmentation and roll compositing take, by copying fields without range checks, so
 * out-of-range property values pass through unchanged.
 */
#include "analysis/analysis_settings.h"

#include <algorithm>

namespace vx {

SegmentationGeometry SegmentationGeometryOf(const DeviceModelInfo& model)
{
    const FrameGeometry& g = model.geometry;
    // Both members are built by the same call and filled by position: the final image's plane
    // comes first, the roll image's second, and swapping them would still compile.
    return {ReducedPlane::From(g.imageWidth, g.imageHeight, g.reductionDivisor),
            ReducedPlane::From(g.rollWidth, g.rollHeight, g.reductionDivisor)};
}

SegmentationSettings SegmentationSettingsOf(const DeviceModelInfo& model, const CaptureProperties& properties)
{
    SegmentationSettings settings;
    settings.imageType = properties.request.imageType;
    settings.expectedFingers = properties.request.fingerCount;
    settings.deviceType = model.identity.deviceType;
    settings.boxCleanup = properties.spoof.property50Flag != 0;
    return settings;
}

RollFrameGeometry RollGeometryOf(const DeviceModelInfo& model)
{
    const FrameGeometry& g = model.geometry;
    // The larger height wins, so per-row arrays cover every row of a crop-size frame: raw 900 with
    // crop 1000 gives 1000, raw 1200 gives 1200.
    return {g.cropWidth, g.cropHeight, g.rollWidth, std::max(g.rawHeight, g.cropHeight)};
}

RollSettings RollSettingsOf(const DeviceModelInfo& model, const CaptureProperties& properties)
{
    RollSettings settings;
    settings.deviceType = model.identity.deviceType;
    settings.firmwareVersion = model.identity.firmwareVersion;
    settings.minWidthFactor = properties.roll.rollOption18;
    settings.smearTest = properties.roll.rollOption19;
    settings.smearLevel = properties.roll.rollOption20;
    // Any non-zero value, negative ones included, switches this on.
    settings.reseed = properties.finishing.analysisOption37 != 0;
    settings.perRowSeam = properties.other.property45Value;
    settings.holdDistance = properties.finishing.property46Value;
    settings.slipTest = properties.other.property406Flag != 0;
    settings.slipLevel = properties.other.property407Value;
    return settings;
}

} // namespace vx

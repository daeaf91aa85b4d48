#pragma once
// Test fixtures of the image engine: the model record of each device type from the model table, and
// synthetic frames drawn at the sensor's geometry.

#include "common/capture_properties.h"
#include "common/device_model.h"
#include "imaging/vx_algorithm.h"

#include <memory>
#include <vector>

namespace vx::test {

// The model record and capture properties of a device type (1..14), as the model table gives them.
struct ModelFixture
{
    DeviceModelInfo model;
    CaptureProperties props;
};
ModelFixture MakeModel(int deviceType);

// An engine with its records; the records outlive the engine.
struct EngineFixture
{
    std::unique_ptr<ModelFixture> records;
    std::unique_ptr<CVxAlgorithm> engine;
};
EngineFixture MakeEngine(int deviceType);

// Ridges 55 + 45 sin with a period of 9 pixels inside an ellipse, 0 outside.
std::vector<uint8_t> DrawFinger(int width, int height, int centreX, int centreY, int radiusX, int radiusY);
// The same ridges over an ellipse that reaches all four edges of the frame.
std::vector<uint8_t> DrawEdgeToEdgeFinger(int width, int height);
// Every second pixel of every second row.
std::vector<uint8_t> HalfSize(const std::vector<uint8_t>& frame, int width, int height);
// The crop window, centred horizontally, from the top rows.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& frame, int width, int cropWidth, int cropHeight);

} // namespace vx::test

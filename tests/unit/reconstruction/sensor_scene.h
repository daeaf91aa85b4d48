#pragma once
// Frames of the newer sensors as they reach a result reconstruction, drawn from synthetic prints: ridges
// bright on a dark platen (the sensor's polarity) above the sensor's dark level, under an illumination
// that may fall off toward the right, with the uniformity mask that the same illumination gives on the
// empty platen.

#include "imaging/vx_algorithm.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx::test {

struct SceneRequest
{
    int deviceType = 12;
    uint32_t seed = 1;
    int fingerCount = 1;   // 1: a flat finger; 2 to 4: a slap
    double falloff = 0.0;  // brightness lost from the left to the right edge of the print area, 0..1
    int uniformLevel = -1; // >= 0: every pixel of the frame at this level in place of a print
};

// An engine of the device type, calibrated and with its tables built, and one result frame for it.
struct Scene
{
    std::unique_ptr<DeviceModelInfo> model;
    std::unique_ptr<CaptureProperties> props;
    std::unique_ptr<CVxAlgorithm> engine;
    std::vector<uint8_t> frame; // the raw frame (type 14: the camera frame before its decimation)
    FrameInfo region;           // the finger region of the frame, as the detectors leave it
};

Scene MakeScene(const SceneRequest& request);

// Sets the reconstruction levels and runs the device type's result chain on the scene's frame: the
// pipeline, and the remap of types 11 and 14. Returns the image (ridges bright) with its size.
struct ResultImage
{
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
};
ResultImage Reconstruct(Scene& scene, const std::vector<uint8_t>& frame);

} // namespace vx::test

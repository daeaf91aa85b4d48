#pragma once
// Small scanners of the families that keep cache files, with the image engine that consumes what the files
// hold. The geometry is shrunk so that a fuzz run takes microseconds; the code paths are the families' own.

#include "common/capture_properties.h"
#include "common/device_model.h"
#include "imaging/vx_algorithm.h"

#include <array>
#include <memory>

namespace vx::fuzz {

struct SmallScanner
{
    DeviceModelInfo model;
    CaptureProperties props;
    std::unique_ptr<CVxAlgorithm> engine;
};

inline DeviceModelInfo SmallModel(int deviceType, int rawWidth, int rawHeight, int finalWidth, int finalHeight)
{
    DeviceModelInfo model;
    model.identity.deviceType = deviceType;
    FrameGeometry& g = model.geometry;
    g.rawWidth = g.cropWidth = rawWidth;
    g.rawHeight = g.cropHeight = rawHeight;
    g.rawSize = g.cropSize = rawWidth * rawHeight;
    g.imageWidth = g.rollWidth = finalWidth;
    g.imageHeight = g.rollHeight = finalHeight;
    g.imageSize = g.rollSize = finalWidth * finalHeight;
    g.reductionDivisor = 4;
    model.features.maskSize = g.rawSize;
    return model;
}

// The maps that the engine builds when no cache file holds one.
inline void BuildMaps(CVxAlgorithm& engine)
{
    engine.Calib_BuildUndistortMap();
    engine.Calib_BuildUndistortMapType6();
    engine.Orvello_BuildUndistortMap();
}

// Types 1 and 5 (lens map, coordinate form), 6 (index form), 7 (two maps, full and binned) and 13 (a mask
// and its defect bits). Each has another final size, so that a map file's length names its scanner.
inline std::array<SmallScanner, 4>& SmallScanners()
{
    static std::array<SmallScanner, 4> scanners = [] {
        std::array<SmallScanner, 4> made;
        const DeviceModelInfo models[] = {
            SmallModel(kDeviceTypeTarven, 64, 48, 48, 40), SmallModel(kDeviceTypeTarvenMini2, 56, 48, 40, 32),
            SmallModel(kDeviceTypeOrvello, 64, 64, 56, 48), SmallModel(kDeviceTypeRimba, 48, 40, 48, 40)};
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i].model = models[i];
            made[i].engine = std::make_unique<CVxAlgorithm>(&made[i].model, &made[i].props);
            BuildMaps(*made[i].engine);
        }
        return made;
    }();
    return scanners;
}

} // namespace vx::fuzz

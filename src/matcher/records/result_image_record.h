#pragma once
// The result-image record: one image with its acquisition data, as the capture engine describes its last
// result and each segmented finger, and as the standard-record writers take them back. The layout is the
// one the application sees (44 bytes on the 32-bit library, little-endian); on a 64-bit build only the
// pixel address is wider.

#include "common/device_model.h"

#include <array>
#include <cstdint>
#include <span>

namespace vx {

struct ResultImageRecord
{
    uint32_t reserved0 = 0;
    uint8_t impressionType = 0; // 0 flat, 1 rolled, 29 unknown
    uint8_t reserved1[3] = {};
    uint32_t fingerPosition = 0; // the caller's code, or one entry of a multi-finger code's list
    uint8_t technology = 13;     // capture device technology
    uint8_t reserved2[3] = {};
    uint16_t vendorId = 0;   // capture device vendor
    uint16_t deviceType = 0; // capture device type: the model family's product id, or 0
    uint16_t scanResolutionX = 0;
    uint16_t scanResolutionY = 0;
    uint16_t imageResolutionX = 0;
    uint16_t imageResolutionY = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t scaleUnits = 1; // 1 pixels per inch, 2 pixels per centimetre
    uint8_t bitDepth = 8;
    uint16_t reserved3 = 0;
    uint32_t imageLength = 0;        // width * height
    const uint8_t* pixels = nullptr; // width x height bytes, rows bottom-up without gaps; not owned
};
static_assert(sizeof(void*) != 4 || sizeof(ResultImageRecord) == 44);

constexpr uint8_t kImpressionFlat = 0;
constexpr uint8_t kImpressionRolled = 1;
constexpr uint8_t kImpressionUnknown = 29; // defined by the 2011 editions only

// The positions of the single fingers that a multi-finger position code stands for, in the order of the
// segments; empty for any other code.
std::span<const uint8_t> FingerPositionsOf(int positionCode);

// One image of the last result: the whole image or one finger's segment.
struct ResultImageSource
{
    const uint8_t* pixels = nullptr; // rows bottom-up
    int width = 0;
    int height = 0;
};

// The main record and one record per segment image, filled from the model and the result's image type.
struct ResultImageRecords
{
    ResultImageRecord main;
    std::array<ResultImageRecord, kMaxFingers> fingers{};
    int fingerCount = 0;
};

// imageType 1 rolled, 2..4 flat (others give impression "unknown"); segments beyond kMaxFingers are dropped.
// A segment past the end of the code's position list gets position 0.
ResultImageRecords BuildResultImageRecords(const DeviceModelInfo& model, int imageType, int positionCode,
                                           ResultImageSource result, std::span<const ResultImageSource> segments);

} // namespace vx

#pragma once
// The fixed geometry of the FENDA result image (device types 8 and 9) and the planes its steps work on.
// The final image is always 288 x 352; the steps pad it with a 16-pixel border on every side, either
// transposed (the padded plane, 384-byte rows) or upright (the work plane, 320-byte rows).

#include <cstdint>
#include <vector>

namespace vx {

constexpr int kFendaFinalWidth = 288;
constexpr int kFendaFinalHeight = 352;
constexpr int kFendaFinalSize = kFendaFinalWidth * kFendaFinalHeight; // 101,376
constexpr int kFendaBorder = 16;

// Padded plane: 320 rows of 384; a transposed final image fills rows 16..303, columns 16..367.
constexpr int kFendaPlaneStride = kFendaFinalHeight + 2 * kFendaBorder; // 384
constexpr int kFendaPlaneRows = kFendaFinalWidth + 2 * kFendaBorder;    // 320
constexpr int kFendaPlaneSize = kFendaPlaneStride * kFendaPlaneRows;    // 122,880

// Work plane: 384 rows of 320; an upright final image fills rows 16..367, columns 16..303.
constexpr int kFendaWorkStride = kFendaPlaneRows;
constexpr int kFendaWorkRows = kFendaPlaneStride;

// Foreground mask: one cell per 4 x 4 pixels of the padded plane; 0 finger, 255 background.
constexpr int kFendaMaskCell = 4;
constexpr int kFendaMaskWidth = kFendaPlaneStride / kFendaMaskCell; // 96
constexpr int kFendaMaskRows = kFendaPlaneRows / kFendaMaskCell;    // 80
constexpr int kFendaMaskSize = kFendaMaskWidth * kFendaMaskRows;    // 7,680

// Half plane of the mask: 2 x 2 means of the padded plane.
constexpr int kFendaHalfWidth = kFendaPlaneStride / 2; // 192
constexpr int kFendaHalfRows = kFendaPlaneRows / 2;    // 160
constexpr int kFendaHalfSize = kFendaHalfWidth * kFendaHalfRows;

// Work area of the foreground mask.
struct FendaMaskWork
{
    std::vector<uint8_t> half;    // kFendaHalfSize 2 x 2 means
    std::vector<uint32_t> energy; // kFendaHalfSize gradient energies
    std::vector<uint8_t> fill;    // kFendaMaskSize: the mask copy that the flood fill marks
};

// The planes of the result chain: P, Q and W (padded planes; W also holds a final image), S (the scaled
// image before the dark level comes off) and the two work planes of the shading and final steps.
struct FendaPlanes
{
    std::vector<uint8_t> p, q, w, s;
    std::vector<uint8_t> work1, work2;
};

// Final image (288 x 352) to padded plane, transposed; the whole plane is cleared first, so the border
// that the next steps read as neighbours is 0.
void Fenda_TransposeImage(const uint8_t* finalImage, uint8_t* plane);
// Histogram stretch of the padded plane's data area, in place.
void Fenda_StretchPlane(uint8_t* plane);
// The built-in shading table: one byte per final pixel, 50 leaves a pixel unchanged.
const uint8_t* Fenda_ShadingTable();

} // namespace vx

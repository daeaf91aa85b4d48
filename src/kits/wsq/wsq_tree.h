#pragma once
// Where the wavelet transform puts things: the rectangles of the 20 split nodes and of the 64 subbands, for an
// image of a given size. The transform works in place on one array of the image's size.

#include <array>
#include <cstdint>

namespace vx::wsq {

inline constexpr int kNodeCount = 20;
inline constexpr int kSubbandCount = 64;
// Subbands 60..63 (the highest frequencies) are never coded.
inline constexpr int kCodedSubbandCount = 60;

struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int64_t Area() const { return int64_t(width) * height; }
};

struct TreeNode
{
    Rect rect;
    // A right-hand quadrant of its parent has its high part first across; a bottom one its high part first down.
    bool swappedX = false;
    bool swappedY = false;
};

struct WaveletTree
{
    std::array<TreeNode, kNodeCount> nodes;
    std::array<Rect, kSubbandCount> subbands;
};

WaveletTree BuildWaveletTree(int width, int height);

} // namespace vx::wsq

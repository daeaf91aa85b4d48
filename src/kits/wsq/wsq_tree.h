#pragma once
// Where the wavelet transform puts things: the rectangles of the 20 split nodes and of the 64 subbands, for an
// image of a given size. The transform works in place on one array of the image's size.

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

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

// Leaves the values of a growing vector uninitialised: the encoder writes every coefficient before it reads
// it, and zeroing an image-sized buffer first would cost another pass over it.
template <typename T> struct UninitialisedAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    template <typename U> void construct(U* place) { ::new (static_cast<void*>(place)) U; }
    template <typename U, typename... Args> void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// The transformed image: width x height floats, rows without gaps, the subbands where the tree puts them.
using Coefficients = std::vector<float, UninitialisedAllocator<float>>;

} // namespace vx::wsq

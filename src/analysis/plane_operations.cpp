/*
 * Changes small grey or mask planes in place: filling, eroding, dilating and stretching contrast.
 * The morphology steps first take a snapshot of the plane in the scratch buffer, then decide from
 * the snapshot and write to the plane, so pixels already changed never influence later ones. The
 * fill works on the plane directly with a stack from the caller, and the tile stretch builds its
 * result in a buffer of its own.
 */
#include "analysis/plane_operations.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vx {
namespace {

// Copies the plane's rows into the scratch buffer, which then reads as a contiguous width x height plane.
ConstImageView CopyToScratch(ImageView plane, std::span<uint8_t> scratch)
{
    for (int y = 0; y < plane.Height(); ++y)
        std::memcpy(scratch.data() + size_t(y) * size_t(plane.Width()), plane.Row(y), size_t(plane.Width()));
    return {scratch.data(), plane.Width(), plane.Height()};
}

// Reads all eight neighbours without a bounds check, so x and y must be off the border. Only an
// exact 0 counts; a background marked 128 does not.
int ZeroNeighbours(ConstImageView source, int x, int y)
{
    int zeros = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx != 0 || dy != 0) && source.At(x + dx, y + dy) == 0)
                ++zeros;
    return zeros;
}

bool HasFullNeighbour(ConstImageView source, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx != 0 || dy != 0) && source.At(x + dx, y + dy) == 255)
                return true;
    return false;
}

// True when the window of rows top..bottom and columns left..right (inclusive) holds the value (or, with
// `equal` false, any value other than it).
bool WindowHolds(ConstImageView source, int left, int top, int right, int bottom, uint8_t value, bool equal)
{
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* row = source.Row(y);
        for (int x = left; x <= right; ++x)
            if ((row[x] == value) == equal)
                return true;
    }
    return false;
}

// Border pixels are never handed to the rule and keep their values; a plane less than 3 pixels
// wide or high is left as it was.
template <typename Rule> void ForEachOffBorder(ImageView plane, std::span<uint8_t> scratch, Rule rule)
{
    const ConstImageView source = CopyToScratch(plane, scratch);
    for (int y = 1; y < plane.Height() - 1; ++y)
        for (int x = 1; x < plane.Width() - 1; ++x)
            rule(source, x, y);
}

} // namespace

// Neighbours are pushed untested and checked when popped. A pixel pushed twice fails the second
// time because it already holds `to`, which also ends the fill. A lone matching pixel pops five
// entries and returns 1; a seed that is outside or of another value returns 0.
int FloodFill(ImageView plane, std::span<uint16_t> stack, int x, int y, uint8_t from, uint8_t to)
{
    if (from == to || stack.size() < 2)
        return 0;
    const size_t capacity = stack.size() / 2;
    size_t depth = 0;
    auto push = [&](int px, int py) {
        if (depth == capacity)
            return; // cannot happen with 16 pairs a cell: a fill pushes at most three per pixel and one
        stack[2 * depth] = uint16_t(px);
        stack[2 * depth + 1] = uint16_t(py);
        ++depth;
    };
    int changed = 0;
    push(x, y);
    while (depth > 0) {
        --depth;
        const int px = stack[2 * depth];
        const int py = stack[2 * depth + 1];
        if (px >= plane.Width() || py >= plane.Height() || plane.At(px, py) != from)
            continue;
        plane.At(px, py) = to;
        ++changed;
        push(px - 1, py);
        push(px + 1, py);
        push(px, py - 1);
        push(px, py + 1);
    }
    return changed;
}

// Does nothing when the corner pixel is not 0, so the margin has to be empty for the background to
// be reached.
void FillBackground(ImageView plane, std::span<uint16_t> stack)
{
    FloodFill(plane, stack, 0, 0, 0, 128);
}

void Erode3x3(ImageView plane, std::span<uint8_t> scratch)
{
    ForEachOffBorder(plane, scratch, [&](ConstImageView source, int x, int y) {
        if (ZeroNeighbours(source, x, y) > 0)
            plane.At(x, y) = 0;
    });
}

void Dilate3x3(ImageView plane, std::span<uint8_t> scratch)
{
    ForEachOffBorder(plane, scratch, [&](ConstImageView source, int x, int y) {
        if (HasFullNeighbour(source, x, y))
            plane.At(x, y) = 255;
    });
}

// A pixel on a straight edge has three 0 neighbours and survives; the corner of a rectangle has
// five and is cleared. This rounds corners and removes thin spurs without shrinking straight
// sides.
void ErodeByCount(ImageView plane, std::span<uint8_t> scratch)
{
    ForEachOffBorder(plane, scratch, [&](ConstImageView source, int x, int y) {
        if (ZeroNeighbours(source, x, y) > 3)
            plane.At(x, y) = 0;
    });
}

void ErodeSquare(ImageView plane, std::span<uint8_t> scratch, int size)
{
    // Sizes 14 and 15 both give 7 and thus the same window; below 2 the window is empty and
    // nothing is cleared.
    const int half = size / 2;
    const ConstImageView source = CopyToScratch(plane, scratch);
    for (int y = half; y < plane.Height() - half; ++y)
        for (int x = half; x < plane.Width() - half; ++x)
            if (WindowHolds(source, x - half, y - half, x + half - 1, y + half - 1, 0, true))
                plane.At(x, y) = 0;
}

// The loop limits keep the window inside the plane: the last row handled is height - 8, whose
// window ends at height - 2.
void DilateSquare14(ImageView plane, std::span<uint8_t> scratch)
{
    const ConstImageView source = CopyToScratch(plane, scratch);
    for (int y = 7; y <= plane.Height() - 8; ++y)
        for (int x = 7; x <= plane.Width() - 8; ++x)
            if (WindowHolds(source, x - 7, y - 7, x + 6, y + 6, 255, true))
                plane.At(x, y) = 255;
}

int BlockForegroundMask(ConstImageView plane, ImageView destination)
{
    const int width = plane.Width();
    const int height = plane.Height();
    if (width < 16 || height < 16)
        return 0;
    // The result is collected apart from the source so that both views may share memory, and the
    // destination is written only after the allocation has succeeded.
    std::vector<uint8_t> result;
    try {
        result.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The division drops the remainder: a 100 x 100 plane has tiles of 6 x 6 covering 96 x 96, and
    // its last four rows and columns keep the 0 of the assignment.
    const int tileWidth = width / 16;
    const int tileHeight = height / 16;
    for (int tileTop = 0; tileTop < 16 * tileHeight; tileTop += tileHeight) {
        for (int tileLeft = 0; tileLeft < 16 * tileWidth; tileLeft += tileWidth) {
            int low = 255;
            int high = 0;
            for (int y = tileTop; y < tileTop + tileHeight; ++y)
                for (int x = tileLeft; x < tileLeft + tileWidth; ++x) {
                    low = std::min<int>(low, plane.At(x, y));
                    high = std::max<int>(high, plane.At(x, y));
                }
            for (int y = tileTop; y < tileTop + tileHeight; ++y)
                for (int x = tileLeft; x < tileLeft + tileWidth; ++x) {
                    const int v = plane.At(x, y);
                    // With low 50 and high 150, a level of 100 becomes 50 * 255 / 100 = 127. A
                    // flat tile keeps its level, which avoids a division by zero.
                    result[size_t(y) * size_t(width) + size_t(x)] =
                        uint8_t(high == low ? v : (v - low) * 255 / (high - low));
                }
        }
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(destination.Row(y), result.data() + size_t(y) * size_t(width), size_t(width));
    return 1;
}

} // namespace vx

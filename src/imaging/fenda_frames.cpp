/*
 * Turns raw sensor frames upright and, for type 9, filters them in place of a separate clean-up
 * stage. Fenda9_PrepareFrame chains the type 9 steps and uses the received buffer as scratch once
 * its content has been turned. Both neighbourhood filters write interior pixels only, so the
 * destination must already hold the image.
 */
#include "imaging/fenda_frames.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vx {

namespace {

constexpr int kSpikeFloor = 9;
constexpr int kStretchOffset = 5;
constexpr int kStretchTop = 210;

// Needs a full ring of neighbours around p, so callers stay one pixel inside the border.
int NeighbourSum(const uint8_t* p, int stride)
{
    return p[-stride - 1] + p[-stride] + p[-stride + 1] + p[-1] + p[1] + p[stride - 1] + p[stride] + p[stride + 1];
}

} // namespace

void Fenda_TurnDeviceFrame(const uint8_t* received, int lines, int lineBytes, uint8_t* frame)
{
    for (int i = 0; i < lineBytes; ++i)
        for (int j = 0; j < lines; ++j)
            frame[size_t(i) * lines + j] = received[size_t(lines - 1 - j) * lineBytes + (lineBytes - 1 - i)];
}

void Fenda9_TurnDeviceFrame(const uint8_t* received, int width, int height, uint8_t* frame)
{
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            frame[size_t(height - 1 - y) * width + x] = received[size_t(x) * height + y];
}

void Fenda9_RemoveSpikes(const uint8_t* source, uint8_t* frame, int width, int height)
{
    for (int r = 1; r < height - 1; ++r)
        for (int c = 1; c < width - 1; ++c) {
            const uint8_t* p = source + size_t(r) * width + c;
            const int sum = NeighbourSum(p, width);
            // A 200 among eight 20s exceeds their sum of 160 and becomes 20.
            if (*p > kSpikeFloor && sum < *p)
                frame[size_t(r) * width + c] = uint8_t(sum / 8);
        }
}

void Fenda9_StretchLevels(uint8_t* frame, int count)
{
    std::transform(frame, frame + count, frame, [](uint8_t v) {
        // 110 gives 105 * 255 / 210 = 127; 215 and above give 255.
        return uint8_t(std::clamp(v - kStretchOffset, 0, kStretchTop) * 255 / kStretchTop);
    });
}

void Fenda9_Smooth(const uint8_t* source, uint8_t* frame, int width, int height)
{
    for (int r = 1; r < height - 1; ++r)
        for (int c = 1; c < width - 1; ++c) {
            const uint8_t* p = source + size_t(r) * width + c;
            const int edges = p[-width] + p[width] + p[-1] + p[1];
            const int corners = p[-width - 1] + p[-width + 1] + p[width - 1] + p[width + 1];
            // The weights add up to 28, so flat areas keep their level.
            frame[size_t(r) * width + c] = uint8_t((8 * p[0] + 4 * edges + corners) / 28);
        }
}

// Each filter reads the frame as the step before left it.
void Fenda9_PrepareFrame(uint8_t* received, int width, int height, uint8_t* frame)
{
    const size_t size = size_t(width) * height;
    Fenda9_TurnDeviceFrame(received, width, height, frame);
    // Pixels that the spike filter skips are already in frame.
    std::memcpy(received, frame, size);
    Fenda9_RemoveSpikes(received, frame, width, height);
    Fenda9_StretchLevels(frame, int(size));
    std::memcpy(received, frame, size);
    Fenda9_Smooth(received, frame, width, height);
}

} // namespace vx

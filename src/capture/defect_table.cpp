#include "capture/defect_table.h"

#include <cstddef>

namespace vx::capture {

namespace {

constexpr uint8_t kDefective = 255;

bool ValidBitCount(int n)
{
    return n >= 0 && n % 8 == 0;
}

} // namespace

int UnpackMaskBits(const uint8_t* bits, uint8_t* bytes, int n)
{
    if (bits == nullptr || bytes == nullptr || !ValidBitCount(n))
        return 0;
    for (int i = 0; i < n; ++i)
        bytes[i] = (bits[i / 8] & (0x80 >> (i % 8))) != 0 ? kDefective : 0;
    return 1;
}

int PackMaskBits(const uint8_t* bytes, uint8_t* bits, int n)
{
    if (bytes == nullptr || bits == nullptr || !ValidBitCount(n))
        return 0;
    for (int group = 0; group < n / 8; ++group) {
        uint8_t packed = 0;
        for (int k = 0; k < 8; ++k)
            packed = static_cast<uint8_t>(packed << 1 | (bytes[group * 8 + k] & 1));
        bits[group] = packed;
    }
    return 1;
}

std::vector<DefectPixelEntry> BuildDefectTable(const uint8_t* mask, int width, int height)
{
    std::vector<DefectPixelEntry> table;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (mask[static_cast<std::size_t>(y) * width + x] != kDefective)
                continue;
            DefectPixelEntry entry;
            entry.x = static_cast<uint16_t>(x);
            entry.y = static_cast<uint16_t>(y);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    const bool usable = ny >= 0 && ny < height - 1 && nx >= 0 && nx < width - 1 &&
                                        mask[static_cast<std::size_t>(ny) * width + nx] != kDefective;
                    if (!usable)
                        continue;
                    entry.neighbours[2 * entry.neighbourCount] = static_cast<uint16_t>(nx);
                    entry.neighbours[2 * entry.neighbourCount + 1] = static_cast<uint16_t>(ny);
                    ++entry.neighbourCount;
                }
            }
            table.push_back(entry);
        }
    }
    return table;
}

} // namespace vx::capture

// The FENDA shading table: a bowl that rises from 50 (no change) in the centre of the 288 x 352 image
// toward the edges, where the optics lose light. It is a function of the distance to the centre,
// interpolated linearly between measured knots and truncated, with the scanner's first eight bytes.
#include "imaging/fenda_planes.h"

#include <array>
#include <cmath>

namespace vx {

namespace {

struct Knot
{
    double radius;
    double level;
};

// Beyond the last knot the level stays 191.
constexpr Knot kKnots[] = {{0, 50},  {28, 51},  {48, 53},  {72, 58},   {80, 61},
                           {96, 67}, {112, 76}, {120, 81}, {144, 103}, {224, 191}};

// The first eight bytes of row 0 as the scanners carry them, the table's smallest and largest values.
constexpr uint8_t kFirstRowBytes[] = {196, 0, 92, 0, 208, 245, 95, 3};

constexpr int kCentreX = kFendaFinalWidth / 2;
constexpr int kCentreY = kFendaFinalHeight / 2;

uint8_t LevelAt(double radius)
{
    for (size_t k = 1; k < std::size(kKnots); ++k) {
        const Knot& a = kKnots[k - 1];
        const Knot& b = kKnots[k];
        if (radius < b.radius)
            return uint8_t(a.level + (radius - a.radius) * (b.level - a.level) / (b.radius - a.radius));
    }
    return uint8_t(kKnots[std::size(kKnots) - 1].level);
}

std::array<uint8_t, kFendaFinalSize> BuildTable()
{
    std::array<uint8_t, kFendaFinalSize> table{};
    for (int y = 0; y < kFendaFinalHeight; ++y)
        for (int x = 0; x < kFendaFinalWidth; ++x) {
            const double dx = x - kCentreX, dy = y - kCentreY;
            table[size_t(y) * kFendaFinalWidth + x] = LevelAt(std::sqrt(dx * dx + dy * dy));
        }
    std::copy(std::begin(kFirstRowBytes), std::end(kFirstRowBytes), table.begin());
    return table;
}

} // namespace

const uint8_t* Fenda_ShadingTable()
{
    static const std::array<uint8_t, kFendaFinalSize> table = BuildTable();
    return table.data();
}

} // namespace vx

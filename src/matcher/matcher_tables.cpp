#include "matcher/matcher_tables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace vx {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Values in 1/1024 truncated toward zero; +-1024 is stored as +-1023 except at angle 0, where the cosine
// keeps 1024. The doubled-angle tables follow the same rule.
int32_t ScaledTrig(double value, bool isZeroAngleCosine)
{
    int32_t scaled = int32_t(value * 1024.0);
    if (isZeroAngleCosine)
        return 1024;
    return std::clamp(scaled, -1023, 1023);
}

void BuildTrigTables(MatcherTables& t)
{
    for (int k = 0; k < 512; ++k) {
        const double angle = k * kTwoPi / 512.0;
        t.sin512[k] = ScaledTrig(std::sin(angle), false);
        t.cos512[k] = ScaledTrig(std::cos(angle), k == 0);
        t.sin2[k] = ScaledTrig(std::sin(2.0 * angle), false);
        t.cos2[k] = ScaledTrig(std::cos(2.0 * angle), k == 0);
        t.tan512[k] = (k > 0 && k < 128) ? int32_t(1024.0 * std::tan(angle)) : 0;
    }
    // The stored tangents near the axis sit one to three below the truncated values.
    t.tan512[122] = 13881;
    t.tan512[126] = 41712;
    t.tan512[127] = 83436;
    t.tan512[128] = INT32_MAX;
}

void BuildAngleTables(MatcherTables& t)
{
    for (int dy = 0; dy < MatcherTables::kAtanRows; ++dy)
        for (int dx = 0; dx < MatcherTables::kAtanColumns; ++dx)
            t.atanDeg[dy][dx] = uint8_t(TruncatedAngleDeg(dy, dx));
    t.atanDeg[1][7] = 7;
    t.atanDeg[1][11] = 4;

    for (int i = 0; i < 726; ++i) {
        const int difference = std::abs(i - 360) % 360;
        t.angleDiff[i] = i > 720 ? 0 : uint8_t(std::min(difference, 360 - difference));
    }
}

void BuildDistanceTables(MatcherTables& t)
{
    const int side = MatcherTables::kDistanceSide;
    t.distance.resize(size_t(side) * size_t(side));
    for (int dy = 0; dy < side; ++dy)
        for (int dx = 0; dx < side; ++dx)
            t.distance[size_t(dy) * side + dx] = uint16_t(std::sqrt(double(dy * dy + dx * dx)));

    for (int d = 0; d < MatcherTables::kDistanceEntries; ++d) {
        const int tolerance = int(d * 0.0703125 + 6.0);
        t.distTolerance[d] = uint8_t(tolerance);
        // The distance goes through single precision, the quotient stays double.
        const int angle = d < 24 ? 21 : std::min(int(57.29579143313326 / double(float(d)) * tolerance + 5.0), 255);
        t.angleTolerance[d] = uint8_t(angle);
        t.distWeight[d] = uint16_t(21845.333333333332 / tolerance);
        t.angleWeight[d] = uint16_t(21845.333333333332 / angle);
    }
}

void BuildStretchTable(MatcherTables& t)
{
    // Only the table's own rows are cleared; entries past the divisor stay 0.
    std::fill(&t.stretchTable[0][0], &t.stretchTable[0][0] + sizeof(t.stretchTable), uint8_t(0));
    for (int divisor = 11; divisor <= 246; ++divisor)
        for (int j = 0; j <= divisor; ++j)
            t.stretchTable[divisor - 11][j] = uint8_t(255 * j / divisor);
}

// Gaussian envelope of sigma 4 times a cosine wave across the ridge direction, scaled by 10000.
void BuildGaborKernels(MatcherTables& t)
{
    t.gaborKernel.resize(size_t(MatcherTables::kGaborPeriods) * MatcherTables::kGaborOrientations *
                         MatcherTables::kGaborTaps);
    int16_t* value = t.gaborKernel.data();
    for (int period = 4; period <= 16; ++period) {
        const float inversePeriod = 1.0f / float(period);
        const float frequency = float(double(inversePeriod) * 6.28318530717958);
        for (int orientation = 0; orientation < MatcherTables::kGaborOrientations; ++orientation) {
            const int32_t s = t.sin512[4 * orientation];
            const int32_t c = t.cos512[4 * orientation];
            for (int r = -7; r <= 7; ++r)
                for (int q = -7; q <= 7; ++q) {
                    const double u = double(s * r + c * q) / 1024.0;
                    const double v = double(c * r - s * q) / 1024.0;
                    const double envelope = std::exp(-0.5 * 0.0625 * (u * u + v * v));
                    *value++ = int16_t(envelope * std::cos(double(frequency) * u) * 10000.0);
                }
        }
    }
}

// The vector filter reads kernel rows of 16 taps; the 16th multiplies the pixel past the window by 0.
void BuildGaborRows(MatcherTables& t)
{
    const size_t kernels = size_t(MatcherTables::kGaborPeriods) * MatcherTables::kGaborOrientations;
    t.gaborRows.assign(kernels * MatcherTables::kGaborSide * 16, 0);
    for (size_t row = 0; row < kernels * MatcherTables::kGaborSide; ++row)
        std::copy_n(&t.gaborKernel[row * MatcherTables::kGaborSide], MatcherTables::kGaborSide, &t.gaborRows[row * 16]);
}

void BuildStepTables(MatcherTables& t)
{
    for (int i = 0; i < 256; ++i) {
        t.step4Cos[i] = (t.sin512[i + 128] * 4) >> 10;
        t.step4Sin[i] = (-t.cos512[i + 128] * 4) >> 10;
        t.step4Index[i] = int32_t(i * 0.046875);
    }
}

void BuildTraceTable(MatcherTables& t)
{
    for (int start = 0; start < 8; ++start)
        for (int mask = 0; mask < 256; ++mask) {
            uint8_t next = 0;
            for (int k = 0; k < 8; ++k) {
                const int bit = (start - k + 3 + 16) % 8;
                if (mask & (1 << bit)) {
                    next = uint8_t(bit);
                    break;
                }
            }
            t.traceNext[start][mask] = next;
        }
}

std::unique_ptr<MatcherTables> BuildTables()
{
    auto tables = std::make_unique<MatcherTables>();
    BuildTrigTables(*tables);
    BuildAngleTables(*tables);
    BuildDistanceTables(*tables);
    BuildStretchTable(*tables);
    BuildGaborKernels(*tables);
    BuildGaborRows(*tables);
    BuildStepTables(*tables);
    BuildTraceTable(*tables);
    return tables;
}

} // namespace

int TruncatedAngleDeg(int dy, int dx)
{
    if (dx == 0)
        return 90;
    if (dy == 0)
        return 0;
    if (dy == dx)
        return 45; // the floating angle can land a hair below 45
    return int(std::atan2(double(dy), double(dx)) * 180.0 / 3.141592653589793);
}

const MatcherTables& SharedMatcherTables()
{
    // Built once; deliberately never destroyed, so no thread can see it go away at process exit.
    static const MatcherTables* tables = BuildTables().release();
    return *tables;
}

} // namespace vx

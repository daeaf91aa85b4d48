#pragma once
// The matcher's read-only lookup tables. They depend on nothing but constants, so one copy serves every
// matcher object of the process; it is built on first use.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

struct MatcherTables
{
    static constexpr int kDistanceSide = 2048;    // every minutia offset of a 2048 x 2048 image
    static constexpr int kDistanceEntries = 2900; // no distance within 2048 x 2048 exceeds 2895
    static constexpr int kAtanRows = 288;         // m_atanDeg covers dy 0..287
    static constexpr int kAtanColumns = 352;      // and dx 0..351
    static constexpr int kGaborPeriods = 13;      // ridge periods 4..16 pixels
    static constexpr int kGaborOrientations = 64; // orientation code / 4
    static constexpr int kGaborSide = 15;         // kernel rows and columns -7..7
    static constexpr int kGaborTaps = kGaborSide * kGaborSide;
    static constexpr int kStretchRows = 236; // divisors 11..246

    // Sine and cosine in 1/1024, of k turns / 512 and of twice that (doubled orientation angles).
    int32_t sin512[512];
    int32_t cos512[512];
    int32_t sin2[512];
    int32_t cos2[512];
    int32_t tan512[512];
    uint8_t atanDeg[kAtanRows][kAtanColumns]; // [dy][dx], whole degrees 0..90
    std::vector<uint16_t> distance;           // [dy * 2048 + dx], floor of the Euclidean length
    uint8_t distTolerance[kDistanceEntries];
    uint8_t angleTolerance[kDistanceEntries];
    uint16_t distWeight[kDistanceEntries];
    uint16_t angleWeight[kDistanceEntries];
    std::vector<int16_t> gaborKernel;        // [period - 4][orientation][row][column]
    std::vector<int16_t> gaborRows;          // the same with each row padded to 16 taps by a 0
    uint8_t stretchTable[kStretchRows][256]; // row r stretches a range of r + 11 levels to 0..255
    int32_t step4Cos[256];
    int32_t step4Sin[256];
    int32_t step4Index[256];
    uint8_t traceNext[8][256]; // [start direction][8-neighbour mask]
    uint8_t angleDiff[726];    // [360 + p - q], circular difference in degrees

    const int16_t* GaborKernel(int period, int orientationCode) const
    {
        return gaborKernel.data() + ((period - 4) * kGaborOrientations + (orientationCode >> 2)) * kGaborTaps;
    }
    const int16_t* GaborRows(int period, int orientationCode) const
    {
        return gaborRows.data() + ((period - 4) * kGaborOrientations + (orientationCode >> 2)) * kGaborSide * 16;
    }
    uint16_t Distance(int dy, int dx) const { return distance[size_t(dy) * kDistanceSide + size_t(dx)]; }
};

// The process's tables, built once (thread-safe) on the first call. Throws std::bad_alloc.
const MatcherTables& SharedMatcherTables();

// The angle of (dx, dy) in whole degrees 0..90 for dx, dy >= 0: the truncated exact angle, exactly 45 on the
// diagonal. The table holds this rule with a few entries one lower; beyond the table the rule itself is used.
int TruncatedAngleDeg(int dy, int dx);

} // namespace vx

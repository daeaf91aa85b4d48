/*
 * Pins single entries of the shared matcher tables, and the angles and distances computed with
 * them, to exact integers. Most tests read SharedMatcherTables directly; the angle test goes
 * through an initialised matcher. Rounding is part of what is checked, so a table rebuilt with
 * other rounding fails even if it is closer to the true values.
 */
#include "matcher/matcher_tables.h"
#include "matcher/vxmt_algorithm.h"

#include <gtest/gtest.h>

#include <climits>

namespace vx {
namespace {

TEST(MatcherTables, Atan512FollowsTheAxesAndTurnsBelowXToZero)
{
    CVXMTAlgorithm matcher;
    matcher.VXMT_Init();
    struct Case
    {
        int y, x, angle;
    };
    // A full turn is 512 steps, so 128 is a right angle, also given for 0, 0. Fractions are cut:
    // 1000000 over 1 stays at 127, and -30 over 1000, about -2.4 steps, gives 510.
    const Case cases[] = {{0, 0, 128},  {0, -5, 256},  {-5, 0, 384}, {-1, 1000, 0}, {-30, 1000, 510}, {1, 1, 64},
                          {1, -1, 192}, {-1, -1, 320}, {-1, 1, 448}, {5, 0, 128},   {1000000, 1, 127}};
    for (const Case& c : cases)
        EXPECT_EQ(c.angle, matcher.VXMT_Atan512(c.y, c.x)) << c.y << ", " << c.x;
}

TEST(MatcherTables, TrigonometryKeepsItsStoredExtremes)
{
    const MatcherTables& t = SharedMatcherTables();
    EXPECT_EQ(1024, t.cos512[0]);
    EXPECT_EQ(1023, t.sin512[128]);
    EXPECT_EQ(-1023, t.cos512[256]);
    EXPECT_EQ(-1023, t.sin512[384]);
    EXPECT_EQ(724, t.sin512[64]);
    EXPECT_EQ(1024, t.cos2[0]);
    EXPECT_EQ(1023, t.sin2[64]);
    // cos2 takes the doubled angle: index 256 is half a turn, doubled to a full one, hence
    // positive.
    EXPECT_EQ(1023, t.cos2[256]);
    EXPECT_EQ(13881, t.tan512[122]);
    EXPECT_EQ(41712, t.tan512[126]);
    EXPECT_EQ(83436, t.tan512[127]);
    EXPECT_EQ(INT32_MAX, t.tan512[128]);
    EXPECT_EQ(3, t.step4Cos[0]);
    EXPECT_EQ(11, t.step4Index[255]);
}

TEST(MatcherTables, AngleTableHoldsTheListedEntries)
{
    const MatcherTables& t = SharedMatcherTables();
    // Near the arctangent of 1/dx in degrees, but not always its whole part: 1/7 gives 8.13 and
    // the entry is 7.
    const int row1[] = {90, 45, 26, 18, 14, 11, 9, 7, 7, 6, 5, 4};
    for (int dx = 0; dx < 12; ++dx)
        EXPECT_EQ(row1[dx], t.atanDeg[1][dx]) << dx;
    const int row10[] = {90, 84, 78, 73};
    for (int dx = 0; dx < 4; ++dx)
        EXPECT_EQ(row10[dx], t.atanDeg[10][dx]) << dx;
    EXPECT_EQ(45, t.atanDeg[10][10]);
    EXPECT_EQ(45, t.atanDeg[287][287]);
    EXPECT_EQ(90, t.atanDeg[0][0]);
    EXPECT_EQ(0, t.atanDeg[0][351]);
    EXPECT_EQ(0, t.angleDiff[0]);
    // The index is the difference plus 360, so negative differences fit; -350 gives 10.
    EXPECT_EQ(180, t.angleDiff[360 + 180]);
    EXPECT_EQ(10, t.angleDiff[360 - 350]);
    EXPECT_EQ(0, t.angleDiff[725]);
}

TEST(MatcherTables, DistanceRowsGiveTheirTolerancesAndWeights)
{
    const MatcherTables& t = SharedMatcherTables();
    struct Row
    {
        int d, distTolerance, angleTolerance, distWeight, angleWeight;
    };
    const Row rows[] = {{0, 6, 21, 3640, 1040},    {24, 7, 21, 3120, 1040}, {50, 9, 15, 2427, 1456},
                        {100, 13, 12, 1680, 1820}, {500, 41, 9, 532, 2427}, {2899, 209, 9, 104, 2427}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.distTolerance, t.distTolerance[r.d]) << r.d;
        EXPECT_EQ(r.angleTolerance, t.angleTolerance[r.d]) << r.d;
        EXPECT_EQ(r.distWeight, t.distWeight[r.d]) << r.d;
        EXPECT_EQ(r.angleWeight, t.angleWeight[r.d]) << r.d;
    }
    // The root is cut, not rounded: 2894.9 gives 2894.
    EXPECT_EQ(2894, t.Distance(2047, 2047));
    EXPECT_EQ(5, t.Distance(3, 4));
}

TEST(MatcherTables, StretchRowsSpreadTheirRangeAndTraceScansDownward)
{
    const MatcherTables& t = SharedMatcherTables();
    EXPECT_EQ(255, t.stretchTable[0][11]);
    EXPECT_EQ(0, t.stretchTable[0][12]);
    // Fits value * 255 / (row + 11), cut to an integer: 123 * 255 / 246 is 127.5. Past the range
    // the entry is 0.
    EXPECT_EQ(127, t.stretchTable[235][123]);
    EXPECT_EQ(255, t.stretchTable[235][246]);
    // From direction 7 the scan tries bits 2, 1, 0, 7, ...
    EXPECT_EQ(2, t.traceNext[7][0xFF]);
    EXPECT_EQ(7, t.traceNext[7][0x80]);
    // No set bit also gives 0, the same as a hit on bit 0, so the entry alone cannot tell them
    // apart.
    EXPECT_EQ(0, t.traceNext[3][0]);
}

} // namespace
} // namespace vx

#include "capture/touch_and_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx::capture {
namespace {

// The reports of a run of polls with the key event idle throughout.
std::vector<int> Reports(KeyButtonDebounce& keys, std::initializer_list<int> states)
{
    std::vector<int> reports;
    for (int state : states)
        if (const int report = keys.Sample(state, true).report; report != 0)
            reports.push_back(report);
    return reports;
}

TEST(KeyButtons, APressHeldForThreePollsIsReportedOnce)
{
    KeyButtonDebounce keys;
    EXPECT_EQ(Reports(keys, {1, 1}), std::vector<int>{});
    EXPECT_EQ(Reports(keys, {1}), std::vector<int>{1});
    EXPECT_EQ(Reports(keys, {1, 1, 1}), std::vector<int>{});
    EXPECT_EQ(Reports(keys, {0}), std::vector<int>{}); // a release is never reported
    EXPECT_EQ(Reports(keys, {2, 2, 2}), std::vector<int>{2});
}

TEST(KeyButtons, BothKeysReportNothingAndStartTheDebounceOver)
{
    KeyButtonDebounce keys;
    const auto both = keys.Sample(3, true);
    EXPECT_EQ(both.report, 0);
    EXPECT_TRUE(both.pollAtOnce);
    // Three more polls than an undisturbed press.
    EXPECT_EQ(Reports(keys, {1, 1, 1, 1, 1}), std::vector<int>{});
    EXPECT_EQ(Reports(keys, {1}), std::vector<int>{1});
}

TEST(KeyButtons, AKeyIsHeldBackWhileTheLastKeyEventIsDeliveredAndShortRepliesReadAsReleased)
{
    KeyButtonDebounce keys;
    for (int poll = 0; poll < 5; ++poll)
        EXPECT_EQ(keys.Sample(2, false).report, 0);
    EXPECT_EQ(keys.Sample(2, true).report, 2);
    const uint8_t reply[2] = {0, 1};
    EXPECT_EQ(KeyButtonDebounce::StateOf(reply, 2), 2);
    EXPECT_EQ(KeyButtonDebounce::StateOf(reply, 1), 0);
}

TEST(AtofRecalibration, TenEqualReadingsMeanAStuckSensorButEmptySlotsDoNot)
{
    AtofRecalibrationRing ring;
    EXPECT_FALSE(ring.Stuck());
    for (int i = 0; i < 9; ++i)
        ring.Record(1500);
    EXPECT_FALSE(ring.Stuck());
    ring.Record(1500);
    EXPECT_TRUE(ring.Stuck());
    ring.Record(1501); // overwrites the oldest
    EXPECT_FALSE(ring.Stuck());
    ring.Clear();
    EXPECT_FALSE(ring.Stuck());
}

TEST(AtofRecalibration, TheIntervalIsFiveWholeMinutes)
{
    const AtofRecalibrationRing ring;
    EXPECT_FALSE(ring.IntervalPassed(1299, 1000));
    EXPECT_TRUE(ring.IntervalPassed(1300, 1000));
}

} // namespace
} // namespace vx::capture

#include "analysis/roll_compositor.h"

#include "finger_fixtures.h"
#include "support/png_reader.h"
#include "support/reference_data.h"
#include "viewing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace vx {
namespace {

// The 48 tone tables the engine builds at device initialisation: 255 - 255 ((255 - i) / 255)^(1 + k / 12).
std::vector<uint8_t> ContrastTables()
{
    std::vector<uint8_t> tables(48 * 256);
    for (int k = 0; k < 48; ++k)
        for (int i = 0; i < 256; ++i) {
            const float base = float(255 - i) / 255.0f;
            const float exponent = 1.0f + float(k) / 12.0f;
            const float power = float(std::pow(double(base), double(exponent)));
            tables[size_t(k * 256 + i)] = uint8_t(255 - int(255.0f * power));
        }
    return tables;
}

// A roll as the capture engine drives it: its counter counts the frames from 2, and the compositor may set
// it back to 0 to start the roll again.
class RollRig
{
public:
    RollRig(int width, int height, const RollSettings& settings)
        : m_width(width), m_height(height), m_planes(4, std::vector<uint8_t>(size_t(width) * size_t(height))),
          m_tables(ContrastTables()),
          m_roll({width, height, width, height}, {m_planes[0], m_planes[1], m_planes[2], m_planes[3]})
    {
        m_roll.SetSettings(settings);
        m_roll.SetContrastTables(m_tables);
        m_roll.SetFrameCounter(&m_counter);
        m_roll.Reset();
    }

    // Feeds one frame (ridges bright); returns the compositor's answer.
    int Feed(std::vector<uint8_t> frame)
    {
        RollFrameInput input;
        input.region = {m_width, 0, m_height, 0};
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if (frame[size_t(y * m_width + x)] > 15) {
                    input.region.left = std::min(input.region.left, x);
                    input.region.right = std::max(input.region.right, x + 1);
                    input.region.top = std::min(input.region.top, y);
                    input.region.bottom = std::max(input.region.bottom, y + 1);
                }
        input.fingerCount = input.region.left < input.region.right ? 1 : 0;
        if (input.fingerCount == 0)
            input.region = {};
        if (m_counter < 2) { // the engine clears the result and the line before a roll starts
            ++m_counter;
            m_roll.State().lineX = -1;
            return -1;
        }
        int completedNow = 0;
        const int index = m_counter++;
        const int answer = m_roll.ProcessFrame(frame, index, input, completedNow);
        m_completions += completedNow;
        m_last = std::move(frame);
        return answer;
    }

    const RollState& State() const { return m_roll.State(); }
    RollCompositor& Compositor() { return m_roll; }
    int Completions() const { return m_completions; }
    const std::vector<uint8_t>& LastFrame() const { return m_last; }

private:
    int m_width, m_height;
    std::vector<std::vector<uint8_t>> m_planes;
    std::vector<uint8_t> m_tables;
    RollCompositor m_roll;
    int m_counter = 2;
    int m_completions = 0;
    std::vector<uint8_t> m_last;
};

// The source seen through a window of columns [left, left + 200), black elsewhere.
std::vector<uint8_t> Window(const std::function<int(int, int)>& source, int width, int height, int left)
{
    std::vector<uint8_t> frame(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = std::max(left, 0); x < std::min(left + 200, width); ++x)
            frame[size_t(y * width + x)] = uint8_t(source(x, y));
    return frame;
}

// Rolls a window across the source, 10 columns a frame, then lifts the finger. Returns the answer of the
// lift frame; the result is then in the rig's last frame.
int Roll(RollRig& rig, const std::function<int(int, int)>& source, int width, int height, int from, int to,
         int step = 10)
{
    for (int left = from; step > 0 ? left <= to : left >= to; left += step)
        if (rig.Feed(Window(source, width, height, left)) == 0)
            return 0;
    return rig.Feed(std::vector<uint8_t>(size_t(width) * size_t(height), 0));
}

int Texture(int x, int y)
{
    return y >= 75 && y < 675 ? test::RidgeTexture(x, y) : 0;
}

TEST(RollCompositor, MovingWindowComposesTheTextureAndCompletesOnce)
{
    for (const int perRow : {0, 1}) {
        RollSettings settings;
        settings.deviceType = 1;
        settings.perRowSeam = perRow;
        RollRig rig(800, 750, settings);
        ASSERT_EQ(Roll(rig, Texture, 800, 750, 200, 400), 0) << perRow;
        EXPECT_EQ(rig.Completions(), 1) << perRow;
        EXPECT_GT(rig.State().width, 295);
        int wrong = 0;
        for (int y = 80; y < 670; ++y)
            for (int x = 215; x <= 595; ++x)
                wrong += std::abs(rig.LastFrame()[size_t(y * 800 + x)] - Texture(x, y)) > 2;
        EXPECT_EQ(wrong, 0) << perRow;
        EXPECT_EQ(rig.State().smearDetected, 0) << perRow;
    }
}

TEST(RollCompositor, FingerWiderThanTheMinimumThatNeverGrowsIsDeliveredNotBlank)
{
    // 320 columns held still for 800 frames: the records fill up, merging goes on, and the lift delivers it.
    auto wide = [](int x, int y) { return x >= 240 && x < 560 ? Texture(x, y) : 0; };
    RollSettings settings;
    RollRig rig(800, 750, settings);
    std::vector<uint8_t> frame(800 * 750);
    for (int y = 0; y < 750; ++y)
        for (int x = 0; x < 800; ++x)
            frame[size_t(y * 800 + x)] = uint8_t(wide(x, y));
    for (int i = 0; i < 800; ++i)
        ASSERT_EQ(rig.Feed(frame), -1);
    ASSERT_EQ(rig.Feed(std::vector<uint8_t>(800 * 750, 0)), 0);
    EXPECT_EQ(rig.LastFrame()[size_t(400 * 800 + 400)], wide(400, 400));
    EXPECT_GT(std::count_if(rig.LastFrame().begin(), rig.LastFrame().end(), [](uint8_t v) { return v > 15; }), 100000);
}

TEST(RollCompositor, ARaisedMinimumWidthReopensACompleteRollUntilItIsWideEnoughAgain)
{
    RollSettings settings;
    settings.deviceType = 11; // minimum trunc((800 - 30) x factor / 40.64): 284 at 15, 568 at 30
    RollRig rig(800, 750, settings);
    for (int left = 200; left <= 400; left += 10)
        ASSERT_EQ(rig.Feed(Window(Texture, 800, 750, left)), -1);
    ASSERT_EQ(rig.State().complete, 1);
    const int finalWidth = rig.State().finalWidth;
    ASSERT_GT(finalWidth, 284);
    ASSERT_LT(finalWidth, 568);

    EXPECT_FALSE(rig.Compositor().ChangeMinimumWidth(10)); // a lower minimum leaves the complete roll as it is
    EXPECT_EQ(rig.State().finalWidth, finalWidth);
    EXPECT_TRUE(rig.Compositor().ChangeMinimumWidth(30));
    EXPECT_EQ(rig.State().complete, 0);
    EXPECT_EQ(rig.State().wide, 0);
    EXPECT_EQ(rig.State().finalWidth, 0);
    // Lifted now, the roll is not wide enough for a result; it would have been at the old minimum.
    EXPECT_EQ(rig.Feed(std::vector<uint8_t>(800 * 750, 0)), -1);
    EXPECT_EQ(rig.Completions(), 1);

    // Rolled on until wider than the new minimum, it completes again and delivers the texture, not a blank.
    RollRig again(800, 750, settings);
    for (int left = 100; left <= 300; left += 10)
        ASSERT_EQ(again.Feed(Window(Texture, 800, 750, left)), -1);
    ASSERT_TRUE(again.Compositor().ChangeMinimumWidth(30));
    ASSERT_EQ(Roll(again, Texture, 800, 750, 310, 600), 0);
    EXPECT_EQ(again.Completions(), 2);
    EXPECT_GT(again.State().finalWidth, 568);
    int wrong = 0;
    for (int y = 80; y < 670; y += 5)
        for (int x = 120; x <= 780; x += 5)
            wrong += std::abs(again.LastFrame()[size_t(y * 800 + x)] - Texture(x, y)) > 2;
    EXPECT_EQ(wrong, 0);
}

TEST(RollCompositor, JumpGivesTheSmearVerdictUnlessTheTestIsOff)
{
    for (const int smearTest : {1, 0}) {
        RollSettings settings;
        settings.deviceType = 2; // jump limit 144 roll-image pixels
        settings.smearTest = smearTest;
        RollRig rig(800, 750, settings);
        for (int left = 100; left <= 200; left += 10)
            rig.Feed(Window(Texture, 800, 750, left));
        for (int left = 350; left <= 500; left += 10) // one jump of 150, then further growth
            rig.Feed(Window(Texture, 800, 750, left));
        ASSERT_EQ(rig.Feed(std::vector<uint8_t>(800 * 750, 0)), 0);
        EXPECT_EQ(rig.State().smearDetected, smearTest) << smearTest;
    }
}

TEST(RollCompositor, FrameTooDarkToMatchIsMergedAsItCame)
{
    // Ridge values 16 to 20: no contrast table lifts them to the first frames' brightness.
    auto dark = [](int x, int y) { return Texture(x, y) == 0 ? 0 : 16 + (Texture(x, y) - 60) / 30; };
    for (const int perRow : {0, 1}) {
        RollSettings settings;
        settings.perRowSeam = perRow;
        RollRig rig(800, 750, settings);
        for (int left = 100; left <= 190; left += 10)
            rig.Feed(Window(Texture, 800, 750, left));
        for (int left = 200; left <= 290; left += 10)
            ASSERT_EQ(rig.Feed(Window(dark, 800, 750, left)), -1);
        // The preview composite's new columns hold the dark frame, not what the work buffer held before.
        int matching = 0;
        for (int y = 100; y < 650; ++y)
            for (int x = 450; x < 480; ++x)
                matching += rig.LastFrame()[size_t(y * 800 + x)] == dark(x, y);
        EXPECT_EQ(matching, 550 * 30) << perRow;
    }
}

TEST(RollCompositor, SlipTestFailsTheRollOnTwoSlippingFramesInARow)
{
    RollSettings settings;
    settings.slipTest = true;
    RollRig rig(800, 750, settings);
    for (int left = 100; left <= 320; left += 10)
        ASSERT_EQ(rig.Feed(Window(Texture, 800, 750, left)), -1);
    ASSERT_TRUE(rig.State().complete);
    // Half a ridge period off: the same skin smeared across the platen.
    auto shifted = [](int x, int y) { return Texture(x + 6, y); };
    EXPECT_EQ(rig.Feed(Window(shifted, 800, 750, 330)), -1);
    EXPECT_EQ(rig.State().slipDetected, 0);
    EXPECT_EQ(rig.Feed(Window(shifted, 800, 750, 340)), 0);
    EXPECT_EQ(rig.State().slipDetected, 1);
}

// Frames that must end in an answer without reading or writing outside a buffer, whatever the answer is.
TEST(RollCompositor, HostileFramesEndCleanly)
{
    std::mt19937 random(11);
    const std::function<int(int, int)> sources[] = {
        [](int, int) { return 0; },
        [](int, int) { return 255; },
        [&](int, int) { return int(random() % 256); },
        [](int x, int) { return (x / 3) % 2 ? 255 : 0; },
        [](int, int y) { return (y / 5) % 2 ? 240 : 0; },
    };
    for (const auto& source : sources)
        for (const int perRow : {0, 1})
            for (const int deviceType : {1, 2, 11, 12}) {
                RollSettings settings;
                settings.deviceType = deviceType;
                settings.perRowSeam = perRow;
                settings.slipTest = true;
                settings.reseed = deviceType == 11;
                RollRig rig(320, 240, settings);
                // Forwards, back and forwards again, in jumps, then lifted.
                for (const int left : {0, 40, 80, 300, 10, 120, 160, 60, 200})
                    rig.Feed(Window(source, 320, 240, left));
                rig.Feed(std::vector<uint8_t>(320 * 240, 0));
                EXPECT_GE(rig.State().width, 0);
            }
}

// The live-scan rolled thumb, ridges bright on a dark ground as the sensor sees them.
class LiveRoll : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VX_REQUIRE_REFERENCE_DATA(data);
        auto read = test::ReadGreyPng(data / "rolled" / "live_roll.png");
        ASSERT_TRUE(read);
        print = std::move(*read);
        width = print.Width();
        height = print.Height();
        source = [this](int x, int y) { return 255 - int(print.At(x, y)); };
    }

    Plane print;
    int width = 0, height = 0;
    std::function<int(int, int)> source;
};

TEST_F(LiveRoll, JumpGivesTheSmearVerdict)
{
    for (const int perRow : {1, 0}) {
        RollSettings settings;
        settings.deviceType = 1; // jump limit 180 roll-image pixels
        settings.perRowSeam = perRow;
        RollRig rig(width, height, settings);
        for (int left = 0; left <= 200; left += 10)
            rig.Feed(Window(source, width, height, left));
        for (int left = 400; left <= 600; left += 10) // the finger slid 200 columns in one frame
            rig.Feed(Window(source, width, height, left));
        ASSERT_EQ(rig.Feed(std::vector<uint8_t>(size_t(width) * size_t(height), 0)), 0);
        EXPECT_EQ(rig.State().smearDetected, 1) << perRow;
    }
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n = double(a.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        ma += a[i] / n, mb += b[i] / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

TEST_F(LiveRoll, ComposedAgainWithoutASeamBothWaysAndWithBothSeams)
{
    for (const int perRow : {1, 0})
        for (const bool leftwards : {false, true}) {
            RollSettings settings;
            settings.deviceType = 1;
            settings.perRowSeam = perRow;
            RollRig rig(width, height, settings);
            const int answer =
                leftwards ? Roll(rig, source, width, height, 600, 0, -10) : Roll(rig, source, width, height, 0, 600);
            ASSERT_EQ(answer, 0);
            const std::string tag = std::string(perRow ? "rows" : "straight") + (leftwards ? "-left" : "-right");
            test::WriteForViewing("roll-" + tag, ConstImageView(rig.LastFrame().data(), width, height));
            // Inside the print: where the source is finger skin, away from the first and last window.
            std::vector<double> composed, original;
            for (int y = 0; y < height; ++y)
                for (int x = 60; x < width - 60; ++x)
                    if (source(x, y) > 40) {
                        composed.push_back(rig.LastFrame()[size_t(y * width + x)]);
                        original.push_back(source(x, y));
                    }
            const double correlation = Correlation(composed, original);
            RecordProperty("correlation-" + tag, std::to_string(correlation));
            EXPECT_GE(correlation, 0.9) << tag;
            if (perRow == 1) { // the straight seam's band score runs close to its limit on a real print
                EXPECT_EQ(rig.State().smearDetected, 0) << tag;
            }
        }
}

} // namespace
} // namespace vx

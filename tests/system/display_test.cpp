// The live view itself, painted into a real window without a scanner: the bindings that must change
// nothing, the view buffer across bindings of other sizes, the white image area of keep image off on a
// rolled capture, the finger-position marks and the roll guide line.

#include "display/live_view.h"

#include "support/test_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx::test {
namespace {

using display::LiveView;
using display::ModelSizes;
using display::PaintFrame;

constexpr int kFlat = 2;
constexpr int kRolled = 1;

class Display : public ::testing::Test
{
protected:
    // A uniform image of that size and grey level.
    ConstImageView Uniform(int width, int height, uint8_t level)
    {
        pixels.assign(static_cast<size_t>(width) * height, level);
        return ConstImageView(pixels.data(), width, height, width);
    }

    PaintFrame Frame(int imageType, ConstImageView image)
    {
        PaintFrame frame;
        frame.imageType = imageType;
        frame.image = image;
        frame.roll.imageType = imageType;
        return frame;
    }

    PaintFrame Reuse(int imageType, bool whitenFirst = false)
    {
        PaintFrame frame = Frame(imageType, {});
        frame.reuse = true;
        frame.whitenFirst = whitenFirst;
        return frame;
    }

    TestWindow window{400, 400};
    LiveView view;
    std::vector<uint8_t> pixels;
};

TEST_F(Display, AGivenSizeBelowOneOrAWindowWithoutClientAreaBindsNothing)
{
    const ModelSizes model{{800, 750}, {800, 750}};
    const ImageSize noWidth{0, 750};
    EXPECT_EQ(view.Bind(window.Handle(), {0, 0, 400, 400}, model, &noWidth), -1);
    EXPECT_FALSE(view.IsBound());
    EXPECT_EQ(view.Bind(nullptr, {0, 0, 100, 100}, model, nullptr), -1);
    EXPECT_EQ(view.Bind(reinterpret_cast<HWND>(0x7FF0), {0, 0, 100, 100}, model, nullptr), -1);
    EXPECT_FALSE(view.IsBound());
    const ImageSize raw{1000, 1000};
    EXPECT_EQ(view.Bind(window.Handle(), {0, 0, 400, 400}, model, &raw), 0);
    EXPECT_TRUE(view.IsBound());
}

TEST_F(Display, NothingIsDrawnBeforeTheFirstCaptureStart)
{
    ASSERT_EQ(view.Bind(window.Handle(), {0, 0, 400, 400}, {{800, 750}, {800, 750}}, nullptr), 0);
    EXPECT_FALSE(view.Paint(Frame(0, Uniform(800, 750, 100))));
    EXPECT_EQ(window.Pixel(100, 100), Rgb(0, 0, 0));
    EXPECT_TRUE(view.Paint(Frame(kFlat, Uniform(800, 750, 100))));
    EXPECT_EQ(window.Pixel(100, 100), Rgb(100, 100, 100));
}

TEST_F(Display, ABindingAtAnotherSizeStartsTheViewWhite)
{
    const ModelSizes model{{800, 750}, {800, 750}};
    ASSERT_EQ(view.Bind(window.Handle(), {0, 0, 400, 400}, model, nullptr), 0);
    ASSERT_TRUE(view.Paint(Frame(kFlat, Uniform(800, 750, 0))));
    ASSERT_EQ(window.Pixel(100, 100), Rgb(0, 0, 0));
    ASSERT_EQ(view.Bind(window.Handle(), {0, 0, 200, 200}, model, nullptr), 0);
    ASSERT_TRUE(view.Paint(Reuse(kFlat)));
    EXPECT_EQ(window.Pixel(50, 50), Rgb(255, 255, 255)) << "no rows of the old length are shown";
    EXPECT_EQ(window.Pixel(300, 300), Rgb(236, 233, 216));
}

TEST_F(Display, KeepImageOffWhitensTheWholeRollRectangle)
{
    // A flat image smaller than the rolled one: the roll rectangle is the larger of the two.
    ASSERT_EQ(view.Bind(window.Handle(), {0, 0, 400, 400}, {{400, 500}, {800, 750}}, nullptr), 0);
    ASSERT_TRUE(view.Paint(Frame(kRolled, Uniform(800, 750, 0))));
    ASSERT_EQ(window.Pixel(5, 380), Rgb(0, 0, 0));
    ASSERT_TRUE(view.Paint(Reuse(kRolled, true)));
    const TestWindow::Pixels shown = window.Grab();
    for (const int y : {12, 200, 331, 386})
        EXPECT_EQ(shown.At(5, y), Rgb(255, 255, 255)) << y;
}

TEST_F(Display, HintMarksPointFromTheEdgeTheFingerShouldLeave)
{
    ASSERT_EQ(view.Bind(window.Handle(), {0, 0, 400, 400}, {{800, 750}, {800, 750}}, nullptr), 0);
    ASSERT_EQ(view.SetProperty(2, "TRUE"), 0);
    PaintFrame frame = Frame(kFlat, Uniform(800, 750, 255));
    frame.quality[1] = 4; // the second finger lies too high: chevrons at the top
    ASSERT_TRUE(view.Paint(frame));
    TestWindow::Pixels shown = window.Grab();
    EXPECT_EQ(shown.At(210, 17), Rgb(255, 0, 0));
    EXPECT_EQ(shown.At(190, 17), Rgb(255, 0, 0));
    EXPECT_EQ(shown.At(210, 32), Rgb(255, 0, 0)); // the second chevron, 15 lower
    EXPECT_EQ(shown.At(200, 200), Rgb(255, 255, 255));
    frame.quality[1] = 6; // too far right: at the right edge
    ASSERT_TRUE(view.Paint(frame));
    shown = window.Grab();
    EXPECT_EQ(shown.At(210, 17), Rgb(255, 255, 255));
    EXPECT_EQ(shown.At(383, 210), Rgb(255, 0, 0));
    frame.quality[1] = 1;
    ASSERT_TRUE(view.Paint(frame));
    EXPECT_EQ(window.Pixel(383, 210), Rgb(255, 255, 255));
}

TEST_F(Display, TheRollGuideFollowsTheRollLineRedThenGreen)
{
    ASSERT_EQ(view.Bind(window.Handle(), {0, 0, 400, 400}, {{800, 750}, {800, 750}}, nullptr), 0);
    PaintFrame frame = Frame(kRolled, Uniform(800, 750, 255));
    frame.roll = {kRolled, 1, 300, 0, 1, 800};
    bool reset = true;
    ASSERT_TRUE(view.Paint(frame, &reset));
    EXPECT_FALSE(reset);
    // x = 300 x 400 / 800; two pixels wide; the roll rectangle starts at y 12.
    TestWindow::Pixels shown = window.Grab();
    EXPECT_EQ(shown.At(150, 100), Rgb(255, 0, 0));
    EXPECT_EQ(shown.At(150, 385), Rgb(255, 0, 0));
    EXPECT_EQ(shown.At(150, 5), Rgb(236, 233, 216));
    EXPECT_EQ(shown.At(155, 100), Rgb(255, 255, 255));
    frame.roll.rollState = 2;
    ASSERT_TRUE(view.Paint(frame, &reset));
    EXPECT_EQ(window.Pixel(150, 100), Rgb(0, 255, 0));
    // Switched off, or with no finger and no roll, there is none; the latter puts the roll state back.
    frame.roll = {kRolled, 1, 300, 0, 0, 800};
    ASSERT_TRUE(view.Paint(frame, &reset));
    EXPECT_TRUE(reset);
    EXPECT_EQ(window.Pixel(150, 100), Rgb(255, 255, 255));
    frame.roll.fingerCount = 1;
    ASSERT_EQ(view.SetProperty(1, "FALSE"), 0);
    ASSERT_TRUE(view.Paint(frame, &reset));
    EXPECT_EQ(window.Pixel(150, 100), Rgb(255, 255, 255));
}

} // namespace
} // namespace vx::test

// The live view of the loaded DLL over a simulated TARVEN, read back from a real window of the test (under
// Xvfb): the result shown upright and fitted on its background, every overlay kind, the repaint after the
// window was covered, the window procedure given back, no GDI object left behind over many paints, and
// overlays changed or the window destroyed while a capture paints.

#include "support/gdi_counter.h"
#include "support/simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"
#include "support/test_window.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {
namespace {

// Callbacks are registered by these event numbers, and the number settles which signature the
// library calls. It has to pair with the matching function below, because registration takes a
// bare pointer.
constexpr int kEventPreview = 2;
constexpr int kEventResultEx = 12;
constexpr int kEventNotice = 11;
constexpr int kImageTypeFlatSingle = 2;
// Without the auto capture option a capture keeps sending previews even after a finger is laid,
// which the tests using contrast alone rely on.
constexpr unsigned kAutoContrast = 1;
constexpr unsigned kAutoCapture = 2;
// The scanner's full image for a flat capture. ResultAt and CompareWithResult index the result
// with these sizes, so an image of another size would be read at wrong places.
constexpr int kResultWidth = 800;
constexpr int kResultHeight = 750;
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 480;
// The view's rectangle and where an 800 x 750 image lands in it: 400 x 375 at (10, 32).
constexpr int kLeft = 10, kTop = 20, kRight = 410, kBottom = 420;
// The rectangle is 400 x 400, so the width limits the scale: 400 / 800 = 0.5 gives 400 x 375. The
// 25 spare rows are halved to 12 above the image, hence y 20 + 12 = 32.
constexpr int kImageX = 10, kImageY = 32, kImageWidth = 400, kImageHeight = 375;
constexpr uint32_t kBackground = Rgb(236, 233, 216);

// Packs a colour as GDI's COLORREF, red in the lowest byte, which is what the library's functions
// take. Pixels read back from the window are compared with Rgb() instead, so the two must not be
// mixed.
constexpr unsigned Colour(int red, int green, int blue)
{
    return static_cast<unsigned>(red) | (static_cast<unsigned>(green) << 8) | (static_cast<unsigned>(blue) << 16);
}

// What the callbacks leave for the test to wait on. The counters are atomic because callbacks and
// the waiting test may run on different threads; the image bytes need the lock. The object's
// address is the callback context, so it has to live as long as the callbacks are registered.
struct Events
{
    std::mutex lock;
    std::atomic<int> notices202{0};
    std::atomic<int> previews{0};
    std::atomic<int> results{0};
    std::vector<uint8_t> upright; // the result, top row first
};

// Registered through a void pointer, so the compiler checks neither the parameters nor the
// __stdcall convention; a mismatch would corrupt the stack in a 32-bit build.
void __stdcall OnPreview(int, void* context, ImageData)
{
    ++static_cast<Events*>(context)->previews;
}

void __stdcall OnNotice(int, void* context, int code)
{
    if (code == 202)
        ++static_cast<Events*>(context)->notices202;
}

// Copies the image out during the call, row by row, so the tests own a packed copy without the
// padding that the pitch may include.
void __stdcall OnResult(int, void* context, int, ImageData image, int, int, int, ImageData*, SegmentPosition*)
{
    auto& events = *static_cast<Events*>(context);
    std::lock_guard<std::mutex> hold(events.lock);
    events.upright.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        // A negative pitch means the bottom row comes first in memory. With 750 rows, y 0 is then
        // read from memory row 749 and y 749 from row 0; a positive pitch keeps the order.
        const int memoryRow = image.pitch < 0 ? image.height - 1 - y : y;
        std::memcpy(events.upright.data() + static_cast<size_t>(y) * image.width,
                    image.buffer + static_cast<size_t>(memoryRow) * std::abs(image.pitch), image.width);
    }
    // Counted last and still under the lock, so a test that sees the count rise finds the whole
    // image in place.
    ++events.results;
}

// Waits while the window's messages are dispatched (the library's paints are woken by them).
bool WaitPumping(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    // Windows hands a window's messages only to the thread that created it, here the test's own.
    // Pumping before each check lets the condition see what those messages caused.
    return WaitFor(
        [&] {
            PumpMessages();
            return condition();
        },
        deadline);
}

// One simulated scanner, opened and with its callbacks registered, and one window that a test
// binds by itself. The usual path is Bind, then CaptureResult or StartCapture, then a comparison
// of grabbed window pixels with the image kept in events. Tests that need the unbound state simply
// call the library before Bind.
class LiveView : public SimulatedScanners
{
protected:
    void SetUp() override
    {
        // The base comes first because the exports are looked up in the library it provides, and
        // the scanner is plugged in before the device at index 0 is opened.
        SimulatedScanners::SetUp();
        scanner = Plug(1, "VIEW-1");
        VXSIM_SetNoise(scanner, 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
        auto reg = VX_EXPORT(library, VXRA_RegisterCallbacks);
        ASSERT_EQ(reg(handle, kEventPreview, reinterpret_cast<void*>(&OnPreview), &events), 0);
        ASSERT_EQ(reg(handle, kEventResultEx, reinterpret_cast<void*>(&OnResult), &events), 0);
        ASSERT_EQ(reg(handle, kEventNotice, reinterpret_cast<void*>(&OnNotice), &events), 0);
    }

    int Bind(HWND target, int left = kLeft, int top = kTop, int right = kRight, int bottom = kBottom)
    {
        return VX_EXPORT(library, VXRA_CreateClientWindow)(handle, target, left, top, right, bottom);
    }

    std::string Property(int id)
    {
        // A recognisable start value: if the call writes nothing, the comparison fails on "unset"
        // rather than on stray bytes.
        char value[VXRA_STRING_SIZE] = "unset";
        VX_EXPORT(library, VXRA_GetClientWindowProperty)(handle, id, value);
        return value;
    }

    // Previews only, unless the capture takes its result by itself.
    void StartCapture(unsigned options = kAutoCapture)
    {
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, options), 0);
        // More than two previews prove that the capture is really running. The counter is never
        // reset within a test, so the threshold suits the first capture of a test only.
        ASSERT_TRUE(WaitPumping([&] { return events.previews > 2; }, std::chrono::seconds(10)));
    }

    bool CaptureIsActive()
    {
        // Starts as active, so a call that fails without writing a value makes the wait in
        // CaptureResult run out rather than pass as a finished capture.
        int active = 1;
        VX_EXPORT(library, VXRA_IsCaptureActive)(handle, &active);
        return active != 0;
    }

    // A flat finger laid once the previews run, taken by itself; afterwards the capture is over.
    void CaptureResult(const Plane& print)
    {
        StartCapture();
        ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
        // The result and the end of the capture are awaited separately, as the callback can come
        // while the capture still counts as active. Without the second wait a late preview could
        // paint over what the test is about to grab.
        ASSERT_TRUE(WaitPumping([&] { return events.results > 0; }, std::chrono::seconds(30)));
        ASSERT_TRUE(WaitPumping([&] { return !CaptureIsActive(); }, std::chrono::seconds(5)));
    }

    // The result's pixel that the view shows at a window position inside the fitted image (2 x 2 down).
    int ResultAt(int x, int y)
    {
        std::lock_guard<std::mutex> hold(events.lock);
        // At scale 0.5 each view pixel stands for every second column and row. Window position
        // (120, 124) is (110, 92) within the image, so it reads result column 220 of row 184.
        // Valid only after CaptureResult, since the vector is empty before, and only for positions
        // inside the fitted image.
        return events.upright[static_cast<size_t>(2 * (y - kImageY)) * kResultWidth + 2 * (x - kImageX)];
    }

    // Mean difference between the view's image area and the result, as shown and turned upside down.
    void CompareWithResult(const TestWindow::Pixels& pixels, double& upright, double& flipped)
    {
        // Both sums are taken over the same pixels, so the flipped one serves as a control: a
        // print that looked alike both ways up would make a small upright difference meaningless.
        std::lock_guard<std::mutex> hold(events.lock);
        double sumUpright = 0.0, sumFlipped = 0.0;
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                const int shown = pixels.Grey(kImageX + x, kImageY + y);
                sumUpright += std::abs(shown - events.upright[static_cast<size_t>(2 * y) * kResultWidth + 2 * x]);
                // View row 0 is held against result row 749 and view row 374 against row 1, so the
                // index stays within the image.
                const int flippedRow = kResultHeight - 1 - 2 * y;
                sumFlipped += std::abs(shown - events.upright[static_cast<size_t>(flippedRow) * kResultWidth + 2 * x]);
            }
        }
        upright = sumUpright / (kImageWidth * kImageHeight);
        flipped = sumFlipped / (kImageWidth * kImageHeight);
    }

    int AddShape(int kind, int x1, int y1, int x2, int y2, unsigned colour, int head = 0, int angle = 0)
    {
        int overlay = -1;
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
        // On failure the caller normally gets the -1 set above.
        EXPECT_EQ(
            VX_EXPORT(library, VXRA_AddOverlayShape)(handle, &overlay, kind, x1, y1, x2, y2, 1, colour, head, angle),
            0);
        return overlay;
    }

    int scanner = 0;
    int handle = -1;
    Events events;
    TestWindow window{kClientWidth, kClientHeight};
};

// Pixels of the colour within the box (right and bottom exclusive).
int CountColour(const TestWindow::Pixels& pixels, uint32_t colour, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += pixels.At(x, y) == colour;
    return count;
}

// Goes through the binding's properties in order: the values after a bind, those kept when a later
// bind or set is refused, and the defaults restored by a destroy that clears.
TEST_F(LiveView, BindingFitsTheImageAndTellsWhereItWent)
{
    EXPECT_EQ(Bind(window.Handle()), 0);
    EXPECT_EQ(Property(3), "0.500000");
    EXPECT_EQ(Property(4), "10");
    EXPECT_EQ(Property(5), "32");
    EXPECT_EQ(Property(7), "500000");
    // The background colour as a decimal COLORREF: 236 + 233 * 256 + 216 * 65536 = 14215660, the
    // same colour as kBackground.
    EXPECT_EQ(Property(0), "14215660");
    EXPECT_EQ(Property(1), "TRUE");
    EXPECT_EQ(Property(2), "FALSE");
    EXPECT_EQ(Property(6), "2");
    EXPECT_EQ(Property(8), "TRUE");
    EXPECT_EQ(Property(9), "");

    // A rectangle past the client area, or a window that is none, binds nothing and changes nothing.
    EXPECT_EQ(Bind(window.Handle(), 0, 0, kClientWidth + 1, 100), -1);
    EXPECT_EQ(Bind(reinterpret_cast<HWND>(0x7FFF0), 0, 0, 100, 100), -1);
    EXPECT_EQ(Property(4), "10");

    auto set = VX_EXPORT(library, VXRA_SetClientDisplayProperty);
    // Two kinds of refusal are told apart: -1 for a value the property does not accept, such as
    // lower-case "true", and -3 for a property that can be read but not set.
    EXPECT_EQ(set(handle, 6, "7"), -1);
    EXPECT_EQ(Property(6), "2");
    EXPECT_EQ(set(handle, 6, "6"), 0);
    EXPECT_EQ(Property(6), "6");
    EXPECT_EQ(set(handle, 1, "true"), -1);
    EXPECT_EQ(set(handle, 2, "TRUE"), 0);
    EXPECT_EQ(Property(2), "TRUE");
    EXPECT_EQ(set(handle, 3, "1.0"), -3);
    EXPECT_EQ(set(handle, 9, "1"), -3);

    auto destroy = VX_EXPORT(library, VXRA_DestroyClientWindow);
    EXPECT_EQ(destroy(handle, 1), 0);
    EXPECT_EQ(Property(2), "FALSE"); // cleared back to its default
    EXPECT_EQ(Property(6), "2");
    // The first destroy already ended the binding, so a second one and a redraw both report -401.
    EXPECT_EQ(destroy(handle, 1), -401);
    EXPECT_EQ(VX_EXPORT(library, VXRA_RedrawClientWindow)(handle), -401);
}

TEST_F(LiveView, TheResultShowsUprightAndFittedOnTheBackground)
{
    ASSERT_EQ(Bind(window.Handle()), 0);
    CaptureResult(synthetic::MakeFlatPrint(31).image);
    const TestWindow::Pixels pixels = window.Grab();
    // This point and the next lie outside the bound rectangle, one above and left of it and one to
    // its right, so the background must fill the whole client area. The two after them lie inside
    // the rectangle, in the margins at y 30 and y 409, while the image covers rows 32 to 406.
    EXPECT_EQ(pixels.At(2, 2), kBackground);
    EXPECT_EQ(pixels.At(500, 300), kBackground);
    EXPECT_EQ(pixels.At(kImageX + 200, kImageY - 2), kBackground); // the box's top margin
    EXPECT_EQ(pixels.At(kImageX + 200, kImageY + kImageHeight + 2), kBackground);
    double upright = 0.0, flipped = 0.0;
    CompareWithResult(pixels, upright, flipped);
    // A mean and not an exact match, which leaves room for small differences from scaling; the
    // lower bound on the flipped mean rules out a blank or symmetrical picture passing.
    EXPECT_LT(upright, 1.0) << "the view is the result, scaled by two";
    EXPECT_GT(flipped, 10.0) << "and not the result upside down";
}

TEST_F(LiveView, EveryOverlayKindIsDrawnAndAHiddenOneGivesTheImageBack)
{
    ASSERT_EQ(Bind(window.Handle()), 0);
    CaptureResult(synthetic::MakeFlatPrint(32).image);
    const unsigned red = Colour(255, 0, 0), green = Colour(0, 255, 0), blue = Colour(0, 0, 255);
    const unsigned magenta = Colour(255, 0, 255), cyan = Colour(0, 255, 255), yellow = Colour(255, 255, 0);
    // Only the cross's handle is kept, because it is hidden and shown again later. The shapes are
    // placed apart, so each sampled pixel belongs to a single overlay.
    const int cross = AddShape(2, 100, 100, 200, 150, red);
    AddShape(0, 250, 50, 350, 120, blue);
    AddShape(1, 250, 150, 350, 250, green);
    // Overlay coordinates are the window's, not the image's. The arrow and both texts start beyond
    // x 410, right of the bound rectangle, and must still be drawn.
    AddShape(3, 420, 400, 600, 400, yellow, 30, 79);
    int overlay = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_AddOverlayLine)(handle, &overlay, 20, 300, 300, 300, 3, green), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_AddOverlayQuadrangle)(handle, &overlay, 30, 40, 90, 40, 90, 90, 30, 90, 1, blue),
              0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_AddOverlayText)(handle, &overlay, "Arial", 20, 1, "VEXORIA", 450, 20, magenta),
              0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetClientWindowOverlayText)(handle, "Arial", 20, 0, "legacy", 450, 100, cyan), 0);

    EXPECT_TRUE(window.Save(BesideTestProgram(L"live_view_overlays.bmp"))); // to look at
    TestWindow::Pixels pixels = window.Grab();
    // The cross: a horizontal stroke at y 125 from x 100 to 200, a vertical one at x 150 from y 100 to 150.
    EXPECT_EQ(pixels.At(120, 125), Rgb(255, 0, 0));
    EXPECT_EQ(pixels.At(150, 110), Rgb(255, 0, 0));
    EXPECT_NE(pixels.At(120, 110), Rgb(255, 0, 0));
    // A rectangle's outline, not filled; an ellipse touching its box's sides.
    EXPECT_EQ(pixels.At(300, 50), Rgb(0, 0, 255));
    EXPECT_EQ(pixels.At(250, 85), Rgb(0, 0, 255));
    EXPECT_NE(pixels.At(300, 85), Rgb(0, 0, 255));
    // The ellipse's box runs from (250, 150) to (350, 250), so it touches the left side near (250,
    // 200) and the top near (300, 150). Small boxes are searched there because the exact pixels
    // depend on how GDI rounds the curve.
    EXPECT_GT(CountColour(pixels, Rgb(0, 255, 0), 248, 195, 253, 206), 0);
    EXPECT_GT(CountColour(pixels, Rgb(0, 255, 0), 295, 148, 306, 153), 0);
    // The arrow's shaft and its filled head (30 wide, about 30 long, tip at x 600).
    EXPECT_EQ(pixels.At(500, 400), Rgb(255, 255, 0));
    // Ten pixels behind the tip a head 30 wide and 30 long reaches about 5 to each side of the
    // shaft, so 4 below it is filled and 14 below is not.
    EXPECT_EQ(pixels.At(590, 404), Rgb(255, 255, 0));
    EXPECT_NE(pixels.At(590, 414), Rgb(255, 255, 0));
    // A line three wide, the quadrangle's sides, and both texts.
    EXPECT_EQ(pixels.At(150, 299), Rgb(0, 255, 0));
    // Width 3 centred on y 300 covers rows 299 to 301; both outer rows are checked, as a line of
    // width 1 would miss them.
    EXPECT_EQ(pixels.At(150, 301), Rgb(0, 255, 0));
    EXPECT_EQ(pixels.At(60, 40), Rgb(0, 0, 255));
    EXPECT_EQ(pixels.At(90, 60), Rgb(0, 0, 255));
    EXPECT_NE(pixels.At(60, 60), Rgb(0, 0, 255));
    // Glyph shapes depend on the font installed, so the texts are checked by a count of coloured
    // pixels and not at fixed points.
    EXPECT_GT(CountColour(pixels, Rgb(255, 0, 255), 450, 20, 640, 70), 20);
    EXPECT_GT(CountColour(pixels, Rgb(0, 255, 255), 450, 100, 640, 150), 20);

    // Hidden and redrawn, the cross leaves the image as it was; shown again it is back, unchanged.
    ASSERT_EQ(VX_EXPORT(library, VXRA_ShowOverlayObject)(handle, cross, 0), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_RedrawClientWindow)(handle), 0);
    pixels = window.Grab();
    const int shown = ResultAt(120, 124);
    EXPECT_EQ(pixels.At(120, 124), Rgb(shown, shown, shown));
    ASSERT_EQ(VX_EXPORT(library, VXRA_ShowOverlayObject)(handle, cross, 1), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_RedrawClientWindow)(handle), 0);
    EXPECT_EQ(window.Pixel(120, 125), Rgb(255, 0, 0));

    // Removing every overlay leaves the legacy text.
    ASSERT_EQ(VX_EXPORT(library, VXRA_RemoveAllOverlayObject)(handle), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_RedrawClientWindow)(handle), 0);
    pixels = window.Grab();
    EXPECT_EQ(CountColour(pixels, Rgb(255, 0, 255), 450, 20, 640, 70), 0);
    EXPECT_GT(CountColour(pixels, Rgb(0, 255, 255), 450, 100, 640, 150), 20);

    // Keep image off: the redraw shows a white image area.
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetClientDisplayProperty)(handle, 8, "FALSE"), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_RedrawClientWindow)(handle), 0);
    pixels = window.Grab();
    // All 150000 pixels must be white, which holds only because the overlays were removed just
    // before and the remaining legacy text begins at x 450, past the area's right edge at 410.
    EXPECT_EQ(CountColour(pixels, Rgb(255, 255, 255), kImageX, kImageY, kImageX + kImageWidth, kImageY + kImageHeight),
              kImageWidth * kImageHeight);
}

TEST_F(LiveView, OverlayHandlesAreGivenInOrderAndCheckedByKind)
{
    // Starts at a value that is neither a valid first handle nor -1, so the next check proves that
    // a refused call overwrites it with -1.
    int overlay = 5;
    auto addLine = VX_EXPORT(library, VXRA_AddOverlayLine);
    EXPECT_EQ(addLine(handle, &overlay, 0, 0, 10, 10, 1, 0), -400);
    EXPECT_EQ(overlay, -1);
    ASSERT_EQ(Bind(window.Handle()), 0);
    int first = -1, second = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_AddOverlayText)(handle, &first, "Arial", 12, 0, "one", 5, 5, 0), 0);
    ASSERT_EQ(addLine(handle, &second, 0, 0, 10, 10, 1, 0), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(VX_EXPORT(library, VXRA_RemoveOverlayObject)(handle, 1), 0);
    EXPECT_EQ(addLine(handle, &second, 0, 0, 20, 20, 1, 0), 0);
    EXPECT_EQ(second, 1) << "a removed largest handle is given out again";

    // The first handle belongs to a text, so changing it as a line fails with the same -402 as the
    // unknown handle 9.
    EXPECT_EQ(VX_EXPORT(library, VXRA_ModifyOverlayLine)(handle, first, 0, 0, 1, 1, 1, 0), -402);
    EXPECT_EQ(VX_EXPORT(library, VXRA_ModifyOverlayLine)(handle, second, 0, 0, 1, 1, 1, 0), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_ModifyOverlayShape)(handle, 9, 0, 0, 0, 1, 1, 1, 0, 0, 0), -402);
    EXPECT_EQ(VX_EXPORT(library, VXRA_ShowOverlayObject)(handle, 9, 1), -402);
    EXPECT_EQ(VX_EXPORT(library, VXRA_RemoveOverlayObject)(handle, 9), -402);

    // Far longer than a usual font name or label; it goes in as both, to show that long strings
    // are accepted by add and, for the label, by modify.
    const std::string longText(300, 'x');
    int third = -1;
    EXPECT_EQ(
        VX_EXPORT(library, VXRA_AddOverlayText)(handle, &third, longText.c_str(), 12, 0, longText.c_str(), 0, 0, 0), 0);
    EXPECT_EQ(third, 2);
    EXPECT_EQ(VX_EXPORT(library, VXRA_ModifyOverlayText)(handle, third, "Arial", 12, 0, longText.c_str(), 0, 0, 0), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_AddOverlayText)(handle, &third, nullptr, 12, 0, "x", 0, 0, 0), -8);
    EXPECT_EQ(VX_EXPORT(library, VXRA_AddOverlayLine)(handle, nullptr, 0, 0, 1, 1, 1, 0), -8);

    // Overlays outlive a destroy without clearing and a new binding; clearing removes them.
    auto destroy = VX_EXPORT(library, VXRA_DestroyClientWindow);
    ASSERT_EQ(destroy(handle, 0), 0);
    ASSERT_EQ(Bind(window.Handle()), 0);
    // Handle 1 is the line added before the destroy, so success here means that it survived both
    // the destroy and the new binding.
    EXPECT_EQ(VX_EXPORT(library, VXRA_ShowOverlayObject)(handle, 1, 1), 0);
    ASSERT_EQ(destroy(handle, 1), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_ShowOverlayObject)(handle, 1, 1), -402);
}

TEST_F(LiveView, ALegacyTextIsDeprecatedAndReplacesTheTextAtItsPlace)
{
    auto legacy = VX_EXPORT(library, VXRA_SetClientWindowOverlayText);
    const unsigned cyan = Colour(0, 255, 255);
    // Refused for want of a window, yet the deprecation notice must still arrive, so the count
    // stands at 1 before any text is drawn.
    EXPECT_EQ(legacy(handle, "Arial", 20, 0, "early", 20, 20, cyan), -400);
    EXPECT_TRUE(WaitPumping([&] { return events.notices202 == 1; }, std::chrono::seconds(5)));
    ASSERT_EQ(Bind(window.Handle()), 0);
    CaptureResult(synthetic::MakeFlatPrint(35).image);
    ASSERT_EQ(legacy(handle, "Arial", 20, 0, "WWWWWWWWWW", 20, 440, cyan), 0);
    // Ten wide letters from x 20 reach well past x 120, whereas the single "i" that follows ends
    // before x 60. Cyan right of 120 therefore tells whether the first text is still there. Row
    // 440 is below the view's rectangle, on plain background.
    EXPECT_GT(CountColour(window.Grab(), Rgb(0, 255, 255), 120, 440, 400, 480), 20);
    // An event of a kind still being delivered would be dropped: each one is awaited before the next.
    EXPECT_TRUE(WaitPumping([&] { return events.notices202 == 2; }, std::chrono::seconds(5)));
    ASSERT_EQ(legacy(handle, "Arial", 20, 0, "i", 20, 440, cyan), 0);
    const TestWindow::Pixels pixels = window.Grab();
    EXPECT_GT(CountColour(pixels, Rgb(0, 255, 255), 20, 440, 60, 480), 0) << "the second text is drawn";
    EXPECT_EQ(CountColour(pixels, Rgb(0, 255, 255), 120, 440, 400, 480), 0) << "in place of the first";
    EXPECT_TRUE(WaitPumping([&] { return events.notices202 == 3; }, std::chrono::seconds(5)));
}

TEST_F(LiveView, ACoveredWindowIsPaintedAgainWhenUncovered)
{
    ASSERT_EQ(Bind(window.Handle()), 0);
    CaptureResult(synthetic::MakeFlatPrint(33).image);
    const int shown = ResultAt(200, 200);
    // Checked before anything covers the window, so that the same comparison afterwards shows a
    // repaint and not a picture that was wrong from the start.
    ASSERT_EQ(window.Pixel(200, 200), Rgb(shown, shown, shown));
    {
        TestWindow cover(300, 300, RGB(255, 0, 0), 100, 100);
        ::SetWindowPos(cover.Handle(), HWND_TOPMOST, 100, 100, 300, 300, SWP_SHOWWINDOW);
        // Lets the cover be painted before the scope ends and takes it away again.
        PumpMessages();
    }
    EXPECT_TRUE(
        WaitPumping([&] { return window.Pixel(200, 200) == Rgb(shown, shown, shown); }, std::chrono::seconds(5)));
    // The window erases itself black when asked to paint; the library's picture comes back over it.
    ::InvalidateRect(window.Handle(), nullptr, TRUE);
    ::UpdateWindow(window.Handle());
    // A point outside the view's rectangle: it turns from the erased black to the background only
    // when the library repaints the whole client area.
    EXPECT_TRUE(WaitPumping([&] { return window.Pixel(2, 2) == kBackground; }, std::chrono::seconds(5)));
    EXPECT_EQ(window.Pixel(200, 200), Rgb(shown, shown, shown));
}

TEST_F(LiveView, TheWindowGetsItsOwnProcedureBack)
{
    // The W form matches a Unicode window; with the other character set Windows may return a
    // handle standing for the procedure and not its address, and the comparison would fail.
    const auto procedureOf = [](HWND target) { return ::GetWindowLongPtrW(target, GWLP_WNDPROC); };
    const LONG_PTR own = reinterpret_cast<LONG_PTR>(&TestWindowProc);
    TestWindow second(200, 200, RGB(0, 0, 0), 700, 0);
    ASSERT_EQ(procedureOf(window.Handle()), own);
    ASSERT_EQ(Bind(window.Handle()), 0);
    EXPECT_NE(procedureOf(window.Handle()), own);
    ASSERT_EQ(VX_EXPORT(library, VXRA_DestroyClientWindow)(handle, 1), 0);
    EXPECT_NE(procedureOf(window.Handle()), own) << "the window stays subclassed after a destroy";
    ASSERT_EQ(Bind(second.Handle(), 0, 0, 100, 100), 0);
    EXPECT_EQ(procedureOf(window.Handle()), own) << "binding another window gives the first its own back";
    EXPECT_NE(procedureOf(second.Handle()), own);
    // Unloading is the last chance to give the procedure back: a window still pointing into an
    // unloaded library would crash on its next message.
    ASSERT_EQ(VX_EXPORT(library, VXRA_UnloadLibrary)(), 0);
    EXPECT_EQ(procedureOf(second.Handle()), own);
}

TEST_F(LiveView, AThousandPaintsLeaveNoGdiObjectBehind)
{
    ASSERT_GE(CountGdiObjectsOf(library.Module()), 9);
    ASSERT_EQ(Bind(window.Handle()), 0);
    CaptureResult(synthetic::MakeFlatPrint(34).image);
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetClientDisplayProperty)(handle, 2, "TRUE"), 0);
    // One shape of each kind, then a line, a quadrangle and both sorts of text, so that every
    // drawing path runs in each paint.
    for (int kind = 0; kind < 4; ++kind)
        AddShape(kind, 100 + kind * 20, 100, 180 + kind * 20, 160, Colour(255, 0, 0), 20, 50);
    int overlay = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_AddOverlayLine)(handle, &overlay, 0, 0, 100, 100, 2, 0), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_AddOverlayQuadrangle)(handle, &overlay, 5, 5, 50, 5, 50, 50, 5, 50, 1, 0), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_AddOverlayText)(handle, &overlay, "Arial", 14, 1, "text", 300, 10, 0), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetClientWindowOverlayText)(handle, "Arial", 14, 0, "legacy", 300, 40, 0), 0);
    // Taken after all the setup, so objects the library keeps between paints are part of the
    // baseline and only what a paint leaves behind can raise the number.
    const long liveBefore = Counts().Live();
    const long madeBefore = Counts().made;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(VX_EXPORT(library, VXRA_RedrawClientWindow)(handle), 0);
    // Guards the check that follows: if the counter saw nothing, the live count would be equal
    // trivially. At least 10000 objects must have been made over the 1000 paints.
    EXPECT_GE(Counts().made - madeBefore, 1000 * 10) << "each paint makes its context, bitmap, pens, brushes, fonts";
    EXPECT_EQ(Counts().Live(), liveBefore);
}

TEST_F(LiveView, OverlaysChangedFromAnotherThreadDuringACaptureAreSafe)
{
    ASSERT_EQ(Bind(window.Handle()), 0);
    StartCapture();
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread changer([&] {
        auto add = VX_EXPORT(library, VXRA_AddOverlayShape);
        auto modify = VX_EXPORT(library, VXRA_ModifyOverlayShape);
        auto remove = VX_EXPORT(library, VXRA_RemoveOverlayObject);
        auto text = VX_EXPORT(library, VXRA_AddOverlayText);
        // Each round adds a shape, turns it into the next kind and removes it. The labels are left
        // to pile up and are cleared every tenth round, so paints meet lists that grow, shrink and
        // empty.
        for (int i = 0; !stop; ++i) {
            int shape = -1, label = -1;
            if (add(handle, &shape, i % 4, 10, 10, 300, 200, 2, Colour(255, 0, 0), 20, 40) == 0)
                modify(handle, shape, (i + 1) % 4, 20, 20, 310, 210, 3, Colour(0, 0, 255), 25, 45);
            text(handle, &label, "Arial", 16, i % 2, "moving", i % 300, 50, 0);
            remove(handle, shape);
            if (i % 10 == 0)
                VX_EXPORT(library, VXRA_RemoveAllOverlayObject)(handle);
            ++changes;
        }
    });
    const int previewsBefore = events.previews;
    // Both counters must move on: previews alone would not show that the changing thread got its
    // turn, and the changes alone not that painting continued.
    EXPECT_TRUE(
        WaitPumping([&] { return events.previews > previewsBefore + 15 && changes > 200; }, std::chrono::seconds(30)));
    // Reached even when the wait fails, because that is an EXPECT. An early return would destroy a
    // thread not yet joined, which ends the whole program.
    stop = true;
    changer.join();
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
}

TEST_F(LiveView, AWindowDestroyedWhileBoundDoesNoHarm)
{
    ASSERT_EQ(Bind(window.Handle()), 0);
    int overlay = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_AddOverlayLine)(handle, &overlay, 0, 0, 100, 100, 2, 0), 0);
    StartCapture();
    window.Destroy();
    // Taken after the window is gone, so the previews awaited next were delivered without it.
    const int previewsBefore = events.previews;
    EXPECT_TRUE(WaitPumping([&] { return events.previews > previewsBefore + 5; }, std::chrono::seconds(10)));
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    // Success and not -401: losing the window does not end the binding, and the overlays stay open
    // to changes as well.
    EXPECT_EQ(VX_EXPORT(library, VXRA_RedrawClientWindow)(handle), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_ModifyOverlayLine)(handle, overlay, 1, 1, 50, 50, 1, 0), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
}

TEST_F(LiveView, PaintsGoOnWhileTheWindowsThreadDispatchesNothing)
{
    ASSERT_EQ(Bind(window.Handle()), 0);
    StartCapture(kAutoContrast);
    ::InvalidateRect(window.Handle(), nullptr, TRUE); // a paint message waits undelivered meanwhile
    const int previewsBefore = events.previews;
    // The plain wait, unlike WaitPumping, dispatches no messages, so previews that go on here do
    // not depend on the window's thread. InvalidateRect only marks the window; its paint message
    // stays pending until the pumping wait below.
    EXPECT_TRUE(WaitFor([&] { return events.previews > previewsBefore + 10; }, std::chrono::seconds(10)));
    // Dispatched at last, the paint message erases the window, and the library paints it again.
    EXPECT_TRUE(WaitPumping([&] { return window.Pixel(2, 2) == kBackground; }, std::chrono::seconds(5)));
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
}

// A synthetic four-finger slap on the platen shows on the screen, framed by overlays.
TEST_F(LiveView, ASyntheticSlapShowsOnTheScreen)
{
    ASSERT_EQ(Bind(window.Handle(), 20, 20, 620, 460), 0);
    // Scale and origin are read back from the library, so the boxes follow its own fit. This 600 x
    // 440 rectangle is limited by its height: 440 / 750 is about 0.587.
    const double scale = std::stod(Property(3));
    const int left = std::stoi(Property(4)), top = std::stoi(Property(5));
    int overlay = -1;
    const unsigned green = Colour(0, 160, 0);
    VX_EXPORT(library, VXRA_AddOverlayText)(handle, &overlay, "Arial", 12, 1, "Place four fingers", 24, 460, green);
    StartCapture(kAutoContrast);
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(7, 4, kResultWidth, kResultHeight);
    ASSERT_EQ(VXSIM_Press(scanner, slap.image.Data(), slap.image.Width(), slap.image.Height()), VXSIM_OK);
    // Counted from after the press, so the previews awaited have had time to show the fingers.
    const int previewsBefore = events.previews;
    ASSERT_TRUE(WaitPumping([&] { return events.previews > previewsBefore + 10; }, std::chrono::seconds(20)));
    // A box round each fingertip: the fingers reach past the platen's bottom edge, their tips about 190
    // pixels above the centre of their whole contact area.
    for (const auto& finger : slap.fingers) {
        // Scales a scanner coordinate and then shifts it to the image's origin in the window. At a
        // scale of 0.587, 200 scanner pixels become 117 in the view.
        const auto toView = [&](double along, double offset) { return offset + static_cast<int>(along * scale); };
        const int x1 = toView(finger.centre.x - finger.halfWidth * 0.9, left);
        const int x2 = toView(finger.centre.x + finger.halfWidth * 0.9, left);
        const int y1 = toView(finger.centre.y - 200, top), y2 = toView(finger.centre.y + 40, top);
        AddShape(0, x1, y1, x2, y2, Colour(0, 120, 255));
    }
    // Measured from the same baseline as the wait above, so previews continue past the first ten
    // and the boxes are painted along with the fingers.
    ASSERT_TRUE(WaitPumping([&] { return events.previews > previewsBefore + 15; }, std::chrono::seconds(20)));
    const TestWindow::Pixels pixels = window.Grab();
    int dark = 0;
    for (int y = 60; y < 400; ++y)
        for (int x = 30; x < 600; ++x)
            dark += pixels.Grey(x, y) < 100 && (pixels.At(x, y) >> 16) < 100;
    // The area searched holds 340 x 570 = 193800 pixels, so about five in a hundred must be dark.
    // An empty platen or a blank view stays far below that.
    EXPECT_GT(dark, 10000) << "the ridges of the fingers show";
    EXPECT_TRUE(window.Save(BesideTestProgram(L"live_view_slap.bmp")));
    // With contrast as its only option this capture does not finish by itself, so the test ends
    // it.
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
}

} // namespace
} // namespace vx::test

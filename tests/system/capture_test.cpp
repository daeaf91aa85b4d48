// Captures through the loaded DLL over a simulated TARVEN: a print laid on the platen is taken by itself and
// comes back by callback as the library's result, dark ridges on white, upright and at 500 ppi, so that the
// library's own matcher finds it equal to the print that was laid there.

#include "support/capture_fixture.h"
#include "support/png_reader.h"
#include "support/reference_data.h"

#include <optional>
#include <vector>

namespace vx::test {
namespace {

TEST_F(Capture, TheOpenReadsTheWholeUniformityMaskFromTheFlash)
{
    OpenScanner();
    int pageReads = 0;
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        pageReads += entry.device == scanner && entry.direction == VXSIM_OUT && entry.pipe == 2 && entry.length > 0 &&
                     entry.data[0] == 0xE8;
    }
    EXPECT_EQ(pageReads, 2176);
}

TEST_F(Capture, OneFlatFingerIsTakenByItselfAndDeliveredWithItsSegment)
{
    OpenScanner();
    const synthetic::SyntheticPrint print = synthetic::MakeFlatPrint(11);
    ASSERT_TRUE(CaptureOf(print.image));
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.imageType, kImageTypeFlatSingle);
    EXPECT_EQ(record.detected, 1);
    EXPECT_EQ(record.segments, 1);
    EXPECT_EQ(record.image.width, kResultWidth);
    EXPECT_EQ(record.image.height, kResultHeight);
    EXPECT_EQ(record.image.pitch, -kResultWidth);
    EXPECT_EQ(record.image.resolutionX, 500.0);
    EXPECT_EQ(record.image.isFinal, 1);
    EXPECT_GT(record.firstSegment.width, 0);
    EXPECT_GT(record.previews.load(), 0);
    // Dark ridges on white: the corners, away from the finger, are white.
    const auto& picture = record.upright;
    EXPECT_GT(picture[0], 200);
    EXPECT_GT(picture[picture.size() - 1], 200);
    int isActive = 1;
    EXPECT_TRUE(
        WaitFor([&] { return VX_EXPORT(library, VXRA_IsCaptureActive)(handle, &isActive) == 0 && isActive == 0; },
                std::chrono::seconds(5)));
}

TEST_F(Capture, TheResultMatchesThePrintOnThePlatenAndNotAnotherFinger)
{
    ExpectResultIsThePrintLaid(1);
}

TEST_F(Capture, ATarvenMiniResultMatchesThePrintOnItsPlaten)
{
    ExpectResultIsThePrintLaid(5);
}

TEST_F(Capture, ATarvenMiniWithTheLargerSensorGivesBackThePrintOnItsPlaten)
{
    ExpectResultIsThePrintLaid(6);
}

// The same with real prints, on the type with its own optics and reconstruction.
TEST_F(Capture, ATarvenMiniWithTheLargerSensorGivesBackARealPrint)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    const std::optional<Plane> laid = ReadGreyPng(data / "flat" / "f01305_1.png");
    const std::optional<Plane> other = ReadGreyPng(data / "flat" / "f01504_1.png");
    ASSERT_TRUE(laid && other);
    ExpectResultIsThePrintLaid(6, *laid, *other);
}

TEST_F(Capture, AManualTakeDeliversTheFingerThatLiesThere)
{
    OpenScanner();
    const synthetic::SyntheticPrint print = synthetic::MakeFlatPrint(31);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, print.image.Data(), print.image.Width(), print.image.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.countState == 0; }, std::chrono::seconds(10)));
    const int previewsBefore = record.previews;
    EXPECT_TRUE(WaitFor([&] { return record.previews > previewsBefore + 20; }, std::chrono::seconds(10)));
    EXPECT_EQ(record.results.load(), 0) << "without automatic capture nothing is taken by itself";
    ASSERT_EQ(VX_EXPORT(library, VXRA_TakeResultImageManually)(handle), 0);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(10)));
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.segments, 1);
}

TEST_F(Capture, AnEmptyPlatenEndsInATimeOutWithNoSegments)
{
    OpenScanner();
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 17, "10"), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(20)));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, -302);
    EXPECT_EQ(record.segments, 0);
    EXPECT_GT(seconds, 10.0);
    EXPECT_LT(seconds, 13.0);
}

TEST_F(Capture, ALostFrameResetsTheCameraAndTheCaptureGoesOn)
{
    OpenScanner();
    FailFrameReads(6, 1);
    ASSERT_TRUE(CaptureOf(synthetic::MakeFlatPrint(41).image));
    EXPECT_EQ(Notices(), std::vector<int>{101});
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
}

TEST_F(Capture, AScannerThatSendsNoMoreFramesIsGivenUpAfterTheFailureLimit)
{
    OpenScanner();
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 16, "3"), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    FailFrameReads(2, 0);
    int active = 0;
    EXPECT_TRUE(WaitFor([&] { return VX_EXPORT(library, VXRA_IsCaptureActive)(handle, &active) == -205; },
                        std::chrono::seconds(30)));
    EXPECT_EQ(Notices(), (std::vector<int>{101, 100, 101}));
    EXPECT_EQ(record.results.load(), 0);
}

TEST_F(Capture, APollerWithoutCallbacksGetsThePreviewsAndTheResultOnce)
{
    scanner = Plug(1, "POLL-1");
    VXSIM_SetNoise(scanner, 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    auto poll = VX_EXPORT(library, VXRA_BGetImageEx);
    struct Poll
    {
        int status = -1, imageType = 0, detected = 0, segmentCount = 0, countState = 0, qualityCount = 0;
        ImageData image{};
        ImageData segments[4] = {};
        SegmentPosition positions[4] = {};
        int quality[4] = {};
    } p;
    auto pollOnce = [&] {
        return poll(handle, &p.status, &p.image, &p.imageType, &p.detected, p.segments, p.positions, &p.segmentCount,
                    &p.countState, p.quality, &p.qualityCount);
    };
    EXPECT_EQ(pollOnce(), 300) << "nothing before a capture";
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return pollOnce() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(p.image.isFinal, 0);
    EXPECT_EQ(p.image.width, kResultWidth);
    const Plane print = synthetic::MakeFlatPrint(51).image;
    ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return pollOnce() == 0 && p.image.isFinal == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.detected, 1);
    EXPECT_EQ(p.segmentCount, 1);
    EXPECT_EQ(p.qualityCount, 4);
    EXPECT_GT(p.segments[0].width, 0);
    EXPECT_EQ(pollOnce(), 300) << "a result is handed out once";
}

TEST_F(Capture, APollerFollowsAnAsynchronousOpenToItsHandle)
{
    Plug(1, "ASYNC-1");
    auto progress = VX_EXPORT(library, VXRA_BGetInitProgress);
    int complete = 0, opened = -1, percent = -1;
    EXPECT_EQ(progress(0, &complete, &opened, &percent), -204) << "no open of that index yet";
    ASSERT_EQ(VX_EXPORT(library, VXRA_AsyncOpenDevice)(0), 0);
    EXPECT_TRUE(WaitFor([&] { return progress(0, &complete, &opened, &percent) == 0 && complete == 1; },
                        std::chrono::seconds(30)));
    EXPECT_EQ(percent, 100);
    EXPECT_GE(opened, 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(opened), 0);
}

TEST_F(Capture, StartsThatCannotRunAreRefusedAndChangeNothing)
{
    OpenScanner();
    auto begin = VX_EXPORT(library, VXRA_BeginCaptureImage);
    struct Refusal
    {
        int imageType;
        int resolution;
        int code;
    };
    for (const Refusal& r : {Refusal{0, 500, -3}, Refusal{6, 500, -1}, Refusal{-1, 500, -1}, Refusal{5, 500, -305},
                             Refusal{2, 1000, -305}})
        EXPECT_EQ(begin(handle, r.imageType, r.resolution, kAutoCapture), r.code) << r.imageType;
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), -304);
    int available = -1;
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsCaptureAvailable)(handle, 3, 500, &available), 0);
    EXPECT_EQ(available, 1);
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsCaptureAvailable)(handle, 4, 500, &available), 0);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_TakeResultImageManually)(handle), -304);

    // An empty platen: the capture runs until it is cancelled, and a second start meanwhile is refused.
    ASSERT_EQ(begin(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    EXPECT_EQ(begin(handle, kImageTypeFlatSingle, 500, kAutoCapture), -303);
    EXPECT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), -304);
    EXPECT_EQ(record.results.load(), 0);
}

// VORNAK only previews, and its frames cannot be read: it opens, offers every image type, and a start fails
// at its first frame without reading one.
TEST_F(Capture, AVornakOpensButItsCaptureFailsAtTheStartFrame)
{
    scanner = Plug(10, "VOR-1");
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    for (int imageType = 1; imageType <= 5; ++imageType) {
        int available = -1;
        EXPECT_EQ(VX_EXPORT(library, VXRA_IsCaptureAvailable)(handle, imageType, 500, &available), 0);
        EXPECT_EQ(available, 1) << imageType;
    }
    EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), -300);
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        EXPECT_FALSE(entry.device == scanner && entry.pipe == kFramePipe) << "no frame is asked for";
    }
}

} // namespace
} // namespace vx::test

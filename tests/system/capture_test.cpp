// Captures through the loaded DLL over a simulated TARVEN (the fixture is in support/capture_fixture.h).

#include "support/capture_fixture.h"
#include "support/png_reader.h"
#include "support/reference_data.h"
#include "support/trace_collector.h"

#include <numeric>
#include <optional>
#include <regex>

namespace vx::test {

// The TARVEN result.
constexpr int kResultWidth = 800;
constexpr int kResultHeight = 750;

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

struct QualityWords
{
    std::atomic<int> events{0};
    std::atomic<int> leftEdge{0}; // events that told a finger at the left edge (word 5)
    std::atomic<int> last{0};     // the last four words as decimal digits, for the message of a failure
};

void __stdcall OnQuality(int, void* context, int* quality, int count)
{
    auto& words = *static_cast<QualityWords*>(context);
    ++words.events;
    words.last = std::accumulate(quality, quality + std::min(count, 4), 0, [](int a, int q) { return a * 10 + q; });
    if (std::count(quality, quality + count, 5) > 0)
        ++words.leftEdge;
}

// The hint marks (display property 2) switch the position check on: a finger at the left edge of the platen
// is told in its quality word and is not taken while it lies there.
TEST_F(Capture, WithHintMarksShownAFingerAtTheEdgeIsToldAndNotTaken)
{
    OpenScanner();
    QualityWords words;
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, 6, reinterpret_cast<void*>(&OnQuality), &words), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetClientDisplayProperty)(handle, 2, "TRUE"), 0);
    const Plane finger = synthetic::MakeFlatPrint(11).image;
    Plane platen(kResultWidth, kResultHeight, 255);
    // The finger cut by the platen's left edge: a quarter of the print lies beyond it.
    const int top = (kResultHeight - finger.Height()) / 2;
    const int cut = finger.Width() / 4;
    for (int y = 0; y < finger.Height(); ++y)
        std::copy_n(finger.Row(y) + cut, finger.Width() - cut, platen.Row(top + y));
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 3; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, platen.Data(), platen.Width(), platen.Height()), VXSIM_OK);
    EXPECT_TRUE(WaitFor([&] { return words.leftEdge > 0; }, std::chrono::seconds(10)))
        << words.events << " events, the last " << words.last;
    const int previews = record.previews;
    EXPECT_TRUE(WaitFor([&] { return record.previews > previews + 10; }, std::chrono::seconds(10)));
    EXPECT_EQ(record.results.load(), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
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

// An application that starts a capture from the open's end event and goes on working in that callback.
struct StartFromOpenEvent
{
    decltype(&VXRA_RegisterCallbacks) registerCallbacks = nullptr;
    decltype(&VXRA_BeginCaptureImage) beginCapture = nullptr;
    ResultRecord* record = nullptr;
    std::atomic<int> startCode{1};
    std::atomic<int> previewsWhileHeld{-1};
    std::atomic<bool> done{false};
};

void __stdcall StartCaptureAndHold(int, void* context, int handle, int result)
{
    auto& start = *static_cast<StartFromOpenEvent*>(context);
    if (result == 0) {
        start.registerCallbacks(handle, kEventPreview, reinterpret_cast<void*>(&OnPreview), start.record);
        start.startCode = start.beginCapture(handle, kImageTypeFlatSingle, 500, 0);
        ::Sleep(800); // sixteen frame intervals
        start.previewsWhileHeld = start.record->previews.load();
    }
    start.done = true;
}

TEST_F(Capture, FramesWaitWhileTheOpenEventIsStillDelivered)
{
    Plug(1, "ASYNC-2");
    StartFromOpenEvent start;
    start.registerCallbacks = VX_EXPORT(library, VXRA_RegisterCallbacks);
    start.beginCapture = VX_EXPORT(library, VXRA_BeginCaptureImage);
    start.record = &record;
    ASSERT_EQ(start.registerCallbacks(-1, 10, reinterpret_cast<void*>(&StartCaptureAndHold), &start), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, "", 1, &handle), 0);
    ASSERT_TRUE(WaitFor([&] { return start.done.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(start.startCode, 0);
    EXPECT_EQ(start.previewsWhileHeld, 0) << "no frame is analysed or shown while the open's event runs";
    EXPECT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10))) << "then the capture runs";
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    start.registerCallbacks(-1, 10, nullptr, nullptr);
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
    // The time-out of 10 s, not the wait's 20: a loaded machine delays the frames and the delivery a little.
    EXPECT_GT(seconds, 10.0);
    EXPECT_LT(seconds, 16.0);
}

TEST_F(Capture, ALostFrameResetsTheCameraAndTheCaptureGoesOn)
{
    OpenScanner();
    ExpectALostFrameResetsTheCamera();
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

// A progress callback that holds on to its first report: the reports behind it are dropped as events,
// yet the poller's percentage follows them.
struct HeldProgress
{
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
};

void __stdcall HoldFirstProgress(int, void* context, int)
{
    auto& held = *static_cast<HeldProgress*>(context);
    if (held.calls++ == 0)
        WaitFor([&] { return held.release.load(); }, std::chrono::seconds(30));
}

TEST_F(Capture, ThePolledProgressRisesWhileTheProgressCallbackIsStillBusy)
{
    Plug(1, "ASYNC-3");
    HeldProgress held;
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(-1, 8, reinterpret_cast<void*>(&HoldFirstProgress), &held), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_AsyncOpenDevice)(0), 0);
    auto progress = VX_EXPORT(library, VXRA_BGetInitProgress);
    int complete = 0, opened = -1, percent = -1;
    EXPECT_TRUE(WaitFor([&] { return progress(0, &complete, &opened, &percent) == 0 && percent > 0 && percent < 99; },
                        std::chrono::seconds(30)))
        << "last read " << percent;
    EXPECT_EQ(held.calls.load(), 1) << "the first report is still being delivered";
    held.release = true;
    EXPECT_TRUE(WaitFor([&] { return progress(0, &complete, &opened, &percent) == 0 && complete == 1; },
                        std::chrono::seconds(30)));
    VX_EXPORT(library, VXRA_RegisterCallbacks)(-1, 8, nullptr, nullptr);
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

TEST_F(Capture, ARollIsTakenAcrossTheFingerAndIsTheRolledPrint)
{
    ExpectRollIsThePrintRolled(1);
}

TEST_F(Capture, ATarvenMiniRollIsTheRolledPrint)
{
    ExpectRollIsThePrintRolled(5);
}

TEST_F(Capture, ATarvenMiniWithTheLargerSensorRollsTheRolledPrint)
{
    ExpectRollIsThePrintRolled(6);
}

void Capture::ExpectRollIsThePrintRolled(int deviceType)
{
    OpenScanner(deviceType);
    const synthetic::SyntheticPrint rolled = synthetic::MakeRolledPrint(61);
    ASSERT_TRUE(RollOf(rolled.image));
    EXPECT_GE(record.rollTakings.load(), 1);
    EXPECT_EQ(record.rollCompletions.load(), 1);
    {
        std::lock_guard<std::mutex> hold(record.lock);
        EXPECT_EQ(record.imageType, kImageTypeRolled);
        EXPECT_EQ(record.segments, 1);
        EXPECT_EQ(record.image.width, kResultWidth);
        EXPECT_EQ(record.image.height, kResultHeight);
        EXPECT_EQ(record.image.pitch, -kResultWidth);
        EXPECT_EQ(record.image.resolutionX, 500.0);
    }
    ExpectResultIs(rolled.image, synthetic::MakeRolledPrint(62).image);
}

TEST_F(Capture, ARealRolledPrintComesBackAsItself)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    const auto rolled = ReadGreyPng(data / "rolled" / "cmp00001.png");
    const auto other = ReadGreyPng(data / "rolled" / "cmp00003.png");
    ASSERT_TRUE(rolled && other);
    OpenScanner();
    ASSERT_TRUE(RollOf(*rolled));
    ExpectResultIs(*rolled, *other);
}

TEST_F(Capture, ASecondStartInMidRollIsRefusedAndTheRollGoesOn)
{
    OpenScanner();
    const synthetic::SyntheticPrint rolled = synthetic::MakeRolledPrint(63);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Roll(scanner, rolled.image.Data(), rolled.image.Width(), rolled.image.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.rollTakings > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, kAutoCapture), -303);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30)));
    ExpectResultIs(rolled.image, synthetic::MakeRolledPrint(64).image);
}

TEST_F(Capture, APollerFollowsTheRollAndGetsTheRolledResult)
{
    scanner = Plug(1, "POLL-ROLL");
    VXSIM_SetNoise(scanner, 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    auto rolling = VX_EXPORT(library, VXRA_BGetRollingInfoEx);
    auto rollingShort = VX_EXPORT(library, VXRA_BGetRollingInfo);
    int state = -1, line = -1, direction = -1, width = -1;
    EXPECT_EQ(rolling(handle, &state, &line, &direction, &width), 301) << "no rolled capture yet";
    EXPECT_EQ(state + line + direction + width, 0);

    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, kAutoCapture), 0);
    EXPECT_EQ(rolling(handle, &state, &line, &direction, &width), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(direction + width, 0) << "nothing rolled yet";
    const Plane print = synthetic::MakeRolledPrint(65).image;
    ASSERT_EQ(VXSIM_Roll(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    int widest = 0, lastLine = -1, lineShort = -1, stateShort = -1;
    bool lineMoved = false, directionKnown = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (rolling(handle, &state, &line, &direction, &width) != 0)
                return false;
            lineMoved |= state == 1 && lastLine >= 0 && line != lastLine;
            lastLine = state == 1 ? line : lastLine;
            directionKnown |= direction == 1 || direction == 2;
            widest = std::max(widest, width);
            return state >= 2;
        },
        std::chrono::seconds(15)));
    EXPECT_EQ(rollingShort(handle, &stateShort, &lineShort), 0);
    EXPECT_GE(stateShort, 2);
    EXPECT_TRUE(lineMoved) << "the roll line follows the finger";
    EXPECT_TRUE(directionKnown);
    EXPECT_GE(widest, 15) << "millimetres: the minimum roll width (property 18) has been reached";
    EXPECT_LT(widest, 40);

    auto poll = VX_EXPORT(library, VXRA_BGetImageEx);
    int status = -1, imageType = 0, detected = 0, segmentCount = 0, countState = 0, qualityCount = 0;
    ImageData image{};
    ImageData segments[4] = {};
    SegmentPosition positions[4] = {};
    int quality[4] = {};
    ASSERT_TRUE(WaitFor(
        [&] {
            return poll(handle, &status, &image, &imageType, &detected, segments, positions, &segmentCount, &countState,
                        quality, &qualityCount) == 0 &&
                   image.isFinal == 1;
        },
        std::chrono::seconds(15)));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(imageType, kImageTypeRolled);
    EXPECT_EQ(segmentCount, 1);
    EXPECT_EQ(rolling(handle, &state, &line, &direction, &width), 0);
    EXPECT_EQ(state, 3) << "the result is made";
}

TEST_F(Capture, TwoFlatFingersAreTakenAndDeliveredAsTwoSegments)
{
    ExpectTwoFingersTaken(1);
}

TEST_F(Capture, ATarvenMiniTakesTwoFlatFingers)
{
    ExpectTwoFingersTaken(5);
}

TEST_F(Capture, ATarvenMiniWithTheLargerSensorTakesTwoFlatFingers)
{
    ExpectTwoFingersTaken(6);
}

void Capture::ExpectTwoFingersTaken(int deviceType)
{
    OpenScanner(deviceType);
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(71, 2, kResultWidth, kResultHeight);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatTwo, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, slap.image.Data(), slap.image.Width(), slap.image.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30)))
        << "finger-count state " << record.countState;
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.imageType, kImageTypeFlatTwo);
    EXPECT_EQ(record.detected, 2);
    EXPECT_EQ(record.segments, 2);
}

TEST_F(Capture, AWrongFingerCountIsAcceptedAfterTheHoldTime)
{
    OpenScanner();
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 12, "1000"), 0);
    const Plane print = synthetic::MakeFlatPrint(72).image;
    ASSERT_EQ(
        VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatTwo, 500, kAutoCapture | kTimedAcceptance), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.countState == 2; }, std::chrono::seconds(10)));
    const auto tooFewSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(10)));
    const auto held = std::chrono::duration<double>(std::chrono::steady_clock::now() - tooFewSince).count();
    EXPECT_GT(held, 0.8) << "not before the hold time";
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 303) << "one finger where two were asked for";
    EXPECT_EQ(record.segments, 1);
}

TEST_F(Capture, BestFrameTakesTheResultWhenTheFingerIsLifted)
{
    OpenScanner();
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 23, "TRUE"), 0);
    const Plane print = synthetic::MakeFlatPrint(73).image;
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.countState == 0; }, std::chrono::seconds(10)));
    const int previewsBefore = record.previews;
    ASSERT_TRUE(WaitFor([&] { return record.previews > previewsBefore + 30; }, std::chrono::seconds(10)));
    EXPECT_EQ(record.results.load(), 0) << "no result while the finger lies there";
    ASSERT_EQ(VXSIM_Lift(scanner), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(10)));
    ExpectResultIs(print, synthetic::MakeFlatPrint(74).image);
}

TEST_F(Capture, AFingerThereAtTheStartMustBeLiftedFirst)
{
    OpenScanner();
    const Plane print = synthetic::MakeFlatPrint(75).image;
    ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    int platen = -1;
    EXPECT_EQ(VX_EXPORT(library, VXRA_BGetClearPlatenAtCapture)(handle, &platen), 0);
    EXPECT_EQ(platen, 1);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 40; }, std::chrono::seconds(10)));
    EXPECT_EQ(record.results.load(), 0);
    ASSERT_EQ(VXSIM_Lift(scanner), VXSIM_OK);
    ASSERT_TRUE(
        WaitFor([&] { return VX_EXPORT(library, VXRA_BGetClearPlatenAtCapture)(handle, &platen) == 0 && platen == 0; },
                std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30)));
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
}

TEST_F(Capture, UnpluggingDuringACaptureBreaksCommunicationWithoutAHang)
{
    OpenScanner();
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 2; }, std::chrono::seconds(10)));
    Unplug(scanner);
    EXPECT_TRUE(WaitFor([&] { return record.communicationBreaks > 0; }, std::chrono::seconds(10)));
    int active = 0;
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsCaptureActive)(handle, &active), -205);
    const auto start = std::chrono::steady_clock::now();
    VX_EXPORT(library, VXRA_CloseDevice)(handle);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_EQ(record.results.load(), 0);
}

TEST_F(Capture, AFingerThatSlipsInMidRollGivesASmearedResult)
{
    OpenScanner();
    const synthetic::SyntheticPrint rolled = synthetic::MakeRolledPrint(66);
    constexpr int kSlip = 300; // print pixels, at once half way through the roll
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_RollSlipping(scanner, rolled.image.Data(), rolled.image.Width(), rolled.image.Height(), kSlip),
              VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30)));
    {
        std::lock_guard<std::mutex> hold(record.lock);
        EXPECT_EQ(record.status, 304) << "smear detected in the rolled result";
        EXPECT_EQ(record.imageType, kImageTypeRolled);
    }
    // The verdict belongs to that roll: the next one, rolled cleanly, comes back without it.
    int active = 1;
    ASSERT_TRUE(WaitFor([&] { return VX_EXPORT(library, VXRA_IsCaptureActive)(handle, &active) == 0 && active == 0; },
                        std::chrono::seconds(10)));
    record.results = 0;
    record.previews = 0;
    ASSERT_TRUE(RollOf(rolled.image));
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
}

TEST_F(Capture, WithoutAutomaticCaptureARollStartsAndEndsOnTheApplicationsWord)
{
    OpenScanner();
    const synthetic::SyntheticPrint rolled = synthetic::MakeRolledPrint(67);
    auto take = VX_EXPORT(library, VXRA_TakeResultImageManually);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Roll(scanner, rolled.image.Data(), rolled.image.Width(), rolled.image.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.countState == 0; }, std::chrono::seconds(10)));
    const int previewsBefore = record.previews;
    ASSERT_TRUE(WaitFor([&] { return record.previews > previewsBefore + 5; }, std::chrono::seconds(5)));
    EXPECT_EQ(record.rollTakings.load(), 0) << "nothing starts by itself";
    ASSERT_EQ(take(handle), 0);
    ASSERT_TRUE(WaitFor([&] { return record.rollTakings > 0; }, std::chrono::seconds(5)));
    int state = 0, line = 0;
    ASSERT_TRUE(
        WaitFor([&] { return VX_EXPORT(library, VXRA_BGetRollingInfo)(handle, &state, &line) == 0 && line > 0; },
                std::chrono::seconds(5)));
    ASSERT_EQ(take(handle), 0) << "the second take ends the roll with what has been rolled so far";
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(record.rollCompletions.load(), 1);
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.imageType, kImageTypeRolled);
}

TEST_F(Capture, TheImageEventsAreTracedWithWhatTheyCarry)
{
    TraceCollector collector;
    OpenScanner();
    ASSERT_TRUE(CaptureOf(synthetic::MakeFlatPrint(76).image));
    std::set<DWORD> threads;
    {
        std::lock_guard<std::mutex> hold(record.lock);
        threads = record.callbackThreads;
    }
    const std::regex preview(
        R"(Enter CallbackPreviewImage \(\d+, DAC:[ 0-9A-F]{2,}, FingerCnt:\d+, Bright:\d+, PixelCnt:\d+\))");
    const std::regex complete(R"(Enter CallbackCompleteAcquisition \(\d+ 2\))");
    const std::regex result(R"(Enter CallbackResultImageEx \(\d+ 2 - 800x750 - \d+\.\d+ ms\))");
    int previews = 0, completes = 0, results = 0;
    for (DWORD thread : threads)
        for (const TraceLine& line : collector.WaitForLines(thread, 1000, 500)) {
            previews += std::regex_match(line.message, preview);
            completes += std::regex_match(line.message, complete);
            results += std::regex_match(line.message, result);
        }
    EXPECT_GT(previews, 0);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(results, 1);
}

TEST_F(Capture, FreeLibraryDuringACaptureReturnsAndLeavesNoThread)
{
    const int before = ThreadCount();
    OpenScanner();
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(::FreeLibrary(library.Module()));
    library.Forget();
    EXPECT_TRUE(ThreadCountSettlesAt(before)) << ThreadCount();
    EXPECT_EQ(::GetModuleHandleW(L"Vexoria.dll"), nullptr);
}

// A preview callback that takes its time on its first call.
struct SlowPreview
{
    std::atomic<int> entered{0};
    std::atomic<int> left{0};
};

void __stdcall OnSlowPreview(int, void* context, ImageData)
{
    auto& slow = *static_cast<SlowPreview*>(context);
    if (slow.entered++ == 0)
        ::Sleep(1500);
    ++slow.left;
}

TEST_F(Capture, UnloadWhileAPreviewCallbackRunsWaitsForItAndLeavesNoThread)
{
    const int before = ThreadCount();
    OpenScanner();
    SlowPreview slow;
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, kEventPreview, reinterpret_cast<void*>(&OnSlowPreview),
                                                         &slow),
              0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return slow.entered > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(VX_EXPORT(library, VXRA_UnloadLibrary)(), 0);
    EXPECT_EQ(slow.left, slow.entered); // no callback is left running in the library's threads
    EXPECT_TRUE(ThreadCountSettlesAt(before)) << ThreadCount();
}

} // namespace vx::test

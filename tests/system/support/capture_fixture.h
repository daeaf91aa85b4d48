#pragma once
// Captures through the loaded DLL over a simulated scanner: a print laid (or rolled) on the platen is taken by
// itself and comes back by callback as the library's result, dark ridges on white, upright and at 500 ppi, so
// that the library's own matcher finds it equal to the print that was laid there and to no other.

#include "committed_memory.h"
#include "print_matcher.h"
#include "simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"

#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vx::test {

inline constexpr int kEventCommunicationBreak = 1;
inline constexpr int kEventPreview = 2;
inline constexpr int kEventRollTaking = 3;
inline constexpr int kEventRollComplete = 4;
inline constexpr int kEventResultEx = 12;
inline constexpr int kEventFingerCount = 7;
inline constexpr int kEventNotice = 11;
inline constexpr int kFramePipe = 4;
inline constexpr int kImageTypeRolled = 1;
inline constexpr int kImageTypeFlatSingle = 2;
inline constexpr int kImageTypeFlatTwo = 3;
inline constexpr unsigned kAutoCapture = 2;
inline constexpr unsigned kTimedAcceptance = 4;
inline constexpr double kCommitLimitBytes = 256.0 * 1024 * 1024; // what one open scanner may commit

// What the result callback received, copied while it ran (the library's buffers are only lent).
struct ResultRecord
{
    std::mutex lock;
    std::atomic<int> results{0};
    std::atomic<int> previews{0};
    std::atomic<int> countState{-1};
    std::atomic<int> rollTakings{0};
    std::atomic<int> rollCompletions{0};
    std::atomic<int> communicationBreaks{0};
    std::vector<int> notices;        // under lock
    std::set<DWORD> callbackThreads; // under lock: the threads that called the application
    int status = 1;
    int imageType = 0;
    int detected = -1;
    int segments = -1;
    ImageData image{};
    std::vector<uint8_t> upright; // the picture top row first
    ImageData firstSegment{};
    SegmentPosition firstBox{}; // y from the bottom
};

inline void NoteCallbackThread(ResultRecord& record)
{
    std::lock_guard<std::mutex> hold(record.lock);
    record.callbackThreads.insert(::GetCurrentThreadId());
}

inline void __stdcall OnPreview(int, void* context, ImageData)
{
    NoteCallbackThread(*static_cast<ResultRecord*>(context));
    ++static_cast<ResultRecord*>(context)->previews;
}

inline void __stdcall OnRollTaking(int, void* context, int)
{
    ++static_cast<ResultRecord*>(context)->rollTakings;
}

inline void __stdcall OnRollComplete(int, void* context, int)
{
    NoteCallbackThread(*static_cast<ResultRecord*>(context));
    ++static_cast<ResultRecord*>(context)->rollCompletions;
}

inline void __stdcall OnCommunicationBreak(int, void* context)
{
    ++static_cast<ResultRecord*>(context)->communicationBreaks;
}

inline void __stdcall OnClearPlatenWatched(int, void*, int)
{
}

inline void __stdcall OnCount(int, void* context, int state)
{
    static_cast<ResultRecord*>(context)->countState = state;
}

inline void __stdcall OnNotice(int, void* context, int code)
{
    auto& record = *static_cast<ResultRecord*>(context);
    std::lock_guard<std::mutex> hold(record.lock);
    record.notices.push_back(code);
}

inline void __stdcall OnResult(int, void* context, int status, ImageData image, int imageType, int detected,
                               int segments, ImageData* segmentImages, SegmentPosition* boxes)
{
    auto& record = *static_cast<ResultRecord*>(context);
    std::lock_guard<std::mutex> hold(record.lock);
    record.callbackThreads.insert(::GetCurrentThreadId());
    record.status = status;
    record.imageType = imageType;
    record.detected = detected;
    record.segments = segments;
    record.image = image;
    record.upright.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        // A negative pitch: the first row in memory is the bottom row of the picture.
        const int memoryRow = image.pitch < 0 ? image.height - 1 - y : y;
        std::memcpy(record.upright.data() + static_cast<size_t>(y) * image.width,
                    image.buffer + static_cast<size_t>(memoryRow) * std::abs(image.pitch), image.width);
    }
    if (segments > 0) {
        record.firstSegment = segmentImages[0];
        record.firstBox = boxes[0];
    }
    ++record.results;
}

// How a result lies over the print, pixel against pixel: the normalised correlation of a window at the
// print's centre with the result at the same place, at the best shift of a few pixels. The print can be
// compared mirrored or upside down instead, which a result that comes back the wrong way round matches.
struct Orientation
{
    bool mirrored = false;
    bool upsideDown = false;
};

inline double CorrelationWithPrint(const std::vector<uint8_t>& result, int width, int height, const Plane& print,
                                   Orientation orientation)
{
    constexpr int kHalfWindow = 96;
    constexpr int kMaxShift = 12;
    const int px = print.Width() / 2, py = print.Height() / 2;
    const int rx = width / 2, ry = height / 2;
    auto printAt = [&](int dx, int dy) {
        const int x = px + (orientation.mirrored ? -dx : dx), y = py + (orientation.upsideDown ? -dy : dy);
        return double(print.At(x, y));
    };
    double best = -1.0;
    for (int sy = -kMaxShift; sy <= kMaxShift; ++sy)
        for (int sx = -kMaxShift; sx <= kMaxShift; ++sx) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
            for (int dy = -kHalfWindow; dy < kHalfWindow; ++dy)
                for (int dx = -kHalfWindow; dx < kHalfWindow; ++dx) {
                    const double a = printAt(dx, dy);
                    const double b = result[size_t(ry + dy + sy) * size_t(width) + size_t(rx + dx + sx)];
                    sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, n += 1;
                }
            const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
            if (va > 0 && vb > 0)
                best = std::max(best, cov / std::sqrt(va * vb));
        }
    return best;
}

using Matcher = PrintMatcher;

class Capture : public SimulatedScanners
{
protected:
    void OpenScanner(int deviceType = 1) { OpenPlugged(Plug(deviceType, "CAP-1")); }

    // Opens a scanner plugged by the test (with its own ids, speed or registers) and registers the callbacks.
    void OpenPlugged(int id)
    {
        scanner = id;
        VXSIM_SetNoise(scanner, 0);
        OpenPlugged();
    }

    void PlugScanner(int deviceType)
    {
        scanner = Plug(deviceType, "CAP-1");
        VXSIM_SetNoise(scanner, 0);
    }

    // Opens the scanner plugged (with a folder for its cache files, or none) and registers the callbacks.
    void OpenPlugged(const char* cacheFolder = "")
    {
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, cacheFolder, 0, &handle), 0);
        auto reg = VX_EXPORT(library, VXRA_RegisterCallbacks);
        ASSERT_EQ(reg(handle, kEventPreview, reinterpret_cast<void*>(&OnPreview), &record), 0);
        ASSERT_EQ(reg(handle, kEventResultEx, reinterpret_cast<void*>(&OnResult), &record), 0);
        ASSERT_EQ(reg(handle, kEventFingerCount, reinterpret_cast<void*>(&OnCount), &record), 0);
        ASSERT_EQ(reg(handle, kEventNotice, reinterpret_cast<void*>(&OnNotice), &record), 0);
        ASSERT_EQ(reg(handle, kEventRollTaking, reinterpret_cast<void*>(&OnRollTaking), &record), 0);
        ASSERT_EQ(reg(handle, kEventRollComplete, reinterpret_cast<void*>(&OnRollComplete), &record), 0);
        ASSERT_EQ(reg(handle, kEventCommunicationBreak, reinterpret_cast<void*>(&OnCommunicationBreak), &record), 0);
    }

    // A deadline only against a capture that never ends: a roll keeps the pace of the frames, so a host too
    // busy to read them on time takes longer over it.
    static constexpr std::chrono::seconds kResultDeadline{90};

    // Starts an automatic rolled capture on the empty platen and rolls the print across it once the previews
    // run.
    void StartRollOf(const Plane& print)
    {
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, kAutoCapture), 0);
        EXPECT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(VXSIM_Roll(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    }

    // As StartRollOf, and waits for the result.
    bool RollOf(const Plane& print)
    {
        StartRollOf(print);
        const bool delivered = WaitFor([&] { return record.results > 0; }, kResultDeadline);
        EXPECT_TRUE(delivered) << record.previews << " previews, " << record.rollTakings << " roll starts";
        return delivered;
    }

    // The result that was delivered is the print laid (or rolled) on the platen, and not another finger.
    void ExpectResultIs(const Plane& laid, const Plane& other)
    {
        std::lock_guard<std::mutex> hold(record.lock);
        ASSERT_EQ(record.status, 0);
        Matcher matcher;
        MinutiaTemplate result{}, source{}, stranger{};
        ASSERT_TRUE(matcher.Template(record.upright.data(), record.image.width, record.image.height, result));
        ASSERT_TRUE(matcher.Template(laid.Data(), laid.Width(), laid.Height(), source));
        ASSERT_TRUE(matcher.Template(other.Data(), other.Width(), other.Height(), stranger));
        EXPECT_GT(matcher.Score(result, source), 0) << "the result is the print that was on the platen";
        EXPECT_EQ(matcher.Score(result, stranger), 0) << "and not another finger";
        EXPECT_EQ(record.image.resolutionX, 500.0);
        EXPECT_GT(record.upright.front(), 200) << "dark ridges on white: a corner away from the finger is white";
        // Upright, not mirrored, at the print's scale: it lies over the print as it was laid, ridge on ridge.
        const int w = record.image.width, h = record.image.height;
        const double asLaid = CorrelationWithPrint(record.upright, w, h, laid, {});
        EXPECT_GT(asLaid, 0.8);
        EXPECT_GT(asLaid, CorrelationWithPrint(record.upright, w, h, laid, {true, false}) + 0.2) << "mirrored";
        EXPECT_GT(asLaid, CorrelationWithPrint(record.upright, w, h, laid, {false, true}) + 0.2) << "upside down";
    }

    // Starts an automatic capture of one flat finger on the empty platen, lays the print on it once the
    // previews run and waits for the result. (A finger there from the start must be lifted first.)
    bool CaptureOf(const Plane& print)
    {
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
        EXPECT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
        const bool delivered = WaitFor([&] { return record.results > 0; }, kResultDeadline);
        EXPECT_TRUE(delivered) << record.previews << " previews, finger-count state " << record.countState;
        return delivered;
    }

    // With an application watching the platen, a flat print is taken and lifted; true once the last of the
    // two film commands (given by their first bytes) that the scanner was sent is `off`, not `on`.
    bool FilmGoesOffOnceThePlatenClears(std::vector<uint8_t> on, std::vector<uint8_t> off)
    {
        constexpr int kEventClearPlaten = 9;
        EXPECT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, kEventClearPlaten,
                                                             reinterpret_cast<void*>(&OnClearPlatenWatched), nullptr),
                  0);
        VXSIM_ClearLog();
        if (!CaptureOf(synthetic::MakeFlatPrint(21).image))
            return false;
        EXPECT_EQ(VXSIM_Lift(scanner), VXSIM_OK);
        return WaitFor([&] { return LastSentOf(scanner, {on, off}) == 1; }, std::chrono::seconds(10));
    }

    // The same for a rolled print: the roll is taken, completed and delivered as the print rolled.
    void ExpectRollIsThePrintRolled(int deviceType);
    void ExpectTwoFingersTaken(int deviceType);

    // The fidelity of a family: the result of a laid print is that print, and not another finger.
    void ExpectResultIsThePrintLaid(int deviceType)
    {
        ExpectResultIsThePrintLaid(deviceType, synthetic::MakeFlatPrint(21).image, synthetic::MakeFlatPrint(22).image);
    }

    void ExpectResultIsThePrintLaid(int deviceType, const Plane& laid, const Plane& other)
    {
        OpenScanner(deviceType);
        ExpectCaptureIsThePrintLaid(laid, other);
    }

    // On an open scanner: the capture of `laid` is that print, and not `other`.
    void ExpectCaptureIsThePrintLaid(const Plane& laid, const Plane& other)
    {
        ASSERT_TRUE(CaptureOf(laid));
        ExpectResultIs(laid, other);
    }

    // Frame reads on `pipe` that fail: after `skip` good ones, `count` of them (0: all that follow).
    void FailFrameReads(int skip, int count, int pipe = kFramePipe)
    {
        VXSIM_FAULT fault{};
        fault.direction = VXSIM_IN;
        fault.pipe = pipe;
        fault.command = -1;
        fault.skip = skip;
        fault.count = count;
        fault.action = VXSIM_FAULT_FAIL;
        ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
    }

    // On an open scanner: one frame read fails, the camera is reset (notice 101) and the capture still
    // brings its result.
    void ExpectALostFrameResetsTheCamera()
    {
        FailFrameReads(6, 1);
        ASSERT_TRUE(CaptureOf(synthetic::MakeFlatPrint(41).image));
        EXPECT_EQ(Notices(), std::vector<int>{101});
        std::lock_guard<std::mutex> hold(record.lock);
        EXPECT_EQ(record.status, 0);
    }

    std::vector<int> Notices()
    {
        std::lock_guard<std::mutex> hold(record.lock);
        return record.notices;
    }

    int scanner = 0;
    int handle = -1;
    ResultRecord record;
};

} // namespace vx::test

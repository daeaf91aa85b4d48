#pragma once
// A capture over a simulated scanner: the callbacks of a flat capture, what they received, and the
// library's own matcher to compare the result with the print that was laid on the platen.

#include "simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"

#include "matcher/vxmt_algorithm.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace vx::test {

constexpr int kEventPreview = 2;
constexpr int kEventResultEx = 12;
constexpr int kEventFingerCount = 7;
constexpr int kEventNotice = 11;
constexpr int kFramePipe = 4;
constexpr int kImageTypeFlatSingle = 2;
constexpr unsigned kAutoCapture = 2;
constexpr int kResultWidth = 800;
constexpr int kResultHeight = 750;

// What the result callback received, copied while it ran (the library's buffers are only lent).
struct ResultRecord
{
    std::mutex lock;
    std::atomic<int> results{0};
    std::atomic<int> previews{0};
    std::atomic<int> countState{-1};
    std::vector<int> notices; // under lock
    int status = 1;
    int imageType = 0;
    int detected = -1;
    int segments = -1;
    ImageData image{};
    std::vector<uint8_t> upright; // the picture top row first
    ImageData firstSegment{};
};

inline void __stdcall OnPreview(int, void* context, ImageData)
{
    ++static_cast<ResultRecord*>(context)->previews;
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
                               int segments, ImageData* segmentImages, SegmentPosition*)
{
    auto& record = *static_cast<ResultRecord*>(context);
    std::lock_guard<std::mutex> hold(record.lock);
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
    if (segments > 0)
        record.firstSegment = segmentImages[0];
    ++record.results;
}

// The matcher's view of two images: equal at security level 7.
class Matcher
{
public:
    Matcher() : m_matcher(std::make_unique<CVXMTAlgorithm>())
    {
        m_matcher->VXMT_Init();
        m_matcher->VXMT_SetSecurityLevel(7);
    }
    bool Template(const uint8_t* image, int width, int height, MinutiaTemplate& out)
    {
        return m_matcher->VXMT_ExtractTemplate(image, &out, width, height) == 1;
    }
    int Score(const MinutiaTemplate& a, const MinutiaTemplate& b)
    {
        int score = 0;
        m_matcher->VXMT_MatchingTemplate(&a, &b, &score);
        return score;
    }

private:
    std::unique_ptr<CVXMTAlgorithm> m_matcher;
};

class Capture : public SimulatedScanners
{
protected:
    void OpenScanner(int deviceType = 1)
    {
        PlugScanner(deviceType);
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
    }

    // Starts an automatic capture of one flat finger on the empty platen, lays the print on it once the
    // previews run and waits for the result. (A finger there from the start must be lifted first.)
    bool CaptureOf(const Plane& print)
    {
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
        EXPECT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
        const bool delivered = WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30));
        EXPECT_TRUE(delivered) << record.previews << " previews, finger-count state " << record.countState;
        return delivered;
    }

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

    // On an open scanner: the capture of `laid` matches it at security level 7, and not `other`.
    void ExpectCaptureIsThePrintLaid(const Plane& laid, const Plane& other)
    {
        ASSERT_TRUE(CaptureOf(laid));
        std::lock_guard<std::mutex> hold(record.lock);
        ASSERT_EQ(record.status, 0);
        Matcher matcher;
        MinutiaTemplate result{}, source{}, stranger{};
        ASSERT_TRUE(matcher.Template(record.upright.data(), record.image.width, record.image.height, result));
        ASSERT_TRUE(matcher.Template(laid.Data(), laid.Width(), laid.Height(), source));
        ASSERT_TRUE(matcher.Template(other.Data(), other.Width(), other.Height(), stranger));
        EXPECT_GT(matcher.Score(result, source), 0) << "the result is the print that was laid on the platen";
        EXPECT_EQ(matcher.Score(result, stranger), 0) << "and not another finger";
    }

    // Frame reads that fail: after `skip` good ones, `count` of them (0: all that follow).
    void FailFrameReads(int skip, int count)
    {
        VXSIM_FAULT fault{};
        fault.direction = VXSIM_IN;
        fault.pipe = kFramePipe;
        fault.command = -1;
        fault.skip = skip;
        fault.count = count;
        fault.action = VXSIM_FAULT_FAIL;
        ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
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

// Four-finger slaps through the loaded DLL over a simulated TUMAR: the fingers laid on the platen come back
// by callback as the library's result, dark ridges on white, upright and at 500 ppi, each finger's segment
// found equal to its own finger by the library's matcher and to no other.

#include "support/committed_memory.h"
#include "support/png_reader.h"
#include "support/print_matcher.h"
#include "support/reference_data.h"
#include "support/simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"
#include "support/temp_path.h"

#include "matcher/vxmt_algorithm.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace vx::test {
namespace {

constexpr int kEventPreview = 2;
constexpr int kEventResultEx = 12;
constexpr int kEventNotice = 11;
constexpr int kEventFingerCount = 7;
constexpr int kEventComplete = 4;
constexpr int kFramePipe = 4;
constexpr int kImageTypeFourFingers = 4;
constexpr unsigned kAutoCapture = 2;
constexpr int kWidth = 1600;
constexpr int kHeight = 1500;

struct Segment
{
    int width = 0, height = 0;
    std::vector<uint8_t> upright;
    SegmentPosition box{};
};

struct SlapRecord
{
    std::mutex lock;
    std::atomic<int> results{0};
    std::atomic<int> previews{0};
    std::atomic<int> countState{-1};
    std::atomic<int> completedType{-1}; // the image type that the complete-acquisition event carried
    std::vector<int> notices;
    int status = 1;
    int detected = -1;
    std::vector<uint8_t> upright; // the result, top row first
    std::vector<Segment> segments;
};

// Rows of an image handed out with a signed pitch, top row first.
std::vector<uint8_t> Upright(const uint8_t* buffer, int width, int height, int pitch)
{
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int memoryRow = pitch < 0 ? height - 1 - y : y;
        std::memcpy(rows.data() + static_cast<size_t>(y) * width,
                    buffer + static_cast<size_t>(memoryRow) * std::abs(pitch), width);
    }
    return rows;
}

void __stdcall OnPreview(int, void* context, ImageData)
{
    ++static_cast<SlapRecord*>(context)->previews;
}

void __stdcall OnCount(int, void* context, int state)
{
    static_cast<SlapRecord*>(context)->countState = state;
}

void __stdcall OnComplete(int, void* context, int imageType)
{
    static_cast<SlapRecord*>(context)->completedType = imageType;
}

void __stdcall OnNotice(int, void* context, int code)
{
    auto& record = *static_cast<SlapRecord*>(context);
    std::lock_guard<std::mutex> hold(record.lock);
    record.notices.push_back(code);
}

void __stdcall OnResult(int, void* context, int status, ImageData image, int, int detected, int count,
                        ImageData* segmentImages, SegmentPosition* boxes)
{
    auto& record = *static_cast<SlapRecord*>(context);
    std::lock_guard<std::mutex> hold(record.lock);
    record.status = status;
    record.detected = detected;
    record.upright = Upright(image.buffer, image.width, image.height, image.pitch);
    record.segments.clear();
    for (int i = 0; i < count; ++i) {
        const ImageData& s = segmentImages[i];
        record.segments.push_back({s.width, s.height, Upright(s.buffer, s.width, s.height, s.pitch), boxes[i]});
    }
    ++record.results;
}

// One finger of the laid slap, cut out of it around its placement, as an image of its own.
Plane FingerOf(const synthetic::SyntheticPrint& slap, int index)
{
    const synthetic::FingerPlacement& f = slap.fingers[static_cast<size_t>(index)];
    const int w = static_cast<int>(2 * f.halfWidth) + 40;
    const int h = static_cast<int>(2 * f.halfHeight) + 40;
    Plane out(w, h, 255);
    const int x0 = static_cast<int>(f.centre.x) - w / 2;
    const int y0 = static_cast<int>(f.centre.y) - h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x0 + x, sy = y0 + y;
            const bool inside = sx >= 0 && sy >= 0 && sx < slap.image.Width() && sy < slap.image.Height();
            if (inside)
                out.View().At(x, y) = slap.image.View().At(sx, sy);
        }
    return out;
}

// The finger centres that nfseg gives for a slap, left to right (top-down image coordinates).
std::vector<std::pair<int, int>> ReferenceCentres(const std::filesystem::path& table, const std::string& file)
{
    std::vector<std::pair<int, int>> centres;
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string name, finger, x, y;
        if (std::getline(fields, name, ',') && name == file && std::getline(fields, finger, ',') &&
            std::getline(fields, x, ',') && std::getline(fields, y, ','))
            centres.emplace_back(std::stoi(x), std::stoi(y));
    }
    std::sort(centres.begin(), centres.end());
    return centres;
}

// Whether the segment's box (y from the bottom) holds the point (top-down).
bool BoxHolds(const SegmentPosition& box, int x, int y)
{
    const int xs[] = {box.x1, box.x2, box.x3, box.x4};
    const int ys[] = {kHeight - box.y1, kHeight - box.y2, kHeight - box.y3, kHeight - box.y4};
    return *std::min_element(std::begin(xs), std::end(xs)) <= x &&
           x <= *std::max_element(std::begin(xs), std::end(xs)) &&
           *std::min_element(std::begin(ys), std::end(ys)) <= y && y <= *std::max_element(std::begin(ys), std::end(ys));
}

class TumarCapture : public SimulatedScanners
{
protected:
    // The FPGA registers written (command 6) since the log was cleared, in order.
    static std::vector<int> FpgaWritesTo(int id)
    {
        std::vector<int> registers;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == id && entry.direction == VXSIM_OUT && entry.pipe == 0 && entry.length == 4 &&
                entry.data[0] == 0x06)
                registers.push_back(entry.data[1]);
        }
        return registers;
    }

    // firmware: the four bytes major.minor.patch.build; 0 keeps the simulated scanner's own.
    void Open(const char* cacheFolder = nullptr, uint32_t firmware = 0)
    {
        scanner = Plug(11, "TUM-1");
        for (int i = 0; i < 4 && firmware != 0; ++i)
            VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF0 + i, static_cast<int>(firmware >> (24 - 8 * i) & 0xFF));
        VXSIM_SetNoise(scanner, 0);
        const int opened = cacheFolder ? VX_EXPORT(library, VXRA_OpenDeviceEx)(0, cacheFolder, 0, &handle)
                                       : VX_EXPORT(library, VXRA_OpenDevice)(0, &handle);
        ASSERT_EQ(opened, 0);
        auto reg = VX_EXPORT(library, VXRA_RegisterCallbacks);
        ASSERT_EQ(reg(handle, kEventPreview, reinterpret_cast<void*>(&OnPreview), &record), 0);
        ASSERT_EQ(reg(handle, kEventResultEx, reinterpret_cast<void*>(&OnResult), &record), 0);
        ASSERT_EQ(reg(handle, kEventNotice, reinterpret_cast<void*>(&OnNotice), &record), 0);
        ASSERT_EQ(reg(handle, kEventFingerCount, reinterpret_cast<void*>(&OnCount), &record), 0);
        ASSERT_EQ(reg(handle, kEventComplete, reinterpret_cast<void*>(&OnComplete), &record), 0);
    }

    bool CaptureOf(const Plane& print, int imageType = kImageTypeFourFingers)
    {
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, imageType, 500, kAutoCapture), 0);
        // The platen counts as clear after three frames without a finger; only then is a slap taken.
        const int previewsBefore = record.previews;
        EXPECT_TRUE(WaitFor([&] { return record.previews > previewsBefore + 3; }, std::chrono::seconds(10)));
        EXPECT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
        const bool delivered = WaitFor([&] { return record.results > 0; }, std::chrono::seconds(40));
        EXPECT_TRUE(delivered) << record.previews << " previews, finger-count state " << record.countState;
        return delivered;
    }

    // With VX_TEST_IMAGES set, the result and its segments are written there to be looked at.
    void SaveResult(const char* name, const Plane& laid)
    {
        const char* folder = std::getenv("VX_TEST_IMAGES");
        if (folder == nullptr)
            return;
        const std::string stem = std::string(folder) + "/" + name;
        synthetic::WritePgm(stem + ".pgm", ConstImageView(record.upright.data(), kWidth, kHeight));
        synthetic::WritePgm(stem + "_laid.pgm", laid.View());
        for (size_t i = 0; i < record.segments.size(); ++i) {
            const Segment& s = record.segments[i];
            synthetic::WritePgm(stem + "_" + std::to_string(i + 1) + ".pgm",
                                ConstImageView(s.upright.data(), s.width, s.height));
        }
    }

    // Every segment is its own finger of the laid print, found equal by the matcher at level 7, and no
    // finger of another print; its box lies on the finger's tip.
    void ExpectSegmentsAreTheFingersLaid(const synthetic::SyntheticPrint& laid, const synthetic::SyntheticPrint& other)
    {
        ASSERT_EQ(record.segments.size(), laid.fingers.size());
        PrintMatcher matcher;
        for (size_t i = 0; i < laid.fingers.size(); ++i) {
            const Segment& s = record.segments[i];
            const auto& f = laid.fingers[i];
            // The print lies centred on the platen; a slap's box runs from the tip to the crease.
            const int left = (kWidth - laid.image.Width()) / 2;
            const int top = (kHeight - laid.image.Height()) / 2;
            const double tipSide = f.crease.y != 0.0 ? (f.centre.y - f.halfHeight + f.crease.y) / 2 : f.centre.y;
            EXPECT_TRUE(BoxHolds(s.box, left + static_cast<int>(f.centre.x), top + static_cast<int>(tipSide)))
                << "finger " << i;
            MinutiaTemplate result{}, source{}, stranger{};
            ASSERT_TRUE(matcher.Template(s.upright.data(), s.width, s.height, result)) << "finger " << i;
            const Plane own = FingerOf(laid, int(i));
            const Plane foreign = FingerOf(other, int(i));
            ASSERT_TRUE(matcher.Template(own.Data(), own.Width(), own.Height(), source));
            ASSERT_TRUE(matcher.Template(foreign.Data(), foreign.Width(), foreign.Height(), stranger));
            // Synthetic fingers of different seeds can look alike to the matcher: the check needs one that does not.
            ASSERT_EQ(matcher.Score(source, stranger), 0) << "finger " << i << " of the other print is no stranger";
            EXPECT_GT(matcher.Score(result, source), 0) << "segment " << i << " is the finger laid there";
            EXPECT_EQ(matcher.Score(result, stranger), 0) << "segment " << i << " is no other finger";
        }
    }

    // Frame reads that go wrong: after `skip` good ones, `count` of them (0: all that follow).
    void AddFrameFault(int skip, int count, int action, int value = 0)
    {
        VXSIM_FAULT fault{};
        fault.direction = VXSIM_IN;
        fault.pipe = kFramePipe;
        fault.command = -1;
        fault.skip = skip;
        fault.count = count;
        fault.action = action;
        fault.value = value;
        ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
    }

    int scanner = 0;
    int handle = -1;
    SlapRecord record;
};

TEST_F(TumarCapture, AFourFingerSlapGivesEachFingerItsOwnSegmentLeftToRight)
{
    Open();
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(51);
    ASSERT_TRUE(CaptureOf(slap.image));
    std::lock_guard<std::mutex> hold(record.lock);
    SaveResult("tumar_slap", slap.image);
    ASSERT_EQ(record.status, 0);
    // Dark ridges on white: the corners, away from the fingers, are white.
    EXPECT_GT(record.upright.front(), 200);
    EXPECT_GT(record.upright.back(), 200);
    ExpectSegmentsAreTheFingersLaid(slap, synthetic::MakeSlapPrint(72));
}

TEST_F(TumarCapture, OneTwoAndThreeFlatFingersAreTakenAsTheirImageTypesAsk)
{
    struct Case
    {
        int imageType, fingers;
        uint32_t strangerSeed; // a print whose fingers the matcher tells apart from those laid
    };
    for (const Case c : {Case{2, 1, 64}, Case{3, 2, 65}, Case{5, 3, 52}}) {
        SCOPED_TRACE(testing::Message() << "image type " << c.imageType);
        Open();
        // One finger alone is a fingertip, as on a single-finger scanner; several are a slap.
        const auto print = [&](uint32_t seed) {
            return c.fingers == 1 ? synthetic::MakeFlatPrint(seed) : synthetic::MakeSlapPrint(seed, c.fingers);
        };
        const synthetic::SyntheticPrint laid = print(53 + c.fingers);
        record.results = 0;
        record.completedType = -1;
        ASSERT_TRUE(CaptureOf(laid.image, c.imageType));
        {
            std::lock_guard<std::mutex> hold(record.lock);
            EXPECT_EQ(record.status, 0);
            ExpectSegmentsAreTheFingersLaid(laid, print(c.strangerSeed));
        }
        // The complete-acquisition event tells the application which image type was taken.
        EXPECT_TRUE(WaitFor([&] { return record.completedType == c.imageType; }, std::chrono::seconds(5)))
            << "complete-acquisition event carried " << record.completedType;
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
    }
}

// Each firmware generation that changes the set-up, the film's control or the lens: the slap is taken
// and each segment lies on its finger's tip. The touch sensor stays off (property 38).
TEST_F(TumarCapture, EveryFirmwareGenerationTakesTheSlap)
{
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(51);
    for (const uint32_t firmware : {0x0009000Du, 0x02000000u, 0x02000100u, 0x03000000u, 0x03010000u, 0x03020100u}) {
        SCOPED_TRACE(testing::Message() << std::hex << "firmware " << firmware);
        Open(nullptr, firmware);
        // Firmware from 2.0.1 has the analog touch sensor; without it property 38 does not exist (-3).
        const int touchOff = VX_EXPORT(library, VXRA_SetProperty)(handle, 38, "FALSE");
        EXPECT_EQ(touchOff, firmware >= 0x02000100u ? 0 : -3);
        record.results = 0;
        ASSERT_TRUE(CaptureOf(slap.image));
        {
            std::lock_guard<std::mutex> hold(record.lock);
            EXPECT_EQ(record.status, 0);
            ASSERT_EQ(record.segments.size(), 4u);
            for (size_t i = 0; i < 4; ++i) {
                const auto& f = slap.fingers[i];
                const int tipSide = static_cast<int>((f.centre.y - f.halfHeight + f.crease.y) / 2);
                EXPECT_TRUE(BoxHolds(record.segments[i].box, static_cast<int>(f.centre.x), tipSide)) << "finger " << i;
            }
        }
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
    }
}

// The film goes off (mode 2) when a capture ends; each start sets the film mode again.
TEST_F(TumarCapture, EachStartSetsTheFilmModeAgain)
{
    Open();
    const auto filmModesSent = [&] {
        std::vector<int> modes;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == scanner && entry.direction == VXSIM_OUT && entry.pipe == 0 && entry.length == 2 &&
                entry.data[0] == 0x14)
                modes.push_back(entry.data[1]);
        }
        return modes;
    };
    for (int start = 0; start < 2; ++start) {
        VXSIM_ClearLog();
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFourFingers, 500, 0), 0);
        const std::vector<int> modes = filmModesSent();
        ASSERT_FALSE(modes.empty()) << "start " << start;
        EXPECT_EQ(modes.back(), 1) << "start " << start;
        ASSERT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    }
}

// On firmware 3.0 and 3.1 property 49 chooses the touch mode; the next start programs the scanner for it.
TEST_F(TumarCapture, AChangedTouchModeIsProgrammedAtTheNextStart)
{
    Open(nullptr, 0x03010000);
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 49, "TRUE"), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 49, "FALSE"), 0);
    const auto programmed = [&] {
        const std::vector<int> writes = FpgaWritesTo(scanner);
        return std::find(writes.begin(), writes.end(), 0x5C) != writes.end();
    };
    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "after the change" : "with no change since");
        VXSIM_ClearLog();
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFourFingers, 500, 0), 0);
        EXPECT_EQ(programmed(), changed);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    }
}

TEST_F(TumarCapture, RealLiveSlapsGiveFourSegmentsEachBoxHoldingItsReferenceCentre)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    Open();
    for (const char* file : {"slap/live_right4.png", "slap/live_left4.png"}) {
        SCOPED_TRACE(file);
        const std::optional<Plane> slap = ReadGreyPng(data / file);
        ASSERT_TRUE(slap.has_value());
        const std::vector<std::pair<int, int>> centres = ReferenceCentres(data / "nfseg.csv", file);
        ASSERT_EQ(centres.size(), 4u);
        record.results = 0;
        ASSERT_TRUE(CaptureOf(*slap));
        std::lock_guard<std::mutex> hold(record.lock);
        SaveResult(std::filesystem::path(file).stem().string().c_str(), *slap);
        EXPECT_EQ(record.status, 0);
        ASSERT_EQ(record.segments.size(), 4u);
        // The print lies centred on the platen: its rows move down by half the height it lacks.
        const int shift = (kHeight - slap->Height()) / 2;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(BoxHolds(record.segments[i].box, centres[i].first, centres[i].second + shift))
                << "finger " << i + 1 << " of 4, centre " << centres[i].first << ", " << centres[i].second;
        VXSIM_Lift(scanner);
    }
}

TEST_F(TumarCapture, ThreeFingersTakenByHandInAFourFingerCaptureGiveStatus303)
{
    Open();
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(51, 3);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFourFingers, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 4; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, slap.image.Data(), slap.image.Width(), slap.image.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.countState == 2; }, std::chrono::seconds(10))) << "too few fingers";
    EXPECT_FALSE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(2))) << "not taken by itself";
    ASSERT_EQ(VX_EXPORT(library, VXRA_TakeResultImageManually)(handle), 0);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(10)));
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 303);
    EXPECT_EQ(record.segments.size(), 3u);
}

TEST_F(TumarCapture, CheckWetFingerCountsSmoothPatchesOnceTheCheckIsOn)
{
    Open();
    auto check = VX_EXPORT(library, VXRA_CheckWetFinger);
    const auto image = [](std::vector<uint8_t>& pixels, int width, int height) {
        ImageData data{};
        data.buffer = pixels.data();
        data.width = width;
        data.height = height;
        data.pitch = -width;
        return data;
    };
    std::vector<uint8_t> small(72 * 72, 100), larger(78 * 78, 100), white(400 * 500, 255), huge(3000 * 3000, 100);
    EXPECT_EQ(check(handle, image(larger, 78, 78)), -3) << "the check is off by default";
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 33, "TRUE"), 0);
    EXPECT_EQ(check(handle, image(small, 72, 72)), 0) << "144 smooth windows, below the 150 of level 3";
    EXPECT_EQ(check(handle, image(larger, 78, 78)), 601) << "169 smooth windows";
    EXPECT_EQ(check(handle, image(white, 400, 500)), 0) << "an empty platen is not wet";
    EXPECT_EQ(check(handle, image(huge, 3000, 3000)), -1) << "larger than the work buffers";
    EXPECT_EQ(check(handle, image(larger, 0, 78)), -1);
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 34, "4"), 0);
    EXPECT_EQ(check(handle, image(larger, 78, 78)), 0) << "level 4 wants 200";
}

TEST_F(TumarCapture, AWetSlapIsDeliveredWithStatus601)
{
    Open();
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 33, "TRUE"), 0);
    synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(71);
    // Water between the ridges: a dark patch without valleys on every fingertip.
    for (const synthetic::FingerPlacement& f : slap.fingers) {
        const double radius = f.halfWidth * 0.55;
        const double tipY = f.centre.y - f.halfHeight * 0.3;
        for (int y = int(tipY - radius); y <= int(tipY + radius); ++y)
            for (int x = int(f.centre.x - radius); x <= int(f.centre.x + radius); ++x)
                if (std::hypot(x - f.centre.x, y - tipY) <= radius)
                    slap.image.View().At(x, y) = 40;
    }
    // Taken by hand: the smooth patches can split a finger's mask in the quarter-size previews.
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFourFingers, 500, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 4; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, slap.image.Data(), slap.image.Width(), slap.image.Height()), VXSIM_OK);
    const int previewsBefore = record.previews;
    ASSERT_TRUE(WaitFor([&] { return record.previews > previewsBefore + 5; }, std::chrono::seconds(10)));
    ASSERT_EQ(VX_EXPORT(library, VXRA_TakeResultImageManually)(handle), 0);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(10)));
    std::lock_guard<std::mutex> hold(record.lock);
    SaveResult("tumar_wet", slap.image);
    EXPECT_EQ(record.status, 601);
    EXPECT_EQ(record.segments.size(), 4u);
}

TEST_F(TumarCapture, ALostFrameResetsTheCameraWithNotice101AndTheSlapIsStillTaken)
{
    Open();
    AddFrameFault(6, 1, VXSIM_FAULT_FAIL);
    ASSERT_TRUE(CaptureOf(synthetic::MakeSlapPrint(61).image));
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.notices, std::vector<int>{101});
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.segments.size(), 4u);
}

TEST_F(TumarCapture, FramesCutShortAreReadAgainAndNeverPassAsNewFrames)
{
    Open();
    // Every frame transfer brings only 100 bytes: no pass brings a whole frame, so the read gives up instead of
    // letting the buffer's older bytes pass as a frame.
    AddFrameFault(0, 0, VXSIM_FAULT_SHORTEN, 100);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFourFingers, 500, kAutoCapture), -300)
        << "the start frame cannot be read";
    EXPECT_EQ(record.previews.load(), 0);
}

// Mask stream reads of the open: reads on pipe 5.
int MaskReads(int scanner)
{
    int reads = 0;
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        reads += entry.device == scanner && entry.direction == VXSIM_IN && entry.pipe == 5 && entry.error == 0;
    }
    return reads;
}

TEST_F(TumarCapture, TheMaskAndTheLensTableAreKeptInCacheFilesThatTheNextOpenUses)
{
    const std::filesystem::path folder = UniqueTempPath("tumar_cache", "");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Open(folder.string().c_str());
    EXPECT_GT(MaskReads(scanner), 0) << "the first open streams the mask";
    EXPECT_EQ(std::filesystem::file_size(folder / "TUMAR_TUM-1.um"), 3963968u + 8u);
    EXPECT_EQ(std::filesystem::file_size(folder / "TUMAR.dt"), 9600004u);
    ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    VXSIM_ClearLog();
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, folder.string().c_str(), 0, &handle), 0);
    EXPECT_EQ(MaskReads(scanner), 0) << "a valid cache file is used as it stands";
    ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    std::filesystem::remove_all(folder);
}

TEST_F(TumarCapture, AnOpenTumarCommitsAtMost384MegabytesAlsoAfterASlap)
{
    constexpr double kLimit = 384.0 * 1024 * 1024;
    // Once frames flow, the simulated scanner holds what its window sees (three floats and a byte a pixel)
    // and a frame or two in its queue; that is not the library's.
    constexpr size_t kWindowPixels = size_t(2056) * 1928;
    constexpr size_t kSimulatorShare = kWindowPixels * 13 + 2 * kWindowPixels;
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(51);
    const double before = CommittedBytes();
    Open();
    const double opened = CommittedBytes() - before;
    EXPECT_LE(opened, kLimit);
    ASSERT_TRUE(CaptureOf(slap.image));
    const double afterSlap = CommittedBytes() - before - kSimulatorShare;
    EXPECT_LE(afterSlap, kLimit);
    std::printf("committed by the library: %.0f MB open, %.0f MB after a slap\n", opened / (1 << 20),
                afterSlap / (1 << 20));
}

struct KeyRecord
{
    std::mutex lock;
    std::vector<int> states;
};

void __stdcall OnKeys(int, void* context, int state)
{
    auto& record = *static_cast<KeyRecord*>(context);
    std::lock_guard<std::mutex> hold(record.lock);
    record.states.push_back(state);
}

TEST_F(TumarCapture, AKeyPressHeldGivesOneEventAndReleasingOrBothKeysGiveNone)
{
    constexpr int kEventKeyButtons = 13;
    Open();
    KeyRecord keys;
    ASSERT_EQ(
        VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, kEventKeyButtons, reinterpret_cast<void*>(&OnKeys), &keys),
        0);
    const auto states = [&] {
        std::lock_guard<std::mutex> hold(keys.lock);
        return keys.states;
    };
    ASSERT_EQ(VXSIM_SetKeys(scanner, 2), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return !states().empty(); }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // held for eight more polls
    EXPECT_EQ(states(), std::vector<int>{2});
    ASSERT_EQ(VXSIM_SetKeys(scanner, 0), VXSIM_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(VXSIM_SetKeys(scanner, 3), VXSIM_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(states(), std::vector<int>{2}) << "releasing and pressing both keys are not reported";
    ASSERT_EQ(VXSIM_SetKeys(scanner, 1), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return states().size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(states().back(), 1);
}

TEST_F(TumarCapture, LedMasksBecomeTheSixLedBytes)
{
    Open();
    struct Case
    {
        unsigned mask;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x01000000u, {0x05, 0, 0, 0, 0, 0}},
        {0x11000000u, {0x0D, 0, 0, 0, 0, 0}},
        {0x40004000u, {0, 0, 0, 0x70, 0, 0}},
        {0x000000F0u, {0, 0, 0, 0, 0, 0x0F}},
    };
    for (const Case& c : cases) {
        VXSIM_ClearLog();
        ASSERT_EQ(VX_EXPORT(library, VXRA_SetLEDs)(handle, c.mask), 0);
        std::vector<uint8_t> sent;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == scanner && entry.direction == VXSIM_OUT && entry.pipe == 0 && entry.data[0] == 0x19)
                sent.assign(entry.data + 1, entry.data + entry.length);
        }
        EXPECT_EQ(sent, c.bytes) << std::hex << c.mask;
    }
}

} // namespace
} // namespace vx::test

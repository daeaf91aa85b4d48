// FENDA scanners (types 8 and 9, behind the kernel driver) through the loaded DLL: a print laid on the
// simulated platen comes back as the library's 288 x 352 result at 500 ppi, upright, dark ridges on white and
// evenly lit, found equal to the print by the library's matcher; a frame read that fails resets the camera.

#include "support/capture_fixture.h"
#include "support/png_reader.h"
#include "support/reference_data.h"
#include "support/temp_path.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace vx::test {
namespace {

constexpr int kFendaFramePipe = 2;
constexpr int kFendaWidth = 288;
constexpr int kFendaHeight = 352;
constexpr int kFrameRequest = 0x09;
constexpr int kEventQuality = 6;
// The grey levels of one part of an image: its ridges (the darkest tenth) and its valleys (the lightest).
struct Levels
{
    int ridge, valley;
};

Levels LevelsOf(const std::vector<uint8_t>& image, int width, int left, int top, int size)
{
    std::vector<uint8_t> part;
    for (int y = top; y < top + size; ++y)
        part.insert(part.end(), image.begin() + y * width + left, image.begin() + y * width + left + size);
    std::sort(part.begin(), part.end());
    return {part[part.size() / 10], part[part.size() * 9 / 10]};
}

// The quality words of the last quality event.
struct QualityRecord
{
    std::mutex lock;
    std::array<int, 4> words{};
    std::atomic<int> events{0};
};

void __stdcall OnQuality(int, void* context, int* quality, int count)
{
    auto& record = *static_cast<QualityRecord*>(context);
    std::lock_guard<std::mutex> hold(record.lock);
    for (int i = 0; i < std::min(count, 4); ++i)
        record.words[i] = quality[i];
    ++record.events;
}

// A small finger laid on the platen's right edge: the print of the platen's size with the finger in it.
Plane FingerAtTheRightEdge()
{
    const Plane finger = synthetic::MakeFlatPrint(61, 100, 300).image;
    Plane platen(kFendaWidth, kFendaHeight, 255);
    const int left = kFendaWidth - 88, top = (kFendaHeight - finger.Height()) / 2;
    for (int y = 0; y < finger.Height(); ++y)
        for (int x = 0; x < finger.Width() && left + x < kFendaWidth; ++x)
            platen.Data()[(top + y) * kFendaWidth + left + x] = finger.Data()[y * finger.Width() + x];
    return platen;
}

class FendaCapture : public Capture
{
protected:
    // The result's four quarters around the finger's middle show the same ridge and valley levels.
    void ExpectEvenlyLit()
    {
        constexpr int kPart = 64;
        const int cx = kFendaWidth / 2, cy = kFendaHeight / 2;
        std::vector<Levels> parts;
        for (const auto& [left, top] : {std::pair{cx - kPart, cy - kPart}, std::pair{cx, cy - kPart},
                                        std::pair{cx - kPart, cy}, std::pair{cx, cy}})
            parts.push_back(LevelsOf(record.upright, kFendaWidth, left, top, kPart));
        for (const Levels& part : parts) {
            EXPECT_NEAR(part.ridge, parts[0].ridge, 25);
            EXPECT_NEAR(part.valley, parts[0].valley, 25);
            EXPECT_GT(part.valley - part.ridge, 100) << "ridges stand out in every quarter";
        }
    }

    void ExpectFendaFidelity(int deviceType)
    {
        const double before = CommittedBytes();
        ExpectResultIsThePrintLaid(deviceType);
        EXPECT_LT(CommittedBytes() - before, kCommitLimitBytes) << "one open scanner and its capture";
        std::lock_guard<std::mutex> hold(record.lock);
        EXPECT_EQ(record.image.width, kFendaWidth);
        EXPECT_EQ(record.image.height, kFendaHeight);
        EXPECT_EQ(record.image.resolutionX, 500.0);
        EXPECT_EQ(record.segments, 1);
        EXPECT_GT(record.upright[0], 200) << "white where no finger lies";
        ExpectEvenlyLit();
    }

    // A real flat print laid on the platen comes back as that finger and not as another one.
    void ExpectRealPrintFidelity(int deviceType, const std::filesystem::path& folder)
    {
        const auto laid = ReadGreyPng(folder / "flat" / "f00904_1.png");
        const auto other = ReadGreyPng(folder / "flat" / "f01305_1.png");
        ASSERT_TRUE(laid && other);
        OpenScanner(deviceType);
        ASSERT_TRUE(CaptureOf(*laid));
        std::lock_guard<std::mutex> hold(record.lock);
        ASSERT_EQ(record.status, 0);
        Matcher matcher;
        MinutiaTemplate result{}, source{}, stranger{};
        ASSERT_TRUE(matcher.Template(record.upright.data(), record.image.width, record.image.height, result));
        ASSERT_TRUE(matcher.Template(laid->Data(), laid->Width(), laid->Height(), source));
        ASSERT_TRUE(matcher.Template(other->Data(), other->Width(), other->Height(), stranger));
        EXPECT_GT(matcher.Score(result, source), 0);
        EXPECT_EQ(matcher.Score(result, stranger), 0);
    }

    int FrameRequests() const
    {
        int requests = 0;
        for (int command : CommandsSentTo(scanner))
            requests += command == kFrameRequest;
        return requests;
    }

    // The bytes of the first frame request that the scanner was sent.
    std::vector<int> FirstFrameRequest() const
    {
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == scanner && entry.direction == VXSIM_OUT && entry.pipe == 0 && entry.length > 0 &&
                entry.data[0] == kFrameRequest)
                return std::vector<int>(entry.data, entry.data + entry.length);
        }
        return {};
    }

    void StartAndWaitForPreviews()
    {
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
        ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    }
};

TEST_F(FendaCapture, TheFirstSensorGivesBackThePrintOnItsPlaten)
{
    ExpectFendaFidelity(8);
}

TEST_F(FendaCapture, TheSecondSensorGivesBackThePrintOnItsPlaten)
{
    ExpectFendaFidelity(9);
}

TEST_F(FendaCapture, RealPrintsComeBackFromTheFirstSensor)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    ExpectRealPrintFidelity(8, folder);
}

TEST_F(FendaCapture, RealPrintsComeBackFromTheSecondSensor)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    ExpectRealPrintFidelity(9, folder);
}

// Every frame is asked for, one frame request a capture step; a frame whose read fails, or that comes short
// of its size when the passes are used up, is lost (never delivered with stale bytes), and the camera is set
// up again.
TEST_F(FendaCapture, EachFrameIsRequestedAndALostOneResetsTheCamera)
{
    for (const int deviceType : {8, 9}) {
        for (const int action : {VXSIM_FAULT_FAIL, VXSIM_FAULT_SHORTEN}) {
            SCOPED_TRACE(testing::Message() << "type " << deviceType << ", fault " << action);
            record.results = 0;
            record.previews = 0;
            record.notices.clear();
            OpenScanner(deviceType);
            const int frameBytes = deviceType == 8 ? 380 * 512 : 316 * 386;
            VXSIM_FAULT fault{VXSIM_IN, kFendaFramePipe, -1, 2, 1, action, frameBytes - 100, 0};
            ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
            ASSERT_TRUE(CaptureOf(synthetic::MakeFlatPrint(41).image));
            EXPECT_EQ(Notices(), std::vector<int>{101});
            EXPECT_GE(FrameRequests(), record.previews.load());
            EXPECT_EQ(record.status, 0);
            VX_EXPORT(library, VXRA_CloseDevice)(handle);
            Unplug(scanner);
        }
    }
}

// The frame request names the window (top, left, then the frame's two sides) and, on type 8, the contrast.
TEST_F(FendaCapture, EachSensorAsksForItsOwnWindow)
{
    OpenScanner(8);
    StartAndWaitForPreviews();
    EXPECT_EQ(FirstFrameRequest(),
              (std::vector<int>{0x09, 0x69, 0x1C, 0x00, 0x3C, 0x00, 0x00, 0x02, 0x7C, 0x01, 0x22}));
    VX_EXPORT(library, VXRA_CloseDevice)(handle);
    Unplug(scanner);
    VXSIM_ClearLog();

    OpenScanner(9);
    // The window's first row (443) and its rows (772) on the 1600 x 1200 sensor, each stored less one.
    std::array<int, 4> window{};
    for (int i = 0; i < 4; ++i)
        window[i] = VXSIM_ReadRegister(scanner, VXSIM_FPGA, 0x41 + i);
    EXPECT_EQ(window, (std::array<int, 4>{0x01, 0xBA, 0x03, 0x03}));
    StartAndWaitForPreviews();
    EXPECT_EQ(FirstFrameRequest(),
              (std::vector<int>{0x09, 0x69, 0x1E, 0x00, 0x0A, 0x00, 0x3C, 0x01, 0x82, 0x01, 0x00}));
}

// The second sensor's window registers hold each value less one, split into its high and low byte: with
// pos_col 37 the first column is 256, stored as 0x00FF.
TEST_F(FendaCapture, AWindowValueWithALowByteOfZeroIsStoredLessOne)
{
    scanner = Plug(9, "FD0412345678");
    const unsigned char calibration[] = {0xF1, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 37,   0x05, 0x06, 0x00, 0x34, 0xF2};
    ASSERT_EQ(VXSIM_WriteMemory(scanner, 0x1FC0, calibration, sizeof calibration), VXSIM_OK);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, 0x45), 0x00);
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, 0x46), 0xFF);
}

// Variants 1 to 6 report their name and firmware from the module's signature; a FENDA whose memory matches no
// signature, and whose module does not name itself, is not opened.
TEST_F(FendaCapture, TheModuleSignatureNamesTheScannerAndAnUnknownOneIsRefused)
{
    scanner = Plug(9, "FD0412345678");
    VXRA_DeviceDesc description{};
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(0, &description), 0);
    EXPECT_STREQ(description.productName, "FENDA");
    EXPECT_STREQ(description.serialNumber, "FD04-12345");
    EXPECT_STREQ(description.fwVersion, "2.0.0");
    const std::vector<unsigned char> blank(32, 0);
    ASSERT_EQ(VXSIM_WriteMemory(scanner, 0, blank.data(), static_cast<int>(blank.size())), VXSIM_OK);
    EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), -3);
}

// The second sensor's quality place runs to (x * 4) / 256 of its 316 columns: a finger at the right edge is
// the fourth finger, not one past the four.
TEST_F(FendaCapture, AFingerAtTheRightEdgeOfTheSecondSensorSetsTheLastQualityWord)
{
    OpenScanner(9);
    QualityRecord quality;
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, kEventQuality, reinterpret_cast<void*>(&OnQuality),
                                                         &quality),
              0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    const Plane platen = FingerAtTheRightEdge();
    ASSERT_EQ(VXSIM_Press(scanner, platen.Data(), platen.Width(), platen.Height()), VXSIM_OK);
    EXPECT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> hold(quality.lock);
            return quality.words[3] != 0;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    std::lock_guard<std::mutex> hold(quality.lock);
    EXPECT_EQ(quality.words, (std::array<int, 4>{0, 0, 0, quality.words[3]}));
    EXPECT_TRUE(quality.words[3] >= 1 && quality.words[3] <= 3) << quality.words[3];
}

// Neither sensor has a uniformity mask or a lens map, so an open with a cache folder leaves it empty.
TEST_F(FendaCapture, AnOpenWithACacheFolderWritesNoCacheFile)
{
    const std::filesystem::path folder = UniqueTempPath("vx_fenda_cache", "");
    std::filesystem::create_directories(folder);
    for (const int deviceType : {8, 9}) {
        scanner = Plug(deviceType, "FD0412345678");
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, folder.string().c_str(), 0, &handle), 0);
        EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
}

TEST_F(FendaCapture, AnEmptyPlatenIsNeverTaken)
{
    OpenScanner(9);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 20; }, std::chrono::seconds(20)));
    EXPECT_EQ(record.results.load(), 0);
    EXPECT_EQ(record.countState.load(), 3) << "no finger";
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
}

} // namespace
} // namespace vx::test

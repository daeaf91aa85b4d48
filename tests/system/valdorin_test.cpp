// The VALDORIN family over simulated scanners (types 2, 3 and 4): a print laid or rolled on the film is
// taken by itself and comes back as the library's result, upright, dark ridges on an evenly lit white, free of the
// sensor's fixed pattern and of its stuck pixels; the film drivers are balanced at open, and the
// uniformity image is kept in a cache file that later opens trust after two matching pages.

#include "support/film_capture.h"
#include "support/png_reader.h"
#include "support/reference_data.h"

#include <algorithm>
#include <string>

namespace vx::test {
namespace {

struct Firmware
{
    int deviceType;
    int minor;
    int patch;
    bool correctsStuckPixels;
};

// The runs of pixels that the simulated VALDORIN reads at full scale while lit: one outside the finger, one
// inside.
constexpr StuckRun kStuckRuns[] = {{122, 80, 30}, {402, 360, 30}};

class Valdorin : public FilmCapture
{
protected:
    // Flash pages read since the log was cleared.
    int PageReads() const
    {
        int reads = 0;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            reads +=
                entry.device == scanner && entry.direction == VXSIM_OUT && entry.pipe == 2 && entry.data[0] == 0xE8;
        }
        return reads;
    }

    void FaultOnPage(int pageRead, int action, int value, int offset = 0)
    {
        FaultOnReply(0xE8, pageRead, action, value, offset);
    }

    std::string MaskFile() const { return FilmCapture::MaskFile("VALDORIN"); }
};

class ValdorinFirmware : public Valdorin, public ::testing::WithParamInterface<Firmware>
{
};

TEST_P(ValdorinFirmware, TheResultIsThePrintLaidEvenlyLitWithoutFixedPatternOrStuckPixels)
{
    const Firmware& firmware = GetParam();
    PlugWithFirmware(firmware.deviceType, firmware.minor, firmware.patch);
    const double before = CommittedBytes();
    OpenPlugged();
    const Plane laid = synthetic::MakeFlatPrint(21).image;
    ExpectCaptureIsThePrintLaid(laid, synthetic::MakeFlatPrint(22).image);
    EXPECT_LT(CommittedBytes() - before, kCommitLimitBytes) << "one open scanner and its capture";
    ExpectCleanResult(laid, firmware.correctsStuckPixels ? std::span<const StuckRun>(kStuckRuns)
                                                         : std::span<const StuckRun>());
}

// A real sensor's frames differ from pixel to pixel by a few grey levels: the dark level measured against
// the background must not grow with them, or the finger vanishes under it.
TEST_P(ValdorinFirmware, ANoisySensorTakesThePrintLaid)
{
    const Firmware& firmware = GetParam();
    PlugWithFirmware(firmware.deviceType, firmware.minor, firmware.patch);
    ASSERT_EQ(VXSIM_SetNoise(scanner, 1), VXSIM_OK);
    OpenPlugged();
    ExpectCaptureIsThePrintLaid(synthetic::MakeFlatPrint(23).image, synthetic::MakeFlatPrint(24).image);
}

INSTANTIATE_TEST_SUITE_P(Branches, ValdorinFirmware,
                         ::testing::Values(Firmware{2, 0, 0, false}, Firmware{2, 0, 1, false}, Firmware{2, 0, 2, false},
                                           Firmware{2, 0, 3, true}, Firmware{2, 0, 5, true}, Firmware{3, 0, 5, false},
                                           Firmware{4, 0, 5, true}));

TEST_F(Valdorin, ARealPrintComesBackAsItself)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    const auto laid = ReadGreyPng(data / "flat" / "f01305_1.png");
    const auto other = ReadGreyPng(data / "flat" / "f01504_1.png");
    ASSERT_TRUE(laid && other);
    PlugWithFirmware(2, 0, 5);
    OpenPlugged();
    ExpectCaptureIsThePrintLaid(*laid, *other);
}

// 1175 pages of the uniformity image and 147 of the defect bits; the file then spares a later open all but
// two image pages, unless page 1 no longer matches.
TEST_F(Valdorin, TheUniformityImageIsCachedAndALaterOpenReadsTwoOfItsPages)
{
    constexpr int kImagePages = 1175;
    constexpr int kDefectPages = 147;
    PlugWithFirmware(2, 0, 5);
    OpenAndClose(folder.c_str());
    EXPECT_EQ(PageReads(), kDefectPages + kImagePages);
    EXPECT_EQ(FileSize(MaskFile()), 600429);
    OpenAndClose(folder.c_str());
    EXPECT_EQ(PageReads(), kDefectPages + 2);
    FaultOnPage(kDefectPages + 1, VXSIM_FAULT_CORRUPT, 0x55, 40);
    OpenAndClose(folder.c_str());
    EXPECT_EQ(PageReads(), kDefectPages + 2 + kImagePages) << "a changed page 1 forces the full read";
}

TEST_F(Valdorin, AnImagePageThatArrivesShortOrFailsItsSumIsNeverCached)
{
    PlugWithFirmware(2, 0, 5);
    for (const int action : {VXSIM_FAULT_SHORTEN, VXSIM_FAULT_CORRUPT}) {
        FaultOnPage(147 + 600, action, action == VXSIM_FAULT_SHORTEN ? 100 : 0x21, 7);
        OpenAndClose(folder.c_str());
        EXPECT_EQ(FileSize(MaskFile()), -1) << action;
        VXSIM_ClearFaults(scanner);
    }
}

// The upper film driver needs level 18 (0x12): it is raised a level a frame from the 15 of the set-up, and
// every capture start writes the level reached back.
TEST_F(Valdorin, TheFilmBalanceRaisesTheDarkHalfAndEveryStartWritesTheLevelsBack)
{
    PlugWithFirmware(2, 0, 5);
    ASSERT_EQ(VXSIM_SetFilmDrive(scanner, 18, 15), VXSIM_OK);
    VXSIM_ClearLog();
    OpenPlugged();
    EXPECT_EQ(I2cWrites(0x84, 0x43), (std::vector<int>{0x0D, 0x0F, 0x10, 0x11, 0x12}));
    EXPECT_EQ(I2cWrites(0x86, 0x43), (std::vector<int>{0x0E, 0x0F}));
    VXSIM_ClearLog();
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    EXPECT_EQ(I2cWrites(0x84, 0x43), std::vector<int>{0x12});
    EXPECT_EQ(I2cWrites(0x86, 0x43), std::vector<int>{0x0F});
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
}

TEST_F(Valdorin, AHalfThatStaysDarkEndsTheBalanceAtLevel255AndTheOpenSucceeds)
{
    PlugWithFirmware(2, 0, 5);
    ASSERT_EQ(VXSIM_SetFilmDrive(scanner, 256, 15), VXSIM_OK);
    VXSIM_ClearLog();
    OpenPlugged();
    const std::vector<int> levels = I2cWrites(0x84, 0x43);
    ASSERT_EQ(levels.size(), 2u + 240u);
    EXPECT_EQ(levels.back(), 255);
}

// The set-up tells the FPGA a frame of 800 x 750 bytes and writes the film drivers' tables; firmware from
// 1.0.2 on has one more write, which lets the drivers keep levels of their own.
TEST_F(Valdorin, TheType2SetUpFramesTheImageAndWritesTheDriverTables)
{
    for (const auto& [patch, writes] : {std::pair{1, 256}, {2, 257}}) {
        PlugWithFirmware(2, 0, patch);
        VXSIM_ClearLog();
        OpenPlugged();
        const std::vector<int> commands = CommandFrames();
        const auto isFpga = [&](int i, int reg, int value) {
            const std::vector<uint8_t>& f = frames[static_cast<size_t>(i)];
            return f.size() == 4 && f[0] == 0x06 && f[1] == reg && f[3] == value;
        };
        const auto start = std::find_if(commands.begin(), commands.end(), [&](int i) { return isFpga(i, 0x00, 1); });
        const auto end = std::find_if(start, commands.end(), [&](int i) { return isFpga(i, 0x01, 1); });
        ASSERT_NE(end, commands.end());
        std::vector<int> frameSize;
        int i2c = 0;
        for (auto it = start; it != end; ++it) {
            const std::vector<uint8_t>& f = frames[static_cast<size_t>(*it)];
            if (f[0] == 0x06 && f[1] >= 0x07 && f[1] <= 0x09)
                frameSize.push_back(f[3]);
            i2c += f[0] == 0x21;
        }
        EXPECT_EQ(frameSize, (std::vector<int>{0xC0, 0x27, 0x09}));
        EXPECT_EQ(i2c, writes) << "firmware 1.0." << patch;
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
    }
}

TEST_F(Valdorin, ALostFrameResetsTheCameraAndTheCaptureGoesOn)
{
    PlugWithFirmware(2, 0, 5);
    OpenPlugged();
    ExpectALostFrameResetsTheCamera();
}

// A finger that gives little light: the automatic contrast steps the level up (never past 34) until the
// finger is bright enough, and the capture completes. Type 2 steps its exposure and gain code, type 4 its
// sensor's exposure registers; type 4 at its start level sees a finger of two fifths of the print's contrast
// on too few pixels to count it as a finger, so it is shown one of three fifths.
struct DimFinger
{
    int deviceType;
    int fifthsOfContrast;
};

class ValdorinDimFinger : public Valdorin, public ::testing::WithParamInterface<DimFinger>
{
};

TEST_P(ValdorinDimFinger, AutomaticContrastRaisesTheLevelOnANoisySensor)
{
    const auto [deviceType, fifths] = GetParam();
    PlugWithFirmware(deviceType, 0, 5);
    ASSERT_EQ(VXSIM_SetNoise(scanner, 1), VXSIM_OK);
    OpenPlugged();
    Plane dim = synthetic::MakeFlatPrint(61).image;
    for (int y = 0; y < dim.Height(); ++y)
        for (int x = 0; x < dim.Width(); ++x)
            dim.At(x, y) = static_cast<uint8_t>(255 - (255 - dim.At(x, y)) * fifths / 5);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    int start = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetContrast)(handle, &start), 0);
    ASSERT_EQ(VXSIM_Press(scanner, dim.Data(), dim.Width(), dim.Height()), VXSIM_OK);
    int highest = start;
    const bool delivered = WaitFor(
        [&] {
            int contrast = -1;
            if (VX_EXPORT(library, VXRA_GetContrast)(handle, &contrast) == 0)
                highest = std::max(highest, contrast);
            EXPECT_LE(contrast, 34);
            return record.results > 0;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(delivered);
    EXPECT_GT(highest, start);
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Types, ValdorinDimFinger, ::testing::Values(DimFinger{2, 2}, DimFinger{4, 3}));

// A finger rolled across the film: every type takes the rolled image type, with the roll started by the
// exposure (property 37 off) or by the finger count alone (37 on), and the result is the print rolled.
class ValdorinRoll : public Valdorin, public ::testing::WithParamInterface<std::pair<int, bool>>
{
};

TEST_P(ValdorinRoll, ARollIsTheRolledPrint)
{
    const auto [deviceType, countStarts] = GetParam();
    PlugWithFirmware(deviceType, 0, 5);
    OpenPlugged();
    if (countStarts) {
        ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 37, "TRUE"), 0);
    }
    const Plane rolled = synthetic::MakeRolledPrint(61).image;
    ASSERT_TRUE(RollOf(rolled));
    EXPECT_GE(record.rollTakings.load(), 1);
    EXPECT_EQ(record.rollCompletions.load(), 1);
    {
        std::lock_guard<std::mutex> hold(record.lock);
        EXPECT_EQ(record.imageType, kImageTypeRolled);
        EXPECT_EQ(record.segments, 1);
    }
    ExpectResultIs(rolled, synthetic::MakeRolledPrint(62).image);
    ExpectCleanRoll(rolled, deviceType == 3 ? std::span<const StuckRun>() : std::span<const StuckRun>(kStuckRuns));
}

INSTANTIATE_TEST_SUITE_P(Types, ValdorinRoll,
                         ::testing::Values(std::pair{2, false}, std::pair{3, true}, std::pair{4, false},
                                           std::pair{4, true}));

// Two fingers laid side by side: every type takes the two-finger image type with both fingers segmented.
TEST_F(Valdorin, TwoFlatFingersAreTakenWithTwoSegments)
{
    Plane pair(800, 750, 255);
    for (const auto& [seed, left] : {std::pair{71u, 60}, {72u, 440}}) {
        const Plane finger = synthetic::MakeFlatPrint(seed, 300, 420).image;
        for (int y = 0; y < finger.Height(); ++y)
            for (int x = 0; x < finger.Width(); ++x)
                pair.At(left + x, 165 + y) = finger.At(x, y);
    }
    for (const int deviceType : {2, 3, 4}) {
        PlugWithFirmware(deviceType, 0, 5);
        OpenPlugged();
        record.results = 0;
        record.previews = 0;
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatTwo, 500, kAutoCapture), 0);
        ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
        ASSERT_EQ(VXSIM_Press(scanner, pair.Data(), pair.Width(), pair.Height()), VXSIM_OK);
        ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30))) << "type " << deviceType;
        {
            std::lock_guard<std::mutex> hold(record.lock);
            EXPECT_EQ(record.status, 0) << "type " << deviceType;
            EXPECT_EQ(record.imageType, kImageTypeFlatTwo);
            EXPECT_EQ(record.segments, 2) << "type " << deviceType;
        }
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
    }
}

} // namespace
} // namespace vx::test

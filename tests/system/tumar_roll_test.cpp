// TUMAR rolls, its touch sensor, its encrypted frame stream and the invalid area of its platen, through the
// loaded DLL over a simulated TUMAR.

#include "support/capture_fixture.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx::test {
namespace {

constexpr int kTumar = 11;
constexpr int kImageTypeFourFingers = 4;
constexpr int kRollWidth = 800;
constexpr int kRollHeight = 750;
constexpr int kEventClearPlaten = 9;
constexpr int kCalibrationAddress = 0x1FC0;

// A calibration block of version 5 with the analog touch extension (version 6): touch thresholds 450 and
// 1000 at the upper and lower voltage knots, and pressure coefficients that make the pressure the analog
// level's rise over its base.
std::vector<uint8_t> TouchCalibration()
{
    std::vector<uint8_t> block(61, 0);
    block[0] = 0xF1;
    block[2] = 5;
    block[3] = 450 >> 8, block[4] = 450 & 0xFF;
    block[5] = 1000 >> 8, block[6] = 1000 & 0xFF;
    const auto sum = [&](int first, int last) {
        unsigned total = 0;
        for (int i = first; i <= last; ++i)
            total += block[static_cast<size_t>(i)];
        return static_cast<uint8_t>(total);
    };
    block[16] = sum(1, 15);
    block[17] = 0xF2;
    constexpr int kLength = 14;
    block[18] = kLength;
    block[19] = 6;
    for (const int at : {20, 25}) { // sign 1, difference 0, slope 1000: "on" and "off" coefficients
        block[static_cast<size_t>(at)] = 1;
        block[static_cast<size_t>(at + 3)] = 1000 >> 8;
        block[static_cast<size_t>(at + 4)] = 1000 & 0xFF;
    }
    block[16 + kLength] = sum(18, 15 + kLength);
    block[17 + kLength] = 0xF2;
    return block;
}

// What the library sent the scanner since the log was cleared: film codes (0x77), whether the touch state
// register (0x6F) was set to "touched", and whether the film was switched off (0x14 with 2).
struct SentToScanner
{
    std::vector<int> filmCodes;
    bool touchedState = false;
    bool filmOff = false;
};

SentToScanner SentTo(int scanner)
{
    SentToScanner sent;
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        if (entry.device != scanner || entry.direction != VXSIM_OUT || entry.pipe != 0 || entry.length < 2)
            continue;
        const uint8_t* d = entry.data;
        if (d[0] == 0x77)
            sent.filmCodes.push_back(d[1]);
        sent.touchedState |= d[0] == 0x06 && entry.length >= 4 && d[1] == 0x6F && d[3] == 0;
        sent.filmOff |= d[0] == 0x14 && d[1] == 2;
    }
    return sent;
}

void __stdcall OnClearPlaten(int, void*, int)
{
}

class TumarRoll : public Capture
{
protected:
    // firmware: the four bytes major.minor.patch.build; 0 keeps the simulated scanner's own (2.0.0.0). With
    // `touchCalibration` the scanner's calibration block carries the analog touch data.
    void OpenTumar(uint32_t firmware = 0, bool touchCalibration = false)
    {
        PlugScanner(kTumar);
        for (int i = 0; i < 4 && firmware != 0; ++i)
            VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF0 + i, static_cast<int>(firmware >> (24 - 8 * i) & 0xFF));
        const std::vector<uint8_t> calibration = TouchCalibration();
        if (touchCalibration) {
            ASSERT_EQ(VXSIM_WriteMemory(scanner, kCalibrationAddress, calibration.data(), int(calibration.size())),
                      VXSIM_OK);
        }
        OpenPlugged();
    }

    int SetProperty(int id, const char* value) { return VX_EXPORT(library, VXRA_SetProperty)(handle, id, value); }

    // An automatic four-finger capture: the slap is laid once the platen has been seen clear.
    bool SlapOf(const Plane& slap)
    {
        record.results = 0;
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFourFingers, 500, kAutoCapture), 0);
        const int previewsBefore = record.previews;
        EXPECT_TRUE(WaitFor([&] { return record.previews > previewsBefore + 3; }, std::chrono::seconds(10)));
        EXPECT_EQ(VXSIM_Press(scanner, slap.Data(), slap.Width(), slap.Height()), VXSIM_OK);
        const bool delivered = WaitFor([&] { return record.results > 0; }, std::chrono::seconds(40));
        EXPECT_TRUE(delivered) << record.previews << " previews, finger-count state " << record.countState;
        VXSIM_Lift(scanner);
        int active = 1;
        EXPECT_TRUE(WaitFor([&] { return VX_EXPORT(library, VXRA_IsCaptureActive)(handle, &active) == 0 && !active; },
                            std::chrono::seconds(10)));
        return delivered;
    }

    // With VX_TEST_IMAGES set, the last result and the print it came from are written there to be looked at.
    void SaveResult(const char* name, const Plane& laid)
    {
        const char* folder = std::getenv("VX_TEST_IMAGES");
        if (folder == nullptr)
            return;
        const std::string stem = std::string(folder) + "/" + name;
        synthetic::WritePgm(stem + ".pgm",
                            ConstImageView(record.upright.data(), record.image.width, record.image.height));
        synthetic::WritePgm(stem + "_laid.pgm", laid.View());
    }
};

// The roll window lies property 36 steps of 100 rows below the top of the flat window (43, 298 with 0).
TEST_F(TumarRoll, ARollIsTheRolledPrintInOneSegmentThatCoversIt)
{
    OpenTumar();
    ASSERT_EQ(SetProperty(36, "2"), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, kAutoCapture), 0);
    const int expected[] = {243, 782, 1021, 1087};
    for (int reg = 1; reg <= 4; ++reg)
        EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_SENSOR, reg), expected[reg - 1]) << "sensor register " << reg;
    ASSERT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);

    // Property 5 puts the platen's middle into the window, where the print is rolled.
    ASSERT_EQ(SetProperty(36, "5"), 0);
    const synthetic::SyntheticPrint rolled = synthetic::MakeRolledPrint(61, 640, 600);
    ASSERT_TRUE(RollOf(rolled.image));
    std::lock_guard<std::mutex> hold(record.lock);
    SaveResult("tumar_roll", rolled.image);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.imageType, kImageTypeRolled);
    EXPECT_EQ(record.rollCompletions.load(), 1);
    EXPECT_EQ(record.image.width, kRollWidth);
    EXPECT_EQ(record.image.height, kRollHeight);
    ASSERT_EQ(record.segments, 1);
    // The box spans the print: most of the result's width and height.
    const SegmentPosition& box = record.firstBox;
    const int xs[] = {box.x1, box.x2, box.x3, box.x4};
    const int ys[] = {box.y1, box.y2, box.y3, box.y4};
    const int boxWidth =
        *std::max_element(std::begin(xs), std::end(xs)) - *std::min_element(std::begin(xs), std::end(xs));
    const int boxHeight =
        *std::max_element(std::begin(ys), std::end(ys)) - *std::min_element(std::begin(ys), std::end(ys));
    EXPECT_GE(boxWidth, rolled.image.Width() * 9 / 10);
    EXPECT_GE(boxHeight, rolled.image.Height() * 9 / 10);
    Matcher matcher;
    MinutiaTemplate result{}, source{}, stranger{};
    const Plane other = synthetic::MakeRolledPrint(62, 640, 600).image;
    ASSERT_TRUE(matcher.Template(record.upright.data(), record.image.width, record.image.height, result));
    ASSERT_TRUE(matcher.Template(rolled.image.Data(), rolled.image.Width(), rolled.image.Height(), source));
    ASSERT_TRUE(matcher.Template(other.Data(), other.Width(), other.Height(), stranger));
    EXPECT_GT(matcher.Score(result, source), 0) << "the result is the print rolled";
    EXPECT_EQ(matcher.Score(result, stranger), 0) << "and no other";
}

TEST_F(TumarRoll, ASecondFingerDuringTheRollIsToldWithNotice602)
{
    OpenTumar();
    ASSERT_EQ(SetProperty(36, "5"), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    const Plane rolled = synthetic::MakeRolledPrint(63, 640, 600).image;
    ASSERT_EQ(VXSIM_Roll(scanner, rolled.Data(), rolled.Width(), rolled.Height()), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.rollTakings > 0; }, std::chrono::seconds(10)));
    const Plane two = synthetic::MakeSlapPrint(64, 2, 800, 750).image;
    ASSERT_EQ(VXSIM_Press(scanner, two.Data(), two.Width(), two.Height()), VXSIM_OK);
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<int> notices = Notices();
            return std::find(notices.begin(), notices.end(), 602) != notices.end();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    EXPECT_EQ(record.results.load(), 0);
}

// A larger minimum roll width set while the finger rolls reopens a roll that was complete below it: the roll
// goes on and is complete a second time once it is wide enough.
TEST_F(TumarRoll, ARollCompleteBelowANewMinimumWidthGoesOnUntilItIsWideEnough)
{
    OpenTumar();
    ASSERT_EQ(SetProperty(36, "5"), 0);
    StartRollOf(synthetic::MakeRolledPrint(61, 640, 600).image);
    ASSERT_TRUE(WaitFor([&] { return record.rollCompletions > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(record.results.load(), 0) << "the roll must still be under way";
    ASSERT_EQ(SetProperty(18, "20"), 0);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(record.rollCompletions.load(), 2);
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.imageType, kImageTypeRolled);
}

// The wet-finger check covers the rolled result too, and its verdict replaces those of the roll.
TEST_F(TumarRoll, AWetRolledFingerIsDeliveredWithStatus601)
{
    OpenTumar();
    ASSERT_EQ(SetProperty(36, "5"), 0);
    ASSERT_EQ(SetProperty(33, "TRUE"), 0);
    Plane rolled = synthetic::MakeRolledPrint(61, 640, 600).image;
    // Water between the ridges: a dark patch without valleys over the middle of the print.
    for (int y = 150; y < 450; ++y)
        for (int x = 170; x < 470; ++x)
            rolled.At(x, y) = 40;
    ASSERT_TRUE(RollOf(rolled));
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 601);
    EXPECT_EQ(record.imageType, kImageTypeRolled);
}

TEST_F(TumarRoll, AFingerThatSlipsInMidRollGivesASmearedResult)
{
    OpenTumar();
    ASSERT_EQ(SetProperty(36, "5"), 0);
    const Plane rolled = synthetic::MakeRolledPrint(66, 640, 600).image;
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeRolled, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_RollSlipping(scanner, rolled.Data(), rolled.Width(), rolled.Height(), 240), VXSIM_OK);
    ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30)));
    std::lock_guard<std::mutex> hold(record.lock);
    SaveResult("tumar_roll_smeared", rolled);
    EXPECT_EQ(record.status, 304);
}

// From firmware 3.0 the scanner can encrypt its frames; with the sensor noise off the result is the same.
TEST_F(TumarRoll, TheEncryptedStreamGivesTheSameSlapAsThePlainOne)
{
    OpenTumar(0x03000000);
    ASSERT_EQ(SetProperty(38, "FALSE"), 0);
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(51);
    ASSERT_TRUE(SlapOf(slap.image));
    std::vector<uint8_t> plain;
    {
        std::lock_guard<std::mutex> hold(record.lock);
        EXPECT_EQ(record.status, 0);
        plain = record.upright;
    }
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, 0x43), 0);
    ASSERT_EQ(SetProperty(39, "TRUE"), 0);
    ASSERT_TRUE(SlapOf(slap.image));
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, 0x43), 1) << "the frames came encrypted";
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.status, 0);
    EXPECT_TRUE(record.upright == plain) << "the decrypted frames are the plain ones";
}

// Each generation of the touch sensor: the count of command 0x29 from 2.0.1, the analog levels and the
// pressure from 3.0, the dark idle film from 3.2. The slap is taken with the sensor on, the touch state is
// sent to the scanner, and lifting the fingers after the result clears the platen and switches the film off.
TEST_F(TumarRoll, TheTouchSensorFollowsTheFingerInEveryGeneration)
{
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(51);
    for (const uint32_t firmware : {0x02000100u, 0x03010000u, 0x03020100u}) {
        SCOPED_TRACE(testing::Message() << std::hex << "firmware " << firmware);
        OpenTumar(firmware, true);
        ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, kEventClearPlaten,
                                                             reinterpret_cast<void*>(&OnClearPlaten), nullptr),
                  0);
        VXSIM_ClearLog();
        ASSERT_TRUE(SlapOf(slap.image));
        {
            std::lock_guard<std::mutex> hold(record.lock);
            EXPECT_EQ(record.status, 0);
            EXPECT_EQ(record.segments, 4);
        }
        EXPECT_TRUE(WaitFor([&] { return SentTo(scanner).filmOff; }, std::chrono::seconds(10)))
            << "the platen is seen clear once the fingers are lifted";
        const SentToScanner sent = SentTo(scanner);
        EXPECT_TRUE(sent.touchedState);
        if (firmware >= 0x03020000u) {
            ASSERT_FALSE(sent.filmCodes.empty());
            EXPECT_EQ(sent.filmCodes.front(), 255) << "the film waits dark";
            EXPECT_NE(std::find(sent.filmCodes.begin(), sent.filmCodes.end(), 223), sent.filmCodes.end())
                << "and lights once the fingers press";
        }
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
        record.results = 0;
    }
}

TEST_F(TumarRoll, EncryptionIsRefusedBeforeFirmware3)
{
    OpenTumar();
    EXPECT_EQ(SetProperty(39, "TRUE"), -3);
}

// Property 32: a slap laid against the platen's left edge is delivered with status 513.
TEST_F(TumarRoll, AFingerOnTheInvalidAreaGivesItsStatus)
{
    OpenTumar();
    ASSERT_EQ(SetProperty(32, "TRUE"), 0);
    const synthetic::SyntheticPrint slap = synthetic::MakeSlapPrint(51);
    const synthetic::FingerPlacement& first = slap.fingers.front();
    const int shift = static_cast<int>(first.centre.x - first.halfWidth) - 4;
    Plane atEdge(slap.image.Width(), slap.image.Height(), 255);
    for (int y = 0; y < atEdge.Height(); ++y)
        for (int x = 0; x + shift < atEdge.Width(); ++x)
            atEdge.View().At(x, y) = slap.image.View().At(x + shift, y);
    ASSERT_TRUE(SlapOf(atEdge));
    std::lock_guard<std::mutex> hold(record.lock);
    SaveResult("tumar_invalid_area", atEdge);
    EXPECT_EQ(record.status, 513);
}

} // namespace
} // namespace vx::test

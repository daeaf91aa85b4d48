// TUMAR rolls, its encrypted frame stream and the invalid area of its platen, through the loaded DLL over a
// simulated TUMAR.

#include "support/capture_fixture.h"

#include <cstdlib>
#include <string>

namespace vx::test {
namespace {

constexpr int kTumar = 11;
constexpr int kImageTypeFourFingers = 4;
constexpr int kRollWidth = 800;
constexpr int kRollHeight = 750;

class TumarRoll : public Capture
{
protected:
    // firmware: the four bytes major.minor.patch.build; 0 keeps the simulated scanner's own (2.0.0.0).
    void OpenTumar(uint32_t firmware = 0)
    {
        PlugScanner(kTumar);
        for (int i = 0; i < 4 && firmware != 0; ++i)
            VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF0 + i, static_cast<int>(firmware >> (24 - 8 * i) & 0xFF));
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

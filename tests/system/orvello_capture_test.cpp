// ORVELLO scanners (type 7) through the loaded DLL: a print laid on the simulated platen comes back as the
// library's 400 x 500 result at 500 ppi, found equal to the print by the library's matcher, on the firmware
// that reads full frames only and on the one that waits for the finger on binned frames, at high and at full
// USB speed; the window follows the calibration and the mask and lens map go to their cache files.

#include "support/capture_fixture.h"
#include "support/temp_path.h"

#include <filesystem>

namespace vx::test {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 500;
constexpr int kFullFrameBytes = 880 * 1100;
constexpr int kMaskStreamBytes = 1001984;
constexpr int kFirmwareMinor = 0xF2; // the patch part of the firmware version

class OrvelloCapture : public Capture
{
protected:
    // An ORVELLO with firmware 1.1.<patch>, on a full-speed link when asked.
    int PlugOrvello(int patch, bool fullSpeed, int lensColumnOffset = 0)
    {
        VXSIM_PLUG_OPTIONS options{};
        options.deviceType = 7;
        options.serial = "OV0700000001";
        options.fullSpeed = fullSpeed ? 1 : 0;
        options.lensColumnOffset = lensColumnOffset;
        const int id = VXSIM_PlugWith(&options);
        EXPECT_GT(id, 0);
        plugged.push_back(id);
        EXPECT_EQ(VXSIM_WriteRegister(id, VXSIM_FPGA, kFirmwareMinor, patch), VXSIM_OK);
        return id;
    }

    // The lengths of the frames that came on the frame pipe, in order (the mask stream is not one).
    std::vector<int> FrameLengths() const
    {
        std::vector<int> lengths;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == scanner && entry.direction == VXSIM_IN && entry.pipe == kFramePipe &&
                entry.error == 0 && entry.length > 0 && entry.length != kMaskStreamBytes)
                lengths.push_back(entry.length);
        }
        return lengths;
    }

    void ExpectFidelity(int patch, bool fullSpeed)
    {
        const double before = CommittedBytes();
        OpenPlugged(PlugOrvello(patch, fullSpeed));
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const Plane laid = synthetic::MakeFlatPrint(21).image;
        const Plane other = synthetic::MakeFlatPrint(22).image;
        ASSERT_TRUE(CaptureOf(laid));
        std::lock_guard<std::mutex> hold(record.lock);
        ASSERT_EQ(record.status, 0);
        EXPECT_EQ(record.image.width, kWidth);
        EXPECT_EQ(record.image.height, kHeight);
        EXPECT_EQ(record.image.resolutionX, 500.0);
        EXPECT_EQ(record.segments, 1);
        EXPECT_LT(CommittedBytes() - before, kCommitLimitBytes) << "one open scanner and its capture";
        Matcher matcher;
        MinutiaTemplate result{}, source{}, stranger{};
        ASSERT_TRUE(matcher.Template(record.upright.data(), kWidth, kHeight, result));
        ASSERT_TRUE(matcher.Template(laid.Data(), laid.Width(), laid.Height(), source));
        ASSERT_TRUE(matcher.Template(other.Data(), other.Width(), other.Height(), stranger));
        EXPECT_GT(matcher.Score(result, source), 0) << "the result is the print that was laid on the platen";
        EXPECT_EQ(matcher.Score(result, stranger), 0) << "and not another finger";
    }
};

TEST_F(OrvelloCapture, FullFramesGiveBackThePrintOnThePlaten)
{
    ExpectFidelity(1, false);
    for (const int length : FrameLengths())
        EXPECT_EQ(length, kFullFrameBytes) << "firmware 1.1.1 sends full frames only";
}

// From firmware 1.1.2 the finger is awaited on binned frames; the result is made from a full frame.
TEST_F(OrvelloCapture, BinnedFramesAtHighSpeedLeadToAFullFrameResult)
{
    ExpectFidelity(2, false);
    const std::vector<int> lengths = FrameLengths();
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), 440 * 550), lengths.end());
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), kFullFrameBytes), lengths.end());
}

TEST_F(OrvelloCapture, SixteenthFramesAtFullSpeedLeadToAFullFrameResult)
{
    ExpectFidelity(2, true);
    const std::vector<int> lengths = FrameLengths();
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), 220 * 275), lengths.end());
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), kFullFrameBytes), lengths.end());
}

// The window starts at column 359 + pos_col; the calibration of a lens found 10 columns left holds -10.
TEST_F(OrvelloCapture, TheWindowFollowsTheCalibration)
{
    OpenPlugged(PlugOrvello(1, false, -10));
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_SENSOR, 0x41), 1);
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_SENSOR, 0x42), 0x5D);
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_SENSOR, 0x46), 50);
}

// The film is lit for a capture (command 14, mode 1) and switched off (mode 2) once the platen clears after
// the result.
TEST_F(OrvelloCapture, TheFilmGoesOffOnceThePlatenClearsAfterAResult)
{
    OpenPlugged(PlugOrvello(1, false));
    EXPECT_TRUE(FilmGoesOffOnceThePlatenClears({0x14, 0x01}, {0x14, 0x02}));
}

// An open with a cache folder keeps the mask (.um) and the lens map (.dt); the next open reads no mask stream.
TEST_F(OrvelloCapture, TheMaskAndLensMapGoToTheirCacheFiles)
{
    const std::filesystem::path folder = UniqueTempPath("vx_orvello_cache", "");
    std::filesystem::create_directories(folder);
    scanner = PlugOrvello(1, false);
    for (int open = 0; open < 2; ++open) {
        VXSIM_ClearLog();
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, folder.string().c_str(), 0, &handle), 0);
        const std::vector<int> commands = CommandsSentTo(scanner);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x33), open == 0 ? 1 : 0);
        EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    }
    std::vector<std::uintmax_t> sizes;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        sizes.push_back(entry.file_size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{968008, 1600004}));
    std::filesystem::remove_all(folder);
}

// The oldest firmware has no sensor-off command: a close sends it only to the later ones. Firmware strings
// compare as text.
TEST_F(OrvelloCapture, OnlyFirmwareWithTheSensorOffCommandIsSentIt)
{
    for (const auto& [firmware, sensorOffs] : {std::pair{"0.9.1", 0}, {"0.10.0", 0}, {"1.0.3", 1}, {"1.1.1", 1}}) {
        SCOPED_TRACE(firmware);
        const int id = PlugOrvello(1, false);
        ASSERT_EQ(VXSIM_SetPropertyString(id, 6, firmware), VXSIM_OK);
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
        VXSIM_ClearLog();
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        const std::vector<int> commands = CommandsSentTo(id);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x0E), sensorOffs);
        Unplug(id);
    }
}

} // namespace
} // namespace vx::test

// ZEPH-7 over its simulated scanner: flat and rolled prints come back as laid on every firmware generation
// (the half-frame protocol, whole frames, the analog touch sensor, adaptive or not); the fixed pattern goes
// once a background frame was taken; the uniformity mask is cached, never from a stream that came short or
// failed a sum; the register patch of the byte memory is sent only when intact; a failed set-up fails the open.

#include "support/film_capture.h"

namespace vx::test {
namespace {

constexpr StuckRun kZeph7StuckRuns[] = {{300, 300, 8}, {1300, 620, 8}};
constexpr long kMaskFileBytes = 1800008;

struct Firmware
{
    int major, minor, patch, build;
    bool adaptive; // the calibration block asks for the adaptive touch decision
};
constexpr Firmware kHalfFrames = {0, 9, 2, 0, false};
constexpr Firmware kWholeFrames = {1, 0, 0, 0, false};
constexpr Firmware kAnalogTouch = {1, 0, 0, 1, false};
constexpr Firmware kTouchWithBaseline = {1, 0, 0, 3, false};
constexpr Firmware kAdaptiveTouch = {1, 0, 0, 3, true};

class Zeph7 : public FilmCapture
{
protected:
    void PlugZeph7(const Firmware& firmware)
    {
        PlugScanner(12);
        const int version[] = {firmware.major, firmware.minor, firmware.patch, firmware.build};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF0 + i, version[i]), VXSIM_OK);
        if (firmware.adaptive) {
            const unsigned char block[] = {0xF4, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xF2};
            ASSERT_EQ(VXSIM_WriteMemory(scanner, 0x1FC0, block, sizeof block), VXSIM_OK);
        }
    }

    void OpenZeph7(const Firmware& firmware, const char* cacheFolder = "")
    {
        PlugZeph7(firmware);
        OpenPlugged(cacheFolder);
    }

    void ExpectFlatPrintOn(const Firmware& firmware)
    {
        OpenZeph7(firmware);
        ExpectCaptureIsThePrintLaid(synthetic::MakeFlatPrint(21).image, synthetic::MakeFlatPrint(22).image);
    }

    void ExpectRollOn(const Firmware& firmware)
    {
        OpenZeph7(firmware);
        const synthetic::SyntheticPrint rolled = synthetic::MakeRolledPrint(61);
        ASSERT_TRUE(RollOf(rolled.image));
        {
            std::lock_guard<std::mutex> hold(record.lock);
            EXPECT_EQ(record.imageType, kImageTypeRolled);
            EXPECT_EQ(record.image.width, 800);
            EXPECT_EQ(record.image.height, 750);
        }
        ExpectResultIs(rolled.image, synthetic::MakeRolledPrint(62).image);
    }

    // Mask streams asked for since the log was cleared (FPGA register 0x38 := 1).
    int MaskStreams() const
    {
        int streams = 0;
        for (int command : CommandFrames()) {
            const std::vector<uint8_t>& f = frames[static_cast<size_t>(command)];
            streams += f.size() == 4 && f[0] == 0x06 && f[1] == 0x38 && f[3] == 1;
        }
        return streams;
    }

    // Command frames that start with these bytes, since the log was cleared.
    int FramesStartingWith(std::vector<uint8_t> start) const
    {
        int found = 0;
        for (int command : CommandFrames()) {
            const std::vector<uint8_t>& f = frames[static_cast<size_t>(command)];
            found += f.size() >= start.size() && std::equal(start.begin(), start.end(), f.begin());
        }
        return found;
    }

    void WriteByteMemory(std::initializer_list<int> bytes)
    {
        int address = 0;
        for (int b : bytes)
            ASSERT_EQ(VXSIM_WriteRegister(scanner, VXSIM_MEMORY, address++, b), VXSIM_OK);
    }

    // Fingertips pressed side by side on the platen (its 1000 rows leave the joints off it).
    static Plane FingertipsSideBySide(int fingers)
    {
        constexpr int kSpacing = 380;
        Plane canvas(1600, 1000, 255);
        for (int i = 0; i < fingers; ++i) {
            const Plane tip = synthetic::MakeFlatPrint(80 + i).image;
            const int left = canvas.Width() / 2 - fingers * kSpacing / 2 + i * kSpacing;
            const int top = canvas.Height() / 2 - tip.Height() / 2;
            for (int y = 0; y < tip.Height(); ++y)
                for (int x = 0; x < tip.Width(); ++x)
                    if (left + x >= 0 && left + x < canvas.Width())
                        canvas.At(left + x, top + y) = std::min(canvas.At(left + x, top + y), tip.At(x, y));
        }
        return canvas;
    }

    // Fingertips of `fingers` fingers pressed in a capture of the image type is taken with a segment each.
    void ExpectSlapTaken(int imageType, int fingers)
    {
        const Plane tips = FingertipsSideBySide(fingers);
        record.results = 0;
        record.previews = 0;
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, imageType, 500, kAutoCapture), 0);
        ASSERT_TRUE(WaitFor([&] { return record.previews > 0; }, std::chrono::seconds(10)));
        ASSERT_EQ(VXSIM_Press(scanner, tips.Data(), tips.Width(), tips.Height()), VXSIM_OK);
        ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30)))
            << fingers << " fingers, finger-count state " << record.countState;
        {
            std::lock_guard<std::mutex> hold(record.lock);
            EXPECT_EQ(record.status, 0);
            EXPECT_EQ(record.imageType, imageType);
            EXPECT_EQ(record.segments, fingers);
        }
        ASSERT_EQ(VXSIM_Lift(scanner), VXSIM_OK);
    }

    std::string MaskFile() const { return FilmCapture::MaskFile("ZEPH-7"); }
};

TEST_F(Zeph7, TheHalfFrameProtocolGivesThePrintLaid)
{
    ExpectFlatPrintOn(kHalfFrames);
}

TEST_F(Zeph7, WholeFramesGiveThePrintLaid)
{
    ExpectFlatPrintOn(kWholeFrames);
}

TEST_F(Zeph7, TheAnalogTouchSensorTakesThePrintLaid)
{
    ExpectFlatPrintOn(kAnalogTouch);
}

TEST_F(Zeph7, TheTouchSensorWithItsBaselineTakesThePrintLaid)
{
    ExpectFlatPrintOn(kTouchWithBaseline);
}

TEST_F(Zeph7, TheAdaptiveTouchDecisionTakesThePrintLaid)
{
    ExpectFlatPrintOn(kAdaptiveTouch);
}

TEST_F(Zeph7, ARollOverWholeFramesIsThePrintRolled)
{
    ExpectRollOn(kWholeFrames);
}

TEST_F(Zeph7, ARollOverHalfFramesIsThePrintRolled)
{
    ExpectRollOn(kHalfFrames);
}

TEST_F(Zeph7, ARollWithTheTouchSensorIsThePrintRolled)
{
    ExpectRollOn(kAdaptiveTouch);
}

TEST_F(Zeph7, TwoFingersAreTakenAsTheirImageTypeAsks)
{
    OpenZeph7(kWholeFrames);
    ExpectSlapTaken(kImageTypeFlatTwo, 2);
}

TEST_F(Zeph7, ThreeAndFourFingersAreTakenAsTheirImageTypesAsk)
{
    OpenZeph7(kWholeFrames);
    ExpectSlapTaken(5, 3);
    ExpectSlapTaken(4, 4);
}

void __stdcall OnClearPlaten(int, void* context, int)
{
    ++*static_cast<std::atomic<int>*>(context);
}

// The first capture finds the platen clear and keeps the background it has (none). With an application that
// watches the platen, the check after the result sees the finger stay; a second capture started on it takes
// its background with the film dark, and the fixed pattern and the stuck pixels go.
TEST_F(Zeph7, OnceABackgroundFrameWasTakenTheFixedPatternAndStuckPixelsAreGone)
{
    OpenZeph7(kWholeFrames);
    std::atomic<int> platenEvents{0};
    ASSERT_EQ(
        VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, 9, reinterpret_cast<void*>(&OnClearPlaten), &platenEvents),
        0);
    const Plane laid = synthetic::MakeFlatPrint(21).image;
    ASSERT_TRUE(CaptureOf(laid));
    // The platen check calls the finger there only from its third frame with it: the second capture still
    // starts on a "clear" platen, the third keeps the film dark for its first frame, its background.
    for (int capture = 2; capture <= 3; ++capture) {
        record.results = 0;
        // The capture thread leaves its last capture a moment after the result is delivered.
        int started = -303;
        ASSERT_TRUE(WaitFor(
            [&] {
                started = VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture);
                return started != -303;
            },
            std::chrono::seconds(5)));
        ASSERT_EQ(started, 0);
        if (capture == 3) {
            // Started on a finger, the capture waits for the platen to clear before it takes one.
            record.previews = 0;
            ASSERT_TRUE(WaitFor([&] { return record.previews > 2; }, std::chrono::seconds(10)));
            const int before = platenEvents.load();
            ASSERT_EQ(VXSIM_Lift(scanner), VXSIM_OK);
            ASSERT_TRUE(WaitFor([&] { return platenEvents.load() > before; }, std::chrono::seconds(10)));
            ASSERT_EQ(VXSIM_Press(scanner, laid.Data(), laid.Width(), laid.Height()), VXSIM_OK);
        }
        ASSERT_TRUE(WaitFor([&] { return record.results > 0; }, std::chrono::seconds(30))) << "capture " << capture;
    }
    EXPECT_GT(platenEvents.load(), 0);
    ExpectResultIs(laid, synthetic::MakeFlatPrint(22).image);
    ExpectCleanResult(laid, kZeph7StuckRuns);
}

// The film is lit for a capture (command 17) and switched off (FPGA register 0x27 := 0) once the platen
// clears after the result.
TEST_F(Zeph7, TheFilmGoesOffOnceThePlatenClearsAfterAResult)
{
    OpenZeph7(kWholeFrames);
    EXPECT_TRUE(FilmGoesOffOnceThePlatenClears({0x17}, {0x06, 0x27, 0x01, 0x00}));
}

// A lost frame resets the camera. The film is off again when the next frame comes, so that the analysis
// takes its background anew; the capture then delivers the print.
TEST_F(Zeph7, ALostFrameResetsTheCameraWithTheFilmOffAndTheCaptureGoesOn)
{
    OpenZeph7(kWholeFrames);
    VXSIM_ClearLog();
    ExpectALostFrameResetsTheCamera();
    bool lost = false;
    bool reset = false;
    std::vector<uint8_t> lastFilmCommand;
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        if (entry.device != scanner)
            continue;
        lost = lost || (entry.direction == VXSIM_IN && entry.pipe == kFramePipe && entry.error != 0);
        const std::vector<uint8_t> data(entry.data, entry.data + std::min(entry.length, VXSIM_LOG_DATA));
        if (entry.direction == VXSIM_OUT && entry.pipe == 0) {
            reset = reset || (lost && data == std::vector<uint8_t>{0x02});
            if (reset && (data == std::vector<uint8_t>{0x17} || data == std::vector<uint8_t>{0x06, 0x27, 0x01, 0x00}))
                lastFilmCommand = data;
        }
        if (reset && !lastFilmCommand.empty() && entry.direction == VXSIM_IN && entry.pipe == kFramePipe &&
            entry.error == 0 && entry.length > 0)
            break;
    }
    ASSERT_TRUE(reset);
    EXPECT_EQ(lastFilmCommand, (std::vector<uint8_t>{0x06, 0x27, 0x01, 0x00})) << "film off before the next frame";
}

TEST_F(Zeph7, TheMaskIsCachedAndALaterOpenReadsNoStream)
{
    PlugZeph7(kWholeFrames);
    OpenAndClose(folder.c_str());
    EXPECT_EQ(MaskStreams(), 1);
    EXPECT_EQ(FileSize(MaskFile()), kMaskFileBytes);
    OpenAndClose(folder.c_str());
    EXPECT_EQ(MaskStreams(), 0);
}

// A wrong sum in page 7 and a stream cut short: no mask, no file, and the open still succeeds.
TEST_F(Zeph7, AStreamThatFailsASumOrComesShortIsNeverCached)
{
    PlugZeph7(kWholeFrames);
    struct Damage
    {
        int action, value, offset;
    };
    for (const Damage& d : {Damage{VXSIM_FAULT_CORRUPT, 0x40, 528 * 7 + 17}, Damage{VXSIM_FAULT_SHORTEN, 600000, 0}}) {
        FaultOnReply(0x06, 0, d.action, d.value, d.offset);
        OpenAndClose(folder.c_str());
        EXPECT_EQ(FileSize(MaskFile()), -1) << d.action;
        VXSIM_ClearFaults(scanner);
    }
    OpenAndClose(folder.c_str());
    EXPECT_EQ(FileSize(MaskFile()), kMaskFileBytes) << "an intact stream is cached";
}

// Revision 1 reads the patch table of the byte memory: an intact one is sent, one with a wrong check byte or
// a count past the table's room is not.
TEST_F(Zeph7, OnlyAnIntactPatchTableIsSent)
{
    PlugZeph7(kWholeFrames);
    struct Table
    {
        std::initializer_list<int> bytes;
        int sent;
    };
    for (const Table& t : {Table{{1, 0, 0, 1, 0x92, 0x20, 0x41, 0x55, 0x49}, 1},
                           Table{{1, 0, 0, 1, 0x92, 0x20, 0x41, 0x55, 0x48}, 0}, Table{{1, 0, 0, 63}, 0}}) {
        WriteByteMemory(t.bytes);
        OpenAndClose("");
        EXPECT_EQ(FramesStartingWith({0x21, 0x92, 0x20, 0x41, 0x55}), t.sent);
    }
}

TEST_F(Zeph7, AFailedRegisterWriteOfTheSetUpFailsTheOpen)
{
    PlugZeph7(kWholeFrames);
    VXSIM_FAULT fault{};
    fault.direction = VXSIM_OUT;
    fault.pipe = 0;
    fault.command = 0x06;
    fault.skip = 1;
    fault.count = 1;
    fault.action = VXSIM_FAULT_FAIL;
    ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), -200);
}

// A frame that stays short is not passed off as a frame: the start of the capture fails.
TEST_F(Zeph7, FramesCutShortAreNeverTaken)
{
    for (const Firmware& firmware : {kHalfFrames, kWholeFrames}) {
        OpenZeph7(firmware);
        VXSIM_FAULT fault{};
        fault.direction = VXSIM_IN;
        fault.pipe = 4;
        fault.command = -1;
        fault.action = VXSIM_FAULT_SHORTEN;
        fault.value = 1000;
        ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), -300);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        VXSIM_Unplug(scanner);
    }
}

} // namespace
} // namespace vx::test

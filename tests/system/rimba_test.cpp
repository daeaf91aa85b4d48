// RIMBA over its simulated scanner: a flat finger is taken by itself and comes back as the print laid,
// without the sensor's fixed pattern or its stuck pixels; the uniformity mask is cached, never from a stream
// that came short or failed a sum; a set-up that fails fails the open.

#include "support/film_capture.h"

namespace vx::test {
namespace {

// The runs of pixels that the simulated RIMBA reads at full scale while lit.
constexpr StuckRun kRimbaStuckRuns[] = {{52, 40, 20}, {202, 240, 20}};

class Rimba : public FilmCapture
{
protected:
    // Mask streams asked for since the log was cleared (FPGA register 0x28 := 1).
    int MaskStreams() const
    {
        int streams = 0;
        for (int command : CommandFrames()) {
            const std::vector<uint8_t>& f = frames[static_cast<size_t>(command)];
            streams += f.size() == 4 && f[0] == 0x06 && f[1] == 0x28 && f[3] == 1;
        }
        return streams;
    }

    // The mask stream answers the register write that starts it.
    void FaultOnMaskStream(int action, int value, int offset) { FaultOnReply(0x06, 0, action, value, offset); }

    std::string MaskFile() const { return FilmCapture::MaskFile("RIMBA"); }
};

TEST_F(Rimba, TheResultIsThePrintLaidWithoutFixedPatternOrStuckPixels)
{
    PlugScanner(13);
    const double before = CommittedBytes();
    OpenPlugged();
    const Plane laid = synthetic::MakeFlatPrint(21).image;
    ExpectCaptureIsThePrintLaid(laid, synthetic::MakeFlatPrint(22).image);
    EXPECT_LT(CommittedBytes() - before, kCommitLimitBytes) << "one open scanner and its capture";
    ExpectCleanResult(laid, kRimbaStuckRuns);
}

TEST_F(Rimba, TheMaskIsCachedAndALaterOpenReadsNoStream)
{
    PlugScanner(13);
    OpenAndClose(folder.c_str());
    EXPECT_EQ(MaskStreams(), 1);
    EXPECT_EQ(FileSize(MaskFile()), 225008);
    OpenAndClose(folder.c_str());
    EXPECT_EQ(MaskStreams(), 0);
}

// A wrong sum in page 5 and a stream that brings nothing: no mask, no file, and the open still succeeds.
TEST_F(Rimba, AStreamThatFailsASumOrComesEmptyIsNeverCached)
{
    PlugScanner(13);
    struct Damage
    {
        int action, value, offset;
    };
    for (const Damage& d : {Damage{VXSIM_FAULT_CORRUPT, 0x40, 2 + 256 * 5 + 17}, Damage{VXSIM_FAULT_SHORTEN, 0, 0}}) {
        FaultOnMaskStream(d.action, d.value, d.offset);
        OpenAndClose(folder.c_str());
        EXPECT_EQ(FileSize(MaskFile()), -1) << d.action;
        VXSIM_ClearFaults(scanner);
    }
    OpenAndClose(folder.c_str());
    EXPECT_EQ(FileSize(MaskFile()), 225008) << "an intact stream is cached";
}

TEST_F(Rimba, AFailedRegisterWriteOfTheSetUpFailsTheOpen)
{
    PlugScanner(13);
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

TEST_F(Rimba, ALostFrameResetsTheCameraAndTheCaptureGoesOn)
{
    PlugScanner(13);
    OpenPlugged();
    ExpectALostFrameResetsTheCamera();
}

// Firmware 1.0.3.0 takes a key at every set-up; with property 39 on, its frames come encrypted and the
// result is still the print laid.
TEST_F(Rimba, AnEncryptedStreamGivesTheSameResult)
{
    PlugScanner(13);
    ASSERT_EQ(VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF2, 3), VXSIM_OK);
    OpenPlugged();
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 39, "TRUE"), 0);
    const Plane laid = synthetic::MakeFlatPrint(21).image;
    ExpectCaptureIsThePrintLaid(laid, synthetic::MakeFlatPrint(22).image);
    ExpectCleanResult(laid, kRimbaStuckRuns);
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, 0x33), 1) << "the frames came encrypted";
}

// A key block that did not reach the scanner at open: switching encryption on sets the sensor up again with
// a new key, and the encrypted stream still gives the print laid.
TEST_F(Rimba, SwitchingEncryptionOnSendsANewKeyWhenTheLastOneWasLost)
{
    PlugScanner(13);
    ASSERT_EQ(VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF2, 3), VXSIM_OK);
    VXSIM_FAULT lostKey{};
    lostKey.direction = VXSIM_OUT;
    lostKey.pipe = 2;
    lostKey.command = -1;
    lostKey.count = 1;
    lostKey.action = VXSIM_FAULT_FAIL;
    ASSERT_GE(VXSIM_AddFault(scanner, &lostKey), 0);
    OpenPlugged();
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 39, "TRUE"), 0);
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, 0x33), 1) << "the frames come encrypted";
    ExpectCaptureIsThePrintLaid(synthetic::MakeFlatPrint(21).image, synthetic::MakeFlatPrint(22).image);
}

} // namespace
} // namespace vx::test

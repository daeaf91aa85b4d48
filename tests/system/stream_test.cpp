// The encrypted image stream of the TARVEN MINI through the loaded DLL, captured by polling: each sensor
// set-up sends the scanner a new wrapped key; with encryption on the scanner encrypts its frames and the
// library decrypts them, so the result is the one it gives in the clear. A scanner that does not take the key
// still opens, but encryption cannot be switched on, and frames stop when it is already on. Type 6 is never
// sent a key, so it refuses encryption. At the start of a capture the film ramps up by voltage steps.

#include "support/simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"
#include "support/trace_collector.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vx::test {
namespace {

constexpr int kKeyPipe = 2;
constexpr int kFramePipe = 4;
constexpr int kKeyBlockBytes = 512;
constexpr int kImageTypeFlatSingle = 2;
constexpr unsigned kAutoCapture = 2;
constexpr int kImageEncryption = 39;
constexpr int kPowerSaveMode = 15;
constexpr uint8_t kReadFpga = 0x05;
constexpr uint8_t kFilmVoltage = 0x16;
constexpr int kCipherReadyRegister = 0x32;
constexpr int kEncryptRegister = 0x33;

class Stream : public SimulatedScanners
{
protected:
    void Open(int deviceType)
    {
        scanner = Plug(deviceType, "ENC-1");
        VXSIM_SetNoise(scanner, 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    }

    int SetEncryption(const char* value)
    {
        return VX_EXPORT(library, VXRA_SetProperty)(handle, kImageEncryption, value);
    }

    std::string Encryption()
    {
        char text[VXRA_STRING_SIZE] = {};
        EXPECT_EQ(VX_EXPORT(library, VXRA_GetProperty)(handle, kImageEncryption, text), 0);
        return text;
    }

    // One automatic flat capture of the print, polled to its result; the result image as delivered.
    std::vector<uint8_t> CaptureOf(const Plane& print)
    {
        int status = -1, imageType = 0, detected = 0, segmentCount = 0, countState = 0, qualityCount = 0;
        ImageData image{};
        ImageData segments[4] = {};
        SegmentPosition positions[4] = {};
        int quality[4] = {};
        const auto poll = [&] {
            return VX_EXPORT(library, VXRA_BGetImageEx)(handle, &status, &image, &imageType, &detected, segments,
                                                        positions, &segmentCount, &countState, quality,
                                                        &qualityCount) == 0;
        };
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
        EXPECT_TRUE(WaitFor(poll, std::chrono::seconds(10)));
        EXPECT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
        const bool taken = WaitFor([&] { return poll() && image.isFinal == 1; }, std::chrono::seconds(30));
        EXPECT_TRUE(taken);
        EXPECT_EQ(status, 0);
        VXSIM_Lift(scanner);
        if (!taken)
            return {};
        return {image.buffer, image.buffer + static_cast<size_t>(image.width) * image.height};
    }

    // What the log holds of this scanner's transfers on a pipe.
    std::vector<VXSIM_TRANSFER> Transfers(int direction, int pipe) const
    {
        std::vector<VXSIM_TRANSFER> found;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == scanner && entry.direction == direction && entry.pipe == pipe && entry.length > 0)
                found.push_back(entry);
        }
        return found;
    }

    std::vector<VXSIM_TRANSFER> KeyBlocks() const
    {
        std::vector<VXSIM_TRANSFER> blocks;
        for (const VXSIM_TRANSFER& entry : Transfers(VXSIM_OUT, kKeyPipe))
            if (entry.length == kKeyBlockBytes && entry.error == 0)
                blocks.push_back(entry);
        return blocks;
    }

    // Commands on the command pipe with this first byte (and second, when not -1).
    std::vector<VXSIM_TRANSFER> Commands(uint8_t code, int firstByte = -1) const
    {
        std::vector<VXSIM_TRANSFER> found;
        for (const VXSIM_TRANSFER& entry : Transfers(VXSIM_OUT, 0))
            if (entry.data[0] == code && (firstByte < 0 || (entry.length > 1 && entry.data[1] == firstByte)))
                found.push_back(entry);
        return found;
    }

    // Every transfer on the key pipe fails: no key block reaches the scanner (nor any flash page).
    void BreakKeyPipe()
    {
        VXSIM_FAULT fault{};
        fault.direction = VXSIM_OUT;
        fault.pipe = kKeyPipe;
        fault.command = -1;
        fault.action = VXSIM_FAULT_FAIL;
        ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
    }

    TraceCollector collector; // runs before the library writes its first line
    int scanner = 0;
    int handle = -1;
};

// The set-up's exchanges from the key transfer on, as "06 30 01 01" for commands and "key" for the block.
std::vector<std::string> KeySetUpSequence(int scanner)
{
    std::vector<std::string> sequence;
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        if (entry.device != scanner || entry.direction != VXSIM_OUT || entry.length == 0)
            continue;
        if (entry.pipe == kKeyPipe && entry.length == kKeyBlockBytes) {
            sequence.push_back("key");
            continue;
        }
        if (entry.pipe != 0 || (entry.data[0] != 0x05 && entry.data[0] != 0x06) || entry.data[1] < 0x30 ||
            entry.data[1] > 0x33)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%02X %02X", entry.data[0], entry.data[1]);
        std::string command = text;
        if (entry.data[0] == 0x06) {
            std::snprintf(text, sizeof text, " %02X %02X", entry.data[2], entry.data[3]);
            command += text;
        }
        if (command != "05 32" || sequence.empty() || sequence.back() != "05 32")
            sequence.push_back(command); // one entry for all the polls
    }
    return sequence;
}

TEST_F(Stream, EveryOpenSendsANewKeyAndTheEncryptedResultEqualsThePlainOne)
{
    Open(5);
    EXPECT_EQ(KeySetUpSequence(scanner), (std::vector<std::string>{"06 30 01 01", "key", "06 31 01 01", "06 31 01 00",
                                                                   "05 32", "06 30 01 00", "06 33 01 00"}));
    const std::vector<VXSIM_TRANSFER> firstKeys = KeyBlocks();
    ASSERT_EQ(firstKeys.size(), 1u);
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, kCipherReadyRegister), 1);
    EXPECT_EQ(Encryption(), "FALSE");

    const Plane print = synthetic::MakeFlatPrint(61).image;
    const std::vector<uint8_t> plain = CaptureOf(print);
    ASSERT_EQ(SetEncryption("TRUE"), 0);
    EXPECT_EQ(Encryption(), "TRUE");
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, kEncryptRegister), 1);
    VXSIM_ClearLog();
    const std::vector<uint8_t> encrypted = CaptureOf(print);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain == encrypted) << "the decrypted stream gives the result of the clear one";

    // The frames did travel encrypted: the empty platen's first frame differs from its clear form behind
    // the two leading bytes.
    const std::vector<VXSIM_TRANSFER> frames = Transfers(VXSIM_IN, kFramePipe);
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(SetEncryption("FALSE"), 0);
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, kEncryptRegister), 0);
    VXSIM_ClearLog();
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    const std::vector<VXSIM_TRANSFER> clearFrames = Transfers(VXSIM_IN, kFramePipe);
    ASSERT_FALSE(clearFrames.empty());
    EXPECT_EQ(std::memcmp(frames[0].data, clearFrames[0].data, 2), 0);
    EXPECT_NE(std::memcmp(frames[0].data + 2, clearFrames[0].data + 2, VXSIM_LOG_DATA - 2), 0);

    ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    const std::vector<VXSIM_TRANSFER> keys = KeyBlocks();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NE(std::memcmp(firstKeys[0].data, keys[0].data, VXSIM_LOG_DATA), 0) << "a new key at every set-up";
}

TEST_F(Stream, AScannerThatNeverTakesTheKeyOpensButRefusesEncryption)
{
    scanner = Plug(5, "ENC-2");
    BreakKeyPipe();
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    EXPECT_EQ(Commands(kReadFpga, kCipherReadyRegister).size(), 31u);
    EXPECT_TRUE(collector.WaitForMessage("Encryption Initialization failed."));
    EXPECT_EQ(SetEncryption("TRUE"), VXRA_ERR_COMMAND);
    EXPECT_EQ(Encryption(), "FALSE");
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, kEncryptRegister), 0);
}

TEST_F(Stream, FramesStopWhenEncryptionIsOnAndALaterSetUpLosesTheKey)
{
    Open(5);
    ASSERT_EQ(SetEncryption("TRUE"), 0);
    BreakKeyPipe();
    // Leaving power-save mode sets the sensor up again, with a new key that never arrives.
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, kPowerSaveMode, "FALSE"), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture),
              VXRA_ERR_ACQUISITION);
    EXPECT_EQ(Encryption(), "TRUE");
}

TEST_F(Stream, TheSecondTarvenMiniIsNeverSentAKeyAndRefusesEncryption)
{
    Open(6);
    EXPECT_TRUE(KeyBlocks().empty());
    EXPECT_EQ(SetEncryption("TRUE"), VXRA_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SetEncryption("FALSE"), 0);
    EXPECT_EQ(Encryption(), "FALSE");
    const int window[] = {461, 752, 1021, 1087};
    for (int reg = 1; reg <= 4; ++reg)
        EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_SENSOR, reg), window[reg - 1]) << "sensor register " << reg;
}

TEST_F(Stream, ACaptureStartRampsTheFilmByVoltage)
{
    struct Ramp
    {
        int deviceType;
        std::vector<int> voltages;
    };
    for (const Ramp& ramp : {Ramp{5, {185, 165, 145, 125}}, Ramp{6, {201, 181, 161, 141}}}) {
        SCOPED_TRACE(ramp.deviceType);
        Open(ramp.deviceType);
        VXSIM_ClearLog();
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
        std::vector<int> sent;
        for (const VXSIM_TRANSFER& command : Commands(kFilmVoltage))
            sent.push_back(command.data[1]);
        ASSERT_GE(sent.size(), ramp.voltages.size());
        sent.resize(ramp.voltages.size());
        EXPECT_EQ(sent, ramp.voltages);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
    }
}

} // namespace
} // namespace vx::test

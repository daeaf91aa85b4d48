// The maintenance functions through the loaded DLL over a simulated TARVEN: the access-code gate refuses
// every function without device traffic and without tracing a code; with the reserved code the functions
// reach the scanner's registers, memory, raw commands and frames; encrypted frames are handed out with their
// key and decrypted back to the bytes the scanner encrypted.

#include "VexoriaReserved.h"
#include "support/simulated_scanners.h"
#include "support/test_window.h"
#include "support/trace_collector.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::test {
namespace {

// Plugs simulated scanners, calls the DLL's exports on them, and compares the return codes and
// outputs with what the simulator recorded: transfers, registers, memory and the last unencrypted
// frame. Two identifiers run through the tests: the simulator's scanner number goes to VXSIM_
// calls, and the library's handle goes to the exports. A typical test plugs and opens a scanner,
// clears the transfer log, makes its calls and then reads the log, so traffic from opening does
// not count. Loops that change models close and unplug each scanner before the next one, because
// opening uses device index 0.
constexpr const char* kReservedCode = VX_TEST_RESERVED_CODE;
// The order matters: the property test expects the first code to set property 407 and the second
// to be refused for it, so swapping the two entries breaks that test.
constexpr const char* kPartnerCodes[] = {VX_TEST_PARTNER_CODE, VX_TEST_SECOND_PARTNER_CODE};
constexpr int kImageTypeFlatSingle = 2;
constexpr int kImageEncryption = 39;
// FramesRead counts transfers on this pipe. The type 8 tests find frames on pipe 2, so they start
// the capture directly instead of waiting through CaptureAFewFrames.
constexpr int kFramePipe = 4;
constexpr int kFlashPipe = 2;
// One byte per pixel, 1,111,936 bytes in all. The tests use it both as a buffer size and as the
// offset behind which nothing may be written.
constexpr int kTarvenRawSize = 1088 * 1022;

class Maintenance : public SimulatedScanners
{
protected:
    // The log is cleared last, so a test that calls Open starts from an empty log and may expect
    // exact transfer counts. The return type has to be void because of ASSERT_EQ, and a failed
    // assertion leaves this method, not the calling test.
    void Open(int deviceType = 1)
    {
        scanner = Plug(deviceType);
        VXSIM_SetNoise(scanner, 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
        VXSIM_ClearLog();
    }

    // Counts inbound transfers on the frame pipe for this scanner. Each call walks the whole log
    // again, so the result falls back to 0 after VXSIM_ClearLog.
    int FramesRead() const
    {
        int frames = 0;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            frames += entry.device == scanner && entry.direction == VXSIM_IN && entry.pipe == kFramePipe ? 1 : 0;
        }
        return frames;
    }

    // Returns with the capture still running once three inbound transfers are logged, or fails
    // after 10 seconds. The caller has to cancel the capture, and must not clear the log from
    // another place while this waits.
    void CaptureAFewFrames()
    {
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return FramesRead() >= 3; }, std::chrono::seconds(10)));
    }

    TraceCollector collector; // runs before the library writes its first line
    // The simulator's number for the plugged scanner, as returned by Plug. It is not
    // interchangeable with the handle.
    int scanner = 0;
    // The library's handle, filled in by VXRA_OpenDevice. It stays -1 in tests that open a scanner
    // another way or not at all.
    int handle = -1;
};

// One export wrapped so that the access code is its one open parameter. The same closure can then
// be run with each code in turn while the other arguments stay fixed.
struct GatedCall
{
    const char* name;
    // True when partner codes are accepted, which keeps them out of the list of codes this
    // function must refuse.
    bool partnerAccepted;
    std::function<int(const char* code)> call;
};

// Twenty functions are run with three bad codes each, and the thirteen that take no partner code
// with both partner codes too: 13 * 5 + 7 * 3 = 86 refused calls. Each must answer NOT_SUPPORTED
// and leave the transfer log empty. A new reserved export needs a row here to be covered.
TEST_F(Maintenance, EveryFunctionRefusesAnUnacceptedCodeWithoutTrafficOrTracingTheCode)
{
    Open();
    const LoadedLibrary& l = library;
    int outInt = 0;
    unsigned char bytes[64] = {};
    ImageData image{};
    // The image describes 16 bytes inside the 64-byte array, so the calls that take an image get a
    // description that matches real memory.
    image.buffer = bytes;
    image.width = 16;
    image.height = 1;
    const GatedCall calls[] = {
        {"OpenDevice", false, [&](const char* c) { return VX_EXPORT(l, RESERVED_OpenDevice)(0, c, &outInt); }},
        {"GetDeviceInfo", true,
         [&](const char* c) {
             DeviceSharedInfo info{};
             return VX_EXPORT(l, RESERVED_GetDeviceInfo)(0, c, &info);
         }},
        {"ReadEEPROM", false, [&](const char* c) { return VX_EXPORT(l, RESERVED_ReadEEPROM)(handle, c, 0, bytes, 8); }},
        {"WriteEEPROM", false,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_WriteEEPROM)(handle, c, 0, bytes, 8); }},
        {"SetProperty", true, [&](const char* c) { return VX_EXPORT(l, RESERVED_SetProperty)(handle, c, 42, "3"); }},
        {"SetLEVoltage", false, [&](const char* c) { return VX_EXPORT(l, RESERVED_SetLEVoltage)(handle, c, 3); }},
        {"GetLEVoltage", false, [&](const char* c) { return VX_EXPORT(l, RESERVED_GetLEVoltage)(handle, c, &outInt); }},
        {"BeginCaptureImage", false,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_BeginCaptureImage)(handle, c, 2, 500, 0); }},
        {"GetOneFrameImage", false,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_GetOneFrameImage)(handle, c, bytes, 64); }},
        {"SetFpgaRegister", false,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_SetFpgaRegister)(handle, c, 0x2F, 1); }},
        {"GetFpgaRegister", false,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_GetFpgaRegister)(handle, c, 0x2F, bytes); }},
        {"UsbBulkOutIn", false,
         [&](const char* c) {
             return VX_EXPORT(l, RESERVED_UsbBulkOutIn)(handle, c, 0, 0x05, bytes, 2, 1, bytes + 8, 1, &outInt);
         }},
        {"CreateClientWindow", false,
         [&](const char* c) {
             return VX_EXPORT(l, RESERVED_CreateClientWindow)(handle, c, nullptr, 0, 0, 100, 100, 1088, 1022);
         }},
        {"DrawClientWindow", false,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_DrawClientWindow)(handle, c, bytes); }},
        {"InitializeCamera", false, [&](const char* c) { return VX_EXPORT(l, RESERVED_InitializeCamera)(handle, c); }},
        {"GetEnhancedImage", true,
         [&](const char* c) {
             ImageData enhanced{}, segments[4]{};
             SegmentPosition positions[4]{};
             return VX_EXPORT(l, RESERVED_GetEnhancedImage)(handle, c, image, &enhanced, &outInt, segments, positions);
         }},
        {"GetFinalImageByNative", true,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_GetFinalImageByNative)(handle, c, &image); }},
        {"GetEncryptedImage", true,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_GetEncryptedImage)(handle, c, bytes, &image); }},
        {"GetSpoofScore", true,
         [&](const char* c) { return VX_EXPORT(l, RESERVED_GetSpoofScore)(c, bytes, 8, 8, 8, &outInt); }},
        {"ConvertToDecryptImage", true,
         [&](const char* c) {
             ImageData out{};
             return VX_EXPORT(l, RESERVED_ConvertToDecryptImage)(c, bytes, image, &out);
         }},
    };
    // The right code with one character added catches a comparison that stops at the end of the
    // expected code. The string has to outlive the loop below, because the list of refused codes
    // holds a pointer into it.
    const std::string longer = std::string(kReservedCode) + "!";
    std::vector<const char*> refusedEverywhere = {"", "wrong-code", longer.c_str()};
    for (const GatedCall& gated : calls) {
        std::vector<const char*> refused = refusedEverywhere;
        if (!gated.partnerAccepted)
            refused.insert(refused.end(), std::begin(kPartnerCodes), std::end(kPartnerCodes));
        for (const char* code : refused) {
            // Cleared before each call, so that a transfer found afterwards belongs to this
            // function and this code.
            VXSIM_ClearLog();
            EXPECT_EQ(gated.call(code), VXRA_ERR_NOT_SUPPORTED) << gated.name << " with \"" << code << "\"";
            EXPECT_EQ(VXSIM_LogCount(), 0) << gated.name << " sent something with \"" << code << "\"";
        }
    }
    // The functions that work with the right code, so that their lines are in the trace too.
    EXPECT_EQ(VX_EXPORT(l, RESERVED_GetFpgaRegister)(handle, kReservedCode, 0x2F, bytes), 0);
    EXPECT_EQ(VX_EXPORT(l, RESERVED_SetProperty)(handle, kPartnerCodes[0], 42, "3"), 0);
    // Trace lines are collected for the calling thread until 40 have come. The minimum is asserted
    // before the search, since looking for codes in an empty trace would succeed without showing
    // anything.
    const std::vector<TraceLine> lines = collector.WaitForLines(::GetCurrentThreadId(), 40);
    ASSERT_GE(lines.size(), 40u);
    for (const TraceLine& line : lines)
        for (const char* code : {kReservedCode, kPartnerCodes[0], kPartnerCodes[1]})
            EXPECT_EQ(line.message.find(code), std::string::npos) << line.message;
}

// Each path is checked from two sides: what the library reports and what the simulator holds. A
// write and a read that shared the same wrong address would agree with each other, but not with
// the simulator.
TEST_F(Maintenance, RegistersMemoryAndRawCommandsReachTheScanner)
{
    Open();
    ASSERT_EQ(VX_EXPORT(library, RESERVED_SetFpgaRegister)(handle, kReservedCode, 0x2F, 1), 0);
    VXSIM_TRANSFER sent{};
    // The count is asserted before entry 0 is read. It also shows that one register write costs
    // exactly one transfer, with no read before or after it.
    ASSERT_EQ(VXSIM_LogCount(), 1);
    VXSIM_LogEntry(0, &sent);
    EXPECT_EQ(sent.length, 4);
    EXPECT_EQ(std::vector<int>(sent.data, sent.data + 4), (std::vector<int>{0x06, 0x2F, 0x01, 0x01}));
    EXPECT_EQ(VXSIM_ReadRegister(scanner, VXSIM_FPGA, 0x2F), 1);

    unsigned char value = 0;
    ASSERT_EQ(VX_EXPORT(library, RESERVED_GetFpgaRegister)(handle, kReservedCode, 0x2F, &value), 0);
    EXPECT_EQ(value, 1);
    // The same register read again as raw command 0x05, with the register number as the first
    // request byte. It must return the value 1 that was set above, and the byte count starts at -1
    // so that an untouched output would show.
    const unsigned char request[] = {0x2F, 1};
    unsigned char reply[4] = {};
    int read = -1;
    ASSERT_EQ(VX_EXPORT(library, RESERVED_UsbBulkOutIn)(handle, kReservedCode, 0, 0x05, request, 2, 1, reply, 1, &read),
              0);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(reply[0], 1);

    const unsigned char written[] = {0xA5, 0x01, 0x02, 0x5A};
    ASSERT_EQ(VX_EXPORT(library, RESERVED_WriteEEPROM)(handle, kReservedCode, 0x100, written, 4), 0);
    unsigned char inMemory[4] = {};
    // Reading straight from the simulated memory comes before the library's own read, so the write
    // is proved without relying on ReadEEPROM.
    VXSIM_ReadMemory(scanner, 0x100, inMemory, 4);
    EXPECT_EQ(std::memcmp(inMemory, written, 4), 0);
    unsigned char back[4] = {};
    ASSERT_EQ(VX_EXPORT(library, RESERVED_ReadEEPROM)(handle, kReservedCode, 0x100, back, 4), 0);
    EXPECT_EQ(std::memcmp(back, written, 4), 0);
}

// The rights rise from the second partner code (level 1) through the first (level 2) to the
// reserved code (level 3). Property 407 is refused at level 1 and accepted at level 2; property 8
// is refused at level 2 and accepted at level 3.
TEST_F(Maintenance, EachCodeSetsPropertiesWithItsOwnRights)
{
    Open();
    auto set = VX_EXPORT(library, RESERVED_SetProperty);
    const char* secondPartner = kPartnerCodes[1];
    const char* firstPartner = kPartnerCodes[0];
    EXPECT_EQ(set(handle, secondPartner, 407, "7"), VXRA_ERR_NOT_SUPPORTED) << "level 1";
    EXPECT_EQ(set(handle, firstPartner, 407, "7"), 0) << "level 2";
    EXPECT_EQ(set(handle, firstPartner, 8, "STRING-8"), VXRA_ERR_NOT_SUPPORTED) << "level 2";
    // The log is cleared here so that the traffic expected below comes from writing property 8,
    // not from the earlier property 407.
    VXSIM_ClearLog();
    EXPECT_EQ(set(handle, kReservedCode, 8, "STRING-8"), 0) << "level 3";
    EXPECT_GT(VXSIM_LogCount(), 0) << "the string went to the scanner";
    char text[VXRA_STRING_SIZE] = {};
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetProperty)(handle, 8, text), 0);
    EXPECT_STREQ(text, "STRING-8");
    // The public function takes no code and is refused the same property and value that the first
    // partner code could set.
    EXPECT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 407, "7"), VXRA_ERR_NOT_SUPPORTED);
}

// The light ranges: a pair with its first bound not above its second, each 30 to 150, and only on the models
// that take one (type 4 answers its ranges but takes none, type 8 has none).
TEST_F(Maintenance, LightRangesAreSetAsOrderedPairsWhereTheModelTakesThem)
{
    struct Case
    {
        int deviceType;
        int id;
        const char* text;
        int code;
    };
    // The expected codes tell two reasons apart: -1 for a bad text, -3 for a model that takes no
    // range. "30 150" passes with both limits included, "29 80" fails by one, "90 80" is reversed
    // and "40 85 90" has a number too many. The type 4 and type 8 rows use well-formed pairs, so
    // the model alone explains their -3.
    const Case cases[] = {{1, 402, "30 150", 0},    {1, 403, "90 80", -1},  {1, 402, "29 80", -1},
                          {1, 403, "40 85 90", -1}, {4, 402, "30 150", -3}, {4, 403, "40 85", -3},
                          {8, 402, "40 85", -3}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "type " << test.deviceType << ", " << test.id << " \"" << test.text << '"');
        Open(test.deviceType);
        char before[VXRA_STRING_SIZE] = {};
        // The return code of the first read is kept instead of being expected to be 0, because not
        // all models have these ranges. The second read must give the same code, whether the set
        // was accepted or refused.
        const int readable = VX_EXPORT(library, VXRA_GetProperty)(handle, test.id, before);
        EXPECT_EQ(VX_EXPORT(library, RESERVED_SetProperty)(handle, kPartnerCodes[0], test.id, test.text), test.code);
        char after[VXRA_STRING_SIZE] = {};
        EXPECT_EQ(VX_EXPORT(library, VXRA_GetProperty)(handle, test.id, after), readable);
        // An accepted pair reads back exactly as it was written; a refused one must leave the
        // earlier text in place.
        EXPECT_STREQ(after, test.code == 0 ? test.text : before);
        EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
    }
}

// The film voltage level by model: TUMAR takes any film code through its own command (firmware 0.9.0.13) or
// leaves the film to its operating point (1.0.0.0 on), ZEPH-7 leaves it to its operating point, RIMBA sends
// the level as it is, the others take levels 0 to 15.
TEST_F(Maintenance, TheFilmVoltageLevelIsSetAndReadAsEachModelTakesIt)
{
    // One model and firmware with the level to set, the expected answer, the bytes expected on the
    // command pipe and the level expected back. An empty list of bytes means that no command may
    // go out.
    struct Case
    {
        int deviceType;
        uint32_t firmware; // major.minor.patch.build; 0 keeps the scanner's own
        int level;
        int setCode;
        std::vector<int> sent;        // the film command that reached the scanner, if any
        std::optional<int> readLevel; // as the read answers it (-1: left as it was); none: the scanner's own
    };
    const Case cases[] = {{11, 0x0009000D, 16, 0, {0x77, 16}, 16},
                          {11, 0, 16, 0, {}, std::nullopt},
                          {12, 0, 3, 0, {}, -1},
                          {13, 0, 5, 0, {0x16, 5}, -1},
                          {1, 0, 16, -1, {}, std::nullopt}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "type " << test.deviceType << ", level " << test.level);
        // The steps of Open are written out here because the firmware registers have to be set
        // between plugging and opening, so that the library meets the chosen version when it opens
        // the device.
        scanner = Plug(test.deviceType);
        // Writes the packed version into registers 0xF0 to 0xF3, highest byte first: 0x0009000D
        // gives 0, 9, 0 and 13. A firmware of 0 ends the loop at once and leaves the registers
        // alone.
        for (int i = 0; i < 4 && test.firmware != 0; ++i)
            VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF0 + i, static_cast<int>(test.firmware >> (24 - 8 * i) & 0xFF));
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
        VXSIM_ClearLog();
        EXPECT_EQ(VX_EXPORT(library, RESERVED_SetLEVoltage)(handle, kReservedCode, test.level), test.setCode);
        std::vector<int> sent;
        // Keeps the first two bytes of the last outbound transfer on pipe 0, as each match
        // replaces the one before. The vector stays empty if there was none, which is what the
        // rows with an empty list compare against.
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == scanner && entry.direction == VXSIM_OUT && entry.pipe == 0)
                sent.assign(entry.data, entry.data + std::min(entry.length, 2));
        }
        EXPECT_EQ(sent, test.sent);
        // Starts at -2, a value that no row accepts, so a read that succeeds without writing its
        // output fails the check.
        int level = -2;
        EXPECT_EQ(VX_EXPORT(library, RESERVED_GetLEVoltage)(handle, kReservedCode, &level), 0);
        if (test.readLevel)
            EXPECT_EQ(level, *test.readLevel);
        else
            EXPECT_GE(level, 0) << "the level or film code the scanner holds";
        EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        Unplug(scanner);
    }
}

TEST_F(Maintenance, LengthsAndBuffersThatDoNotFitAreRefusedBeforeAnyTraffic)
{
    Open();
    unsigned char bytes[300] = {};
    int read = 0;
    // The second page is made inaccessible and lastEight points at the final 8 bytes of the first.
    // A length of 9 therefore reaches one byte into forbidden memory, and the call has to answer
    // with an error code instead of faulting.
    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    unsigned char* lastEight = pages.EndOfPage(0, 8);
    // Each row pairs one call with its expected code. The last row passes a valid buffer and
    // length, so what is left to refuse is that no capture has been started in this test.
    const struct
    {
        const char* what;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"read, negative length",
         [&] { return VX_EXPORT(library, RESERVED_ReadEEPROM)(handle, kReservedCode, 0, bytes, -1); },
         VXRA_ERR_INVALID_PARAMETER},
        {"read, 256 bytes",
         [&] { return VX_EXPORT(library, RESERVED_ReadEEPROM)(handle, kReservedCode, 0, bytes, 256); },
         VXRA_ERR_INVALID_PARAMETER},
        {"write, 256 bytes",
         [&] { return VX_EXPORT(library, RESERVED_WriteEEPROM)(handle, kReservedCode, 0, bytes, 256); },
         VXRA_ERR_INVALID_PARAMETER},
        {"read past the buffer",
         [&] { return VX_EXPORT(library, RESERVED_ReadEEPROM)(handle, kReservedCode, 0, lastEight, 9); },
         VXRA_ERR_INVALID_POINTER},
        {"write from past the buffer",
         [&] { return VX_EXPORT(library, RESERVED_WriteEEPROM)(handle, kReservedCode, 0, lastEight, 9); },
         VXRA_ERR_INVALID_POINTER},
        {"raw command, negative length",
         [&] {
             return VX_EXPORT(library, RESERVED_UsbBulkOutIn)(handle, kReservedCode, 0, 5, bytes, -1, 1, bytes, 1,
                                                              &read);
         },
         VXRA_ERR_INVALID_PARAMETER},
        {"raw command, reply past the buffer",
         [&] {
             return VX_EXPORT(library, RESERVED_UsbBulkOutIn)(handle, kReservedCode, 0, 5, bytes, 2, 1, lastEight, 9,
                                                              &read);
         },
         VXRA_ERR_INVALID_POINTER},
        {"frame, no length",
         [&] { return VX_EXPORT(library, RESERVED_GetOneFrameImage)(handle, kReservedCode, bytes, 0); },
         VXRA_ERR_INVALID_PARAMETER},
        {"frame, no capture",
         [&] { return VX_EXPORT(library, RESERVED_GetOneFrameImage)(handle, kReservedCode, bytes, 10); },
         VXRA_ERR_CAPTURE_NOT_RUNNING},
    };
    for (const auto& c : cases) {
        VXSIM_ClearLog();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_EQ(VXSIM_LogCount(), 0) << c.what;
    }
}

TEST_F(Maintenance, OneRawFrameIsCopiedOutAsFarAsTheCallersLengthAndTheFrameGo)
{
    Open();
    CaptureAFewFrames();
    // Filled with 0xEE as a marker. After a request for 10 bytes, positions 10 to 63 must still
    // hold it, although a whole frame would be far longer.
    std::vector<unsigned char> small(64, 0xEE);
    ASSERT_EQ(VX_EXPORT(library, RESERVED_GetOneFrameImage)(handle, kReservedCode, small.data(), 10), 0);
    EXPECT_TRUE(std::all_of(small.begin() + 10, small.end(), [](unsigned char b) { return b == 0xEE; }));

    std::vector<unsigned char> large(kTarvenRawSize + 4096, 0xEE);
    ASSERT_EQ(VX_EXPORT(library, RESERVED_GetOneFrameImage)(handle, kReservedCode, large.data(),
                                                            static_cast<int>(large.size())),
              0);
    EXPECT_TRUE(std::all_of(large.begin() + kTarvenRawSize, large.end(), [](unsigned char b) { return b == 0xEE; }))
        << "nothing is written behind the frame";
    std::vector<unsigned char> plain(kTarvenRawSize);
    // Only the size is compared here, not the content: the capture is still running, so the
    // simulator's last frame may be a later one than the frame copied out above.
    EXPECT_EQ(VXSIM_LastPlainFrame(scanner, plain.data(), kTarvenRawSize), kTarvenRawSize);
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    // Rows of the raw frame are not all alike: a frame arrived, not a filled buffer.
    EXPECT_FALSE(
        std::all_of(large.begin(), large.begin() + kTarvenRawSize, [&](unsigned char b) { return b == large[0]; }));
}

TEST_F(Maintenance, AFendaFrameIsCopiedOutNoFurtherThanTheCallersLength)
{
    // The capture is started directly and one frame is requested right away, without first waiting
    // for frames in the log.
    Open(8);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, 0), 0);
    std::vector<unsigned char> small(64, 0xEE);
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetOneFrameImage)(handle, kReservedCode, small.data(), 10), 0);
    EXPECT_TRUE(std::all_of(small.begin() + 10, small.end(), [](unsigned char b) { return b == 0xEE; }));
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
}

// The maintenance read and the capture's own reads share the frame pipe: each frame request must be answered
// by its whole frame before the next request goes out, or one reader takes part of the other's frame.
TEST_F(Maintenance, FendaFramesReadDuringACaptureTakeTurnsWithTheCapturesFrames)
{
    constexpr int kFendaCommandPipe = 0;
    constexpr int kFendaFramePipe = 2;
    constexpr uint8_t kFendaFrameRequest = 0x09;
    constexpr int kFendaDeviceFrame = 380 * 512; // lines of the turned sensor, as the scanner sends them
    Open(8);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, 0), 0);
    std::vector<unsigned char> frame(kFendaDeviceFrame);
    // Twenty whole frames are requested while the capture reads from the same scanner, so the two
    // readers have many chances to get in each other's way.
    for (int read = 0; read < 20; ++read)
        EXPECT_EQ(VX_EXPORT(library, RESERVED_GetOneFrameImage)(handle, kReservedCode, frame.data(),
                                                                static_cast<int>(frame.size())),
                  0)
            << "read " << read;
    EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);

    int requests = 0;
    int requestsBeforeTheLastFrameCame = 0;
    // Bytes still to come for the latest request. A request sets it to 380 * 512 = 194,560 and
    // each inbound transfer lowers it, so a frame may arrive in several pieces. A further request
    // sent while, say, 100 bytes remain is counted as out of turn.
    int frameBytesOwed = 0;
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        // Transfers of other devices and failed transfers are left out, so that they neither open
        // a request nor pay off bytes.
        if (entry.device != scanner || entry.error != 0)
            continue;
        if (entry.direction == VXSIM_OUT && entry.pipe == kFendaCommandPipe && entry.data[0] == kFendaFrameRequest) {
            ++requests;
            requestsBeforeTheLastFrameCame += frameBytesOwed > 0 ? 1 : 0;
            frameBytesOwed = kFendaDeviceFrame;
        } else if (entry.direction == VXSIM_IN && entry.pipe == kFendaFramePipe) {
            frameBytesOwed -= entry.length;
        }
    }
    // The loop above accounts for 20 requests. Without more than that the capture took no part,
    // and the check on turns below would prove nothing.
    EXPECT_GT(requests, 20) << "the capture read frames of its own";
    EXPECT_EQ(requestsBeforeTheLastFrameCame, 0);
}

TEST_F(Maintenance, WithoutTheLivenessLibrarySpoofDetectionCannotBeSwitchedOn)
{
    Open();
    EXPECT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 41, "TRUE"), VXRA_ERR_MISSING_RESOURCE);
    std::vector<unsigned char> pixels(320 * 480, 128);
    ImageData image{};
    image.buffer = pixels.data();
    image.width = 320;
    image.height = 480;
    int isSpoof = -1;
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsSpoofFingerDetected)(handle, image, &isSpoof), VXRA_ERR_PAD_DISABLED);
    // The handle used here is not the one that was opened, yet the answer is the same. This fixes
    // the order of the checks: disabled detection is reported before a bad handle.
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsSpoofFingerDetected)(handle + 1, image, &isSpoof), VXRA_ERR_PAD_DISABLED)
        << "before the handle's -204";
    // The 5 must survive the call, which shows that a refused scoring leaves the caller's output
    // untouched.
    int score = 5;
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetSpoofScore)(kReservedCode, pixels.data(), 320, 480, 320, &score),
              VXRA_ERR_PAD_DISABLED);
    EXPECT_EQ(score, 5);
}

TEST_F(Maintenance, TheInitialisationOfTheCameraAndModelsWithoutANativeImageAnswerAsServiceToolsExpect)
{
    Open();
    // The return code is the same one that a refused access code gives, so it cannot tell the two
    // apart. The transfers in the log are what show that the set-up ran.
    EXPECT_EQ(VX_EXPORT(library, RESERVED_InitializeCamera)(handle, kReservedCode), VXRA_ERR_NOT_SUPPORTED);
    EXPECT_GT(VXSIM_LogCount(), 0) << "the camera was set up";
    EXPECT_EQ(VX_EXPORT(library, RESERVED_InitializeCamera)(handle + 100, kReservedCode), VXRA_ERR_NOT_INITIALIZED);
    ImageData image{};
    image.width = 77;
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetFinalImageByNative)(handle, kPartnerCodes[1], &image),
              VXRA_ERR_NO_HARDWARE_SUPPORT);
    EXPECT_EQ(image.width, 77);
    // Starts at 0 and is expected to be 255 afterwards: a register read on an unknown handle
    // fails, but still writes its output.
    unsigned char value = 0;
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetFpgaRegister)(handle + 100, kReservedCode, 0x2F, &value),
              VXRA_ERR_NOT_INITIALIZED);
    EXPECT_EQ(value, 255);
}

// The same scanner is described first closed, then open. Serial number and firmware version have
// to agree between the two, while handle and open flag change from -1 and 0 to the real handle and
// 1.
TEST_F(Maintenance, TheLongerDescriptionComesFromTheScannerOpenOrNot)
{
    scanner = Plug(1, "S-LONG");
    VXSIM_SetPropertyString(scanner, 2, "STRING-TWO");
    DeviceSharedInfo info{};
    ASSERT_EQ(VX_EXPORT(library, RESERVED_GetDeviceInfo)(0, kPartnerCodes[1], &info), 0);
    EXPECT_STREQ(info.productName, "TARVEN");
    EXPECT_STREQ(info.serialNumber, "S-LONG");
    EXPECT_STREQ(info.interfaceType, "USB");
    EXPECT_STREQ(info.deviceString2, "STRING-TWO");
    EXPECT_STREQ(info.moduleName, "UNKNOWN");
    EXPECT_NE(info.fwVersion[0], '\0');
    EXPECT_EQ(info.handle, -1);
    EXPECT_EQ(info.opened, 0);

    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    DeviceSharedInfo open{};
    ASSERT_EQ(VX_EXPORT(library, RESERVED_GetDeviceInfo)(0, kReservedCode, &open), 0);
    EXPECT_STREQ(open.serialNumber, "S-LONG");
    EXPECT_STREQ(open.fwVersion, info.fwVersion);
    EXPECT_EQ(open.handle, handle);
    EXPECT_EQ(open.opened, 1);
    // IsDeviceOpened answers 0 for an open device, so this shows that asking for the description
    // did not close it.
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), 0) << "the open device goes on";

    DeviceSharedInfo none{};
    // With one scanner plugged, index 1 does not exist. The 5 is there to show that the output is
    // reset to closed, with handle -1, even when the call fails.
    none.opened = 5;
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetDeviceInfo)(1, kReservedCode, &none), VXRA_ERR_NO_DEVICE);
    EXPECT_EQ(none.handle, -1);
    EXPECT_EQ(none.opened, 0);
}

TEST_F(Maintenance, TheRawViewShowsFramesOfTheGivenSize)
{
    Open();
    TestWindow window(600, 560);
    // The four numbers are edges, not sizes: 554 - 10 = 544 and 521 - 10 = 511, exactly half of
    // 1088 by 1022. The positions sampled below depend on this scale.
    ASSERT_EQ(VX_EXPORT(library, RESERVED_CreateClientWindow)(handle, kReservedCode, window.Handle(), 10, 10, 554, 521,
                                                              1088, 1022),
              0);
    CaptureAFewFrames(); // the view draws once a capture has started
    // The capture is stopped before drawing, so that no live frame replaces the test picture while
    // the window is being sampled.
    ASSERT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    std::vector<unsigned char> frame(kTarvenRawSize);
    for (int y = 0; y < 1022; ++y)
        std::fill_n(frame.begin() + y * 1088 + 544, 544, static_cast<unsigned char>(255));
    ASSERT_EQ(VX_EXPORT(library, RESERVED_DrawClientWindow)(handle, kReservedCode, frame.data()), 0);
    // The frame is fitted at half size: its dark left half and white right half side by side.
    const bool painted = WaitFor(
        [&] {
            // The window is grabbed again on each try, since the picture need not be there when
            // the draw call returns. The edge between dark and white lies at 272 inside the view;
            // the samples at 260 and 284 sit 12 pixels to either side, and the limits 30 and 225
            // leave room for scaling.
            const TestWindow::Pixels pixels = window.Grab();
            return pixels.Grey(10 + 100, 10 + 250) < 30 && pixels.Grey(10 + 444, 10 + 250) > 225 &&
                   pixels.Grey(10 + 260, 10 + 500) < 30 && pixels.Grey(10 + 284, 10 + 20) > 225;
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(painted);

    ProtectedPages pages(1);
    EXPECT_EQ(VX_EXPORT(library, RESERVED_DrawClientWindow)(handle, kReservedCode, pages.EndOfPage(0, 4096)),
              VXRA_ERR_INVALID_POINTER)
        << "a buffer shorter than the raw frame";
}

TEST_F(Maintenance, TheDescriptionWaitsWhileAnOpenOfTheScannerIsUnderWay)
{
    scanner = Plug(1);
    // Delays the scanner's answers on the flash pipe, which stretches the opening long enough for
    // the description to be requested in the middle of it.
    VXSIM_FAULT slow{};
    slow.direction = VXSIM_IN;
    slow.pipe = kFlashPipe;
    slow.command = -1;
    slow.action = VXSIM_FAULT_DELAY;
    slow.value = 20; // the mask pages of the device initialisation come late
    ASSERT_GE(VXSIM_AddFault(scanner, &slow), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_AsyncOpenDevice)(0), 0);
    DeviceSharedInfo info{};
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetDeviceInfo)(0, kReservedCode, &info), VXRA_ERR_DEVICE_BUSY);
    int complete = 0, opened = -1, percent = 0;
    auto progress = VX_EXPORT(library, VXRA_BGetInitProgress);
    // Asked after the busy answer: if the opening is still incomplete now, it was incomplete then
    // too, so the busy code was given for the right reason.
    EXPECT_EQ(progress(0, &complete, &opened, &percent), 0);
    EXPECT_EQ(complete, 0) << "the open was still under way";
    EXPECT_TRUE(WaitFor([&] { return progress(0, &complete, &opened, &percent) == 0 && complete == 1; },
                        std::chrono::seconds(60)));
    VXSIM_ClearFaults(scanner);
    ASSERT_EQ(VX_EXPORT(library, RESERVED_GetDeviceInfo)(0, kReservedCode, &info), 0);
    EXPECT_EQ(info.opened, 1);
    // The handle comes from the progress call here, because the asynchronous open returns none
    // directly and the fixture's own handle is never set in this test.
    EXPECT_EQ(info.handle, opened);
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(opened), 0);
}

// The standard's example vector: AES-256 with key 00..1F.
TEST_F(Maintenance, ConversionDecryptsBehindTheTwoLeadingBytesAndLeavesItsInputAlone)
{
    unsigned char key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i);
    unsigned char cipherText[] = {0x8E, 0xA2, 0xB7, 0xCA, 0x51, 0x67, 0x45, 0xBF,
                                  0xEA, 0xFC, 0x49, 0x90, 0x4B, 0x49, 0x60, 0x89};
    const std::vector<unsigned char> before(std::begin(cipherText), std::end(cipherText));
    ImageData encrypted{};
    encrypted.buffer = cipherText;
    encrypted.width = 16;
    encrypted.height = 1;
    // The negative pitch is expected back unchanged in the output, next to the width and
    // resolution.
    encrypted.pitch = -16;
    encrypted.resolutionX = encrypted.resolutionY = 500;
    encrypted.bitsPerPixel = 8;
    ImageData out{};
    ASSERT_EQ(VX_EXPORT(library, RESERVED_ConvertToDecryptImage)(kPartnerCodes[0], key, encrypted, &out), 0);
    ASSERT_NE(out.buffer, nullptr);
    // The output starts with two zero bytes and the decrypted data follows at offset 2. The plain
    // text is 00, 11, 22 up to FF, so byte i equals i * 0x11.
    EXPECT_EQ(out.buffer[0], 0);
    EXPECT_EQ(out.buffer[1], 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out.buffer[2 + i], i * 0x11) << i;
    EXPECT_EQ(std::vector<unsigned char>(std::begin(cipherText), std::end(cipherText)), before);
    EXPECT_EQ(out.width, 16);
    EXPECT_EQ(out.pitch, -16);
    EXPECT_EQ(out.resolutionX, 500);

    // All rows use a buffer with 16 readable bytes, yet the first four answer INVALID_PARAMETER,
    // so the size is checked before the memory. The limit applies to the length rounded up to
    // 16-byte blocks: 4,194,290 becomes 4,194,304, the same as 2048 * 2048, and both are refused.
    const struct
    {
        int width, height, expected;
    } sizes[] = {{0, 1, VXRA_ERR_INVALID_PARAMETER},
                 {16, -1, VXRA_ERR_INVALID_PARAMETER},
                 {2048, 2048, VXRA_ERR_INVALID_PARAMETER},
                 {4194290, 1, VXRA_ERR_INVALID_PARAMETER}, // 4,194,304 in whole blocks
                 {16, 2, VXRA_ERR_INVALID_POINTER}};       // 32 bytes from a 16-byte page end
    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    for (const auto& s : sizes) {
        ImageData bad = encrypted;
        bad.buffer = pages.EndOfPage(0, 16);
        bad.width = s.width;
        bad.height = s.height;
        EXPECT_EQ(VX_EXPORT(library, RESERVED_ConvertToDecryptImage)(kReservedCode, key, bad, &out), s.expected)
            << s.width << " x " << s.height;
    }
    // A last part block is decrypted from a padded copy and nothing behind the input is read.
    ImageData tail = encrypted;
    // 17 bytes are one whole block and one byte more. Rounding the input itself up to 32 would
    // read 15 bytes of the inaccessible page.
    tail.buffer = pages.EndOfPage(0, 17);
    tail.width = 17;
    EXPECT_EQ(VX_EXPORT(library, RESERVED_ConvertToDecryptImage)(kReservedCode, key, tail, &out), 0);
}

TEST_F(Maintenance, AnEncryptedFrameDecryptsToTheBytesTheScannerEncrypted)
{
    Open(5);
    // Encryption is switched on before the capture starts, so that the frames captured afterwards
    // arrive encrypted.
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, kImageEncryption, "TRUE"), 0);
    CaptureAFewFrames();
    // With the capture stopped, the library's frame and the simulator's last plain frame can be
    // compared as the same one.
    ASSERT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    unsigned char key[32] = {};
    ImageData encrypted{};
    ASSERT_EQ(VX_EXPORT(library, RESERVED_GetEncryptedImage)(handle, kPartnerCodes[1], key, &encrypted), 0);
    ASSERT_GT(encrypted.width, 0);
    EXPECT_EQ(encrypted.pitch, -encrypted.width);
    const int count = encrypted.width * encrypted.height;
    ImageData decrypted{};
    ASSERT_EQ(VX_EXPORT(library, RESERVED_ConvertToDecryptImage)(kReservedCode, key, encrypted, &decrypted), 0);

    std::vector<unsigned char> plain(static_cast<size_t>(count) + 2);
    const int sent = VXSIM_LastPlainFrame(scanner, plain.data(), static_cast<int>(plain.size()));
    // The plain frame carries two leading bytes, which are taken off before rounding down to whole
    // blocks: 100 remaining bytes would be compared as 96. The decrypted buffer also has its data
    // at offset 2, while the encrypted one starts at 0.
    const int compared = (std::min(sent - 2, count) / 16) * 16; // the scanner encrypts whole blocks only
    // Keeps the comparison from passing on a tiny or empty frame.
    ASSERT_GT(compared, 100000);
    EXPECT_EQ(std::memcmp(decrypted.buffer + 2, plain.data() + 2, static_cast<size_t>(compared)), 0);
    // The encrypted buffer must differ from the plain frame; otherwise a stream that was never
    // encrypted could pass unnoticed.
    EXPECT_NE(std::memcmp(encrypted.buffer, plain.data() + 2, static_cast<size_t>(compared)), 0);
}

// The reserved code is used, so the NOT_SUPPORTED expected here stands for the model and not for a
// refused code.
TEST_F(Maintenance, ScannersWithoutAnEncryptedStreamHaveNoEncryptedImage)
{
    Open(10);
    unsigned char key[32] = {};
    ImageData encrypted{};
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetEncryptedImage)(handle, kReservedCode, key, &encrypted),
              VXRA_ERR_NOT_SUPPORTED);
}

} // namespace
} // namespace vx::test

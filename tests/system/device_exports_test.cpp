// The device family through the loaded DLL over simulated scanners: counting, describing, opening (at once and
// asynchronously), configuring and closing several scanners, and their handles.

#include "support/simulated_scanners.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vx::test {
namespace {

using Devices = SimulatedScanners;

// Handles and device indexes are separate numberings. They agree at first (index 0 gets handle 0,
// index 1 gets handle 1) and drift apart once a scanner is closed and opened again, as the later
// steps show.
TEST_F(Devices, TwoScannersAreCountedDescribedOpenedAndClosedWithTheirHandles)
{
    Plug(1, "S-ONE");
    Plug(1, "S-TWO");
    auto count = VX_EXPORT(library, VXRA_GetDeviceCount);
    auto describe = VX_EXPORT(library, VXRA_GetDeviceDescription);
    auto open = VX_EXPORT(library, VXRA_OpenDevice);
    auto close = VX_EXPORT(library, VXRA_CloseDevice);
    int devices = -1;
    ASSERT_EQ(count(&devices), 0);
    EXPECT_EQ(devices, 2);

    VXRA_DeviceDesc desc{};
    ASSERT_EQ(describe(0, &desc), 0);
    EXPECT_STREQ(desc.productName, "TARVEN");
    EXPECT_STREQ(desc.serialNumber, "S-ONE");
    EXPECT_STREQ(desc.interfaceType, "USB");
    EXPECT_EQ(desc.handle, -1);
    EXPECT_EQ(desc.opened, 0);

    int first = -1;
    int second = -1;
    ASSERT_EQ(open(0, &first), 0);
    ASSERT_EQ(open(1, &second), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // Opening a scanner that this process already has open is no error: the code is the positive
    // 201, and the output receives the existing handle instead of a new one.
    int again = -1;
    EXPECT_EQ(open(0, &again), 201);
    EXPECT_EQ(again, 0);

    ASSERT_EQ(describe(1, &desc), 0);
    EXPECT_STREQ(desc.serialNumber, "S-TWO");
    EXPECT_EQ(desc.handle, 1);
    EXPECT_EQ(desc.opened, 1);

    // Handle 1 stays open across this close, and that is what makes the reopened scanner 2 and not
    // 0. Closing the same handle twice gives -204, the code for a handle that is not open.
    EXPECT_EQ(close(0), 0);
    EXPECT_EQ(close(0), -204);
    int reopened = -1;
    ASSERT_EQ(open(0, &reopened), 0);
    EXPECT_EQ(reopened, 2); // one above the largest handle in use

    // Two scanners are plugged, so 2 is the first index past the end. The handle starts at 7, and
    // the description still holds handle 1 from the earlier call, so reading -1 proves that a
    // refused call writes its output too.
    for (int index : {2, -1}) {
        int none = 7;
        EXPECT_EQ(open(index, &none), -201);
        EXPECT_EQ(none, -1);
        EXPECT_EQ(describe(index, &desc), -201);
        EXPECT_EQ(desc.handle, -1);
    }
    // Handles 1 and 2 are open here. The first call closes them both, and the second finds nothing
    // left and answers -204.
    EXPECT_EQ(VX_EXPORT(library, VXRA_CloseAllDevice)(), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_CloseAllDevice)(), -204);
}

TEST_F(Devices, PropertiesReadTheModelAndTheScannerAndRefuseWhatTheyDoNotTake)
{
    Plug(1, "S123");
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    auto get = VX_EXPORT(library, VXRA_GetProperty);
    auto set = VX_EXPORT(library, VXRA_SetProperty);
    // One buffer serves all the reads, so a call that left it alone would show the text of the
    // read before. Property 5 is refused with -3, for example, yet must replace "S123" by "0".
    char value[VXRA_STRING_SIZE];
    struct Read
    {
        int id;
        int code;
        const char* text;
    };
    // The code and the text are both checked, because a refused property still writes a text: "0"
    // for some ids, an empty one for others.
    for (const Read& read :
         {Read{0, 0, "TARVEN"}, Read{1, 0, "S123"}, Read{5, -3, "0"},  Read{10, 0, "800"},   Read{11, 0, "750"},
          Read{17, 0, "-1"},    Read{24, 0, "0"},   Read{26, -3, ""},  Read{60, -3, "0"},    Read{31, 0, "FALSE"},
          Read{32, -3, ""},     Read{35, -3, ""},   Read{38, -3, ""},  Read{40, 0, "FALSE"}, Read{43, -3, ""},
          Read{48, -3, ""},     Read{49, -3, ""},   Read{400, 0, "2"}, Read{401, -3, ""},    Read{405, -3, ""}}) {
        EXPECT_EQ(get(handle, read.id, value), read.code) << read.id;
        EXPECT_STREQ(value, read.text) << read.id;
    }
    struct Write
    {
        int id;
        const char* text;
        int code;
    };
    // The writes run in order on one open scanner and build on each other. A property that exists
    // but gets a wrong text answers -1, and one that cannot be written here answers -3. Property
    // 17, for instance, refuses 9 but takes 10, 3600 and -1.
    for (const Write& write : {Write{17, "9", -1},     Write{17, "10", 0},    Write{17, "3600", 0},
                               Write{17, "-1", 0},     Write{10, "100", -3},  Write{402, "30 150", -3},
                               Write{13, "6", -1},     Write{13, "-5", 0},    Write{30, "true", -1},
                               Write{30, "TRUE", 0},   Write{41, "TRUE", -7}, Write{22, "TRUE", -3},
                               Write{31, "TRUE", 0},   Write{31, "1", -1},    Write{35, "50 100 150 200 250", -3},
                               Write{38, "FALSE", -3}, Write{40, "TRUE", -3}, Write{400, "3", -3},
                               Write{48, "TRUE", -3},  Write{404, "TRUE", -3}})
        EXPECT_EQ(set(handle, write.id, write.text), write.code) << write.id << " " << write.text;
    // The reads from here on show what the writes left behind. Property 13 refused "6" and then
    // took "-5", so "-5" is what it must hold.
    EXPECT_EQ(get(handle, 13, value), 0);
    EXPECT_STREQ(value, "-5");
    int contrast = 0;
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetContrast)(handle, &contrast), 0);
    EXPECT_EQ(contrast, 21);
    int mode = 0;
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetLEOperationMode)(handle, &mode), 0);
    EXPECT_EQ(mode, 1);
    // The three calls fix the order of the checks. A null key with a length of 1 is reported as -8
    // on the same scanner that answers -3 to a length of 0, and a handle that is not open gives
    // -204 before either matters.
    EXPECT_EQ(VX_EXPORT(library, VXRA_SetEncryptionKey)(handle, nullptr, 0), -3);
    EXPECT_EQ(VX_EXPORT(library, VXRA_SetEncryptionKey)(handle, nullptr, 1), -8);
    EXPECT_EQ(VX_EXPORT(library, VXRA_SetEncryptionKey)(handle + 1, nullptr, 0), -204);
    EXPECT_EQ(get(handle, 30, value), 0);
    EXPECT_STREQ(value, "TRUE");
    // Property 31 was set to "TRUE" and then offered "1", which was refused. The value still reads
    // "TRUE", so a refused text does not disturb this property, unlike property 41 with the
    // liveness library present.
    EXPECT_EQ(get(handle, 31, value), 0);
    EXPECT_STREQ(value, "TRUE");
    // Switching 41 on was answered with -7, as the liveness library is not found in this fixture,
    // and the property stays "FALSE".
    EXPECT_EQ(get(handle, 41, value), 0);
    EXPECT_STREQ(value, "FALSE");
}

// The liveness library is found only where the application lets the system look for it.
class WithLivenessLibrary : public SimulatedScanners
{
protected:
    void SetUp() override
    {
        // The directory has to be in the search path before the base class sets up and the library
        // starts looking for the liveness library.
        ASSERT_TRUE(::SetDllDirectoryW(BesideTestProgram(L"liveness").c_str()));
        SimulatedScanners::SetUp();
    }
    void TearDown() override
    {
        // The base class tears down first, while the directory still applies. The null argument
        // afterwards brings back the default search order, which is a setting of the whole process
        // and would otherwise reach the tests that follow.
        SimulatedScanners::TearDown();
        ::SetDllDirectoryW(nullptr);
    }
};

TEST_F(WithLivenessLibrary, SpoofDetectionSwitchesOnOnlyWithTheExactFlag)
{
    Plug(1);
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    auto get = VX_EXPORT(library, VXRA_GetProperty);
    auto set = VX_EXPORT(library, VXRA_SetProperty);
    char value[VXRA_STRING_SIZE];
    // Property 40 tells whether detection is available. It reads "FALSE" in the plain fixture and
    // "TRUE" here, and only then can property 41 be switched on.
    ASSERT_EQ(get(handle, 40, value), 0);
    EXPECT_STREQ(value, "TRUE");
    EXPECT_EQ(set(handle, 41, "TRUE"), 0);
    EXPECT_EQ(get(handle, 41, value), 0);
    EXPECT_STREQ(value, "TRUE");
    // A wrong text is refused, yet detection is off afterwards: every set clears it first.
    EXPECT_EQ(set(handle, 41, "true"), -1);
    EXPECT_EQ(get(handle, 41, value), 0);
    EXPECT_STREQ(value, "FALSE");
}

TEST_F(Devices, EncryptingScannersShowTheirStreamStillEncryptedOnRequest)
{
    Plug(5);
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    auto get = VX_EXPORT(library, VXRA_GetProperty);
    char value[VXRA_STRING_SIZE];
    // The same property answers -3 on a scanner of type 1, so this test depends on the device type
    // plugged above.
    ASSERT_EQ(get(handle, 43, value), 0);
    EXPECT_STREQ(value, "FALSE");
    EXPECT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 43, "TRUE"), 0);
    ASSERT_EQ(get(handle, 43, value), 0);
    EXPECT_STREQ(value, "TRUE");
}

TEST_F(Devices, CalibrationFormThreeTravelsAsItsEightBinaryBytes)
{
    const int id = Plug(1);
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    // The open sends commands of its own. Clearing the log after it leaves only the traffic of the
    // property call to search.
    VXSIM_ClearLog();
    // The first byte is zero, so code that took the argument for text would see an empty string.
    // The bytes arrive whole only if a fixed count of eight is copied, whatever they hold.
    const unsigned char form[8] = {0x00, 0x02, 0x01, 0xC2, 0x04, 0x4C, 0x03, 0xFC};
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 3, reinterpret_cast<const char*>(form)), 0);
    bool seen = false;
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        if (entry.device != id || entry.direction != VXSIM_OUT || entry.data[0] != 0x10)
            continue;
        seen = true;
        // The length is 3 leading bytes plus a payload of 0x20, that is 32, which makes 35. The
        // form fills bytes 3 to 10, and the remaining 24, from 11 to 34, must be zero.
        EXPECT_EQ(entry.length, 35);
        EXPECT_EQ(entry.data[1], 3);
        EXPECT_EQ(entry.data[2], 0x20);
        EXPECT_EQ(std::memcmp(entry.data + 3, form, sizeof form), 0);
        for (int k = 11; k < 35; ++k)
            EXPECT_EQ(entry.data[k], 0) << k;
    }
    // Without this check the test would also pass when no matching command was sent, since the
    // loop would then compare nothing.
    EXPECT_TRUE(seen);
}

// The payloads of the sensor-register writes (command 0x08) sent to a device, in order.
std::vector<std::vector<int>> SensorWritesTo(int id)
{
    // The command byte is dropped and the rest widened to int, so a test can compare whole lists
    // with plain numbers. The list is empty when no such write was logged.
    std::vector<std::vector<int>> writes;
    for (int i = 0; i < VXSIM_LogCount(); ++i) {
        VXSIM_TRANSFER entry{};
        VXSIM_LogEntry(i, &entry);
        if (entry.device == id && entry.direction == VXSIM_OUT && entry.pipe == 0 && entry.data[0] == 0x08)
            writes.emplace_back(entry.data + 1, entry.data + entry.length);
    }
    return writes;
}

TEST_F(Devices, ContrastBecomesTheSensorGainAndIsKeptOnlyWhenApplied)
{
    const int id = Plug(1);
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    auto setContrast = VX_EXPORT(library, VXRA_SetContrast);
    auto getContrast = VX_EXPORT(library, VXRA_GetContrast);
    VXSIM_ClearLog();
    ASSERT_EQ(setContrast(handle, 27), 0);
    ASSERT_EQ(setContrast(handle, 28), 0); // the coarse gain bits take over above 27
    // The whole list is compared, so each of the two calls must cause exactly one write. Between
    // 27 and 28 only the fourth payload byte changes, from 0x00 to 0x01, while the last stays
    // 0x7F.
    EXPECT_EQ(SensorWritesTo(id),
              (std::vector<std::vector<int>>{{0x35, 0x00, 0x02, 0x00, 0x7F}, {0x35, 0x00, 0x02, 0x01, 0x7F}}));
    VXSIM_ClearLog();
    // The accepted range ends at 34. Values on either side of it are refused before anything goes
    // to the scanner, which the empty list of writes confirms.
    for (int refused : {35, -1})
        EXPECT_EQ(setContrast(handle, refused), -1) << refused;
    EXPECT_TRUE(SensorWritesTo(id).empty());
    ASSERT_EQ(setContrast(handle, 34), 0);
    int contrast = -1;
    ASSERT_EQ(getContrast(handle, &contrast), 0);
    EXPECT_EQ(contrast, 34);

    // A failed write keeps the contrast that was in use.
    VXSIM_FAULT fault{};
    // The fault is aimed at the write command that carries the contrast and strikes once, so the
    // open scanner is otherwise undisturbed.
    fault.direction = VXSIM_OUT;
    fault.pipe = 0;
    fault.command = 0x08;
    fault.count = 1;
    fault.action = VXSIM_FAULT_FAIL;
    ASSERT_EQ(VXSIM_AddFault(id, &fault), 0);
    // Only the sign is checked, as the point is that the call fails. The getter must then still
    // give 34, the last value that reached the sensor, and not 5.
    EXPECT_LT(setContrast(handle, 5), 0);
    ASSERT_EQ(getContrast(handle, &contrast), 0);
    EXPECT_EQ(contrast, 34);

    // With property 15 on, even the valid contrast 10 is refused, with -210. A handle that is not
    // open is reported as -204 all the same.
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 15, "TRUE"), 0);
    EXPECT_EQ(setContrast(handle, 10), -210);
    EXPECT_EQ(setContrast(handle + 1, 10), -204);
}

// Filled by the callbacks and polled by the test, hence the atomics. The fields start at -9
// because 0 and -1 are values the library itself hands out, so an untouched field stands out.
struct AsyncOpenRecord
{
    std::atomic<int> calls{0};
    std::atomic<int> deviceIndex{-9};
    std::atomic<int> handle{-9};
    std::atomic<int> result{-9};
    std::atomic<int> progressCalls{0};
    std::atomic<int> lastProgress{-1};
};
AsyncOpenRecord g_async;

void __stdcall OnAsyncOpen(int deviceIndex, void* context, int handle, int result)
{
    auto* record = static_cast<AsyncOpenRecord*>(context);
    record->deviceIndex = deviceIndex;
    record->handle = handle;
    record->result = result;
    // The counter goes up last. The test waits on it, and once it is above zero the three values
    // stored before it are in place.
    ++record->calls;
}

void __stdcall OnProgress(int, void* context, int percent)
{
    auto* record = static_cast<AsyncOpenRecord*>(context);
    record->lastProgress = percent;
    ++record->progressCalls;
}

// The scanner opened is index 1 while its handle is 0, so a callback that mixed up the two numbers
// would fail the checks.
TEST_F(Devices, AsynchronousOpenReportsProgressAndItsHandleOnce)
{
    Plug(1);
    Plug(1);
    auto registerCallback = VX_EXPORT(library, VXRA_RegisterCallbacks);
    ASSERT_EQ(registerCallback(-1, 10, reinterpret_cast<void*>(&OnAsyncOpen), &g_async), 0);
    ASSERT_EQ(registerCallback(-1, 8, reinterpret_cast<void*>(&OnProgress), &g_async), 0);
    int handle = -1;
    // The call returns with the handle already assigned while the open goes on. Its outcome
    // arrives through callback 10, which is why both callbacks are registered beforehand, under
    // handle -1.
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(1, "", 1, &handle), 0);
    EXPECT_EQ(handle, 0);
    ASSERT_TRUE(WaitFor([] { return g_async.calls > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(g_async.deviceIndex, 1);
    EXPECT_EQ(g_async.handle, handle);
    EXPECT_EQ(g_async.result, 0);
    EXPECT_GE(g_async.progressCalls, 1);
    EXPECT_EQ(g_async.lastProgress, 100);
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), 0);
    int again = -1;
    // An ordinary open of the same index now finds it open and gives the same handle. It must not
    // trigger the completion callback again, so the count stays at 1.
    EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(1, &again), 201);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(g_async.calls, 1);
    EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
}

// No scanner is plugged, so handle 5 cannot be open. Id 0 is accepted on it regardless, while the
// other ids tried here are answered with -204 for the handle.
TEST_F(Devices, CallbackIdsOutsideTheTableAndUnopenedHandlesAreRefused)
{
    auto registerCallback = VX_EXPORT(library, VXRA_RegisterCallbacks);
    EXPECT_EQ(registerCallback(5, 0, reinterpret_cast<void*>(&OnProgress), nullptr), 0);
    EXPECT_EQ(registerCallback(5, 3, reinterpret_cast<void*>(&OnProgress), nullptr), -204);
    // An id outside the table is judged only on a handle that is open.
    EXPECT_EQ(registerCallback(5, 14, reinterpret_cast<void*>(&OnProgress), nullptr), -204);
    EXPECT_EQ(registerCallback(5, -1, reinterpret_cast<void*>(&OnProgress), nullptr), -204);
    EXPECT_EQ(registerCallback(5, 0, nullptr, nullptr), -8);
    // Releasing twice gives 0 both times: a callback that is no longer registered is not an error.
    EXPECT_EQ(VX_EXPORT(library, VXRA_ReleaseCallbacks)(5, 0), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_ReleaseCallbacks)(5, 0), 0);
}

} // namespace
} // namespace vx::test

namespace vx::test {
namespace {

constexpr int kCalibrationAddress = 0x1FC0;

class Calibration : public SimulatedScanners
{
protected:
    // Lays a calibration block into a scanner's memory, filled up with zeros to 61 bytes. It has
    // to happen before the open, which reads the block. EXPECT is used because ASSERT cannot
    // return from a function that yields a value.
    int PlugWithBlock(std::initializer_list<unsigned char> block)
    {
        const int id = Plug(1);
        std::vector<unsigned char> bytes(block);
        bytes.resize(61, 0);
        EXPECT_EQ(VXSIM_WriteMemory(id, kCalibrationAddress, bytes.data(), static_cast<int>(bytes.size())), 0);
        return id;
    }
};

TEST_F(Calibration, ThePositionOfTheBlockMovesTheSensorWindow)
{
    struct Case
    {
        const char* name;
        std::initializer_list<unsigned char> block;
        int row;
        int column;
    };
    // The two blocks differ in the one byte before 0xF2. With the right checksum the window moves
    // from row 86 to 86 - 3 = 83 and from column 208 to 208 - 4 = 204. With the wrong one the
    // offsets are ignored and 86 and 208 remain.
    const Case cases[] = {
        {"pos_row 3, pos_col -4", {0xF1, 0x00, 0x04, 0, 0, 0, 0, 0x03, 0xFC, 0, 0, 0, 0x03, 0xF2}, 83, 204},
        {"wrong checksum", {0xF1, 0x00, 0x04, 0, 0, 0, 0, 0x03, 0xFC, 0, 0, 0, 0x04, 0xF2}, 86, 208},
    };
    for (const Case& test : cases) {
        const int id = PlugWithBlock(test.block);
        int handle = -1;
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0) << test.name;
        EXPECT_EQ(VXSIM_ReadRegister(id, VXSIM_SENSOR, 1), test.row) << test.name;
        EXPECT_EQ(VXSIM_ReadRegister(id, VXSIM_SENSOR, 2), test.column) << test.name;
        // Unloading and unplugging leaves the list empty, so the scanner of the next case is again
        // index 0.
        VX_EXPORT(library, VXRA_UnloadLibrary)();
        Unplug(id);
    }
}

TEST_F(Calibration, AScannerThatNeedsANewerLibraryIsRefusedAndNamesTheVersion)
{
    PlugWithBlock({0xF1, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 0x29, 0xF2, 0, 0});
    int handle = 7;
    EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), -214);
    EXPECT_EQ(handle, -1);
    char version[VXRA_STRING_SIZE] = {};
    // The version is asked for by device index and not by handle, because the refused open gave no
    // handle. Index 1 does not exist and answers -201.
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetRequiredSDKVersion)(0, version), 0);
    EXPECT_STREQ(version, "9.9.9.9");
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetRequiredSDKVersion)(1, version), -201);
}

TEST_F(Calibration, AnExtensionLongerThanTheBlockIsInvalidCalibration)
{
    // The four version bytes that were 9 in the test before are zero here, so the open gets past
    // the version check and ends at the extension, with -213 instead of -214.
    PlugWithBlock({0xF1, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0xF2, 0x7F, 0x06});
    int handle = 7;
    EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), -213);
    EXPECT_EQ(handle, -1);
}

TEST_F(Calibration, AShiftedProductReplyIsDrainedAndTheOpenStartsAfresh)
{
    const int id = Plug(1);
    // 'T' becomes ' ': the first reply looks shifted by one byte.
    const VXSIM_FAULT shifted{VXSIM_IN, 1, 0x0F, 0, 1, VXSIM_FAULT_CORRUPT, 0x74, 0};
    // The corrupting value is combined by exclusive or: 'T' is 0x54, and 0x54 with 0x74 gives
    // 0x20, a space. The fault strikes once, so the repeated request gets an unaltered reply and
    // the product name reads correctly below.
    ASSERT_EQ(VXSIM_AddFault(id, &shifted), 0);
    int handle = -1;
    EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    char product[VXRA_STRING_SIZE];
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetProperty)(handle, 0, product), 0);
    EXPECT_STREQ(product, "TARVEN");
}

} // namespace
} // namespace vx::test

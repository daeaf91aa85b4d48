// Lives of a device through the loaded DLL over simulated scanners: unplugging and plugging again, closing,
// unloading and FreeLibrary in different states, the threads they leave, a close that races other calls, and
// scanners that answer badly.

#include "support/simulated_scanners.h"
#include "vx_build_settings.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {
namespace {

using Lifecycle = SimulatedScanners;

// Counts what the monitor reports. The last field keeps how many count reports had come in when
// the first break arrived, which lets a test check the order of the two without timing.
struct MonitorRecord
{
    std::atomic<int> breaks{0};
    std::atomic<int> breakHandle{-9};
    std::atomic<int> counts{0};
    std::atomic<int> lastCount{-1};
    std::atomic<int> countsBeforeFirstBreak{-1};
};
MonitorRecord g_monitor;

void __stdcall OnBreak(int handle, void* context)
{
    auto* record = static_cast<MonitorRecord*>(context);
    // The old value of the counter decides, so only the first break takes the snapshot and a later
    // one cannot overwrite it.
    if (record->breaks++ == 0)
        record->countsBeforeFirstBreak = record->counts.load();
    record->breakHandle = handle;
}

void __stdcall OnCount(int count, void* context)
{
    auto* record = static_cast<MonitorRecord*>(context);
    // Stored before the counter goes up, because tests wait on the counter and then read this
    // value.
    record->lastCount = count;
    ++record->counts;
}

TEST_F(Lifecycle, UnpluggingBreaksCommunicationOnceAndThePluggedScannerOpensAgain)
{
    const int id = Plug(1, "PULLED");
    auto registerCallback = VX_EXPORT(library, VXRA_RegisterCallbacks);
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    ASSERT_EQ(registerCallback(-1, 0, reinterpret_cast<void*>(&OnCount), &g_monitor), 0);
    ASSERT_EQ(registerCallback(handle, 1, reinterpret_cast<void*>(&OnBreak), &g_monitor), 0);

    Unplug(id);
    // Waiting for the count is enough for the break as well, since the break is delivered first.
    // The checks below rely on that order and also verify it.
    ASSERT_TRUE(WaitFor([] { return g_monitor.counts > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(g_monitor.breaks, 1);
    EXPECT_EQ(g_monitor.breakHandle, handle);
    EXPECT_EQ(g_monitor.countsBeforeFirstBreak, 0); // the break comes before the count
    EXPECT_EQ(g_monitor.lastCount, 0);
    // A handle whose scanner was pulled answers -205, not the -204 of a closed or unknown one. The
    // application can so tell a lost device from a wrong handle.
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), -205);
    char value[VXRA_STRING_SIZE];
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetProperty)(handle, 1, value), -205);

    Plug(1, "PULLED");
    ASSERT_TRUE(WaitFor([] { return g_monitor.counts > 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(g_monitor.lastCount, 1);
    int reopened = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &reopened), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(reopened), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(reopened), 0);
    // Still 1: neither plugging again nor an ordinary close counts as a break.
    EXPECT_EQ(g_monitor.breaks, 1);
}

TEST_F(Lifecycle, UnloadPowersTheScannerOffAndASecondUnloadHasNothingToDo)
{
    const int id = Plug(1);
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    // Drops the commands of the open, so that the list below holds only what the unload sent.
    VXSIM_ClearLog();
    auto unload = VX_EXPORT(library, VXRA_UnloadLibrary);
    EXPECT_EQ(unload(), 0);
    EXPECT_EQ(unload(), -11);
    const std::vector<int> commands = CommandsSentTo(id);
    const auto sensorOff = std::find(commands.begin(), commands.end(), 0x0E);
    ASSERT_NE(sensorOff, commands.end());
    // The search starts at the 0x0E found before and not at the beginning, so 0x0C counts only if
    // it follows. The sensor has to go off before the device.
    EXPECT_NE(std::find(sensorOff, commands.end(), 0x0C), commands.end());
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), -204);
    // The library stays usable: the scanner opens again.
    int again = -1;
    EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &again), 0);
    EXPECT_EQ(again, 0);
}

TEST_F(Lifecycle, ACloseLeavesTheMonitorAndUnloadLeavesNoThreadOfTheLibrary)
{
    Plug(1);
    Plug(1);
    // Taken before the library is asked for anything that starts a thread. The unload at the end
    // must bring the process back to this number.
    const int before = ThreadCount();
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(-1, 0, reinterpret_cast<void*>(&OnCount), &g_monitor), 0);
    const int withMonitor = ThreadCount();
    // Registering the count callback is what starts the monitor, and the monitor accounts for two
    // threads.
    EXPECT_EQ(withMonitor, before + 2);
    int first = -1;
    int second = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &first), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(1, "", 1, &second), 0);
    EXPECT_GT(ThreadCount(), withMonitor);
    ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(first), 0);
    // The asynchronous open may still be running, and a close can be refused until it is through.
    // The close is therefore repeated until it returns 0.
    ASSERT_TRUE(WaitFor([&] { return VX_EXPORT(library, VXRA_CloseDevice)(second) == 0; }, std::chrono::seconds(20)));
    // Both scanners are closed, but the monitor stays for the callback that is still registered.
    // The count is polled because a thread may take a moment to disappear.
    EXPECT_TRUE(ThreadCountSettlesAt(withMonitor)) << ThreadCount();
    EXPECT_EQ(VX_EXPORT(library, VXRA_UnloadLibrary)(), 0);
    EXPECT_TRUE(ThreadCountSettlesAt(before)) << ThreadCount();
}

TEST_F(Lifecycle, UnloadDuringAnAsynchronousOpenEndsItAndLeavesNoThread)
{
    Plug(1);
    const int before = ThreadCount();
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, "", 1, &handle), 0);
    // Called straight after the open was started, so the unload has to end an open in progress. It
    // must return 0, and the handle given out for that open is unknown afterwards.
    EXPECT_EQ(VX_EXPORT(library, VXRA_UnloadLibrary)(), 0);
    EXPECT_TRUE(ThreadCountSettlesAt(before)) << ThreadCount();
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), -204);
}

TEST_F(Lifecycle, FreeLibraryWithOpenScannersReturnsAndLeavesNoThread)
{
    Plug(1);
    Plug(1);
    const int before = ThreadCount();
    int first = -1;
    int second = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &first), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(1, "", 1, &second), 0);
    HMODULE module = library.Module();
    // No unload comes first, on purpose: the library has to end its own threads on the way out,
    // one of them possibly still opening the second scanner.
    ASSERT_TRUE(::FreeLibrary(module));
    // The module is gone, so the fixture must not go on using its handle.
    library.Forget();
    EXPECT_TRUE(ThreadCountSettlesAt(before)) << ThreadCount();
    // Null means that the DLL has really left the process. A reference still held by one of its
    // threads would keep it mapped.
    EXPECT_EQ(::GetModuleHandleW(L"Vexoria.dll"), nullptr);
}

TEST_F(Lifecycle, CloseRacingCallsOnTheSameHandleEndsEveryCallWithACode)
{
    Plug(1);
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    auto get = VX_EXPORT(library, VXRA_GetProperty);
    auto set = VX_EXPORT(library, VXRA_SetProperty);
    auto isOpened = VX_EXPORT(library, VXRA_IsDeviceOpened);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            char value[VXRA_STRING_SIZE];
            while (!stop) {
                // Even callers read a property and odd ones write one, so both directions of
                // traffic meet the close.
                const int code = t % 2 == 0 ? get(handle, 1, value) : set(handle, 16, "6");
                // A call that got the handle before the close may meet the device closed under it (-106).
                if (code != 0 && code != -204 && code != -205 && code != -106)
                    ++unexpected;
                isOpened(handle);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the callers get going
    // EXPECT, not ASSERT, here and in the next check: a return at this point would destroy threads
    // that are still joinable, which terminates the program.
    EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    EXPECT_TRUE(WaitFor([&] { return isOpened(handle) == -204; }, std::chrono::seconds(5)));
    // The callers use local variables by reference, so they have to be stopped and joined before
    // the test leaves this scope.
    stop = true;
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(unexpected, 0);
}

// One fault for the open and the code the open must then return. A code of 0 means that the open
// recovers and succeeds.
struct FaultCase
{
    const char* name;
    VXSIM_FAULT fault;
    int code;
};

TEST_F(Lifecycle, AnyBadReplyToTheOpenEndsInAStatusCode)
{
    // The corrupting value is combined by exclusive or: 0x20 turns 'T' (0x54) into 't' (0x74),
    // hence the "tARVEN" of the third case. The last case strikes once, with a delay of 6000 ms,
    // so that the second attempt can succeed.
    const FaultCase cases[] = {
        {"missing", {VXSIM_IN, 1, 0x0F, 0, 0, VXSIM_FAULT_DROP, 0, 0}, -103},
        {"short", {VXSIM_IN, 1, 0x0F, 0, 0, VXSIM_FAULT_SHORTEN, 3, 0}, -103},
        {"garbage", {VXSIM_IN, 1, 0x0F, 0, 0, VXSIM_FAULT_CORRUPT, 0x20, 0}, -3}, // "tARVEN" is no model
        {"failed write", {VXSIM_OUT, 0, 0x0B, 0, 0, VXSIM_FAULT_FAIL, 0, 0}, -102},
        {"short calibration", {VXSIM_IN, 1, 0x03, 0, 0, VXSIM_FAULT_SHORTEN, 10, 0}, -103},
        // One reply past its time-out: the open closes the transport, opens it again and goes on.
        {"late once", {VXSIM_IN, 1, 0x0F, 0, 1, VXSIM_FAULT_DELAY, 6000, 0}, 0},
    };
    auto open = VX_EXPORT(library, VXRA_OpenDevice);
    for (const FaultCase& test : cases) {
        const int id = Plug(1);
        ASSERT_EQ(VXSIM_AddFault(id, &test.fault), 0) << test.name;
        // Starts at a value the library would not give here, so the check below shows that a
        // failed open writes -1 and does not leave the variable alone.
        int handle = 7;
        EXPECT_EQ(open(0, &handle), test.code) << test.name;
        EXPECT_EQ(handle, test.code == 0 ? 0 : -1) << test.name;
        // The faults go before the unload, or they could also hit the commands that the unload
        // exchanges. Unplugging then frees index 0 for the next case.
        VXSIM_ClearFaults(id);
        VX_EXPORT(library, VXRA_UnloadLibrary)();
        Unplug(id);
    }
    VXSIM_ClearProtocolErrors(); // a cut command is no fault of the scanner's model
}

} // namespace
} // namespace vx::test

namespace vx::test {
namespace {

// The holder process beside the test program, started with an instance and a serial.
class HolderProcess
{
public:
    // Creates the two events under names built from the instance and then starts the program. The
    // holder builds the same names and so opens the same events, whichever side comes first. A
    // change to the names has to be made on both sides.
    HolderProcess(const char* instance, const char* serial, const wchar_t* mode = L"")
        : m_instance(instance, instance + std::strlen(instance))
    {
        m_ready = ::CreateEventW(nullptr, TRUE, FALSE, (L"Local\\VxDeviceHolderReady." + m_instance).c_str());
        m_release = ::CreateEventW(nullptr, TRUE, FALSE, (L"Local\\VxDeviceHolderRelease." + m_instance).c_str());
        // Only the program path is quoted. The mode is appended as it stands, so "exit-idle" and a
        // path reach the holder as two arguments, and an empty mode adds none. The string must be
        // writable, since CreateProcessW may change the command line it is given.
        std::wstring command = L"\"" + BesideTestProgram(L"vx_device_holder.exe") + L"\" " + m_instance + L" " +
                               std::wstring(serial, serial + std::strlen(serial)) + L" " + mode;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        m_started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                     &m_process) != FALSE;
    }
    ~HolderProcess()
    {
        ::SetEvent(m_release);
        // The release event was set just before, so a holder that is waiting ends now. The wait
        // makes sure that it has let go of its scanner before the next test begins, but lasts 30
        // seconds at most.
        if (m_started) {
            ::WaitForSingleObject(m_process.hProcess, 30000);
            ::CloseHandle(m_process.hProcess);
            ::CloseHandle(m_process.hThread);
        }
        ::CloseHandle(m_ready);
        ::CloseHandle(m_release);
    }
    // The exit code once the process has ended by itself within the time, else -1.
    int WaitForExit(DWORD milliseconds) const
    {
        // The holder's own codes run from 0 to 8, so -1 cannot be confused with one of them.
        DWORD code = 0;
        if (!m_started || ::WaitForSingleObject(m_process.hProcess, milliseconds) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(m_process.hProcess, &code))
            return -1;
        return static_cast<int>(code);
    }
    bool WaitUntilHolding() const
    {
        // The process handle is waited on too, so a holder that fails early ends the wait at once
        // instead of after 60 seconds. Only index 0, the ready event, counts as success.
        const HANDLE waits[] = {m_ready, m_process.hProcess};
        return m_started && ::WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
    }

private:
    std::wstring m_instance;
    HANDLE m_ready = nullptr;
    HANDLE m_release = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

TEST_F(Lifecycle, AProcessEndsWithScannersOpenAndAnAsynchronousOpenRunning)
{
    // In this mode the holder returns from main with one scanner open and a second open still
    // running. Code 0 within the time shows that the end of the process neither hung nor crashed,
    // as another code would report.
    HolderProcess process("EXITING3", "S9", L"exit");
    EXPECT_EQ(process.WaitForExit(30000), 0);
}

// The commands that reached each device, by the lines of the simulator's log file: out transfers on pipe 0.
std::map<int, std::vector<int>> CommandsInLogFile(const std::wstring& path)
{
    // A missing log gives an empty map, which the caller sees as a wrong number of devices. Each
    // line starts with six numbers, the last being the first data byte, which is the command.
    // Transfers that ended in an error are left out.
    std::map<int, std::vector<int>> commands;
    FILE* file = ::_wfopen(path.c_str(), L"r");
    if (file == nullptr)
        return commands;
    int device = 0, direction = 0, pipe = 0, error = 0, length = 0, first = 0;
    while (std::fscanf(file, "%d %d %d %d %d %d", &device, &direction, &pipe, &error, &length, &first) == 6)
        if (direction == VXSIM_OUT && pipe == 0 && error == 0)
            commands[device].push_back(first);
    std::fclose(file);
    return commands;
}

TEST_F(Lifecycle, AScannerLeftOpenAsTheProcessEndsIsSwitchedOff)
{
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    // The process id keeps test programs that run at the same time apart. The folder from
    // GetTempPathW ends in a backslash, so the name can follow directly.
    const std::wstring path = std::wstring(folder) + L"vx_exit_traffic_" + std::to_wstring(::GetCurrentProcessId());
    ::DeleteFileW(path.c_str());
    {
        // The inner block ends the holder's life before the log is read. The holder starts logging
        // only after its open, so the commands of the open are not in the log.
        HolderProcess process("EXITING4", "S10", (L"exit-idle " + path).c_str());
        ASSERT_EQ(process.WaitForExit(30000), 0);
    }
    const auto commands = CommandsInLogFile(path);
    ::DeleteFileW(path.c_str());
    // Sensor off, then device off, and nothing else.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.begin()->second, (std::vector<int>{0x0E, 0x0C}));
}

TEST_F(Lifecycle, AScannerHeldByAnotherProcessIsDescribedFromTheSharedBlockAndRefused)
{
    HolderProcess holder("SHARED7", "S123");
    ASSERT_TRUE(holder.WaitUntilHolding());
    // The same instance and serial as in the holder, so that both processes see one and the same
    // scanner. A different instance would be another device, and the open would not be refused.
    VXSIM_PLUG_OPTIONS options{};
    options.deviceType = 1;
    options.instance = "SHARED7";
    options.serial = "S123";
    plugged.push_back(VXSIM_PlugWith(&options));
    ASSERT_GT(plugged.back(), 0);
    VXRA_DeviceDesc desc{};
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(0, &desc), 0);
    EXPECT_STREQ(desc.serialNumber, "S123");
    EXPECT_STREQ(desc.productName, "TARVEN");
    EXPECT_STREQ(desc.interfaceType, "USB");
    // Handle and open state describe this process only. The scanner is open in the holder, yet
    // here it has no handle.
    EXPECT_EQ(desc.handle, -1);
    EXPECT_EQ(desc.opened, 0);
    int handle = 7;
    // Open in another process is the error -203, in contrast to the 201 for a scanner that this
    // process has open itself.
    EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), -203);
    EXPECT_EQ(handle, -1);
}

} // namespace
} // namespace vx::test

namespace vx::test {
namespace {

// Carries the two functions into the callback and their codes out. The codes start at 1, which is
// neither success nor the expected -6, so a call that never happened is noticed.
struct InsideCallback
{
    decltype(&VXRA_UnloadLibrary) unload = nullptr;
    decltype(&VXRA_CloseDevice) close = nullptr;
    std::atomic<int> unloadCode{1};
    std::atomic<int> closeCode{1};
    std::atomic<bool> done{false};
};
InsideCallback g_inside;

void __stdcall UnloadAndCloseFromCallback(int, void* context, int handle, int)
{
    auto* inside = static_cast<InsideCallback*>(context);
    inside->unloadCode = inside->unload();
    inside->closeCode = inside->close(handle);
    // Set last, because the test reads both codes as soon as it sees this.
    inside->done = true;
}

TEST_F(Lifecycle, UnloadAndCloseFromInsideACallbackAreRefusedAndChangeNothing)
{
    Plug(1);
    // The function pointers must be in place before the open starts, since the callback calls them
    // without a check.
    g_inside.unload = VX_EXPORT(library, VXRA_UnloadLibrary);
    g_inside.close = VX_EXPORT(library, VXRA_CloseDevice);
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(-1, 10, reinterpret_cast<void*>(&UnloadAndCloseFromCallback),
                                                         &g_inside),
              0);
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, "", 1, &handle), 0);
    ASSERT_TRUE(WaitFor([] { return g_inside.done.load(); }, std::chrono::seconds(20)));
    EXPECT_EQ(g_inside.unloadCode, -6);
    EXPECT_EQ(g_inside.closeCode, -6);
    // The refused unload and close must not have touched the device, so it still counts as open.
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), 0);
    // The flag is set while the callback is still on its way back, and until it has returned a
    // close is refused. The close is therefore repeated.
    EXPECT_TRUE(WaitFor([&] { return VX_EXPORT(library, VXRA_CloseDevice)(handle) == 0; }, std::chrono::seconds(5)));
}

} // namespace
} // namespace vx::test

namespace vx::test {
namespace {

// Separate records, because the tests that use them compare exact totals and must not see reports
// counted for g_monitor.
MonitorRecord g_plugs;
MonitorRecord g_camera;

// Plugs under a fixed instance name, so that a later plug is the same scanner again. The id is
// only returned here, and the caller unplugs it.
int PlugInstance(const char* instance, int deviceType = 1)
{
    VXSIM_PLUG_OPTIONS options{};
    options.deviceType = deviceType;
    options.instance = instance;
    return VXSIM_PlugWith(&options);
}

// The same two classes appear as text in the device paths that the tests below send.
constexpr GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr GUID kVideoInterface = {0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// The monitor's hidden window of this process: other test programs running beside this one have theirs.
BOOL CALLBACK FindOwnMonitorWindow(HWND window, LPARAM found)
{
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    // A class name longer than the buffer is cut to 15 characters and so cannot equal the short
    // name looked for.
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    if (process != ::GetCurrentProcessId() || std::wcscmp(name, L"MsgWnd") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    // Ends the enumeration at the first match. EnumWindows then returns FALSE as well, so its
    // result says nothing and the caller looks at the window found, which stays null if there is
    // none.
    return FALSE;
}

HWND OwnMonitorWindow()
{
    HWND found = nullptr;
    ::EnumWindows(FindOwnMonitorWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Sends the monitor's window an interface notification, as Windows does (it may send one twice).
void NotifyMonitor(WPARAM event, const wchar_t* path, const GUID& interfaceClass = kUsbDeviceInterface)
{
    const HWND window = OwnMonitorWindow();
    ASSERT_NE(window, nullptr);
    // The structure ends in a name array of one character, and the real name runs on past it. The
    // buffer is therefore the structure plus the path with its terminator, and dbcc_size gives
    // that whole length.
    std::vector<BYTE> record(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + (std::wcslen(path) + 1) * sizeof(wchar_t));
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
    broadcast->dbcc_size = static_cast<DWORD>(record.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast->dbcc_classguid = interfaceClass;
    std::wcscpy(broadcast->dbcc_name, path);
    // The message is sent and not posted, because the record lives only in this function. The time
    // limit of 5 seconds keeps a window that does not answer from blocking the test.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast), SMTO_NORMAL, 5000,
                          &answer);
}

TEST_F(Lifecycle, EveryPlugAndPullOfOneScannerIsCountedButADoubledNotificationOnce)
{
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(-1, 0, reinterpret_cast<void*>(&OnCount), &g_plugs), 0);
    for (int round = 0; round < 2; ++round) {
        const int id = PlugInstance("REPLUG1");
        ASSERT_GT(id, 0);
        // Two reports a round: 1 and 2 in the first, 3 and 4 in the second. Waiting after each
        // step keeps a plug and the pull that follows from being taken together.
        ASSERT_TRUE(WaitFor([&] { return g_plugs.counts == 2 * round + 1; }, std::chrono::seconds(10)));
        VXSIM_Unplug(id);
        ASSERT_TRUE(WaitFor([&] { return g_plugs.counts == 2 * round + 2; }, std::chrono::seconds(10)));
    }
    // No simulated scanner stands behind this path. The monitor is driven by the notifications
    // alone, which makes it possible to send the same arrival twice.
    const wchar_t* path = L"\\\\?\\USB#VID_2F41&PID_1005#TWICE1#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
    NotifyMonitor(DBT_DEVICEARRIVAL, path);
    NotifyMonitor(DBT_DEVICEARRIVAL, path);
    // Reports come in order: once the removal's is in, a second arrival report would have come before it.
    NotifyMonitor(DBT_DEVICEREMOVECOMPLETE, path);
    ASSERT_TRUE(WaitFor([] { return g_plugs.counts >= 6; }, std::chrono::seconds(10)));
    // Four reports from the rounds, one for the doubled arrival and one for the removal make 6.
    // The wait above accepts more than that, so a surplus report shows up here as a wrong total.
    EXPECT_EQ(g_plugs.counts, 6);
}

// The camera-type scanner is announced by its video interface (its camera bridge has the monitor's window
// told of those) and leaves with its USB device.
TEST_F(Lifecycle, TheCameraArrivesByItsVideoInterfaceAndLeavesWithItsDevice)
{
    MonitorRecord& record = g_camera;
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(-1, 0, reinterpret_cast<void*>(&OnCount), &record), 0);
    const int id = PlugInstance("CAMERA1", 14);
    ASSERT_GT(id, 0);
    wchar_t videoPath[200];
    // The vendor number comes from the build settings, so the path fits whichever vendor the
    // library was built for. The instance part repeats the name the scanner was plugged under.
    std::swprintf(videoPath, 200,
                  L"\\\\?\\USB#VID_%04X&PID_7100&MI_00#CAMERA1&0&0000#{6994AD05-93EF-11D0-A3CC-00A0C9223196}\\GLOBAL",
                  VX_USB_VENDOR_ID_1);
    NotifyMonitor(DBT_DEVICEARRIVAL, videoPath, kVideoInterface);
    ASSERT_TRUE(WaitFor([&] { return record.counts >= 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(record.lastCount, 1);

    NotifyMonitor(DBT_DEVICEREMOVECOMPLETE, videoPath, kVideoInterface); // remembered, not counted
    std::erase(plugged, id);
    VXSIM_Unplug(id);
    ASSERT_TRUE(WaitFor([&] { return record.counts >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(record.counts, 2); // the plug of its USB device alone told nothing
    EXPECT_EQ(record.lastCount, 0);
}

TEST_F(Lifecycle, TwoScannersPulledTogetherAreBothInvalidated)
{
    const int first = Plug(1);
    const int second = Plug(1);
    int handles[2] = {-1, -1};
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handles[0]), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(1, &handles[1]), 0);
    // The second pull follows without a wait, so the monitor may meet both losses at once. It must
    // not stop at the first missing scanner: each handle has to turn to -205.
    Unplug(first);
    Unplug(second);
    for (int handle : handles)
        EXPECT_TRUE(
            WaitFor([&] { return VX_EXPORT(library, VXRA_IsDeviceOpened)(handle) == -205; }, std::chrono::seconds(10)))
            << handle;
}

TEST_F(Lifecycle, ExchangesWaitWhileTheSystemSleepsAndGoOnAfterTheResume)
{
    Plug(1, "SLEEPY");
    int handle = -1;
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    ASSERT_EQ(VXSIM_Suspend(), 0);
    // Set only after the property call has returned, so it shows whether the reader is still held
    // up. The half second without a return is the evidence that the exchange waits.
    std::atomic<bool> returned{false};
    char serial[VXRA_STRING_SIZE] = {};
    std::thread reader([&] {
        VX_EXPORT(library, VXRA_GetProperty)(handle, 1, serial);
        returned = true;
    });
    EXPECT_FALSE(WaitFor([&] { return returned.load(); }, std::chrono::milliseconds(500)));
    ASSERT_EQ(VXSIM_Resume(), 0);
    EXPECT_TRUE(WaitFor([&] { return returned.load(); }, std::chrono::seconds(10)));
    reader.join();
    // Read after the join, when the other thread can no longer write to the buffer. The right
    // serial shows that the exchange was delayed and not cut off.
    EXPECT_STREQ(serial, "SLEEPY");
}

// The serial number that the shared block publishes for a device index.
std::string SharedSerialOf(int deviceIndex)
{
    // Opens an existing block and never creates one. If the library has published none, the text
    // returned says so and appears in the failure message.
    HANDLE block = ::OpenFileMappingW(FILE_MAP_READ, FALSE, L"VXRA_MEMORY_MAPPED");
    if (block == nullptr)
        return "(no block)";
    const auto* view = static_cast<const char*>(::MapViewOfFile(block, FILE_MAP_READ, 0, 0, 0));
    // An entry takes 780 bytes and starts with the serial, so index 2 begins at byte 1560. At most
    // 127 characters are taken, ending at the first zero. The pointer from c_str is copied before
    // the temporary string behind it goes away.
    std::string serial = view == nullptr ? "(no view)" : std::string(view + 780 * deviceIndex, 0, 127).c_str();
    if (view != nullptr)
        ::UnmapViewOfFile(view);
    ::CloseHandle(block);
    return serial;
}

TEST_F(Lifecycle, OpenScannersMovingDownTheListTakeTheirOwnDescriptionsAlong)
{
    const int first = Plug(1, "S-GONE");
    Plug(1, "S-MIDDLE");
    Plug(1, "S-LAST");
    auto open = VX_EXPORT(library, VXRA_OpenDevice);
    // The last one first, so that the moves run from the higher index down.
    int last = -1;
    int middle = -1;
    // Opened in this order, the last scanner has handle 0 and the middle one handle 1. Handles and
    // indexes thus run in opposite directions, and a mix-up of the two would show.
    ASSERT_EQ(open(2, &last), 0);
    ASSERT_EQ(open(1, &middle), 0);
    ASSERT_EQ(SharedSerialOf(1), "S-MIDDLE");
    ASSERT_EQ(SharedSerialOf(2), "S-LAST");
    // The record is shared with the test of plugs and pulls, so its counter is reset before it is
    // used to wait for one report.
    g_plugs.counts = 0;
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(-1, 0, reinterpret_cast<void*>(&OnCount), &g_plugs), 0);

    Unplug(first);
    ASSERT_TRUE(WaitFor([] { return g_plugs.counts > 0; }, std::chrono::seconds(10)));
    // With index 0 gone, the middle scanner moves from 1 to 0 and the last from 2 to 1. Each entry
    // of the shared block has to move along, without one being overwritten before it was copied.
    EXPECT_EQ(SharedSerialOf(0), "S-MIDDLE");
    EXPECT_EQ(SharedSerialOf(1), "S-LAST");
    char index[VXRA_STRING_SIZE] = {};
    // Property 24 gives the present device index of an open handle. The handles stay valid through
    // the move, and only the index behind them changes.
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetProperty)(middle, 24, index), 0);
    EXPECT_STREQ(index, "0");
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetProperty)(last, 24, index), 0);
    EXPECT_STREQ(index, "1");
}

} // namespace
} // namespace vx::test

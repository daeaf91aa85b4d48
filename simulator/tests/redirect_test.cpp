// The import redirection reaches a module that calls SetupAPI, WinUSB and kernel32 itself, and a second
// open of a held device is refused as Windows refuses it.
#include "VexoriaSim.h"
#include "scanner_path.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

using CountFunction = int (*)();
using OpenFunction = int (*)(const wchar_t*);

class Redirect : public testing::Test
{
protected:
    void SetUp() override
    {
        probe_ = LoadLibraryW(L"vxsim_probe.dll");
        ASSERT_NE(probe_, nullptr);
        count_ =
            reinterpret_cast<CountFunction>(reinterpret_cast<void*>(GetProcAddress(probe_, "ProbeCountUsbInterfaces")));
        open_ =
            reinterpret_cast<OpenFunction>(reinterpret_cast<void*>(GetProcAddress(probe_, "ProbeOpenAndQuerySpeed")));
        ASSERT_NE(count_, nullptr);
        ASSERT_NE(open_, nullptr);
    }

    HMODULE probe_ = nullptr;
    CountFunction count_ = nullptr;
    OpenFunction open_ = nullptr;
};

TEST_F(Redirect, ModuleSeesOnlyTheSimulatedBusOnceRedirected)
{
    int id = VXSIM_Plug(1);
    ASSERT_GT(id, 0);
    EXPECT_GE(VXSIM_Redirect("vxsim_probe.dll"), 6);
    EXPECT_EQ(count_(), 1);
    int second = VXSIM_Plug(1);
    EXPECT_EQ(count_(), 2);
    EXPECT_EQ(VXSIM_Unplug(id), VXSIM_OK);
    EXPECT_EQ(VXSIM_Unplug(second), VXSIM_OK);
    EXPECT_EQ(count_(), 0);
    EXPECT_EQ(VXSIM_Unplug(id), VXSIM_ERR_NO_DEVICE);
}

TEST_F(Redirect, OpenedDeviceAnswersHighSpeedAndUnknownPathIsNotFound)
{
    VXSIM_PLUG_OPTIONS options{};
    options.deviceType = 1;
    options.productId = 0x1006;
    int id = VXSIM_PlugWith(&options);
    ASSERT_GT(id, 0);
    VXSIM_Redirect("vxsim_probe.dll");
    std::wstring path = vxsim_test::ScannerPath(0x1006, id);
    EXPECT_EQ(open_(path.c_str()), 3);
    EXPECT_EQ(open_(vxsim_test::ScannerPath(0x1006, "NOTHING").c_str()), -ERROR_FILE_NOT_FOUND);
    VXSIM_Unplug(id);
    EXPECT_EQ(open_(path.c_str()), -ERROR_FILE_NOT_FOUND);
}

// The scanner of one instance, plugged in two processes, is one scanner: while the other process holds it, an
// open here is refused as access denied, and succeeds once it has let go.
TEST_F(Redirect, SharedScannerHeldByAnotherProcessIsRefused)
{
    VXSIM_PLUG_OPTIONS options{};
    options.deviceType = 1;
    options.instance = "SHARED7";
    int id = VXSIM_PlugWith(&options);
    ASSERT_GT(id, 0);
    VXSIM_Redirect("vxsim_probe.dll");
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"Local\\VxsimHolderReady.SHARED7");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"Local\\VxsimHolderRelease.SHARED7");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    wchar_t command[] = L"vxsim_holder.exe SHARED7";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &holder));
    HANDLE waits[] = {ready, holder.hProcess};
    ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0) << "the holder did not get the scanner";

    std::wstring path = vxsim_test::ScannerPath(0x1005, "SHARED7");
    EXPECT_EQ(open_(path.c_str()), -ERROR_ACCESS_DENIED);
    SetEvent(release);
    ASSERT_EQ(WaitForSingleObject(holder.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(holder.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(open_(path.c_str()), 3);
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    CloseHandle(ready);
    CloseHandle(release);
    VXSIM_Unplug(id);
}

TEST(RedirectArguments, UnknownModulesAndTypesAreRefused)
{
    EXPECT_EQ(VXSIM_Redirect("no-such-module.dll"), VXSIM_ERR_NO_MODULE);
    EXPECT_EQ(VXSIM_Redirect("VexoriaSim.dll"), VXSIM_ERR_NO_MODULE);
    EXPECT_EQ(VXSIM_Plug(0), VXSIM_ERR_ARGUMENT);
    EXPECT_EQ(VXSIM_Plug(15), VXSIM_ERR_ARGUMENT);
}

} // namespace

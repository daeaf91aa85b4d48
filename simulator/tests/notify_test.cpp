// The simulator tells the windows of its process what Windows would: device arrival and removal to the
// windows registered for the USB device interface class, sleep and wake to every top-level window.
#include "scanner_path.h"
#include "sim_fixture.h"

#include <dbt.h>

#include <string>
#include <vector>

namespace {

using vxsim_test::SimulatedBus;

const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

struct Received
{
    UINT message;
    WPARAM event;
    std::wstring name;
};
std::vector<Received> g_received;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE && lParam != 0) {
        auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
        if (broadcast->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
            IsEqualGUID(broadcast->dbcc_classguid, kUsbDeviceInterface)) {
            g_received.push_back({message, wParam, broadcast->dbcc_name});
        }
    }
    if (message == WM_POWERBROADCAST || (message == WM_DEVICECHANGE && wParam == DBT_DEVNODES_CHANGED)) {
        g_received.push_back({message, wParam, L""});
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class Notifications : public SimulatedBus
{
protected:
    void SetUp() override
    {
        SimulatedBus::SetUp();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"SimNotificationTest";
        RegisterClassW(&windowClass);
        window_ = CreateWindowW(L"SimNotificationTest", L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kUsbDeviceInterface;
        token_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        ASSERT_NE(token_, nullptr);
        g_received.clear();
    }
    void TearDown() override
    {
        UnregisterDeviceNotification(token_);
        DestroyWindow(window_);
        SimulatedBus::TearDown();
    }

    HWND window_ = nullptr;
    HDEVNOTIFY token_ = nullptr;
};

// The messages are sent to a window of this thread, so they have arrived when the call returns.
TEST_F(Notifications, PlugAndUnplugReachTheRegisteredWindowWithTheInterfacePath)
{
    int id = VXSIM_Plug(1);
    ASSERT_GT(id, 0);
    ASSERT_EQ(VXSIM_Unplug(id), VXSIM_OK);
    // Each change: the interface record to the registered window, then the bare tree change to every window.
    ASSERT_EQ(g_received.size(), 4u);
    EXPECT_EQ(g_received[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(g_received[1].event, static_cast<WPARAM>(DBT_DEVNODES_CHANGED));
    EXPECT_EQ(g_received[2].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(g_received[3].event, static_cast<WPARAM>(DBT_DEVNODES_CHANGED));
    std::wstring expected = vxsim_test::ScannerPath(0x1005, id);
    EXPECT_EQ(g_received[0].name, expected);
    EXPECT_EQ(g_received[2].name, expected);
}

TEST_F(Notifications, UnregisteredWindowHearsNothingMore)
{
    ASSERT_TRUE(UnregisterDeviceNotification(token_));
    token_ = nullptr;
    Plug(1);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].event, static_cast<WPARAM>(DBT_DEVNODES_CHANGED)) << "no interface record";
}

TEST_F(Notifications, SleepAndWakeReachTopLevelWindows)
{
    ASSERT_EQ(VXSIM_Suspend(), VXSIM_OK);
    ASSERT_EQ(VXSIM_Resume(), VXSIM_OK);
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[0].event, static_cast<WPARAM>(PBT_APMSUSPEND));
    EXPECT_EQ(g_received[1].event, static_cast<WPARAM>(PBT_APMRESUMEAUTOMATIC));
}

} // namespace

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

const GUID kVideoCaptureInterface = {0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

enum class Record
{
    None,
    Usb,
    Video
};

struct Received
{
    UINT message;
    WPARAM event;
    std::wstring name;
    Record record = Record::None;

    bool operator==(const Received& other) const
    {
        return message == other.message && event == other.event && record == other.record;
    }
};
std::vector<Received> g_received;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE && lParam != 0) {
        auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
        if (broadcast->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            bool video = IsEqualGUID(broadcast->dbcc_classguid, kVideoCaptureInterface);
            g_received.push_back({message, wParam, broadcast->dbcc_name, video ? Record::Video : Record::Usb});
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

TEST_F(Notifications, CameraTypeScannerAlsoAnnouncesItsVideoInterface)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HDEVNOTIFY all = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(all, nullptr);
    int id = VXSIM_Plug(14);
    ASSERT_GT(id, 0);
    VXSIM_Unplug(id);
    UnregisterDeviceNotification(all);
    // The window is registered twice: for the USB class, which hears the device, and for all classes, which
    // hears the video interface too. At removal the video interface goes first.
    const Received arrival{WM_DEVICECHANGE, DBT_DEVICEARRIVAL, L"", Record::Usb};
    const Received removal{WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, L"", Record::Usb};
    const Received videoArrival{WM_DEVICECHANGE, DBT_DEVICEARRIVAL, L"", Record::Video};
    const Received videoRemoval{WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, L"", Record::Video};
    const Received tree{WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, L"", Record::None};
    const std::vector<Received> expected = {arrival, arrival, videoArrival, tree, videoRemoval, removal, removal, tree};
    EXPECT_TRUE(g_received == expected);
    ASSERT_EQ(g_received.size(), expected.size());
    EXPECT_NE(g_received[2].name.find(L"&MI_00#"), std::wstring::npos);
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

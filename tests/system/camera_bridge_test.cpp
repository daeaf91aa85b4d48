// The camera bridge layer over the stand-in bridge library and a simulated camera: without the library there
// is no bridge and no camera; with it, the camera is listed under a path that begins like its video interface,
// and its flash record is read and rewritten through the bridge.

#include "device/camera_bridge.h"
#include "device/camera_device.h"
#include "device/orvello_manager.h"

#include "camera_bridge.h"
#include "support/camera_bridge_folder.h"
#include "support/simulated_scanners.h"

#include <cwctype>
#include <filesystem>
#include <string>

namespace vx::test {
namespace {

constexpr int kCameraType = 14;

std::wstring LowerCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

class CameraBridgeTest : public SimulatedScanners
{
protected:
    void TearDown() override
    {
        ::SetDllDirectoryW(nullptr);
        SimulatedScanners::TearDown();
    }
};

TEST_F(CameraBridgeTest, WithoutTheLibraryThereIsNoBridgeAndNoCamera)
{
    Plug(kCameraType);
    CameraBridge bridge;
    EXPECT_FALSE(bridge.Available());
    bridge.Enumerate();
    EXPECT_EQ(bridge.DeviceCount(), 0);
    EXPECT_TRUE(bridge.DevicePath(0).empty());
}

TEST_F(CameraBridgeTest, TheStandInListsTheCameraAndCarriesItsFlashRecord)
{
    ASSERT_TRUE(::SetDllDirectoryW(CameraBridgeFolder().c_str()));
    const int camera = Plug(kCameraType);
    CameraBridge bridge;
    ASSERT_TRUE(bridge.Available());
    bridge.Enumerate();
    ASSERT_EQ(bridge.DeviceCount(), 1);
    const std::wstring path = bridge.DevicePath(0);
    EXPECT_LT(path.size(), 128u);
    EXPECT_NE(LowerCase(path).find(L"&pid_7100&mi_00#"), std::wstring::npos);

    CameraBridgeFlash flash(bridge, 0);
    ASSERT_TRUE(flash.EraseSector(kCameraRecordAddress));
    CameraRecordStore store(flash);
    store.ReadDeviceInfoRecord();
    char text[kRecordTextBytes];
    store.GetProperty(1, text);
    EXPECT_STREQ(text, "CorrruptedFlash") << "a blank flash describes itself by the default record";
    ASSERT_EQ(store.SetProperty(3, "AB"), kCameraOk);

    CameraRecordStore reopened(flash);
    reopened.ReadDeviceInfoRecord();
    reopened.GetProperty(3, text);
    EXPECT_STREQ(text, "AB") << "the record went to the camera's flash";

    const uint8_t voltage[] = {9, 1};
    ASSERT_TRUE(bridge.I2CWrite(0, 0xC0, 0, voltage, sizeof voltage));
    uint8_t written[2] = {};
    EXPECT_EQ(VXSIM_BridgeI2CWritten(camera, 0xC0, 0, written, sizeof written), 2);
    EXPECT_EQ(written[0], 9);
    EXPECT_EQ(written[1], 1);
}

// A camera found by its path is the finder's until it lets it go: a removal on another thread (the
// monitor's) takes it out of the set but must not delete it under the finder's hands.
TEST_F(CameraBridgeTest, AFoundCameraOutlivesItsRemovalUntilTheFinderLetsItGo)
{
    ASSERT_TRUE(::SetDllDirectoryW(CameraBridgeFolder().c_str()));
    Plug(kCameraType);
    OrvelloManager manager;
    manager.EnumerateDevices();
    ASSERT_EQ(manager.GetDeviceCount(), 1);
    CameraBridge bridge;
    bridge.Enumerate();
    std::string path;
    for (wchar_t c : bridge.DevicePath(0))
        path.push_back(static_cast<char>(c & 0xFF));
    IVxDevice* camera = manager.FindDeviceByPath(path.data());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->AddRef(), 3u) << "the set's reference, the finder's and this one";
    camera->Release();
    EXPECT_EQ(manager.RemoveDevice(camera), 0);
    EXPECT_EQ(camera->Release(), 0u) << "the finder's reference was the last";
}

// A camera's video interface, its device instance and its bridge path name one USB function, whatever their
// case and separators; other functions, paths without one, and a camera slot still waiting for its path match
// nothing.
TEST(MatchDevicePath, MatchesTheSameUsbFunctionOnly)
{
    const char* bridge = "\\\\?\\usb#vid_2f41&pid_7100&mi_00#7&1&0&0000#{8c30d8a7-3c5e-4b2a-9e41-6f1d2b7a0c55}";
    const struct
    {
        const char* other;
        bool matches;
    } cases[] = {
        {"\\\\?\\USB#VID_2F41&PID_7100&MI_00#7&1&0&0000#{6994AD05-93EF-11D0-A3CC-00A0C9223196}\\GLOBAL", true},
        {"USB\\VID_2F41&PID_7100&MI_00\\7&1&0&0000", true},
        {"\\\\?\\USB#VID_2F41&PID_7100&MI_00#7&2&0&0000#{6994AD05-93EF-11D0-A3CC-00A0C9223196}", false},
        {"\\\\?\\USB#VID_2F41&PID_7100#7&1&0&0000#{A5DCBF10-6530-11D2-901F-00C04FB951ED}", false},
        {"\x01", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchDevicePath(bridge, c.other), c.matches) << (c.other != nullptr ? c.other : "null");
}

} // namespace
} // namespace vx::test

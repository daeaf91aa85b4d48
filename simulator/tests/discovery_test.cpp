// Discovery over SetupAPI: which listed devices are scanners, their indexes, paths and family names.
#include "device/device_enumerator.h"
#include "device/usb_discovery.h"
#include "device/usb_ids.h"
#include "sim_fixture.h"
#include "vx_build_settings.h"

#include <cstdio>
#include <string>

namespace {

using vxsim_test::SimulatedBus;

class Discovery : public SimulatedBus
{
};

constexpr int kMakerVendorId = VX_USB_VENDOR_ID_1;

std::string InstanceId(int vendorId, int productId, int id)
{
    char text[64];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X\\SIM%04d", vendorId, productId, id);
    return text;
}

TEST_F(Discovery, CountsOnlySupportedScannersInWalkOrder)
{
    PlugForeign("\\\\?\\usb#vid_1234&pid_5678#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    VXSIM_PLUG_OPTIONS lowerCase{};
    lowerCase.deviceType = 1;
    lowerCase.productId = 0x1300;
    lowerCase.lowerCasePath = 1;
    int tumar = Plug(lowerCase);
    PlugForeign("\\\\?\\usb#root_hub20#4&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    Plug(1, 0x9999);
    int bridge = Plug(1, 0x1600, vx::kCameraBridgeVendorId);

    vx::DiscoveryState state;
    ASSERT_TRUE(vx::EnumerateUsbDevices(state));
    EXPECT_EQ(state.deviceCount, 2);
    EXPECT_EQ(state.cameraCount, 0);

    int member = -1, vendorId = 0, productId = 0;
    ASSERT_TRUE(vx::GetDeviceInterfaceByIndex(0, &member, &vendorId, &productId));
    EXPECT_EQ(member, 1);
    EXPECT_EQ(productId, 0x1300);
    ASSERT_TRUE(vx::GetDeviceInterfaceByIndex(1, &member, &vendorId, &productId));
    EXPECT_EQ(member, 4);
    EXPECT_EQ(vendorId, vx::kCameraBridgeVendorId);

    char path[vx::kDevicePathSize] = {};
    ASSERT_TRUE(vx::GetDevicePathByIndex(0, path));
    EXPECT_EQ(std::string(path), InstanceId(kMakerVendorId, 0x1300, tumar));
    ASSERT_TRUE(vx::GetDevicePathByIndex(1, path));
    EXPECT_EQ(std::string(path), InstanceId(vx::kCameraBridgeVendorId, 0x1600, bridge));

    std::string family;
    ASSERT_TRUE(vx::GetProductFamilyByIndex(0, family));
    EXPECT_EQ(family, "TUMAR");
    EXPECT_FALSE(vx::GetProductFamilyByIndex(1, family)) << "the camera bridge's vendor id names no family";
}

TEST_F(Discovery, IndexesBeyondTheScannersLeaveOutputsUnchanged)
{
    Plug(1);
    int member = 7, vendorId = 7, productId = 7;
    char path[vx::kDevicePathSize] = "unchanged";
    std::string family = "unchanged";
    for (int index : {1, -1}) {
        EXPECT_FALSE(vx::GetDeviceInterfaceByIndex(index, &member, &vendorId, &productId));
        EXPECT_FALSE(vx::GetDeviceVidPidByIndex(index, &vendorId, &productId));
        EXPECT_FALSE(vx::GetDevicePathByIndex(index, path));
        EXPECT_FALSE(vx::GetProductFamilyByIndex(index, family));
    }
    EXPECT_EQ(member + vendorId + productId, 21);
    EXPECT_STREQ(path, "unchanged");
    EXPECT_EQ(family, "unchanged");
}

TEST_F(Discovery, ProductsWithoutFamilyNameAreCountedButUnnamed)
{
    for (int productId : {0x1200, 0x0036, 0xD501}) {
        Plug(1, productId);
    }
    vx::DiscoveryState state;
    ASSERT_TRUE(vx::EnumerateUsbDevices(state));
    EXPECT_EQ(state.deviceCount, 3);
    std::string family;
    for (int index = 0; index < 3; ++index) {
        EXPECT_FALSE(vx::GetProductFamilyByIndex(index, family)) << index;
    }
}

class CountingEnumerator : public vx::IDeviceEnumerator
{
public:
    int EnumerateDevices() override { return ++enumerations; }
    int GetDeviceCount() override { return 0; }
    vx::IVxDevice* AddDevice(const char*, int) override { return nullptr; }
    vx::IVxDevice* GetDevice(int) override { return nullptr; }
    vx::IVxDevice* FindDeviceByPath(char*) override { return nullptr; }
    int GetDeviceIndex(vx::IVxDevice*) override { return -1; }
    int RemoveDevice(vx::IVxDevice*) override { return -1; }
    int RemoveAllDevices() override { return 0; }
    int RegisterDeviceChange(void*) override { return 0; }
    int enumerations = 0;
};

std::string VideoPath(int id)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "\\\\?\\USB#VID_%04X&PID_7100&MI_00#SIM%04d&0&0000#{6994AD05-93EF-11D0-A3CC-00A0C9223196}\\GLOBAL",
                  kMakerVendorId, id);
    return text;
}

TEST_F(Discovery, CameraSlotsTakeTheVideoInterfacesInUsbOrderAndAnArrivalRescansOnce)
{
    Plug(1);
    int first = Plug(14);
    int second = Plug(14);
    vx::DiscoveryState state;
    CountingEnumerator cameras;
    ASSERT_TRUE(vx::RefreshDiscovery(state, cameras));
    EXPECT_EQ(state.deviceCount, 3);
    EXPECT_EQ(state.cameraCount, 2);
    EXPECT_EQ(state.cameraPaths[0][0], 0) << "a scanner of another type has no camera slot";
    EXPECT_EQ(std::string(state.cameraPaths[1].data()), VideoPath(first));
    EXPECT_EQ(std::string(state.cameraPaths[2].data()), VideoPath(second));
    EXPECT_EQ(cameras.enumerations, 1);
    EXPECT_FALSE(state.cameraRescan);

    ASSERT_TRUE(vx::RefreshDiscovery(state, cameras));
    EXPECT_EQ(cameras.enumerations, 1) << "no camera arrived since";
}

TEST_F(Discovery, CamerasBeyondTwentySlotsAreCountedWithoutAPath)
{
    Plug(1);
    for (int camera = 0; camera < 20; ++camera) {
        Plug(14);
    }
    vx::DiscoveryState state;
    CountingEnumerator cameras;
    ASSERT_TRUE(vx::RefreshDiscovery(state, cameras));
    EXPECT_EQ(state.deviceCount, 21);
    EXPECT_EQ(state.cameraCount, 20);
    for (int slot = 1; slot < vx::kCameraSlotCount; ++slot) {
        EXPECT_EQ(std::string(state.cameraPaths[slot].data()), VideoPath(plugged_[slot])) << slot;
    }
}

TEST(UsbIds, PathsNeedBothIdsAndAreReadWithoutRegardToCase)
{
    struct Row
    {
        const char* path;
        bool parsed;
        int vendorId;
        int productId;
    };
    const Row rows[] = {
        {"\\\\?\\usb#vid_2f41&pid_1005#SN#{guid}", true, 0x2F41, 0x1005},
        {"\\\\?\\USB#VID_2F41&PID_1A00#SN#{GUID}", true, 0x2F41, 0x1A00},
        {"\\\\?\\usb#vid_2f41#SN#{guid}", false, 0, 0},
        {"\\\\?\\usb#pid_1005#SN#{guid}", false, 0, 0},
        {"\\\\?\\usb#root_hub#4&1#{guid}", false, 0, 0},
    };
    for (const Row& row : rows) {
        std::optional<vx::UsbIds> ids = vx::ParseUsbIds(row.path);
        ASSERT_EQ(ids.has_value(), row.parsed) << row.path;
        if (ids) {
            EXPECT_EQ(ids->vendorId, row.vendorId) << row.path;
            EXPECT_EQ(ids->productId, row.productId) << row.path;
        }
    }
    EXPECT_EQ(vx::DeviceInstanceId("\\\\?\\usb#vid_2f41&pid_1005#sim0001#{a5dcbf10-6530}"),
              "USB\\VID_2F41&PID_1005\\SIM0001");
}

TEST(UsbIds, OnlyTheMakersVendorIdsNameAFamily)
{
    EXPECT_STREQ(vx::FamilyNameOf(kMakerVendorId, 0x1101), "ORVELLO");
    EXPECT_STREQ(vx::FamilyNameOf(VX_USB_VENDOR_ID_2, 0x0034), "ZEPH-7");
    EXPECT_EQ(vx::FamilyNameOf(vx::kCameraBridgeVendorId, 0x1101), nullptr);
    EXPECT_EQ(vx::FamilyNameOf(kMakerVendorId, 0x7100), nullptr);
    EXPECT_TRUE(vx::IsSupportedDevice(vx::kCameraBridgeVendorId, 0x1600));
    EXPECT_FALSE(vx::IsSupportedDevice(0x1234, 0x1600));
    EXPECT_FALSE(vx::IsSupportedDevice(kMakerVendorId, 0x9999));
}

// Device objects are opaque to the collection; distinct addresses stand for them.
vx::IVxDevice* DeviceAt(char* storage)
{
    return reinterpret_cast<vx::IVxDevice*>(storage);
}

class FixedEnumerator : public CountingEnumerator
{
public:
    FixedEnumerator(char* devices, int count) : devices_(devices), count_(count) {}
    int GetDeviceCount() override { return count_; }
    vx::IVxDevice* GetDevice(int index) override { return index < count_ ? DeviceAt(devices_ + index) : nullptr; }
    int GetDeviceIndex(vx::IVxDevice* device) override
    {
        char* address = reinterpret_cast<char*>(device);
        return address >= devices_ && address < devices_ + count_ ? static_cast<int>(address - devices_) : -1;
    }

private:
    char* devices_;
    int count_;
};

TEST(DeviceEnumeratorCollection, EmptyCollectionFindsNothing)
{
    vx::DeviceEnumeratorCollection collection;
    char path[] = "X";
    EXPECT_EQ(collection.GetDeviceCount(), 0);
    EXPECT_EQ(collection.GetDevice(0), nullptr);
    EXPECT_EQ(collection.FindDeviceByPath(path), nullptr);
    EXPECT_EQ(collection.GetDeviceIndex(nullptr), -1);
    EXPECT_EQ(collection.RemoveDevice(nullptr), -1);
    EXPECT_EQ(collection.RegisterDeviceChange(nullptr), 0);
}

TEST(DeviceEnumeratorCollection, IndexesRunAcrossChildrenInOrder)
{
    char first[2];
    char second[3];
    vx::DeviceEnumeratorCollection collection;
    collection.AddEnumerator(std::make_unique<FixedEnumerator>(first, 2));
    auto child = std::make_unique<FixedEnumerator>(second, 3);
    FixedEnumerator* secondChild = child.get();
    collection.AddEnumerator(std::move(child));
    EXPECT_EQ(collection.GetDeviceCount(), 5);
    EXPECT_EQ(collection.GetDevice(3), DeviceAt(second + 1));
    EXPECT_EQ(collection.GetDevice(5), nullptr);
    EXPECT_EQ(collection.GetDeviceIndex(DeviceAt(second + 1)), -1) << "asks the first child only";
    EXPECT_EQ(collection.RegisterDeviceChange(nullptr), 2);
    EXPECT_EQ(collection.EnumerateDevices(), 0);
    EXPECT_EQ(secondChild->enumerations, 1);
}

} // namespace

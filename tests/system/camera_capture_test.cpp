// The camera-type scanner (type 14) through the loaded DLL: its frames come from its video source, its record,
// mask and film voltage through the camera bridge. A print laid on it comes back as the 400 x 500 result at
// 500 ppi; pulling it during a capture breaks the communication once; its flash record is never overwritten
// with a default after a failed read, and a failed write is reported. Without the bridge library or Media
// Foundation there is no camera, and the USB scanners work as ever.

#include "device/camera_bridge.h"

#include "VexoriaReserved.h"
#include "camera_bridge.h"
#include "support/camera_bridge_folder.h"
#include "support/capture_fixture.h"
#include "support/temp_path.h"

#include <filesystem>
#include <string>

namespace vx::test {
namespace {

constexpr int kCameraType = 14;
constexpr int kCameraFrameBytes = 1600 * 1200;
constexpr int kWidth = 400;
constexpr int kHeight = 500;
constexpr int kMaskCacheBytes = 311304;
constexpr int kMapCacheBytes = (kWidth * kHeight + 1) * 4;
constexpr int kSerialOffset = 32;
constexpr int kPropertyThreeOffset = 96;
constexpr const char* kCameraSerial = "CAM0000000001";
constexpr const char* kReservedCode = VX_TEST_RESERVED_CODE;

class CameraCapture : public Capture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(::SetDllDirectoryW(CameraBridgeFolder().c_str()));
        Capture::SetUp();
    }

    void TearDown() override
    {
        Capture::TearDown();
        ::SetDllDirectoryW(nullptr);
    }

    int PlugCamera()
    {
        const int id = Plug(kCameraType, kCameraSerial);
        VXSIM_SetNoise(id, 0);
        return id;
    }

    // The camera's flash record as the bridge reads it (the test's own binding of the stand-in).
    std::string RecordBytes(int offset, int length)
    {
        CameraBridge bridge;
        bridge.Enumerate();
        std::string bytes(static_cast<size_t>(length), '\0');
        EXPECT_TRUE(
            bridge.ReadFlash(0, kCameraRecordAddress + offset, reinterpret_cast<uint8_t*>(bytes.data()), length));
        return bytes.c_str();
    }

    int SetPropertyThree(const char* text)
    {
        char form[8] = {};
        std::strncpy(form, text, sizeof form);
        return VX_EXPORT(library, RESERVED_SetProperty)(handle, kReservedCode, 3, form);
    }
};

TEST_F(CameraCapture, TheResultIsThePrintOnThePlaten)
{
    const std::filesystem::path folder = UniqueTempPath("vx_camera_cache", "");
    std::filesystem::create_directories(folder);
    const double before = CommittedBytes();
    scanner = PlugCamera();
    OpenPlugged(folder.string().c_str());
    ASSERT_FALSE(HasFatalFailure());
    const Plane laid = synthetic::MakeFlatPrint(21).image;
    ExpectCaptureIsThePrintLaid(laid, synthetic::MakeFlatPrint(22).image);
    {
        std::lock_guard<std::mutex> hold(record.lock);
        EXPECT_EQ(record.image.width, kWidth);
        EXPECT_EQ(record.image.height, kHeight);
        EXPECT_EQ(record.segments, 1);
    }
    EXPECT_LT(CommittedBytes() - before, kCommitLimitBytes) << "one open camera and its capture";
    ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    std::vector<std::uintmax_t> sizes;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        sizes.push_back(entry.file_size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{kMaskCacheBytes, kMapCacheBytes})) << "the mask and the lens map";
    std::filesystem::remove_all(folder);
}

TEST_F(CameraCapture, PullingTheCameraDuringACaptureBreaksTheCommunicationOnce)
{
    scanner = PlugCamera();
    OpenPlugged();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 2; }, std::chrono::seconds(10)));
    Unplug(scanner);
    EXPECT_TRUE(WaitFor([&] { return record.communicationBreaks > 0; }, std::chrono::seconds(10)));
    // A second break would come within the frame time-out and the thread's give-up.
    EXPECT_FALSE(WaitFor([&] { return record.communicationBreaks > 1; }, std::chrono::milliseconds(2500)));
    int running = 1;
    EXPECT_NE(VX_EXPORT(library, VXRA_IsCaptureActive)(handle, &running), 0) << "the handle is gone";
    EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
}

// A dim finger is lit more: the exposure controller's film voltage falls, or its exposure grows, and the
// camera is given them through the bridge.
TEST_F(CameraCapture, ADimFingerIsLitMoreThroughTheBridge)
{
    constexpr unsigned kAutoContrast = 1;
    scanner = PlugCamera();
    OpenPlugged();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoContrast), 0);
    ASSERT_TRUE(WaitFor([&] { return record.previews > 2; }, std::chrono::seconds(10)));
    const auto voltage = [&] {
        uint8_t written[2] = {};
        VXSIM_BridgeI2CWritten(scanner, 0xC0, 0, written, sizeof written);
        return int(written[0]);
    };
    const auto exposure = [&] {
        return VXSIM_ReadRegister(scanner, VXSIM_SENSOR, 0x03) << 8 | VXSIM_ReadRegister(scanner, VXSIM_SENSOR, 0x04);
    };
    const int startVoltage = voltage();
    const int startExposure = exposure();
    Plane dim = synthetic::MakeFlatPrint(21).image;
    for (int y = 0; y < dim.Height(); ++y)
        for (int x = 0; x < dim.Width(); ++x)
            dim.At(x, y) = static_cast<uint8_t>(255 - (255 - dim.At(x, y)) / 3);
    ASSERT_EQ(VXSIM_Press(scanner, dim.Data(), dim.Width(), dim.Height()), VXSIM_OK);
    EXPECT_TRUE(
        WaitFor([&] { return voltage() < startVoltage || exposure() > startExposure; }, std::chrono::seconds(10)))
        << "film voltage " << startVoltage << ", exposure " << startExposure;
}

// A sample held back beyond the second that a frame may take fails that frame; coming late, it answers no
// later request, and the next start reads its frames as ever. (The start's sensor set-up takes a second, and
// the delay holds back the start's two priming samples as well: they must not arrive within the frame's
// second either.)
TEST_F(CameraCapture, ALateSampleFailsItsFrameOnly)
{
    scanner = PlugCamera();
    OpenPlugged();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VXSIM_CameraDelaySamples(scanner, 2200), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), -300);
    ASSERT_EQ(VXSIM_CameraDelaySamples(scanner, 0), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    EXPECT_TRUE(WaitFor([&] { return record.previews > 2; }, std::chrono::seconds(10)));
}

// A sample shorter than a frame is no frame, so a capture never starts on rows that are left from the last one.
TEST_F(CameraCapture, AShortSampleIsNoFrame)
{
    scanner = PlugCamera();
    OpenPlugged();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VXSIM_CameraShortenSamples(scanner, kCameraFrameBytes / 2), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), -300);
    ASSERT_EQ(VXSIM_CameraShortenSamples(scanner, 0), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    EXPECT_TRUE(WaitFor([&] { return record.previews > 2; }, std::chrono::seconds(10)));
}

// The record's description: the factory's, with "ORVELLO 2.0"; a blank flash gives the default record.
TEST_F(CameraCapture, TheCameraDescribesItselfFromItsFlashRecord)
{
    scanner = PlugCamera();
    VXRA_DeviceDesc desc{};
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(0, &desc), 0);
    EXPECT_STREQ(desc.serialNumber, kCameraSerial);
    EXPECT_STREQ(desc.productName, "ORVELLO 2.0");
    EXPECT_STREQ(desc.interfaceType, "UVC");
    EXPECT_STREQ(desc.fwVersion, "1.0.0");
}

TEST_F(CameraCapture, TwoCamerasEachKeepTheirOwnRecord)
{
    Plug(kCameraType, "CAM-A");
    Plug(kCameraType, "CAM-B");
    VXRA_DeviceDesc first{}, second{};
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(0, &first), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(1, &second), 0);
    EXPECT_STREQ(first.serialNumber, "CAM-A");
    EXPECT_STREQ(second.serialNumber, "CAM-B");
}

TEST_F(CameraCapture, ABlankFlashDescribesTheDefaultRecord)
{
    scanner = PlugCamera();
    {
        CameraBridge bridge;
        bridge.Enumerate();
        ASSERT_TRUE(bridge.EraseSector(0, kCameraRecordAddress));
    }
    VXRA_DeviceDesc desc{};
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(0, &desc), 0);
    EXPECT_STREQ(desc.productName, "ORVELLO 2.0");
    EXPECT_STREQ(desc.serialNumber, "CorrruptedFlash");
    EXPECT_STREQ(desc.interfaceType, "UVC");
    EXPECT_STREQ(desc.fwVersion, "0.1.0");
}

TEST_F(CameraCapture, AFailedFlashWriteIsReportedAndChangesNothing)
{
    scanner = PlugCamera();
    OpenPlugged();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VXSIM_BridgeFailFlash(scanner, 0, 1000), 0);
    EXPECT_EQ(SetPropertyThree("AB"), -100);
    ASSERT_EQ(VXSIM_BridgeFailFlash(scanner, 0, 0), 0);
    EXPECT_EQ(SetPropertyThree("CD"), 0);
    EXPECT_EQ(RecordBytes(kPropertyThreeOffset, 32), "CD");
    EXPECT_EQ(RecordBytes(kSerialOffset, 32), kCameraSerial) << "the rest of the record stays as it was";
}

// A record that could not be read is not replaced by the default one: the write asks the flash again first.
TEST_F(CameraCapture, AfterAFailedRecordReadNothingIsWritten)
{
    scanner = PlugCamera();
    ASSERT_EQ(VXSIM_BridgeFailFlash(scanner, 1000, 0), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, "", 0, &handle), 0);
    EXPECT_EQ(SetPropertyThree("AB"), -100);
    ASSERT_EQ(VXSIM_BridgeFailFlash(scanner, 0, 0), 0);
    EXPECT_EQ(RecordBytes(kSerialOffset, 32), kCameraSerial);
    EXPECT_EQ(RecordBytes(kPropertyThreeOffset, 32), "");
}

TEST_F(CameraCapture, TheFilmVoltageGoesToTheCameraOverI2C)
{
    scanner = PlugCamera();
    OpenPlugged();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VX_EXPORT(library, RESERVED_SetLEVoltage)(handle, kReservedCode, 9), 0);
    uint8_t written[2] = {};
    ASSERT_EQ(VXSIM_BridgeI2CWritten(scanner, 0xC0, 0, written, sizeof written), 2);
    EXPECT_EQ(written[0], 9);
    EXPECT_EQ(written[1], 1);
}

// Without the bridge library, or without Media Foundation, the camera is counted but cannot be described or
// opened; a TARVEN beside it opens, describes itself and captures as ever.
class WithoutTheCamera : public Capture
{
protected:
    void TearDown() override
    {
        Capture::TearDown();
        VXSIM_SetMediaFoundationMissing(0);
        ::SetDllDirectoryW(nullptr);
    }

    void ExpectOnlyTheUsbScannerWorks()
    {
        const int tarven = Plug(1, "TV-1");
        Plug(kCameraType, kCameraSerial);
        int count = 0;
        ASSERT_EQ(VX_EXPORT(library, VXRA_GetDeviceCount)(&count), 0);
        ASSERT_EQ(count, 2);
        VXRA_DeviceDesc desc{};
        EXPECT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(1, &desc), -201);
        EXPECT_NE(VX_EXPORT(library, VXRA_OpenDeviceEx)(1, "", 0, &handle), 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(0, &desc), 0);
        EXPECT_STREQ(desc.serialNumber, "TV-1");
        scanner = tarven;
        OpenPlugged();
        ASSERT_FALSE(HasFatalFailure());
        ExpectCaptureIsThePrintLaid(synthetic::MakeFlatPrint(21).image, synthetic::MakeFlatPrint(22).image);
    }
};

TEST_F(WithoutTheCamera, WithoutTheBridgeLibraryTheUsbScannersWork)
{
    ExpectOnlyTheUsbScannerWorks();
}

// The bridge is there and lists the camera, but its frames would come through Media Foundation.
TEST_F(WithoutTheCamera, WithoutMediaFoundationTheUsbScannersWork)
{
    ASSERT_TRUE(::SetDllDirectoryW(CameraBridgeFolder().c_str()));
    ASSERT_EQ(VXSIM_SetMediaFoundationMissing(1), 0);
    ExpectOnlyTheUsbScannerWorks();
}

} // namespace
} // namespace vx::test

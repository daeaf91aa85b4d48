// The camera's flash record over a flash of state: chunks and the window, the five write attempts, the record
// and its names, and the writes that must keep what the factory stored.

#include "common/camera_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx {
namespace {

// 2 MiB of flash that can refuse reads, writes or erases, or spoil the next writes.
class FakeFlash : public CameraFlashBus
{
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x200000, 0xFF);
    bool failReads = false;
    bool failWrites = false;
    int spoiledWrites = 0; // the next writes store wrong bytes
    std::vector<uint32_t> erased;
    std::vector<uint32_t> written;

    bool Read(uint32_t address, std::span<uint8_t> out) override
    {
        if (failReads)
            return false;
        std::memcpy(out.data(), memory.data() + address, out.size());
        return true;
    }
    bool Write(uint32_t address, std::span<const uint8_t> data) override
    {
        if (failWrites)
            return false;
        written.push_back(address);
        std::memcpy(memory.data() + address, data.data(), data.size());
        if (spoiledWrites > 0) {
            --spoiledWrites;
            memory[address] ^= 0x5A;
        }
        return true;
    }
    bool EraseSector(uint32_t address) override
    {
        erased.push_back(address);
        std::fill_n(memory.begin() + (address & ~0xFFFu), 0x1000, uint8_t{0xFF});
        return true;
    }
    void Pause(int) override {}

    // A stored record: all zero but its product name.
    void StoreName(const char* name)
    {
        std::fill_n(memory.begin() + kCameraRecordAddress, kDeviceInfoRecordBytes, uint8_t{0});
        std::memcpy(memory.data() + kCameraRecordAddress, name, std::strlen(name) + 1);
    }
};

TEST(CameraRecord, ChunksMustEndInsideTheWindow)
{
    FakeFlash flash;
    CameraRecordStore store(flash);
    std::vector<uint8_t> out(0x1000);
    EXPECT_EQ(store.ReadFlash(out.data(), 0xF800, 0x1000), kCameraOk) << "the chunk ends at 0x10800";
    EXPECT_EQ(store.ReadFlash(out.data(), 0x1FF000, 0x1000), kCameraOutsideWindow) << "it ends at 0x200000";
    EXPECT_EQ(store.WriteFlash(out.data(), 0xF800, 0x1000), kCameraOutsideWindow) << "writes start in the window";
    EXPECT_TRUE(flash.erased.empty());
    flash.failReads = true;
    EXPECT_EQ(store.ReadFlash(out.data(), 0x10000, 16), kCameraBridgeFailed);
}

TEST(CameraRecord, AWriteThatVerifiesWithinFiveAttemptsSucceeds)
{
    const struct
    {
        int spoiled;
        int status;
    } cases[] = {{0, kCameraOk}, {4, kCameraOk}, {5, kCameraBridgeFailed}};
    for (const auto& c : cases) {
        FakeFlash flash;
        CameraRecordStore store(flash);
        flash.spoiledWrites = c.spoiled;
        const std::vector<uint8_t> data(0x1800, 0x42);
        EXPECT_EQ(store.WriteFlash(data.data(), 0x20000, int(data.size())), c.status) << c.spoiled << " spoiled";
        EXPECT_EQ(flash.erased.size(), size_t(2 + std::min(c.spoiled, 4))) << "both sectors, then once a retry";
    }
}

TEST(CameraRecord, ABlankFlashDescribesItselfByTheDefaultRecord)
{
    FakeFlash flash;
    CameraRecordStore store(flash);
    store.ReadDeviceInfoRecord();
    char text[kRecordTextBytes];
    const struct
    {
        int id;
        const char* text;
    } expected[] = {{0, "ORVELLO 2.0"}, {1, "CorrruptedFlash"}, {6, "0.1.0"}, {7, "0.1.0"}, {9, "2020.12.02"}};
    for (const auto& e : expected) {
        ASSERT_EQ(store.GetProperty(e.id, text), kCameraOk);
        EXPECT_STREQ(text, e.text) << "id " << e.id;
    }
    EXPECT_EQ(store.GetProperty(14, text), kCameraNotSupported);
    EXPECT_EQ(store.GetProperty(16, text), kCameraBadArgument);
    EXPECT_EQ(store.GetProperty(-1, text), kCameraBadArgument) << "no id before the record";
}

TEST(CameraRecord, AStoredEarlierNameIsReportedUnderTheCurrentOneWithItsOwnFields)
{
    FakeFlash flash;
    flash.StoreName("ORVELLO MINI");
    std::memcpy(flash.memory.data() + kCameraRecordAddress + 32, "OM2041", 7);
    std::memset(flash.memory.data() + kCameraRecordAddress + 11 * 32, 'x', 32); // field 11 without terminator
    CameraRecordStore store(flash);
    store.ReadDeviceInfoRecord();
    char text[kRecordTextBytes];
    store.GetProperty(0, text);
    EXPECT_STREQ(text, "ORVELLO 2.0");
    store.GetProperty(1, text);
    EXPECT_STREQ(text, "OM2041");
    store.GetProperty(10, text);
    EXPECT_EQ(std::strlen(text), 31u) << "id 10 reads field 11, cut at 31 characters";
}

TEST(CameraRecord, SetPropertyRewritesTheRecordSectorWithOnlyThatFieldChanged)
{
    FakeFlash flash;
    flash.StoreName("ORVELLO 2.0");
    flash.memory[kCameraRecordAddress + 500] = 0x77; // calibration area
    CameraRecordStore store(flash);
    store.ReadDeviceInfoRecord();
    std::vector<uint8_t> before(flash.memory.begin() + kCameraRecordAddress,
                                flash.memory.begin() + kCameraRecordAddress + kDeviceInfoRecordBytes);
    ASSERT_EQ(store.SetProperty(3, "AB"), kCameraOk);
    EXPECT_EQ(flash.erased, std::vector<uint32_t>{kCameraRecordAddress});
    std::memcpy(before.data() + 96, "AB", 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), flash.memory.begin() + kCameraRecordAddress));
}

TEST(CameraRecord, AFailedWriteIsReportedAndKeepsTheCachedRecord)
{
    FakeFlash flash;
    flash.StoreName("ORVELLO 2.0");
    CameraRecordStore store(flash);
    store.ReadDeviceInfoRecord();
    flash.failWrites = true;
    EXPECT_EQ(store.SetProperty(3, "AB"), kCameraBridgeFailed);
    char serial[kRecordTextBytes] = "NEW";
    EXPECT_EQ(store.SetSerialNumber(serial), kCameraBridgeFailed);
    const uint8_t calibration[4] = {1, 2, 3, 4};
    EXPECT_EQ(store.SetCalibrationData(calibration, 4), kCameraBridgeFailed);
    EXPECT_EQ(store.WriteMaskToFlash(std::vector<uint8_t>(kCameraMaskBytes).data(), kCameraMaskBytes),
              kCameraBridgeFailed);
    char text[kRecordTextBytes];
    store.GetProperty(3, text);
    EXPECT_STREQ(text, "");
    store.GetProperty(1, text);
    EXPECT_STREQ(text, "");
}

// After a failed read the default record is shown, but never written over the factory's fields.
TEST(CameraRecord, AfterAFailedReadTheDefaultRecordIsNeverWritten)
{
    FakeFlash flash;
    flash.StoreName("ORVELLO 2.0");
    std::memcpy(flash.memory.data() + kCameraRecordAddress + 32, "FACTORY1", 9);
    CameraRecordStore store(flash);
    flash.failReads = true;
    store.ReadDeviceInfoRecord();
    char text[kRecordTextBytes];
    store.GetProperty(1, text);
    EXPECT_STREQ(text, "CorrruptedFlash");
    EXPECT_EQ(store.SetProperty(3, "AB"), kCameraBridgeFailed);
    EXPECT_TRUE(flash.written.empty());
    flash.failReads = false;
    ASSERT_EQ(store.SetProperty(3, "AB"), kCameraOk) << "a read that works again lets the write through";
    store.GetProperty(1, text);
    EXPECT_STREQ(text, "FACTORY1");
}

} // namespace
} // namespace vx

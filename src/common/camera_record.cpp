#include "common/camera_record.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx {
namespace {

constexpr uint32_t kWindowLow = 0x10000;
constexpr uint32_t kWindowHigh = 0x1FFFFF;
constexpr int kChunkBytes = 4096;
constexpr int kWriteAttempts = 5;
constexpr int kRetryPauseMs = 10;
constexpr int kVendorIdOffset = 480;
constexpr int kProductIdOffset = 482;
constexpr int kCalibrationOffset = 484;
constexpr int kSerialField = 1;
constexpr int kTextLimit = kRecordTextBytes - 1;
constexpr int kPropertyIdLimit = 15;
constexpr int kFirstUnsupportedId = 14;
constexpr int kFirstShiftedId = 10; // ids 10..13 skip field 10

// The bridge chip's own ids, which the default record carries.
constexpr uint16_t kBridgeVendorId = 0x058F;
constexpr uint16_t kCameraProductId = 0x7100;
constexpr uint8_t kEmptyCalibration[] = {0xF1, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xF2};

constexpr const char* kDefaultTexts[kRecordTextFields] = {
    "ORVELLO 2.0", "CorrruptedFlash", "",      "", "", "", "0.1.0", "0.1.0",
    "2020.12.02",  "2020.12.02",      "0.1.0", "", "", "", ""};
constexpr const char* kProductName = "ORVELLO 2.0";
constexpr const char* kEarlierProductName = "ORVELLO MINI";

// The end of a chunk (its address plus its length) must lie inside the window.
bool ChunkEndInWindow(uint32_t address, int length)
{
    const uint64_t end = uint64_t(address) + uint64_t(length);
    return end >= kWindowLow && end <= kWindowHigh;
}

int FieldOfProperty(int id)
{
    return id < kFirstShiftedId ? id : id + 1;
}

// -1, -3, or 0 for an id that names a field.
int CheckPropertyId(int id)
{
    if (id < 0 || id > kPropertyIdLimit)
        return kCameraBadArgument;
    return id >= kFirstUnsupportedId ? kCameraNotSupported : kCameraOk;
}

} // namespace

DeviceInfoRecord DeviceInfoRecord::Default()
{
    DeviceInfoRecord record;
    for (int field = 0; field < kRecordTextFields; ++field)
        record.SetText(field, kDefaultTexts[field]);
    record.bytes[kVendorIdOffset] = uint8_t(kBridgeVendorId & 0xFF);
    record.bytes[kVendorIdOffset + 1] = uint8_t(kBridgeVendorId >> 8);
    record.bytes[kProductIdOffset] = uint8_t(kCameraProductId & 0xFF);
    record.bytes[kProductIdOffset + 1] = uint8_t(kCameraProductId >> 8);
    std::copy(std::begin(kEmptyCalibration), std::end(kEmptyCalibration), record.bytes.begin() + kCalibrationOffset);
    return record;
}

std::string DeviceInfoRecord::Text(int field) const
{
    const auto* start = reinterpret_cast<const char*>(bytes.data() + field * kRecordTextBytes);
    return std::string(start, strnlen(start, kTextLimit));
}

void DeviceInfoRecord::SetText(int field, const char* text)
{
    uint8_t* start = bytes.data() + field * kRecordTextBytes;
    std::memset(start, 0, kRecordTextBytes);
    std::memcpy(start, text, strnlen(text, kTextLimit));
}

std::span<uint8_t, kRecordCalibrationBytes> DeviceInfoRecord::Calibration()
{
    return std::span<uint8_t, kRecordCalibrationBytes>(bytes.data() + kCalibrationOffset, kRecordCalibrationBytes);
}

int CameraRecordStore::ReadFlash(uint8_t* out, uint32_t address, int length)
{
    for (int offset = 0; offset < length; offset += kChunkBytes) {
        const int chunk = std::min(kChunkBytes, length - offset);
        const uint32_t at = address + uint32_t(offset);
        if (!ChunkEndInWindow(at, chunk))
            return kCameraOutsideWindow;
        if (!m_bus.Read(at, std::span<uint8_t>(out + offset, size_t(chunk))))
            return kCameraBridgeFailed;
    }
    return kCameraOk;
}

// A write may not reach below the window either: the sectors there hold the bridge's own firmware.
int CameraRecordStore::WriteFlash(const uint8_t* data, uint32_t address, int length)
{
    if (length < 1)
        return kCameraOk;
    if (address < kWindowLow)
        return kCameraOutsideWindow;
    if (const int status = EraseSectors(address, length); status != kCameraOk)
        return status;
    for (int offset = 0; offset < length; offset += kChunkBytes) {
        const int chunk = std::min(kChunkBytes, length - offset);
        if (const int status = WriteVerifiedChunk(data + offset, address + uint32_t(offset), chunk);
            status != kCameraOk)
            return status;
    }
    return kCameraOk;
}

int CameraRecordStore::EraseSectors(uint32_t address, int length)
{
    for (int offset = 0; offset < length; offset += kChunkBytes) {
        const uint32_t at = address + uint32_t(offset);
        if (!ChunkEndInWindow(at, std::min(kChunkBytes, length - offset)))
            return kCameraOutsideWindow;
        if (!m_bus.EraseSector(at))
            return kCameraBadArgument;
    }
    return kCameraOk;
}

// Any attempt that reads back as written succeeds; between attempts the sector is erased again.
int CameraRecordStore::WriteVerifiedChunk(const uint8_t* data, uint32_t address, int length)
{
    std::vector<uint8_t> readBack(static_cast<size_t>(length));
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (attempt > 0) {
            if (!m_bus.EraseSector(address))
                return kCameraBadArgument;
            m_bus.Pause(kRetryPauseMs);
        }
        if (!m_bus.Write(address, std::span<const uint8_t>(data, size_t(length))) || !m_bus.Read(address, readBack))
            return kCameraBridgeFailed;
        if (std::memcmp(readBack.data(), data, size_t(length)) == 0)
            return kCameraOk;
    }
    return kCameraBridgeFailed;
}

void CameraRecordStore::ReadDeviceInfoRecord()
{
    DeviceInfoRecord stored;
    m_recordUnread = ReadFlash(stored.bytes.data(), kCameraRecordAddress, kDeviceInfoRecordBytes) != kCameraOk;
    const std::string name = stored.Text(0);
    if (m_recordUnread || (name != kProductName && name != kEarlierProductName)) {
        m_record = DeviceInfoRecord::Default();
        return;
    }
    stored.SetText(0, kProductName);
    m_record = stored;
}

int CameraRecordStore::StoreRecord(const DeviceInfoRecord& changed)
{
    const int status = WriteFlash(changed.bytes.data(), kCameraRecordAddress, kDeviceInfoRecordBytes);
    if (status == kCameraOk)
        m_record = changed;
    return status;
}

int CameraRecordStore::GetProperty(int id, char (&out)[kRecordTextBytes]) const
{
    if (const int status = CheckPropertyId(id); status != kCameraOk)
        return status;
    std::memset(out, 0, sizeof out);
    const std::string text = m_record.Text(FieldOfProperty(id));
    std::memcpy(out, text.data(), text.size());
    return kCameraOk;
}

// A record that could not be read is read again first: writing the default would replace the factory's
// serial number and calibration.
bool CameraRecordStore::EnsureRecordRead()
{
    if (m_recordUnread)
        ReadDeviceInfoRecord();
    return !m_recordUnread;
}

int CameraRecordStore::SetProperty(int id, const char* text)
{
    if (const int status = CheckPropertyId(id); status != kCameraOk)
        return status;
    if (!EnsureRecordRead())
        return kCameraBridgeFailed;
    DeviceInfoRecord changed = m_record;
    changed.SetText(FieldOfProperty(id), text);
    return StoreRecord(changed);
}

int CameraRecordStore::GetCalibrationData(uint8_t* out, int length) const
{
    if (out == nullptr || length < 1 || length > kRecordCalibrationBytes)
        return kCameraBadArgument;
    std::memcpy(out, m_record.bytes.data() + kCalibrationOffset, size_t(length));
    return kCameraOk;
}

int CameraRecordStore::SetCalibrationData(const uint8_t* data, int length)
{
    if (data == nullptr || length < 1 || length > kRecordCalibrationBytes)
        return kCameraBadArgument;
    if (!EnsureRecordRead())
        return kCameraBridgeFailed;
    DeviceInfoRecord changed = m_record;
    std::memcpy(changed.Calibration().data(), data, size_t(length));
    return StoreRecord(changed);
}

int CameraRecordStore::SetSerialNumber(const char (&serial)[kRecordTextBytes])
{
    if (!EnsureRecordRead())
        return kCameraBridgeFailed;
    DeviceInfoRecord changed = m_record;
    std::memcpy(changed.bytes.data() + kSerialField * kRecordTextBytes, serial, kRecordTextBytes);
    return StoreRecord(changed);
}

// The whole record is the caller's, so nothing of the stored one needs to be kept.
int CameraRecordStore::SetDeviceInfoRecord(const uint8_t (&record)[kDeviceInfoRecordBytes])
{
    DeviceInfoRecord changed;
    std::memcpy(changed.bytes.data(), record, kDeviceInfoRecordBytes);
    const int status = StoreRecord(changed);
    if (status == kCameraOk)
        m_recordUnread = false;
    return status;
}

int CameraRecordStore::WriteMaskToFlash(const uint8_t* mask, int length)
{
    if (mask == nullptr || length != kCameraMaskBytes)
        return kCameraBadArgument;
    const std::vector<uint8_t> copy(mask, mask + length);
    return WriteFlash(copy.data(), kCameraMaskAddress, length);
}

} // namespace vx

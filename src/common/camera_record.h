// The camera-type scanner's flash as the library uses it: the 548-byte device information record at 0x10000
// and the uniformity mask at 0x11000, read and written in 4096-byte chunks through the camera bridge. This is
// the portable part of the camera device object: it is handed the bridge's flash calls and a pause.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vx {

// The bridge's flash calls; each answers true on success.
class CameraFlashBus
{
public:
    virtual ~CameraFlashBus() = default;
    virtual bool Read(uint32_t address, std::span<uint8_t> out) = 0;
    virtual bool Write(uint32_t address, std::span<const uint8_t> data) = 0;
    virtual bool EraseSector(uint32_t address) = 0; // the 4 KiB sector at the address
    virtual void Pause(int milliseconds) = 0;
};

inline constexpr uint32_t kCameraRecordAddress = 0x10000;
inline constexpr uint32_t kCameraMaskAddress = 0x11000;
inline constexpr int kCameraMaskBytes = 0x4C000;
inline constexpr int kDeviceInfoRecordBytes = 548;
inline constexpr int kRecordTextFields = 15;
inline constexpr int kRecordTextBytes = 32;
inline constexpr int kRecordCalibrationBytes = 64;

// Status codes of the flash and record operations.
inline constexpr int kCameraOk = 0;
inline constexpr int kCameraBadArgument = -1;    // also a failed erase
inline constexpr int kCameraNotSupported = -3;   // property ids 14 and 15
inline constexpr int kCameraOutsideWindow = -8;  // a chunk outside 0x10000..0x1FFFFF
inline constexpr int kCameraBridgeFailed = -100; // a bridge call failed, or a chunk did not verify

// The record's fields, little-endian at their offsets: 15 text fields of 32 bytes, the vendor and product
// ids, and the calibration area (a calibration block followed by zero bytes).
struct DeviceInfoRecord
{
    std::array<uint8_t, kDeviceInfoRecordBytes> bytes{};

    static DeviceInfoRecord Default();
    // The text of a field as far as its terminator, at most 31 characters (flash bytes may lack one).
    std::string Text(int field) const;
    void SetText(int field, const char* text); // at most 31 characters, zero-padded
    std::span<uint8_t, kRecordCalibrationBytes> Calibration();
};

// The record and the flash of one camera. Not thread-safe: the device object calls it under its lock.
class CameraRecordStore
{
public:
    explicit CameraRecordStore(CameraFlashBus& bus) : m_bus(bus) {}

    // Chunked flash access. Read: 0, -8, -100. Write: erase every sector, then write and verify each chunk
    // (up to five attempts, erasing again in between): 0, -8 (also a chunk that starts below the window),
    // -1 a failed erase, -100.
    int ReadFlash(uint8_t* out, uint32_t address, int length);
    int WriteFlash(const uint8_t* data, uint32_t address, int length);

    // Reads the record; a stored "ORVELLO MINI" is named "ORVELLO 2.0", anything else gives the default
    // record. A failed read also gives the default, but the record must be read again before it is written.
    void ReadDeviceInfoRecord();
    const DeviceInfoRecord& Record() const { return m_record; }

    // Property ids 0..9 name fields 0..9, ids 10..13 fields 11..14. -1 for an id outside 0..15, -3 for 14
    // and 15. Set writes the record; its failure leaves the cached record as it was.
    int GetProperty(int id, char (&out)[kRecordTextBytes]) const;
    int SetProperty(int id, const char* text);
    // 1..64 bytes of the calibration area, else -1.
    int GetCalibrationData(uint8_t* out, int length) const;
    int SetCalibrationData(const uint8_t* data, int length);
    int SetSerialNumber(const char (&serial)[kRecordTextBytes]);
    int SetDeviceInfoRecord(const uint8_t (&record)[kDeviceInfoRecordBytes]);
    // Exactly 0x4C000 bytes, else -1; the status of the write.
    int WriteMaskToFlash(const uint8_t* mask, int length);

private:
    // Writes `changed` as the record; only a record that went to the flash is cached.
    int StoreRecord(const DeviceInfoRecord& changed);
    bool EnsureRecordRead();
    int EraseSectors(uint32_t address, int length);
    int WriteVerifiedChunk(const uint8_t* data, uint32_t address, int length);

    CameraFlashBus& m_bus;
    DeviceInfoRecord m_record = DeviceInfoRecord::Default();
    bool m_recordUnread = true; // the last read failed (as against a blank flash): writing would lose the factory's
};

} // namespace vx

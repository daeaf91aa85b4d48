// The RIMBA scanner (device type 13): the camera set-up (FPGA framing, film drive, the image sensor behind
// the I2C bridge, the cipher's registers) and the frame read, which goes through the locked exchange.

#include "capture/main_capture.h"
#include "capture/setup_writer.h"

#include "VexoriaStatus.h"
#include "imaging/vx_algorithm.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <span>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandSensorOff = 0x0E;
constexpr uint8_t kCommandSensorOn = 0x0D;
constexpr uint8_t kCommandFilmOn = 0x17;
constexpr uint8_t kCommandFilmVoltage = 0x16;
constexpr uint8_t kFilmDark = 0xFF;
constexpr uint8_t kImageSensor = 0x92;

constexpr uint8_t kFpgaFrameDone = 0x2F;
constexpr int kFramePipe = 4;
constexpr uint32_t kFrameTimeoutMs = 5000;
constexpr uint16_t kSensorStart = 0x2013;
constexpr int kStreamHeader = 2;

// One step of the sensor table: a checked write, a write whose status is not examined, the revision read
// (checked, its byte unused), or a pause.
enum class Step : uint8_t
{
    Write,
    Unchecked,
    Read,
    Pause,
};
struct SensorTableStep
{
    Step kind;
    uint16_t reg;
    uint8_t value;
};
constexpr SensorTableStep W(uint16_t reg, uint8_t value)
{
    return {Step::Write, reg, value};
}
constexpr SensorTableStep U(uint16_t reg, uint8_t value)
{
    return {Step::Unchecked, reg, value};
}
constexpr SensorTableStep Pause(uint8_t ms)
{
    return {Step::Pause, 0, ms};
}
constexpr SensorTableStep kRevisionRead = {Step::Read, 0, 0};

constexpr SensorTableStep kSensorTable[] = {
    W(0x200A, 0x01), W(0x2304, 0x00), W(0x234F, 0x0A), W(0x2020, 0x01), W(0x2021, 0xF4), W(0x2024, 0x6E),
    W(0x2025, 0x6E), Pause(10),       W(0x21A3, 0x09), W(0x21A4, 0x88), W(0x21A5, 0x08), Pause(10),
    W(0x2012, 0x08), W(0x2313, 0x00), W(0x202B, 0x04), W(0x202C, 0xB0), W(0x21AC, 0x08), W(0x2048, 0x00),
    W(0x2200, 0x10), U(0x2041, 0x1A), U(0x2191, 0x10), U(0x2193, 0x54), Pause(50),       W(0x2202, 0x01),
    W(0x2203, 0x90), W(0x2077, 0x02), W(0x2078, 0xA0), W(0x2A05, 0x34), W(0x2A06, 0x36), W(0x2305, 0x00),
    kRevisionRead,   W(0x2204, 0x0A), W(0x2205, 0x04), W(0x2304, 0x00), W(0x234F, 0x2A), W(0x234E, 0x00),
    W(0x202D, 0x01), W(0x202E, 0xFC), W(0x202F, 0x44), W(0x2049, 0x55), W(0x2091, 0x03), W(0x2092, 0x00),
    W(0x2093, 0xD9), W(0x2097, 0x18), W(0x2099, 0x1A), W(0x209B, 0x0F), W(0x209C, 0x00), W(0x209D, 0xCA),
    W(0x209F, 0x0F), W(0x20A1, 0x2F), W(0x20A2, 0x00), W(0x20A3, 0xD2), W(0x20A4, 0x00), W(0x20A5, 0xF0),
    W(0x20A7, 0x18), W(0x20A8, 0x00), W(0x20A9, 0xF8), W(0x20AB, 0x0F), W(0x20AC, 0x00), W(0x20AD, 0xF2),
    W(0x20AF, 0x0F), W(0x2109, 0x07), W(0x210A, 0x02), W(0x210B, 0x30), W(0x211D, 0x2C), W(0x211E, 0x00),
    W(0x211F, 0x94), W(0x2120, 0x01), W(0x2122, 0x00), W(0x2123, 0x98),
};

} // namespace

bool CMainCapture::PlayRimbaSensorTable()
{
    for (const SensorTableStep& step : kSensorTable) {
        switch (step.kind) {
        case Step::Pause:
            ::Sleep(step.value);
            break;
        case Step::Unchecked:
            _I2CWrite16(kImageSensor, step.reg, step.value);
            break;
        case Step::Read: {
            uint8_t revision = 0;
            if (_SensorI2CRead(&revision) != VXRA_OK)
                return false;
            break;
        }
        case Step::Write:
            if (_I2CWrite16(kImageSensor, step.reg, step.value) != VXRA_OK)
                return false;
            break;
        }
    }
    return true;
}

// 0, or -200 when a checked exchange failed (the set-up stops there, so the open fails as for the other
// families instead of going on with a sensor that is not set up).
int CMainCapture::_InitializeCamera_Rimba(int /*x*/, int /*y*/, int width, int height)
{
    const uint8_t dark = kFilmDark;
    SetupWriter w(*this);
    const bool completed = w.Command(kCommandSensorOff) && w.Command(kCommandSensorOn) && w.Pause(200) &&
                           w.PacedFrame(width * height) && w.Command(kCommandFilmOn) &&
                           w.Ok(_UsbBulkOutIn(kCommandFilmVoltage, &dark, 1, nullptr, 0)) && w.Pause(10) &&
                           PlayRimbaSensorTable();
    if (!completed)
        return VXRA_ERR_DEVICE_COMMUNICATION;
    m_DeviceInfo.identity.firmwareVersion = _GetFirmwareVersion(true);
    _I2CWrite16(kImageSensor, kSensorStart, 1);
    ::Sleep(400);
    _InitEncryption_Rimba(); // firmware before 1.0.3.0 has no cipher; a key that did not arrive refuses property 39
    return w.StartStream() ? VXRA_OK : VXRA_ERR_DEVICE_COMMUNICATION;
}

// The frame through the locked exchange: exactly n bytes, or a failure that leaves the frame as it was.
int CMainCapture::_GetOneFrameImage_Rimba(uint8_t* frame, int n)
{
    if (frame == nullptr || !m_pAlgorithm || m_pAlgorithm->m_pRawReadFrame.size() < static_cast<size_t>(n) + 16)
        return VXRA_ERR_ACQUISITION;
    uint8_t* read = m_pAlgorithm->m_pRawReadFrame.data();
    std::memset(read, 0, static_cast<size_t>(n) + 16);
    uint32_t received = 0;
    const int status = m_transport.BulkOutIn(-1, 0, nullptr, 0, kFramePipe, read, n, &received, kFrameTimeoutMs);
    if (status != VXRA_OK || received != static_cast<uint32_t>(n))
        return VXRA_ERR_ACQUISITION;
    _WriteFpgaRegister(kFpgaFrameDone, 0);
    _WriteFpgaRegister(kFpgaFrameDone, 1);
    return DeliverRimbaFrame(read, frame, n) ? VXRA_OK : VXRA_ERR_ACQUISITION;
}

// With encryption on the frame starts with a 2-byte header; the n - 2 bytes behind it are kept as they came
// (the encrypted copies) and decrypted into the frame from its start.
bool CMainCapture::DeliverRimbaFrame(const uint8_t* read, uint8_t* frame, int n)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    if (!m_CaptureProps.encryption.imageEncryption) {
        std::memcpy(frame, read, static_cast<size_t>(n));
        return true;
    }
    if (!m_Encryption.keyInstalled || !a.HasCipher() || n <= kStreamHeader)
        return false;
    const size_t encrypted = static_cast<size_t>(n - kStreamHeader);
    std::memcpy(a.m_pEncryptedSource.data(), read + kStreamHeader, encrypted);
    std::memcpy(a.m_pEncryptedCopy.data(), read + kStreamHeader,
                std::min(encrypted, static_cast<size_t>(m_DeviceInfo.geometry.imageSize)));
    a.m_pCipher->Decrypt(read + kStreamHeader, encrypted, frame);
    return true;
}

} // namespace vx::capture

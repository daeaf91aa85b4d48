// The uniformity mask of the flash-reading scanners: pages of the device's serial flash, 511 mask bytes and
// their 8-bit sum each, read through pipes 2 and 5, and kept in a cache file in the caller's folder so that
// later opens read two pages instead of thousands.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "capture/mask_cache_file.h"
#include "imaging/vx_algorithm.h"

#include <cstring>
#include <vector>

namespace vx::capture {

namespace {

constexpr int kFlashOutPipe = 2;
constexpr int kFlashInPipe = 5;
constexpr int kPageBytes = 528;
constexpr int kMaskBytesPerPage = 511;
constexpr uint32_t kPageTimeoutMs = 5000;
constexpr int kProgressPageStep = 200;

// Flash transfer registers: bytes sent (command included) and bytes read back, low byte first; 1 into
// kFlashStart arms one transfer.
constexpr uint8_t kFlashSendLow = 0x20;
constexpr uint8_t kFlashSendHigh = 0x21;
constexpr uint8_t kFlashReceiveLow = 0x22;
constexpr uint8_t kFlashReceiveHigh = 0x23;
constexpr uint8_t kFlashStart = 0x24;
constexpr uint8_t kFlashStatusCommand = 0xD7;
constexpr uint8_t kFlashPageReadCommand = 0xE8;
constexpr uint8_t kFlashReadyBit = 0x80;
constexpr int kFlashStatusErrorLimit = 2;
constexpr int kFlashStatusBusyLimit = 101;

constexpr int kFirmwareWithVoltageLevels = 0x10101;
constexpr int kMaskFilmLevelOld = 9;
constexpr int kMaskFilmLevel = 6;
constexpr std::size_t kCheckWordBytes = 4;

// The TARVEN mask geometry: P whole pages and a remainder page of r bytes.
struct PageLayout
{
    int wholePages;
    int remainder;
};
PageLayout LayoutOf(int maskSize)
{
    return {maskSize / kMaskBytesPerPage, maskSize % kMaskBytesPerPage};
}

bool PageSumMatches(const uint8_t* page, int count)
{
    return ByteSum(page, static_cast<std::size_t>(count)) == page[count];
}

} // namespace

bool CMainCapture::ArmFlashTransfer(int sendBytes, int receiveBytes)
{
    const uint8_t values[][2] = {{kFlashSendLow, static_cast<uint8_t>(sendBytes)},
                                 {kFlashSendHigh, static_cast<uint8_t>(sendBytes >> 8)},
                                 {kFlashReceiveLow, static_cast<uint8_t>(receiveBytes)},
                                 {kFlashReceiveHigh, static_cast<uint8_t>(receiveBytes >> 8)},
                                 {kFlashStart, 1}};
    for (const auto& value : values)
        if (_WriteFpgaRegister(value[0], value[1]) != VXRA_OK)
            return false;
    return true;
}

bool CMainCapture::_PrepareFlashRead()
{
    int errors = 0;
    int busy = 0;
    while (errors < kFlashStatusErrorLimit && busy < kFlashStatusBusyLimit) {
        const uint8_t zero = 0;
        uint8_t status[2] = {};
        uint32_t read = 0;
        const bool exchanged =
            ArmFlashTransfer(2, 2) && m_transport.BulkOutIn(kFlashOutPipe, kFlashStatusCommand, &zero, 1, kFlashInPipe,
                                                            status, sizeof status, &read, kPageTimeoutMs) == VXRA_OK;
        if (exchanged && read == sizeof status && (status[0] & kFlashReadyBit) != 0)
            return true;
        if (exchanged && read == sizeof status)
            ++busy;
        else
            ++errors;
    }
    return false;
}

// The page number sits in the top bits of a 12-bit-shifted flash address; the last four bytes are don't-care.
bool CMainCapture::ReadFlashPageArmed(uint8_t* page528, int number)
{
    const uint8_t address[7] = {
        static_cast<uint8_t>(number >> 6), static_cast<uint8_t>((number << 2) & 0xFF), 0, 0, 0, 0, 0};
    uint32_t read = 0;
    const int status = m_transport.BulkOutIn(kFlashOutPipe, kFlashPageReadCommand, address, sizeof address,
                                             kFlashInPipe, page528, kPageBytes, &read, kPageTimeoutMs);
    return status == VXRA_OK && read == kPageBytes;
}

bool CMainCapture::_ReadFlashPage(uint8_t* page528, int number)
{
    return _PrepareFlashRead() && ArmFlashTransfer(1 + 7, kPageBytes) && ReadFlashPageArmed(page528, number);
}

// Later pages of a run keep the counts of the first; only the start is armed again.
bool CMainCapture::ReadNextFlashPage(uint8_t* page528, int number)
{
    return _WriteFpgaRegister(kFlashStart, 1) == VXRA_OK && ReadFlashPageArmed(page528, number);
}

// The two first pages decide: a file whose first two pages match the device is trusted whole.
bool CMainCapture::MaskCacheMatchesDevice(const std::vector<uint8_t>& cached, int maskSize)
{
    const PageLayout layout = LayoutOf(maskSize);
    if (layout.wholePages < 2)
        return false;
    uint8_t page[kPageBytes];
    if (!_ReadFlashPage(page, 0) || !PageSumMatches(page, kMaskBytesPerPage) ||
        std::memcmp(page, cached.data(), kMaskBytesPerPage) != 0)
        return false;
    // The last whole page may carry a wrong sum (some factories wrote it so).
    if (!ReadNextFlashPage(page, 1) || (layout.wholePages != 2 && !PageSumMatches(page, kMaskBytesPerPage)))
        return false;
    return std::memcmp(page, cached.data() + kMaskBytesPerPage, kMaskBytesPerPage) == 0;
}

bool CMainCapture::ReadMaskFromFlash(uint8_t* mask, int maskSize)
{
    const PageLayout layout = LayoutOf(maskSize);
    uint8_t page[kPageBytes];
    for (int k = 0; k < layout.wholePages; ++k) {
        if (k % kProgressPageStep == 0)
            _PostCallback(EventKind::InitProgress, 10 + (k * 80) / layout.wholePages);
        const bool read = k == 0 ? _ReadFlashPage(page, k) : ReadNextFlashPage(page, k);
        const bool sumMayFail = k != 0 && k == layout.wholePages - 1;
        if (!read || (!sumMayFail && !PageSumMatches(page, kMaskBytesPerPage)))
            return false;
        std::memcpy(mask + kMaskBytesPerPage * k, page, kMaskBytesPerPage);
    }
    if (layout.remainder == 0)
        return true;
    const bool read = layout.wholePages == 0 ? _ReadFlashPage(page, 0) : ReadNextFlashPage(page, layout.wholePages);
    if (!read || !PageSumMatches(page, layout.remainder))
        return false;
    std::memcpy(mask + kMaskBytesPerPage * layout.wholePages, page, layout.remainder);
    return true;
}

// The mask is measured with the film at a fixed level; exposure control may run only once the film is there.
void CMainCapture::PrepareSensorForMask()
{
    if (m_CaptureProps.sensor.powerSaveMode) {
        const FrameGeometry& geometry = m_DeviceInfo.geometry;
        _SensorOff();
        _SensorOn();
        _InitializeCamera(geometry.cropX, geometry.cropY, geometry.rawWidth, geometry.rawHeight);
    }
    const int level =
        m_DeviceInfo.identity.firmwareVersion < kFirmwareWithVoltageLevels ? kMaskFilmLevelOld : kMaskFilmLevel;
    _SetLEVoltage(level);
    int readBack = -1;
    _GetLEVoltage(&readBack);
    if (readBack == level)
        m_DeviceInfo.state.bImageInitDone = 1;
}

bool CMainCapture::_LoadUniformityMask_Tarven(uint8_t* mask, int maskSize)
{
    PrepareSensorForMask();
    const bool loaded = LoadFlashImageWithCache(mask, maskSize);
    if (m_CaptureProps.sensor.powerSaveMode)
        _SensorOff();
    return loaded;
}

bool CMainCapture::LoadFlashImageWithCache(uint8_t* mask, int maskSize)
{
    const char* cachePath = m_Cache.maskPath;
    const std::size_t fileSize = static_cast<std::size_t>(maskSize) + kCheckWordBytes;
    const std::vector<uint8_t> cached = ReadMaskCacheFile(cachePath, fileSize);
    bool loaded = !cached.empty() && MaskCacheMatchesDevice(cached, maskSize);
    if (loaded) {
        std::memcpy(mask, cached.data(), static_cast<std::size_t>(maskSize));
    } else {
        loaded = ReadMaskFromFlash(mask, maskSize);
        if (loaded)
            WriteMaskCacheFile(cachePath, mask, static_cast<std::size_t>(maskSize), 0);
    }
    return loaded;
}

// Every family leaves an all-zero mask when its load fails: the gain tables then treat the sensor as even.
void CMainCapture::LoadUniformityMask()
{
    if (!m_pAlgorithm)
        return;
    const int maskSize = m_DeviceInfo.features.maskSize;
    uint8_t* mask = m_pAlgorithm->m_pUniformityImage.data();
    if (maskSize <= 0)
        return;
    std::memset(mask, 0, static_cast<std::size_t>(maskSize));
    const int type = m_DeviceInfo.identity.deviceType;
    if (type == kDeviceTypeOrvello && m_DeviceInfo.features.bUseUniformityMask) {
        LoadUniformityMaskOrvello(mask);
        return;
    }
    const bool flashMask = type == kDeviceTypeTarven || type == kDeviceTypeTarvenMini || type == kDeviceTypeTarvenMini2;
    if (!flashMask || !m_DeviceInfo.features.bUseUniformityMask)
        return; // the other families' loaders come with those families
    // Old TARVEN firmware stores no mask; the firmware strings compare as text.
    if (type == kDeviceTypeTarven && std::strcmp(m_CaptureProps.strings.firmwareString, "0.11.0") <= 0)
        return;
    if (!_LoadUniformityMask_Tarven(mask, maskSize))
        std::memset(mask, 0, static_cast<std::size_t>(maskSize));
}

} // namespace vx::capture

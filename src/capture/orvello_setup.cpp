// The ORVELLO scanner (device type 7) up to its first frame: the sensor set-up through one-byte registers, the
// film-voltage table, the uniformity mask that the device streams on its frame pipe, and the lens map with
// its data cache file.

#include "capture/main_capture.h"

#include "capture/mask_cache_file.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandRegister = 0x1B; // [register, value]
constexpr uint8_t kCommandReset = 0x02;
constexpr uint8_t kCommandMaskStream = 0x33; // the whole mask stream follows on the frame pipe
constexpr uint8_t kCommandMaskDone = 0x34;   // answers one byte
constexpr int kFramePipe = 4;
constexpr uint32_t kTimeoutMs = 5000;
constexpr uint32_t kMaskStreamTimeoutMs = 10000;
constexpr uint16_t kProductIdSmallPlaten = 0x1101;

struct RegisterByte
{
    uint8_t reg;
    uint8_t value;
};

// Registers before and after the window. Their meaning is the sensor maker's; the set-up writes them as they
// stand. The last write (0x03 = 5) starts the sensor.
constexpr RegisterByte kAnalogSetup[] = {{0x05, 10}, {0x08, 0},   {0x09, 17}, {0x0A, 17}, {0x10, 16},
                                         {0x11, 32}, {0x12, 136}, {0x13, 9},  {0x14, 0},  {0x16, 182},
                                         {0x30, 4},  {0x31, 255}, {0x32, 32}};
constexpr RegisterByte kTimingSetup[] = {{0x49, 3},   {0x4A, 0},  {0x4B, 0},  {0x4C, 0},  {0x4D, 0},   {0x4E, 50},
                                         {0x60, 11},  {0x61, 22}, {0x62, 50}, {0x71, 8},  {0x80, 224}, {0x81, 15},
                                         {0x90, 0},   {0x91, 8},  {0x92, 16}, {0x93, 64}, {0x94, 4},   {0x95, 1},
                                         {0x96, 128}, {0x97, 8},  {0x98, 16}, {0x99, 8},  {0x9A, 3},   {0x9B, 176},
                                         {0x9C, 8},   {0x9D, 36}, {0x9E, 48}, {0xB8, 40}, {0x03, 5}};

// The window: 880 columns from 359 + pos_col and 1100 rows from 50 - pos_row; the length registers hold the
// sizes less one (0x36F, 0x44B).
constexpr int kWindowColumn = 359;
constexpr int kWindowRow = 50;

// Film level to the voltage byte of command 16. Firmware 1.1.2 drives the film harder and refuses the low
// levels; -1 marks a rejected level.
constexpr int kFilmLevels = 16;
constexpr int kFirmwareNewFilm = 0x10102;
constexpr int kFilmVoltageOld[kFilmLevels] = {131, 130, 129, 128, 127, 126, 125, 124,
                                              123, 122, 121, 120, 104, 88,  72,  65};
constexpr int kFilmVoltageNew[kFilmLevels] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 120, 111, 102, 93, 84};
constexpr int kMaskFilmLevel = 11;
constexpr int kStartFilmLevel = 11;
constexpr int kStartExposure = 1279;

// The mask stream: a 4-byte header, then pages of 511 mask bytes and their 8-bit sum.
constexpr int kStreamHeader = 4;
constexpr int kPageBytes = 528;
constexpr int kMaskBytesPerPage = 511;
constexpr std::size_t kMaskPadding = 4; // the cache file's four zero bytes behind the mask

constexpr int kFirmwareWithDeviceMask = 0x10100;
constexpr char kSampleSerialPrefix[] = "SAMPLE";

const int* FilmTableOf(int firmware)
{
    return firmware >= kFirmwareNewFilm ? kFilmVoltageNew : kFilmVoltageOld;
}

bool WriteRegisters(CMainCapture& engine, std::span<const RegisterByte> registers)
{
    for (const RegisterByte& pair : registers)
        if (engine._WriteRegister_Orvello(pair.reg, pair.value) != VXRA_OK)
            return false;
    return true;
}

bool PageIsSound(const uint8_t* page)
{
    return ByteSum(page, kMaskBytesPerPage) == page[kMaskBytesPerPage];
}

} // namespace

int CMainCapture::_WriteRegister_Orvello(uint8_t reg, uint8_t value)
{
    const uint8_t payload[] = {reg, value};
    return _UsbBulkOutIn(kCommandRegister, payload, sizeof payload, nullptr, 0, kTimeoutMs);
}

// The arguments are those of every family's set-up; the ORVELLO window comes from its calibration alone.
int CMainCapture::_InitializeCamera_Orvello(int /*x*/, int /*y*/, int /*width*/, int /*height*/)
{
    ::Sleep(10);
    if (_UsbBulkOutIn(kCommandReset, nullptr, 0, nullptr, 0) != VXRA_OK)
        return VXRA_ERR_DEVICE_COMMUNICATION;
    ::Sleep(10);
    if (m_DeviceInfo.identity.firmwareVersion == -1)
        m_DeviceInfo.identity.firmwareVersion = _GetFirmwareVersion(false);
    const uint8_t clock = m_DeviceInfo.identity.productId == kProductIdSmallPlaten ? 128 : 131;
    const int column = m_CaptureProps.calibration.pos_col + kWindowColumn;
    const int row = kWindowRow - m_CaptureProps.calibration.pos_row;
    const RegisterByte start[] = {{0x03, 2}, {0x04, clock}};
    const RegisterByte window[] = {
        {0x41, static_cast<uint8_t>(column >> 8)}, {0x42, static_cast<uint8_t>(column)}, {0x43, 0x03}, {0x44, 0x6F},
        {0x45, static_cast<uint8_t>(row >> 8)},    {0x46, static_cast<uint8_t>(row)},    {0x47, 0x04}, {0x48, 0x4B}};
    const bool written = WriteRegisters(*this, start) && WriteRegisters(*this, kAnalogSetup) &&
                         WriteRegisters(*this, window) && WriteRegisters(*this, kTimingSetup);
    return written ? VXRA_OK : VXRA_ERR_DEVICE_COMMUNICATION;
}

int CMainCapture::_SetLEVoltage_Orvello(int level)
{
    if (level < 0 || level >= kFilmLevels)
        return VXRA_ERR_INVALID_PARAMETER;
    const int value = FilmTableOf(m_DeviceInfo.identity.firmwareVersion)[level];
    if (value < 0)
        return VXRA_ERR_INVALID_PARAMETER;
    m_Capture.lastDacValue = value;
    return _SetLEVoltageRaw(value);
}

// The level whose voltage byte the film holds; 0 for a byte that names no level.
int CMainCapture::GetLEVoltageOrvello(int* level)
{
    int raw = 0;
    const int status = _GetLEVoltageRaw(&raw);
    const int* table = FilmTableOf(m_DeviceInfo.identity.firmwareVersion);
    *level = 0;
    for (int candidate = kFilmLevels - 1; candidate >= 0; --candidate)
        if (table[candidate] == raw)
            *level = candidate;
    return status;
}

// The mask stream: every page must carry its sum, the last one only for the bytes the mask still needs.
int CMainCapture::_ReadUniformityMask_Orvello(uint8_t* mask, int maskBytes)
{
    const int streamBytes = m_DeviceInfo.features.maskSize;
    const int wholePages = maskBytes / kMaskBytesPerPage;
    const int remainder = maskBytes % kMaskBytesPerPage;
    const int pagesNeeded = wholePages + (remainder > 0 ? 1 : 0);
    if (kStreamHeader + pagesNeeded * kPageBytes > streamBytes)
        return VXRA_ERR_COMMAND;
    std::vector<uint8_t> stream(static_cast<std::size_t>(streamBytes));
    if (_UsbBulkOutIn(kCommandMaskStream, nullptr, 0, nullptr, 0) != VXRA_OK ||
        !ReadOrvelloStream(stream.data(), streamBytes))
        return VXRA_ERR_COMMAND;
    uint8_t done = 0;
    if (_UsbBulkOutIn(kCommandMaskDone, nullptr, 0, &done, 1) != VXRA_OK ||
        _UsbBulkOutIn(kCommandReset, nullptr, 0, nullptr, 0) != VXRA_OK)
        return VXRA_ERR_COMMAND;
    for (int k = 0; k < pagesNeeded; ++k) {
        const uint8_t* page = stream.data() + kStreamHeader + static_cast<std::size_t>(k) * kPageBytes;
        if (!PageIsSound(page))
            return VXRA_ERR_COMMAND;
        const int count = k < wholePages ? kMaskBytesPerPage : remainder;
        std::memcpy(mask + static_cast<std::size_t>(k) * kMaskBytesPerPage, page, static_cast<std::size_t>(count));
    }
    return VXRA_OK;
}

// Reads `count` bytes from the frame pipe with no command sent; false when they do not all come.
bool CMainCapture::ReadOrvelloStream(uint8_t* buffer, int count)
{
    int offset = 0;
    m_transport.frameReadBusy = true;
    while (offset < count) {
        uint32_t read = 0;
        if (m_transport.BulkIn(kFramePipe, buffer + offset, count - offset, &read, kMaskStreamTimeoutMs) != VXRA_OK ||
            read == 0)
            break;
        offset += static_cast<int>(read);
    }
    m_transport.frameReadBusy = false;
    return offset == count;
}

// The film is brought to the level the mask was measured at; exposure control waits until it is there. A
// failed power-save preparation does not stop the load.
bool CMainCapture::_LoadUniformityMask_Orvello(uint8_t* mask)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const bool powerSave = m_CaptureProps.sensor.powerSaveMode != 0;
    if (powerSave) {
        _SensorOff();
        _SensorOn();
        _InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight);
    }
    _SetLEVoltage(kMaskFilmLevel);
    int readBack = -1;
    _GetLEVoltage(&readBack);
    if (readBack == kMaskFilmLevel)
        m_DeviceInfo.state.bImageInitDone = 1;
    const bool loaded = LoadOrvelloMaskFromCacheOrDevice(mask);
    if (powerSave) {
        _SensorOff();
    } else if (!loaded) {
        // A stream cut short leaves the sensor in its mask mode.
        _SensorOff();
        _SensorOn();
        _InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight);
    }
    return loaded;
}

bool CMainCapture::LoadOrvelloMaskFromCacheOrDevice(uint8_t* mask)
{
    const std::size_t maskBytes = static_cast<std::size_t>(m_DeviceInfo.geometry.rawSize);
    if (ReadOrvelloMaskCache(mask)) {
        _PostCallback(EventKind::InitProgress, 90);
        return true;
    }
    if (_ReadUniformityMask_Orvello(mask, static_cast<int>(maskBytes)) != VXRA_OK)
        return false;
    WriteMaskCacheFile(m_Cache.maskPath, mask, maskBytes, kMaskPadding);
    _PostCallback(EventKind::InitProgress, 90);
    return true;
}

bool CMainCapture::ReadOrvelloMaskCache(uint8_t* mask)
{
    const std::size_t maskBytes = static_cast<std::size_t>(m_DeviceInfo.geometry.rawSize);
    const std::vector<uint8_t> cached = ReadMaskCacheFile(m_Cache.maskPath, maskBytes + kMaskPadding + 4);
    if (cached.empty())
        return false;
    std::memcpy(mask, cached.data(), maskBytes);
    return true;
}

// Sample units before firmware 1.1.0 carry no mask in the device: only a cache file can give them one.
void CMainCapture::LoadUniformityMaskOrvello(uint8_t* mask)
{
    const bool sample =
        m_DeviceInfo.identity.firmwareVersion < kFirmwareWithDeviceMask &&
        std::strncmp(m_CaptureProps.strings.serialString, kSampleSerialPrefix, sizeof kSampleSerialPrefix - 1) == 0;
    const bool loaded = sample ? ReadOrvelloMaskCache(mask) : _LoadUniformityMask_Orvello(mask);
    if (!loaded)
        std::memset(mask, 0, static_cast<std::size_t>(m_DeviceInfo.features.maskSize));
}

// The map holds the full-frame half and the binned half, and the check word behind them. A cached map is
// outside input: every word must point into the frame that its half reads.
void CMainCapture::LoadUndistortMapOrvello()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    Buffer<uint32_t>& map = a.m_pOrvelloMap;
    if (map.empty() || !m_DeviceInfo.features.bUndistortionMap)
        return;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const std::size_t half = static_cast<std::size_t>(g.imageSize);
    if (ReadDataCacheFile(m_Cache.dataPath, map.data(), map.size()) &&
        IsRemapTableSound(map.data(), half, RemapWordForm::Coordinates, g.rawWidth, g.rawHeight) &&
        IsRemapTableSound(map.data() + half, half, RemapWordForm::Coordinates, g.rawWidth / 2, g.rawHeight / 2))
        return;
    a.Orvello_BuildUndistortMap();
    WriteDataCacheFile(m_Cache.dataPath, map.data(), map.size());
}

// The start exposure, an empty background, and the decision back at its idle state.
void CMainCapture::ClearStartWordsOrvello()
{
    m_CaptureProps.sensor.exposureTime = kStartExposure;
    std::fill(m_pAlgorithm->m_pOrvelloBackground.begin(), m_pAlgorithm->m_pOrvelloBackground.end(), uint8_t{0xFF});
    m_Capture.tofSwitchCountdown = 3;
}

// Level 11; once the device initialisation has finished, the film is run once through its upper levels.
// The film mode waits for the first analysed frame.
void CMainCapture::ApplyStartFilmOrvello()
{
    _SetLEVoltage(kStartFilmLevel);
    m_CaptureProps.sensor.leVoltage = kStartFilmLevel;
    if (!m_DeviceInfo.state.bImageInitDone)
        return;
    for (const int level : {12, 13, 14, 15, kStartFilmLevel})
        _SetLEVoltage(level);
}

void CMainCapture::_InitializeDevice_Orvello()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    a.m_nPpiHor = m_CaptureProps.calibration.ppi_hor;
    a.m_nPpiVer = m_CaptureProps.calibration.ppi_ver;
    LoadUndistortMapOrvello();
    a.Calib_BuildGainTables(a.m_pUniformityImage.data());
    a.Image_BuildContrastTables();
}

} // namespace vx::capture

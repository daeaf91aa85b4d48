#include "device/orvello_mini.h"

#include "platform/com_apartment.h"
#include "vx_build_settings.h"

#include <mfapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

namespace vx {

namespace {

constexpr int kFailed = -1;
constexpr int kBridgeFailed = -100;
constexpr DWORD kFrameWaitMs = 1000;
constexpr DWORD kCallbackWaitMs = 1000;
constexpr DWORD kBeforeRequestMs = 20; // the sensor's exposure settles before the frame is asked for
constexpr DWORD kExposureSetPauseMs = 250;
constexpr int kStartReads = 2;
constexpr UINT kPathCodePage = 949;
constexpr uint8_t kFilmSlave = 0xC0;
constexpr uint8_t kFilmRegister = 0;
constexpr uint8_t kFilmEnable = 1;
constexpr uint8_t kWordSlave = 0xB4;
constexpr uint8_t kPageSelect = 0xFE;
constexpr uint8_t kAnalogGainRegister = 0xB6;
constexpr uint8_t kDigitalGainRegister = 0xB1; // high byte, then the low byte at 0xB2
constexpr uint8_t kExposureRegister = 0x03;    // high byte, then the low byte at 0x04
constexpr uint8_t kRegister60 = 0x60;
constexpr int kMaxAnalogGain = 15;
constexpr uint16_t kBridgeVendorId = 0x058F;

template <typename T> void ReleaseAndClear(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return text;
}

// A video source belongs to this camera when it is the bridge's or the maker's and its link starts like the
// bridge path (up to the bridge's interface class).
bool IsCameraSource(const std::wstring& link, const std::wstring& bridgePath)
{
    wchar_t makerVendor[16];
    std::swprintf(makerVendor, 16, L"vid_%04x", unsigned(VX_USB_VENDOR_ID_1));
    wchar_t bridgeVendor[16];
    std::swprintf(bridgeVendor, 16, L"vid_%04x", unsigned(kBridgeVendorId));
    const std::wstring lowerLink = Lower(link);
    if (lowerLink.find(bridgeVendor) == std::wstring::npos && lowerLink.find(makerVendor) == std::wstring::npos)
        return false;
    const std::wstring prefix = Lower(bridgePath.substr(0, bridgePath.find(L'{')));
    return !prefix.empty() && lowerLink.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

OrvelloMini::OrvelloMini(CameraBridge& bridge, const MediaFoundation& media, int index, const char* path)
    : m_bridge(bridge), m_media(media), m_index(index)
{
    if (path != nullptr)
        std::memcpy(m_devicePath, path, strnlen(path, kCameraPathBytes - 1));
}

OrvelloMini::~OrvelloMini()
{
    StopCapture();
}

// ---- COM ----

STDMETHODIMP OrvelloMini::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFSourceReaderCallback)) {
        *object = static_cast<IMFSourceReaderCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) OrvelloMini::AddRef()
{
    return ++m_references;
}

STDMETHODIMP_(ULONG) OrvelloMini::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

// ---- The video stream ----

int OrvelloMini::StartCapture()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    platform::ComApartment com(COINIT_MULTITHREADED);
    {
        platform::ScopedLock<platform::CriticalSection> frame(m_frameLock);
        m_pendingFrame = nullptr;
    }
    if (m_started)
        return kCameraAlreadyRunning;
    m_callbackIdle.Clear();
    IMFActivate* activate = nullptr;
    if (!FindVideoSource(&activate))
        return kFailed;
    const HRESULT result = CreateReader(activate);
    activate->Release();
    if (FAILED(result)) {
        ReleaseReader();
        return static_cast<int>(result);
    }
    return 0;
}

// The first of the system's video sources that belongs to this camera, activated; false when none does.
bool OrvelloMini::FindVideoSource(IMFActivate** chosen)
{
    if (!m_media.Available())
        return false;
    IMFAttributes* query = nullptr;
    if (FAILED(m_media.Calls().createAttributes(&query, 1)))
        return false;
    IMFActivate** sources = nullptr;
    UINT32 count = 0;
    const bool listed =
        SUCCEEDED(query->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID)) &&
        SUCCEEDED(m_media.Calls().enumDeviceSources(query, &sources, &count));
    query->Release();
    if (!listed)
        return false;
    for (UINT32 i = 0; i < count; ++i) {
        WCHAR* link = nullptr;
        UINT32 length = 0;
        if (*chosen == nullptr && SUCCEEDED(sources[i]->GetAllocatedString(
                                      MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, &link, &length))) {
            if (IsCameraSource(link, m_bridgePath)) {
                *chosen = sources[i];
                (*chosen)->AddRef();
            }
            ::CoTaskMemFree(link);
        }
        sources[i]->Release();
    }
    ::CoTaskMemFree(sources);
    return *chosen != nullptr;
}

// Activates the source, starts Media Foundation and the reader, and queues the first reads.
HRESULT OrvelloMini::CreateReader(IMFActivate* activate)
{
    IMFMediaSource* source = nullptr;
    HRESULT result = activate->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
    if (FAILED(result))
        return result;
    IMFAttributes* settings = nullptr;
    result = m_media.Calls().createAttributes(&settings, 1);
    if (SUCCEEDED(result))
        result = settings->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, static_cast<IMFSourceReaderCallback*>(this));
    if (SUCCEEDED(result)) {
        result = m_media.Calls().startup(MF_VERSION, MFSTARTUP_FULL);
        m_mediaStarted = SUCCEEDED(result);
    }
    if (SUCCEEDED(result))
        result = m_media.Calls().createSourceReaderFromMediaSource(source, settings, &m_reader);
    // The reads queued here only prime the stream: their samples find no destination and are dropped.
    for (int i = 0; SUCCEEDED(result) && i < kStartReads; ++i)
        result =
            m_reader->ReadSample(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), 0, nullptr, nullptr, nullptr, nullptr);
    if (SUCCEEDED(result)) {
        m_reading = true;
        m_started = 1;
    }
    ReleaseAndClear(settings);
    source->Release();
    return result;
}

void OrvelloMini::ReleaseReader()
{
    m_reading = false;
    m_started = 0;
    ReleaseAndClear(m_reader);
    if (m_mediaStarted)
        m_media.Calls().shutdown();
    m_mediaStarted = false;
}

int OrvelloMini::StopCapture()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    int result = 0;
    // The reader must not go while its callback still runs.
    if (m_started && !m_callbackIdle.Wait(kCallbackWaitMs))
        result = kFailed;
    ReleaseReader();
    return result;
}

int OrvelloMini::IsCaptureStarted()
{
    return m_started;
}

bool OrvelloMini::QueueRead()
{
    return m_reader != nullptr && SUCCEEDED(m_reader->ReadSample(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), 0, nullptr,
                                                                 nullptr, nullptr, nullptr));
}

// The destination is handed to the callback under the frame lock; whichever side clears it first decides:
// a frame that comes after the time-out finds none and is dropped, and one that comes in time cannot be
// taken back half-copied.
int OrvelloMini::GetOneFrame(uint8_t* destination)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (!m_reading || destination == nullptr)
        return kFailed;
    m_frameReady.Clear(); // a frame that came too late for the last request must not answer this one
    {
        platform::ScopedLock<platform::CriticalSection> frame(m_frameLock);
        m_pendingFrame = destination;
    }
    ::Sleep(kBeforeRequestMs);
    const bool queued = QueueRead();
    if (queued)
        m_frameReady.Wait(kFrameWaitMs);
    platform::ScopedLock<platform::CriticalSection> frame(m_frameLock);
    const bool delivered = m_pendingFrame == nullptr;
    m_pendingFrame = nullptr;
    m_frameReady.Clear();
    return delivered ? 0 : kFailed;
}

STDMETHODIMP OrvelloMini::OnReadSample(HRESULT, DWORD, DWORD, LONGLONG, IMFSample* sample)
{
    m_callbackIdle.Clear();
    DWORD buffers = 0;
    DWORD total = 0;
    IMFMediaBuffer* buffer = nullptr;
    if (sample != nullptr && SUCCEEDED(sample->GetBufferCount(&buffers)) && buffers > 0 &&
        SUCCEEDED(sample->GetTotalLength(&total)) && total > 0 && SUCCEEDED(sample->GetBufferByIndex(0, &buffer))) {
        platform::ScopedLock<platform::CriticalSection> frame(m_frameLock);
        BYTE* bytes = nullptr;
        DWORD length = 0;
        if (m_pendingFrame != nullptr && SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
            // A shorter sample is no frame: copied, it would leave the last frame's rows below its own.
            if (length >= DWORD(kCameraFrameBytes)) {
                std::memcpy(m_pendingFrame, bytes, kCameraFrameBytes);
                m_pendingFrame = nullptr;
                m_frameReady.Set();
            }
            buffer->Unlock();
        }
    }
    ReleaseAndClear(buffer);
    m_callbackIdle.Set();
    return S_OK;
}

// ---- Record and flash ----

int OrvelloMini::Open()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (m_index < 0)
        return kFailed;
    if (m_opened)
        return 0;
    const std::wstring path = m_bridge.DevicePath(m_index);
    if (path.empty())
        return kFailed;
    std::memset(m_bridgePath, 0, sizeof m_bridgePath);
    path.copy(m_bridgePath, std::min<size_t>(path.size(), kCameraPathBytes - 1));
    m_bridge.QueryExtRom();
    m_record.ReadDeviceInfoRecord();
    m_opened = 1;
    return 0;
}

int OrvelloMini::IsOpened()
{
    return m_opened;
}

int OrvelloMini::GetDescription(CameraDescription& description)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    description = CameraDescription{};
    const DeviceInfoRecord& record = m_record.Record();
    const struct
    {
        char* text;
        int field;
    } fields[] = {{description.serialNumber, 1},
                  {description.productName, 0},
                  {description.fwVersion, 6},
                  {description.devRevision, 7}};
    for (const auto& f : fields)
        record.Text(f.field).copy(f.text, kRecordTextBytes - 1);
    std::strcpy(description.interfaceType, "UVC");
    description.opened = m_started;
    return 0;
}

int OrvelloMini::GetProperty(int id, char (&out)[kRecordTextBytes])
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_record.GetProperty(id, out);
}

int OrvelloMini::SetProperty(int id, const char* text)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return text == nullptr ? kFailed : m_record.SetProperty(id, text);
}

int OrvelloMini::GetCalibrationData(uint8_t* out, int length)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_record.GetCalibrationData(out, length);
}

int OrvelloMini::SetCalibrationData(const uint8_t* data, int length)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_record.SetCalibrationData(data, length);
}

int OrvelloMini::SetSerialNumber(const char (&serial)[kRecordTextBytes])
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_record.SetSerialNumber(serial);
}

int OrvelloMini::SetDeviceInfoRecord(const uint8_t (&record)[kDeviceInfoRecordBytes])
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_record.SetDeviceInfoRecord(record);
}

int OrvelloMini::ReadFlash(uint8_t* out, uint32_t address, int length)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return out == nullptr ? kFailed : m_record.ReadFlash(out, address, length);
}

int OrvelloMini::WriteFlash(const uint8_t* data, uint32_t address, int length)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return data == nullptr ? kFailed : m_record.WriteFlash(data, address, length);
}

int OrvelloMini::WriteMaskToFlash(const uint8_t* mask, int length)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_record.WriteMaskToFlash(mask, length);
}

// ---- Film and sensor ----

int OrvelloMini::SetLEVoltage(int value)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    const uint8_t bytes[] = {uint8_t(value & 0xFF), kFilmEnable};
    if (!m_bridge.I2CWrite(Device(), kFilmSlave, kFilmRegister, bytes, sizeof bytes)) {
        m_voltage = -1;
        return kBridgeFailed;
    }
    m_voltage = value;
    return 0;
}

int OrvelloMini::GetLEVoltage()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_voltage;
}

int OrvelloMini::ReadI2CWord(uint32_t* out)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    uint8_t bytes[2] = {};
    if (out == nullptr)
        return kFailed;
    if (!m_bridge.I2CRead(Device(), kWordSlave, 0, bytes, sizeof bytes)) {
        m_voltage = -1;
        return kBridgeFailed;
    }
    *out = uint32_t(bytes[0]) << 8 | bytes[1];
    return 0;
}

bool OrvelloMini::WriteSensorByte(uint8_t reg, uint8_t value)
{
    return m_bridge.SensorRegisterWrite(Device(), reg, value);
}

bool OrvelloMini::SelectPage(int page)
{
    return WriteSensorByte(kPageSelect, uint8_t(page));
}

// A 16-bit value into a register pair of the page selected, high byte first.
bool OrvelloMini::WriteWord(uint8_t highRegister, int value)
{
    return WriteSensorByte(highRegister, uint8_t(value >> 8 & 0xFF)) &&
           WriteSensorByte(uint8_t(highRegister + 1), uint8_t(value & 0xFF));
}

int OrvelloMini::SetAnalogGain(int gain)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (gain < 0 || gain > kMaxAnalogGain)
        return kFailed;
    if (!SelectPage(0) || !WriteSensorByte(kAnalogGainRegister, uint8_t(gain)))
        return kBridgeFailed;
    m_analogGain = gain;
    return 0;
}

int OrvelloMini::GetAnalogGain()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_analogGain;
}

int OrvelloMini::SetDigitalGain(int value)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (!SelectPage(0) || !WriteWord(kDigitalGainRegister, value))
        return kBridgeFailed;
    m_digitalGain = value;
    return 0;
}

int OrvelloMini::GetDigitalGain()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_digitalGain;
}

int OrvelloMini::SetExposure(int value)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (!SelectPage(0) || !WriteWord(kExposureRegister, value))
        return kBridgeFailed;
    m_exposure = value;
    return 0;
}

int OrvelloMini::GetExposure()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_exposure;
}

// The sensor takes each of the three settings only after a pause.
int OrvelloMini::SetSensorExposureSet(int gain, int digitalGain, int exposure)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (gain < 0 || gain > kMaxAnalogGain)
        return kFailed;
    if (!SelectPage(0))
        return kBridgeFailed;
    ::Sleep(kExposureSetPauseMs);
    if (!WriteSensorByte(kAnalogGainRegister, uint8_t(gain)))
        return kBridgeFailed;
    m_analogGain = gain;
    ::Sleep(kExposureSetPauseMs);
    if (!WriteWord(kDigitalGainRegister, digitalGain))
        return kBridgeFailed;
    m_digitalGain = digitalGain;
    ::Sleep(kExposureSetPauseMs);
    if (!WriteWord(kExposureRegister, exposure))
        return kBridgeFailed;
    m_exposure = exposure;
    ::Sleep(kExposureSetPauseMs);
    return 0;
}

int OrvelloMini::SetSensorRegister60(int value)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (!SelectPage(1) || !WriteSensorByte(kRegister60, uint8_t(value & 0xFF)))
        return kBridgeFailed;
    m_register60 = value;
    return 0;
}

int OrvelloMini::WriteSensorRegister(int page, int reg, const uint8_t* data, int width)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if ((width != 1 && width != 2) || data == nullptr)
        return kFailed;
    bool written = SelectPage(page) && WriteSensorByte(uint8_t(reg), data[0]);
    if (written && width == 2)
        written = WriteSensorByte(uint8_t(reg + 1), data[1]);
    return written ? 0 : kBridgeFailed;
}

// ---- Paths ----

int OrvelloMini::GetDevicePath(char* out)
{
    std::memcpy(out, m_devicePath, kCameraPathBytes);
    return 0;
}

std::wstring OrvelloMini::BridgePath()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_bridgePath;
}

int OrvelloMini::GetDevicePathText(char* out)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    std::memset(out, 0, kCameraPathBytes);
    ::WideCharToMultiByte(kPathCodePage, 0, m_bridgePath, -1, out, kCameraPathBytes - 1, nullptr, nullptr);
    return 0;
}

} // namespace vx

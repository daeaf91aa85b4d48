// OrvelloMini: the device object of one camera-type scanner. Its frames come from the camera's video stream
// through an asynchronous Media Foundation source reader, whose callback this object is; its flash record,
// uniformity mask, film voltage and sensor registers go through the camera bridge, addressed by the bridge
// index (whose low byte is the bridge's device number).
//
// Locks: m_lock guards the reader, the flags, the bridge calls and the stored values; GetOneFrame holds it
// while it waits for its frame. m_frameLock guards only the pending frame destination, which the reader's
// callback (on a Media Foundation thread, without m_lock) fills; it is taken after m_lock, never before.
#pragma once

#include "device/camera_bridge.h"
#include "device/camera_device.h"
#include "device/media_foundation.h"
#include "platform/critical_section.h"
#include "platform/event.h"

#include <mfidl.h>
#include <mfreadwrite.h>

#include <atomic>
#include <string>

namespace vx {

// COM interfaces have no virtual destructor: objects go by Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class OrvelloMini final : public IMFSourceReaderCallback, public IVxDevice
{
public:
    // `path` is the bridge's path of the device at creation (empty when it gave none). Without Media
    // Foundation the camera gives no frames.
    OrvelloMini(CameraBridge& bridge, const MediaFoundation& media, int index, const char* path);

    // IUnknown and the source-reader callback.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP OnReadSample(HRESULT status, DWORD streamIndex, DWORD streamFlags, LONGLONG timestamp,
                              IMFSample* sample) override;
    STDMETHODIMP OnFlush(DWORD) override { return S_OK; }
    STDMETHODIMP OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

    int StartCapture() override;
    int StopCapture() override;
    int GetOneFrame(uint8_t* destination) override;
    int IsCaptureStarted() override;
    int Open() override;
    int IsOpened() override;
    int GetDescription(CameraDescription& description) override;
    int GetProperty(int id, char (&out)[kRecordTextBytes]) override;
    int SetProperty(int id, const char* text) override;
    int GetCalibrationData(uint8_t* out, int length) override;
    int SetCalibrationData(const uint8_t* data, int length) override;
    int SetSerialNumber(const char (&serial)[kRecordTextBytes]) override;
    int SetDeviceInfoRecord(const uint8_t (&record)[kDeviceInfoRecordBytes]) override;
    int ReadFlash(uint8_t* out, uint32_t address, int length) override;
    int WriteFlash(const uint8_t* data, uint32_t address, int length) override;
    int WriteMaskToFlash(const uint8_t* mask, int length) override;
    int SetLEVoltage(int value) override;
    int GetLEVoltage() override;
    int ReadI2CWord(uint32_t* out) override;
    int SetSensorExposureSet(int gain, int digitalGain, int exposure) override;
    int SetAnalogGain(int gain) override;
    int GetAnalogGain() override;
    int SetDigitalGain(int value) override;
    int GetDigitalGain() override;
    int SetExposure(int value) override;
    int GetExposure() override;
    int SetSensorRegister60(int value) override;
    int WriteSensorRegister(int page, int reg, const uint8_t* data, int width) override;
    int GetDevicePath(char* out) override;
    int GetDevicePathText(char* out) override;
    // The bridge's path read at open (empty before): a removed camera's path, which the bridge no longer gives.
    std::wstring BridgePath();
    int GetIndex() override { return m_index; }
    void SetIndex(int index) override
    {
        m_index = index;
        m_flash.SetDevice(index & 0xFF);
    }

private:
    ~OrvelloMini();

    int Device() const { return m_index & 0xFF; }
    bool FindVideoSource(IMFActivate** chosen);
    HRESULT CreateReader(IMFActivate* activate);
    void ReleaseReader();
    bool QueueRead();
    bool WriteSensorByte(uint8_t reg, uint8_t value);
    bool SelectPage(int page);
    bool WriteWord(uint8_t highRegister, int value);

    std::atomic<ULONG> m_references{1};
    CameraBridge& m_bridge;
    const MediaFoundation& m_media;
    std::atomic<int> m_index;
    CameraBridgeFlash m_flash{m_bridge, m_index & 0xFF};
    CameraRecordStore m_record{m_flash};
    platform::CriticalSection m_lock;
    platform::CriticalSection m_frameLock;
    wchar_t m_bridgePath[kCameraPathBytes] = {};
    char m_devicePath[kCameraPathBytes] = {};
    IMFSourceReader* m_reader = nullptr;
    bool m_mediaStarted = false;
    uint8_t* m_pendingFrame = nullptr; // guarded by m_frameLock
    bool m_reading = false;
    std::atomic<int> m_started{0};
    std::atomic<int> m_opened{0};
    platform::Event m_frameReady{platform::Event::Reset::Manual};
    platform::Event m_callbackIdle{platform::Event::Reset::Manual};
    int m_voltage = 0;
    int m_analogGain = 0;
    int m_digitalGain = 0;
    int m_exposure = 0;
    int m_register60 = 0;
};
#pragma GCC diagnostic pop

} // namespace vx

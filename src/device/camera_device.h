// The scanner-device interface of the scanners that are not driven by the USB command transport: today the
// camera-type scanner, whose frames come from its video stream and whose flash, film voltage and sensor
// registers are reached through its camera bridge. Its enumerator creates and owns the objects; whoever keeps
// a pointer beyond one call holds a reference (AddRef, Release), so that an object taken from the enumerator
// by a removal stays valid until its last user lets it go.
#pragma once

#include "common/camera_record.h"

#include <windows.h>

#include <cstdint>

namespace vx {

inline constexpr int kCameraFrameBytes = 1920000; // 1200 rows of 1600 bytes
inline constexpr int kCameraFrameWidth = 1600;
inline constexpr int kCameraFrameHeight = 1200;
inline constexpr int kCameraPathBytes = 512;
inline constexpr int kCameraAlreadyRunning = -303; // a start on a running camera: success for the engine

// What the camera's record says of it, in the form of the public description.
struct CameraDescription
{
    char serialNumber[kRecordTextBytes] = {};
    char productName[kRecordTextBytes] = {};
    char interfaceType[kRecordTextBytes] = {};
    char fwVersion[kRecordTextBytes] = {};
    char devRevision[kRecordTextBytes] = {};
    int opened = 0; // the camera's frames are running
};

class IVxDevice
{
public:
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

    // The video stream: 0, -1 (no matching video source), -303, or a failing Media Foundation result.
    virtual int StartCapture() = 0;
    virtual int StopCapture() = 0; // 0, or -1 when a frame callback did not end in time
    // One frame of kCameraFrameBytes into `destination`: 0, or -1 (not started, or no whole frame within a
    // second).
    virtual int GetOneFrame(uint8_t* destination) = 0;
    virtual int IsCaptureStarted() = 0;

    // Reads the flash record and caches the description: 0, or -1 for a bridge device without a path.
    virtual int Open() = 0;
    virtual int IsOpened() = 0;
    virtual int GetDescription(CameraDescription& description) = 0;

    // The record's text fields by property id (see CameraRecordStore), and its calibration area.
    virtual int GetProperty(int id, char (&out)[kRecordTextBytes]) = 0;
    virtual int SetProperty(int id, const char* text) = 0;
    virtual int GetCalibrationData(uint8_t* out, int length) = 0;
    virtual int SetCalibrationData(const uint8_t* data, int length) = 0;
    virtual int SetSerialNumber(const char (&serial)[kRecordTextBytes]) = 0;
    virtual int SetDeviceInfoRecord(const uint8_t (&record)[kDeviceInfoRecordBytes]) = 0;
    virtual int ReadFlash(uint8_t* out, uint32_t address, int length) = 0;
    virtual int WriteFlash(const uint8_t* data, uint32_t address, int length) = 0;
    virtual int WriteMaskToFlash(const uint8_t* mask, int length) = 0;

    // The light-emitting film and the sensor; -100 when the bridge fails, -1 for a value out of range. The
    // getters give the last value written (the voltage -1 after a failure).
    virtual int SetLEVoltage(int value) = 0;
    virtual int GetLEVoltage() = 0;
    virtual int ReadI2CWord(uint32_t* out) = 0;
    virtual int SetSensorExposureSet(int gain, int digitalGain, int exposure) = 0;
    virtual int SetAnalogGain(int gain) = 0;
    virtual int GetAnalogGain() = 0;
    virtual int SetDigitalGain(int value) = 0;
    virtual int GetDigitalGain() = 0;
    virtual int SetExposure(int value) = 0;
    virtual int GetExposure() = 0;
    virtual int SetSensorRegister60(int value) = 0;
    virtual int WriteSensorRegister(int page, int reg, const uint8_t* data, int width) = 0;

    // The path given at creation, and the bridge's own path read at open, as text of kCameraPathBytes.
    virtual int GetDevicePath(char* out) = 0;
    virtual int GetDevicePathText(char* out) = 0;
    virtual int GetIndex() = 0;
    virtual void SetIndex(int index) = 0;

protected:
    ~IVxDevice() = default; // objects go by Release
};

} // namespace vx

#include "capture/main_capture.h"

#include "device/usb_discovery.h"
#include "device/usb_ids.h"

#include "VexoriaStatus.h"
#include "analysis/engine_binding.h"
#include "capture/algorithm_params.h"
#include "capture/cache_paths.h"
#include "imaging/vx_algorithm.h"
#include "matcher/vxmt_algorithm.h"
#include "vx_build_settings.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandOpen = 0x0B;
constexpr uint8_t kCommandTouchSensing = 0x1C;
constexpr int kTumarMinimumFirmware = 0x0009000D;
constexpr int kTumarAtofFirmware = 0x02000100;
constexpr int kZeph7AtofFirmware = 0x01000001;
// About half a second for the callbacks of a device to return before a close gives up.
constexpr int kCallbackWaitRounds = 52;
constexpr int kNoticeResultImageDeprecated = 202;

// a.b.c.d as 1000a + 100b + 10c + d; missing parts count 0. Devices compare library versions this way.
int WeightedVersion(const char* text)
{
    int parts[4] = {};
    std::sscanf(text, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    return 1000 * parts[0] + 100 * parts[1] + 10 * parts[2] + parts[3];
}

} // namespace

namespace {
// The one engine lock. Built with the DLL's static objects, before the entry point makes the application
// object, and deleted with them after that object is gone, so every engine and export finds it. No lazily
// guarded static: its guard would leave the thread library's handles behind at every unload.
platform::CriticalSection g_engineLock;
} // namespace

platform::CriticalSection& EngineLock()
{
    return g_engineLock;
}

CMainCapture::CMainCapture(EngineHost& host, EntryFlags& entry)
    : m_host(host), m_entry(entry),
      m_transport(EngineLock(), [this](const char* line) { m_host.Trace("VXRA_Device", VXRA_OK, line); })
{
    for (auto& idle : m_entry.callbackIdle)
        idle = 1;
}

CMainCapture::~CMainCapture()
{
    // The asynchronous open uses the transport and the engines: it ends before anything else goes.
    JoinAsyncOpen(m_host.DetachBegun());
    StopWorkerThreads(m_host.DetachBegun());
}

void CMainCapture::_TraceLog(int code, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    char tag[64];
    std::snprintf(tag, sizeof tag, "VXRA_Device_%s()", m_DeviceInfo.identity.modelName);
    m_host.Trace(tag, code, text);
}

// ---- Open ----

int CMainCapture::Main_Initialize(int deviceIndex, int asyncOpen, const char* cacheFolder, int reservedOpen)
{
    _TraceLog(VXRA_OK, "%s", "[INFO] CMainCapture::Main_Initialize entered");
    const bool camera = IsCameraAt(deviceIndex);
    if (camera) {
        if (const int status = OpenCamera(deviceIndex); status != VXRA_OK)
            return status;
    } else {
        if (m_State.ready)
            return VXRA_WRN_ALREADY_INITIALIZED;
        if (const int status = OpenTransport(deviceIndex); status != VXRA_OK)
            return status;
    }
    const int fendaProbeReply = camera ? 0 : IdentifyFendaModule(); // its property strings follow the module
    if (const int status = ReadDeviceStrings(deviceIndex); status != VXRA_OK)
        return FailOpen(status);
    ModelQuery query;
    query.productId = static_cast<uint16_t>(m_transport.GetProductId(m_DeviceInfo.identity.productId));
    query.productString = m_CaptureProps.strings.productString;
    query.fendaProbeReply = fendaProbeReply;
    query.fendaVariant = m_DeviceInfo.identity.fendaVariant;
    if (!ApplyDeviceModel(query, m_DeviceInfo, m_CaptureProps))
        return FailOpen(VXRA_ERR_NOT_SUPPORTED);
    if (!camera)
        m_DeviceInfo.identity.vendorId = static_cast<uint16_t>(m_transport.WinUsb().VendorId());
    if (const int status = _ReadCalibrationInfo(); status != VXRA_OK)
        return FailOpen(status);
    if (const int status = PowerUpAndSetUpCamera(); status != VXRA_OK)
        return FailOpen(status);
    if (const int status = CheckFirmware(reservedOpen); status != VXRA_OK)
        return FailOpen(status);
    if (const int status = camera ? VXRA_OK : CheckLibraryVersion(); status != VXRA_OK)
        return FailOpen(status);
    m_entry.callbackIdle[EventKind::InitProgress] = 1;
    m_CaptureProps.request.asyncOpen = asyncOpen;
    m_State.deviceIndex = deviceIndex;
    if (const int status = CreateEngines(); status != VXRA_OK)
        return FailOpen(status);
    if (reservedOpen) {
        m_State.ready = 1;
        return VXRA_OK;
    }
    GetAlgorithmParams(m_DeviceInfo.identity.deviceType, m_AlgParams);
    m_CaptureProps.spoof.paramBlock = m_AlgParams;
    NameCacheFiles(cacheFolder);
    m_State.platenState = 0;
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        _UsbBulkOutIn(kCommandTouchSensing, nullptr, 0, nullptr, 0);
    return VXRA_OK;
}

// Under the engine lock, so that an exchange that another thread runs on this device ends first; a later one
// finds the device closed (-106).
void CMainCapture::CloseTransport()
{
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    m_transport.CloseUsbDevice(m_DeviceInfo.identity.productId);
}

// The maker's camera-type scanner is opened through its camera object, not through a USB transport.
bool CMainCapture::IsCameraAt(int deviceIndex)
{
    int vendorId = 0;
    int productId = 0;
    return GetDeviceVidPidByIndex(deviceIndex, &vendorId, &productId) && vendorId == VX_USB_VENDOR_ID_1 &&
           productId == kCameraProductId;
}

int CMainCapture::OpenTransport(int deviceIndex)
{
    int status = VXRA_OK;
    m_transport.OpenUsbDevice(deviceIndex, &status);
    return status;
}

// A product reply that arrived shifted leaves its tail in the pipe: the drain read takes it, and one more
// open of the transport starts the exchange afresh.
int CMainCapture::ReadProductString(int deviceIndex)
{
    int status = _GetDevicePropertyString(PropertyId::ProductString, m_CaptureProps.strings.productString);
    if (status != VXRA_ERR_IO_INPUT_TIMEOUT)
        return status;
    CloseTransport();
    if (OpenTransport(deviceIndex) != VXRA_OK)
        return VXRA_ERR_IO_INPUT_TIMEOUT;
    return _GetDevicePropertyString(PropertyId::ProductString, m_CaptureProps.strings.productString);
}

int CMainCapture::ReadDeviceStrings(int deviceIndex)
{
    if (const int status = ReadProductString(deviceIndex); status != VXRA_OK)
        return status;
    DeviceStrings& strings = m_CaptureProps.strings;
    const struct
    {
        int id;
        char* text;
    } reads[] = {{1, strings.serialString},  {6, strings.firmwareString}, {7, strings.revisionString},
                 {2, strings.deviceString2}, {8, strings.deviceString8},  {9, strings.deviceString9}};
    for (const auto& read : reads)
        if (const int status = _GetDevicePropertyString(read.id, read.text); status != VXRA_OK)
            return status;
    int speed = 0;
    if (const int status = m_transport.GetUsbSpeed(m_DeviceInfo.identity.productId, &speed); status != VXRA_OK)
        return status;
    m_DeviceInfo.identity.usbSpeed = speed;
    return VXRA_OK;
}

int CMainCapture::PowerUpAndSetUpCamera()
{
    const int productId = _GetProductId();
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeCamera)
        return VXRA_OK;
    if (productId != kDriverProductId && productId != kCameraProductId && productId != kUnopenableProductId)
        if (const int status = _UsbBulkOutIn(kCommandOpen, nullptr, 0, nullptr, 0); status != VXRA_OK)
            return status;
    if (m_initThread.IsRunning() || m_captureThread.IsRunning())
        return VXRA_ERR_DEVICE_IN_USE;
    if (m_CaptureProps.sensor.powerSaveMode)
        return VXRA_OK;
    const FrameGeometry& geometry = m_DeviceInfo.geometry;
    if (const int status = _SensorOff(); status != VXRA_OK)
        return status;
    if (const int status = _SensorOn(); status != VXRA_OK)
        return status;
    return _InitializeCamera(geometry.cropX, geometry.cropY, geometry.rawWidth, geometry.rawHeight);
}

int CMainCapture::CheckFirmware(int reservedOpen)
{
    const int type = m_DeviceInfo.identity.deviceType;
    if (type == kDeviceTypeCamera)
        return VXRA_OK;
    const int firmware = _GetFirmwareVersion(true);
    ModelFeatures& features = m_DeviceInfo.features;
    features.bATOF = 0;
    if (type == kDeviceTypeTumar) {
        if (firmware < kTumarMinimumFirmware)
            return VXRA_ERR_NOT_SUPPORTED;
        if (firmware >= kTumarAtofFirmware) {
            if (m_CaptureProps.calibration.version > 0)
                features.bATOF = 1;
            else if (!reservedOpen)
                return VXRA_ERR_TOF_CALIBRATION;
        }
    }
    if (type == kDeviceTypeZeph7 && firmware >= kZeph7AtofFirmware) {
        const uint8_t* raw = m_CaptureProps.rawCalibration;
        if ((raw[0] << 8 | raw[1]) == 0 || (raw[2] << 8 | raw[3]) == 0)
            return VXRA_ERR_TOF_CALIBRATION;
        features.bATOF = 1;
        m_CaptureProps.tof.adaptiveATOF = m_CalibClamp.adaptiveAtofDefault == 1 ? 1 : 0;
    }
    return VXRA_OK;
}

int CMainCapture::CheckLibraryVersion()
{
    const char* required = m_CaptureProps.calibration.minimumLibraryVersion;
    if (WeightedVersion(VX_LIBRARY_VERSION_TEXT) < WeightedVersion(required))
        return VXRA_ERR_SDK_VERSION;
    return VXRA_OK;
}

int CMainCapture::CreateEngines()
{
    m_pRoll.reset();
    m_pAlgorithm.reset();
    m_pMatcher.reset();
    try {
        m_pAlgorithm = std::make_unique<CVxAlgorithm>(&m_DeviceInfo, &m_CaptureProps);
        m_pAlgorithm->m_pRollFrameCounter = &m_Capture.rollFrameCounter;
        m_pRoll = std::make_unique<RollCompositor>(MakeRollCompositor(*m_pAlgorithm));
        m_pMatcher = std::make_unique<CVXMTAlgorithm>(&m_DeviceInfo, &m_CaptureProps);
        m_pMatcher->VXMT_Init();
    } catch (const std::bad_alloc&) {
        m_pRoll.reset();
        m_pAlgorithm.reset();
        m_pMatcher.reset();
        return VXRA_ERR_OUT_OF_MEMORY;
    }
    return VXRA_OK;
}

void CMainCapture::NameCacheFiles(const char* cacheFolder)
{
    m_Cache = CacheFiles{};
    if (cacheFolder == nullptr)
        return;
    m_Cache.folderGiven = 1;
    const bool revisionNames = m_DeviceInfo.identity.deviceType == kDeviceTypeTarvenMini2;
    if (!BuildCachePaths(cacheFolder, m_CaptureProps.strings.productString, m_CaptureProps.strings.serialString,
                         revisionNames, m_Cache.maskPath, m_Cache.dataPath))
        m_Cache = CacheFiles{}; // an empty folder, or paths that do not fit: no cache files
}

int CMainCapture::FailOpen(int status)
{
    CloseCamera(); // a camera whose open failed is not left streaming
    _SensorOff();
    const int productId = _GetProductId();
    if (m_DeviceInfo.identity.deviceType != kDeviceTypeCamera && productId != kDriverProductId)
        _UsbBulkOutIn(0x0C, nullptr, 0, nullptr, 0);
    CloseTransport();
    return status;
}

// ---- Release ----

bool CMainCapture::WaitForCallbacks()
{
    const auto allIdle = [this] {
        for (const auto& idle : m_entry.callbackIdle)
            if (!idle)
                return false;
        return true;
    };
    for (int round = 0; round <= kCallbackWaitRounds; ++round) {
        if (allIdle())
            return !m_entry.inCallback;
        if (round == kCallbackWaitRounds)
            break;
        MSG message;
        ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        ::Sleep(10);
    }
    return false;
}

int CMainCapture::Main_Release(int waitForCallbacks, int threadsOnly)
{
    m_State.stopRequested = 1;
    if (waitForCallbacks && !WaitForCallbacks())
        return VXRA_ERR_LOCKED;
    StopWorkerThreads(m_host.DetachBegun());
    if (threadsOnly)
        return VXRA_OK;
    if (m_transport.WinUsb().IsOpen() || m_transport.Driver().IsOpen()) {
        const int type = m_DeviceInfo.identity.deviceType;
        const int variant = m_DeviceInfo.identity.fendaVariant;
        const bool fendaLeds =
            (type == kDeviceTypeFenda && variant == 4) || (type == kDeviceTypeFenda2 && (variant == 6 || variant == 8));
        m_CaptureProps.sensor.ledMask = fendaLeds ? 0x40 : 0;
        _SetLEDs(m_CaptureProps.sensor.ledMask);
        m_CaptureProps.sensor.leOperationMode = 1;
        _SetLEOperationMode(1);
        _SensorOff();
        if (type != kDeviceTypeCamera && _GetProductId() != kDriverProductId)
            _UsbBulkOutIn(0x0C, nullptr, 0, nullptr, 0);
    }
    CloseCamera();
    CloseTransport();
    if (waitForCallbacks)
        m_State.ready = 0;
    return VXRA_OK;
}

// ---- Description of a scanner that is not open ----

int CMainCapture::Main_GetDeviceDescription(int deviceIndex, DeviceDescription& desc)
{
    std::memset(&desc, 0, sizeof desc);
    if (m_State.ready)
        return VXRA_ERR_COMMAND;
    if (const int status = OpenTransport(deviceIndex); status != VXRA_OK)
        return status;
    m_State.deviceIndex = deviceIndex;
    IdentifyFendaModule();
    int status = ReadProductString(deviceIndex);
    const struct
    {
        int id;
        char* text;
    } reads[] = {{1, desc.serialNumber}, {6, desc.fwVersion}, {7, desc.devRevision}};
    for (const auto& read : reads)
        if (status == VXRA_OK)
            status = _GetDevicePropertyString(read.id, read.text);
    if (status == VXRA_OK) {
        std::snprintf(desc.productName, sizeof desc.productName, "%s", m_CaptureProps.strings.productString);
        std::snprintf(m_CaptureProps.strings.serialString, kDeviceStringSize, "%s", desc.serialNumber);
        status = _ReadCalibrationInfo();
    }
    CloseTransport();
    if (status == VXRA_ERR_IO_INPUT || status == VXRA_ERR_IO_OUTPUT)
        return VXRA_WRN_CHANNEL_IO_SLEEP_STATUS;
    if (status != VXRA_OK)
        return status;
    desc.handle = -1;
    desc.opened = 0;
    std::snprintf(desc.interfaceType, sizeof desc.interfaceType, "%s", "USB");
    return VXRA_OK;
}

// ---- Events ----

void CMainCapture::Main_RegisterCallback(int kind, CallbackTarget target)
{
    if (kind <= 0 || kind >= kEventKindCount)
        return;
    {
        platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
        m_CallbackSlots[kind] = target;
    }
    if (kind == EventKind::ResultImage)
        _PostCallback(EventKind::NotifyMessage, kNoticeResultImageDeprecated);
    if (kind == EventKind::KeyButtons)
        StartKeyPolling();
}

void CMainCapture::_PostCallback(int kind, int value, bool forced)
{
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    // The poller's progress and open result follow every report, also one whose event is dropped.
    if (kind == EventKind::InitProgress)
        m_State.initProgress = value;
    if (kind == EventKind::AsyncOpenDone)
        m_State.asyncOpenResult = value;
    if (!forced && !m_entry.callbackIdle[kind])
        return; // a busy kind drops its new events
    const bool global = kind == EventKind::InitProgress || kind == EventKind::AsyncOpenDone;
    const CallbackTarget target = global ? m_host.GlobalCallback(kind) : m_CallbackSlots[kind];
    EventArguments arguments{m_State.deviceIndex, m_State.handle, value};
    m_entry.callbackIdle[kind] = 0;
    if (!m_host.PostCallbackJob(*this, kind, target, arguments))
        m_entry.callbackIdle[kind] = 1;
}

} // namespace vx::capture

#include "api/device_monitor.h"

#include "api/device_registry.h"
#include "api/trace_log.h"
#include "api/vexoria_app.h"
#include "capture/main_capture.h"
#include "device/usb_ids.h"
#include "platform/exception_guard.h"
#include "platform/thread.h"

#include <dbt.h>
#include <process.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace vx::api {

namespace {

constexpr wchar_t kWindowClass[] = L"MsgWnd";
constexpr GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr GUID kVideoInterface = {0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr DWORD kDetachWaitMs = 1000;
constexpr DWORD kCaptureStepPollMs = 10;
constexpr int kTraceCodeNotice = 2;

// The event thread's id while it runs (the callbacks it makes may ask whether they run on it).
std::atomic<DWORD> g_eventThreadId{0};

using DeviceCountCallback = void(__stdcall*)(int, void*);
using BreakCallback = void(__stdcall*)(int, void*);

void Trace(int code, const char* format, int value)
{
    TraceLog(TheApp(), kLibraryTraceTag, code, ::GetCurrentThreadId(), format, value);
}

// Which kind of scanner a notification names, with its instance identifier.
struct NotifiedDevice
{
    enum class Kind
    {
        None,
        Scanner, // a supported USB scanner other than the camera
        Camera,  // the camera-type scanner, by its video or its USB interface
    } kind = Kind::None;
    std::string id;
};

NotifiedDevice ClassifyNotification(const DEV_BROADCAST_DEVICEINTERFACE_W& record)
{
    std::string name;
    for (const wchar_t* c = record.dbcc_name; *c != L'\0'; ++c)
        name.push_back(static_cast<char>(*c));
    const auto ids = ParseUsbIds(name);
    if (!ids)
        return {};
    // The camera is told apart first: its product id is in the table too.
    if (IsCameraIds(ids->vendorId, ids->productId))
        return {NotifiedDevice::Kind::Camera, DeviceInstanceId(name)};
    if (IsMakerVendorId(ids->vendorId) && IsSupportedPid(ids->productId))
        return {NotifiedDevice::Kind::Scanner, DeviceInstanceId(name)};
    return {};
}

LRESULT CALLBACK MsgWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE)
        Registry().Monitor().OnDeviceChange(wParam, lParam);
    else if (message == WM_POWERBROADCAST)
        Registry().Monitor().OnPowerBroadcast(wParam);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

bool DeviceMonitor::OnEventThread()
{
    return g_eventThreadId == ::GetCurrentThreadId();
}

bool DeviceMonitor::Start()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_threadsLock);
    bool started = false;
    if (m_eventThread == nullptr) {
        m_eventThreadLeft = 0;
        m_eventThread = reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, EventThreadMain, this, 0, nullptr));
        started = m_eventThread != nullptr;
    }
    if (m_msgThread == nullptr) {
        m_msgThreadLeft = 0;
        m_msgThread = reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, MsgThreadMain, this, 0, nullptr));
        started = started || m_msgThread != nullptr;
        // The window exists before the first open: a scanner pulled right after it is noticed.
        while (m_msgThread != nullptr && !m_msgThreadAlive && ::WaitForSingleObject(m_msgThread, 1) == WAIT_TIMEOUT) {
        }
    }
    return started;
}

void DeviceMonitor::EndThread(HANDLE& thread, std::atomic<int>& alive, const std::atomic<int>& left, HANDLE exitEvent,
                              bool detach)
{
    if (thread == nullptr)
        return;
    ::SetEvent(exitEvent);
    if (detach)
        platform::EndThreadAtUnload(thread, left, kDetachWaitMs);
    else
        ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    thread = nullptr;
    alive = 0;
}

// The threads are taken under the lock and waited for outside it: a callback on the event thread may
// register the device-count event (and so ask to start the monitor) while it is being stopped.
void DeviceMonitor::Stop(bool detach)
{
    HANDLE msgThread = nullptr;
    HANDLE eventThread = nullptr;
    {
        platform::ScopedLock<platform::CriticalSection> threadsLock(m_threadsLock);
        std::swap(msgThread, m_msgThread);
        std::swap(eventThread, m_eventThread);
    }
    EndThread(msgThread, m_msgThreadAlive, m_msgThreadLeft, m_msgExitEvent.Get(), detach);
    EndThread(eventThread, m_eventThreadAlive, m_eventThreadLeft, m_exitEvent.Get(), detach);
    // A later start begins afresh: a notification or broadcast left unhandled belongs to the run that ended.
    for (platform::Event* event : {&m_msgExitEvent, &m_exitEvent, &m_arrivalEvent, &m_removalEvent, &m_suspendEvent,
                                   &m_resumeEvent, &m_redrawEvent})
        event->Clear();
    platform::ScopedLock<platform::CriticalSection> lock(m_namesLock);
    m_removed.clear();
    m_removedCamera.clear();
    m_lastArrival.clear();
    m_lastRemoval.clear();
}

unsigned __stdcall DeviceMonitor::MsgThreadMain(void* parameter)
{
    auto& monitor = *static_cast<DeviceMonitor*>(parameter);
    monitor.RunMessageWindow();
    monitor.m_msgThreadLeft = 1;
    return 0;
}

void DeviceMonitor::RunMessageWindow()
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MsgWndProc;
    windowClass.hInstance = TheApp().m_hModule;
    windowClass.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassW(&windowClass); // after an unload the class may be registered already
    m_window = ::CreateWindowW(kWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, TheApp().m_hModule, nullptr);
    if (m_window != nullptr) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kUsbDeviceInterface;
        m_notification = ::RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        m_registry.Cameras().RegisterDeviceChange(m_window);
    }
    m_msgThreadAlive = 1;
    const HANDLE exitEvent = m_msgExitEvent.Get();
    MSG message;
    for (;;) {
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // The exit event resets itself when this wait takes it.
        if (::MsgWaitForMultipleObjects(1, &exitEvent, FALSE, 10, QS_ALLINPUT) == WAIT_OBJECT_0)
            break;
    }
    if (m_notification != nullptr)
        ::UnregisterDeviceNotification(m_notification);
    m_notification = nullptr;
    if (m_window != nullptr)
        ::DestroyWindow(m_window);
    m_window = nullptr;
    ::UnregisterClassW(kWindowClass, TheApp().m_hModule);
    m_msgThreadAlive = 0;
}

// A notification that comes twice in a row is taken once; an arrival forgets the last removal and a removal
// the last arrival, so that each plug and each pull of the same scanner counts.
void DeviceMonitor::OnDeviceChange(WPARAM event, LPARAM record)
{
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
        return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(record);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return;
    const auto& broadcast = *reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(record);
    const NotifiedDevice device = ClassifyNotification(broadcast);
    const bool arrival = event == DBT_DEVICEARRIVAL;
    if (device.kind == NotifiedDevice::Kind::Camera) {
        OnCameraChange(arrival, broadcast.dbcc_classguid, device.id);
        return;
    }
    if (device.kind != NotifiedDevice::Kind::Scanner || !::IsEqualGUID(broadcast.dbcc_classguid, kUsbDeviceInterface))
        return;
    const std::string& id = device.id;
    platform::ScopedLock<platform::CriticalSection> lock(m_namesLock);
    std::string& last = arrival ? m_lastArrival : m_lastRemoval;
    if (last == id) {
        last.clear();
        return;
    }
    last = id;
    (arrival ? m_lastRemoval : m_lastArrival).clear();
    if (arrival) {
        m_arrivalEvent.Set();
    } else {
        m_removed.push_back({id, {}});
        m_removalEvent.Set();
    }
}

// The camera arrives by its video interface, once its frames can be had. Windows removes that interface
// first and the USB device after it: the video name is kept for the removal of the USB device, which
// carries it to the event thread.
void DeviceMonitor::OnCameraChange(bool arrival, const GUID& interfaceClass, const std::string& id)
{
    const bool video = ::IsEqualGUID(interfaceClass, kVideoInterface);
    const bool usb = ::IsEqualGUID(interfaceClass, kUsbDeviceInterface);
    if (arrival) {
        if (video)
            m_arrivalEvent.Set();
        return;
    }
    platform::ScopedLock<platform::CriticalSection> lock(m_namesLock);
    if (video) {
        m_removedCamera = id;
    } else if (usb) {
        m_removed.push_back({id, std::exchange(m_removedCamera, {})});
        m_removalEvent.Set();
    }
}

void DeviceMonitor::OnPowerBroadcast(WPARAM event)
{
    if (event == PBT_APMSUSPEND) {
        m_suspendEvent.Set();
    } else if (event == PBT_APMRESUMEAUTOMATIC) {
        m_suspendEvent.Clear(); // a suspend not handled yet is over already
        m_resumeEvent.Set();
    }
}

unsigned __stdcall DeviceMonitor::EventThreadMain(void* parameter)
{
    g_eventThreadId = ::GetCurrentThreadId();
    auto& monitor = *static_cast<DeviceMonitor*>(parameter);
    monitor.RunEvents();
    g_eventThreadId = 0;
    monitor.m_eventThreadLeft = 1;
    return 0;
}

void DeviceMonitor::RunEvents()
{
    const HANDLE waits[] = {m_exitEvent.Get(),    m_arrivalEvent.Get(), m_removalEvent.Get(),
                            m_suspendEvent.Get(), m_resumeEvent.Get(),  m_redrawEvent.Get()};
    for (;;) {
        m_eventThreadAlive = 1;
        const DWORD which = ::WaitForMultipleObjects(6, waits, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0)
            break;
        switch (which - WAIT_OBJECT_0) {
        case 1:
            HandleArrival();
            break;
        case 2:
            HandleRemoval();
            break;
        case 3:
            HandleSleep(true);
            break;
        case 4:
            HandleSleep(false);
            break;
        case 5:
            HandleRedraw();
            break;
        default: {
            // The wait itself failed: count again and raise the event that a change implies.
            const int lastCount = m_registry.LastDeviceCount();
            const int count = m_registry.RefreshDeviceCount();
            if (count != lastCount)
                m_registry.ReindexOpenDevices(count);
            if (count > lastCount)
                m_arrivalEvent.Set();
            else if (count < lastCount)
                m_removalEvent.Set();
            break;
        }
        }
        ::Sleep(1);
    }
    m_eventThreadAlive = 0;
}

void DeviceMonitor::HandleArrival()
{
    m_registry.Discovery().cameraRescan = true;
    const int count = m_registry.RefreshDeviceCount();
    m_registry.ReindexOpenDevices(count);
    CallDeviceCount(count, "Device arrival");
}

void DeviceMonitor::HandleRemoval()
{
    const int count = m_registry.RefreshDeviceCount();
    m_registry.ReindexOpenDevices(count);
    for (;;) {
        RemovedDevice removed;
        {
            platform::ScopedLock<platform::CriticalSection> lock(m_namesLock);
            if (m_removed.empty())
                break;
            removed = std::move(m_removed.front());
            m_removed.pop_front();
        }
        InvalidateRemoved(removed);
    }
    CallDeviceCount(count, "Device removed complete");
}

// The camera's device object goes once no capture step uses it any more; the engine that held it lets it go
// first. True when that engine held it.
bool DeviceMonitor::ForgetCamera(const std::string& cameraId, capture::CMainCapture* engine)
{
    if (cameraId.empty())
        return false;
    std::string path = cameraId;
    IVxDevice* camera = m_registry.Cameras().FindDeviceByPath(path.data());
    if (camera == nullptr)
        return false;
    const bool held = engine != nullptr && engine->ReleaseCameraIf(camera);
    m_registry.Cameras().RemoveDevice(camera);
    camera->Release();
    return held;
}

void DeviceMonitor::InvalidateRemoved(const RemovedDevice& removed)
{
    EntryRef entry;
    {
        ApiLock::Lock lock;
        for (const EntryRef& candidate : m_registry.m_OpenList)
            if (removed.deviceId == candidate->devicePath)
                entry = candidate;
    }
    if (!entry || !entry->capture) {
        ForgetCamera(removed.cameraId, nullptr);
        return;
    }
    capture::CMainCapture& engine = *entry->capture;
    // A pulled scanner never wakes: its exchanges stop waiting, and a capture step that runs ends first.
    engine.Transport().sleeping = false;
    while (engine.m_State.inCaptureStep) {
        if (m_exitEvent.Wait(kCaptureStepPollMs)) {
            m_exitEvent.Set(); // the wait took the auto-reset exit: the loop must still see it
            break;
        }
    }
    ForgetCamera(removed.cameraId, &engine);
    int handle = -1;
    {
        ApiLock::Lock lock;
        entry->flags.invalid = 1;
        entry->deviceIndex = -1;
        engine.m_State.deviceIndex = -1;
        entry->devicePath[0] = '\0';
        entry->desc = capture::DeviceDescription{};
        handle = entry->handle;
    }
    if (!entry->flags.opened)
        return;
    capture::CallbackTarget target;
    {
        platform::ScopedLock<platform::CriticalSection> lock(capture::EngineLock());
        target = engine.m_CallbackSlots[capture::EventKind::CommunicationBreak];
    }
    entry.reset(); // no hold while the application runs: it may close the handle from its callback
    Trace(0, "Enter CallbackCommunicationBreak (%d)", handle);
    if (target.function != nullptr)
        platform::CallGuarded([&] { reinterpret_cast<BreakCallback>(target.function)(handle, target.context); });
    Trace(0, "Exit CallbackCommunicationBreak (%d)", handle);
}

void DeviceMonitor::HandleSleep(bool sleeping)
{
    std::vector<EntryRef> entries;
    {
        ApiLock::Lock lock;
        entries = m_registry.m_OpenList;
    }
    for (const EntryRef& entry : entries) {
        if (!entry->capture)
            continue;
        capture::CMainCapture& engine = *entry->capture;
        engine.Transport().sleeping = sleeping;
        if (!sleeping)
            engine.m_State.powerResume = 1;
        const DeviceStrings& strings = engine.m_CaptureProps.strings;
        TraceLog(TheApp(), kLibraryTraceTag, kTraceCodeNotice, ::GetCurrentThreadId(),
                 sleeping ? "%s_v%s (%s) is enter into sleep mode" : "%s_v%s (%s) is resumed from standby mode",
                 strings.productString, strings.firmwareString, strings.serialString);
    }
}

// The bound window was asked to paint: every open device's live view paints its last image again.
void DeviceMonitor::HandleRedraw()
{
    std::vector<EntryRef> entries;
    {
        ApiLock::Lock lock;
        entries = m_registry.m_OpenList;
    }
    for (const EntryRef& entry : entries)
        if (entry->capture)
            entry->capture->RepaintAfterPaintMessage();
}

void DeviceMonitor::CallDeviceCount(int count, const char* reason)
{
    capture::CallbackTarget target;
    {
        platform::ScopedLock<platform::CriticalSection> lock(capture::EngineLock());
        target = m_registry.m_GlobalCallbacks.deviceCount;
    }
    if (target.function == nullptr)
        return;
    TraceLog(TheApp(), kLibraryTraceTag, kTraceCodeNotice, ::GetCurrentThreadId(),
             "Enter CallbackDeviceCountChanged(%d, %s)", count, reason);
    platform::CallGuarded([&] { reinterpret_cast<DeviceCountCallback>(target.function)(count, target.context); });
    TraceLog(TheApp(), kLibraryTraceTag, kTraceCodeNotice, ::GetCurrentThreadId(), "%s",
             "Exit CallbackDeviceCountChanged");
}

} // namespace vx::api

#pragma once
// The device monitor: a hidden window "MsgWnd" on a thread of its own turns device notifications and power
// broadcasts into events, and an event thread does the work: it re-counts the scanners, re-indexes the open
// ones, invalidates a removed one and reports its communication break, calls the device-count callback, and
// holds the engines' exchanges while the system sleeps.

#include "platform/critical_section.h"
#include "platform/event.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <string>

namespace vx::capture {
class CMainCapture;
} // namespace vx::capture

namespace vx::api {

class DeviceRegistry;

class DeviceMonitor
{
public:
    explicit DeviceMonitor(DeviceRegistry& registry) : m_registry(registry) {}
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;
    ~DeviceMonitor() { Stop(false); }

    // Starts whichever of the two threads does not run; true when it started one.
    bool Start();
    // Destroys the window and ends both threads (at detach: a second each at most, then forcibly).
    void Stop(bool detach);

    // True on the event thread (the device-count and communication-break callbacks run there).
    static bool OnEventThread();

    // Called on the window's thread.
    void OnDeviceChange(WPARAM event, LPARAM record);
    void OnPowerBroadcast(WPARAM event);
    // Called on the thread of the live view's window when it is to be painted: the event thread repaints
    // the live view of every open device.
    void RequestRedraw() { m_redrawEvent.Set(); }

private:
    static unsigned __stdcall MsgThreadMain(void* parameter);
    static unsigned __stdcall EventThreadMain(void* parameter);
    void RunMessageWindow();
    void RunEvents();
    void HandleArrival();
    void HandleRemoval();
    void HandleSleep(bool sleeping);
    void HandleRedraw();
    // A removed scanner, and for the camera-type scanner the name of its video interface.
    struct RemovedDevice
    {
        std::string deviceId;
        std::string cameraId;
    };
    void OnCameraChange(bool arrival, const GUID& interfaceClass, const std::string& id);
    bool ForgetCamera(const std::string& cameraId, capture::CMainCapture* engine);
    void InvalidateRemoved(const RemovedDevice& removed);
    void CallDeviceCount(int count, const char* reason);
    static void EndThread(HANDLE& thread, std::atomic<int>& alive, const std::atomic<int>& left, HANDLE exitEvent,
                          bool detach);

    DeviceRegistry& m_registry;
    // Serialises starting and stopping the two threads (an open and a registration may start them at once).
    platform::CriticalSection m_threadsLock;
    HANDLE m_msgThread = nullptr;
    HANDLE m_eventThread = nullptr;
    std::atomic<int> m_msgThreadAlive{0};
    std::atomic<int> m_eventThreadAlive{0};
    // 1 once a thread's start routine has returned (see EndThreadAtUnload).
    std::atomic<int> m_msgThreadLeft{0};
    std::atomic<int> m_eventThreadLeft{0};
    HWND m_window = nullptr;
    HDEVNOTIFY m_notification = nullptr;

    // Auto-reset, in the wait order of the event thread: suspend before resume, so a pending pair ends awake.
    platform::Event m_exitEvent;
    platform::Event m_arrivalEvent;
    platform::Event m_removalEvent;
    platform::Event m_suspendEvent;
    platform::Event m_resumeEvent;
    platform::Event m_msgExitEvent;
    platform::Event m_redrawEvent;

    // Written on the window's thread, read on the event thread.
    platform::CriticalSection m_namesLock;
    std::string m_lastArrival;
    std::string m_lastRemoval;
    std::deque<RemovedDevice> m_removed; // every removed scanner, handled once each
    std::string m_removedCamera;         // the camera whose video interface went, until its device goes
};

} // namespace vx::api

// The simulated USB bus: the plugged devices, the handles the library holds on them, the traffic log, the
// protocol errors and a clock for late completions.
//
// Lock: one mutex, `Bus::mutex`, guards everything reachable from the bus (devices included). It is never
// held while a window message is sent or a caller's thread is blocked, so the library may call back in.
// While the process ends it may have been left held by a thread that the system ended inside a hook (see
// BusMutex).
#pragma once

#include "VexoriaSim.h"
#include "device.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxsim {

// USB device interface class and the video-capture class, as SetupAPI and notifications name them.
extern const GUID kUsbDeviceInterface;
extern const GUID kVideoCaptureInterface;

// A device file the library has opened (CreateFile on an interface path).
struct OpenFile
{
    std::shared_ptr<Device> device;
};

// A WinUSB interface handle (WinUsb_Initialize on an open file).
struct UsbInterface
{
    std::shared_ptr<Device> device;
    HANDLE file = nullptr;
    std::array<bool, kPipeCount> ignoreShortPackets{};
    std::array<uint32_t, kPipeCount> timeoutMs{}; // PIPE_TRANSFER_TIMEOUT, 0 none
};

// A window that asked for device-interface notifications.
struct Notification
{
    HWND window;
    GUID interfaceClass;
    bool allClasses;
    bool ansi;
};

// The bus lock. When a process ends, the system first ends its other threads wherever they stand, one perhaps
// inside a hook with this lock held, and then detaches the DLLs on the one thread left: the library's last
// calls (its power-off, closing its handles) come here then, and Windows would answer them. So while the
// process ends a lock that stays held past a grace for a thread still on its way out is taken as left by a
// dead thread, and the one thread left goes on without it.
//
// The bus lock, its condition and the clock's are slim locks and condition variables, which need no kernel
// object. The runtime's mutex makes an event the first time two threads meet at it: a handle of the
// simulator's that would appear in the process at a moment that chance decides, among the library's handles
// that tests count.
class BusMutex
{
public:
    void lock();
    void unlock();

private:
    friend class BusCondition;
    SRWLOCK lock_ = SRWLOCK_INIT;
    bool abandoned_ = false; // found left held while the process ends
    int unheldEntries_ = 0;  // entries made without the lock since
};

// A condition waited on with the bus lock held.
class BusCondition
{
public:
    template <typename Predicate> void wait(std::unique_lock<BusMutex>& lock, Predicate done)
    {
        while (!done()) {
            Wait(*lock.mutex());
        }
    }
    void notify_all() { WakeAllConditionVariable(&condition_); }

private:
    void Wait(BusMutex& mutex);
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

class Clock
{
public:
    void After(DWORD ms, std::function<void()> action);

private:
    void Run();
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
    bool running_ = false;
};

class Bus
{
public:
    static Bus& Get();

    BusMutex mutex;
    BusCondition transferEnded; // waited on by blocking transfers, with `mutex`

    // Devices (bus lock held).
    int Attach(std::shared_ptr<Device> device);
    std::shared_ptr<Device> Remove(int id);
    std::shared_ptr<Device> Find(int id) const;
    std::shared_ptr<Device> FindByPath(const std::wstring& interfacePath) const;
    std::vector<std::shared_ptr<Device>> Present() const { return devices_; }
    int NextId() { return ++lastId_; }
    bool Suspended() const { return suspended_; }
    void SetSuspended(bool suspended) { suspended_ = suspended; }

    // Handles (bus lock held).
    std::map<HANDLE, OpenFile> files;
    std::map<void*, std::unique_ptr<UsbInterface>> interfaces;
    std::map<void*, std::unique_ptr<std::vector<std::wstring>>> deviceSets;
    std::map<void*, Notification> notifications;

    // Traffic log and protocol errors (bus lock held).
    void Log(const VXSIM_TRANSFER& entry)
    {
        log_.push_back(entry);
        AppendToLogFile(entry);
    }
    // Every transfer from now on is also written to this file, a line each, flushed at once, so that it
    // outlives the process (the library's last commands come while the process ends).
    void SetLogFile(const std::string& path) { logFile_ = path; }
    const std::vector<VXSIM_TRANSFER>& TrafficLog() const { return log_; }
    void ClearLog() { log_.clear(); }
    void ProtocolError(const std::string& message) { protocolErrors_.push_back(message); }
    const std::vector<std::string>& ProtocolErrors() const { return protocolErrors_; }
    void ClearProtocolErrors() { protocolErrors_.clear(); }

    Clock clock;

private:
    void AppendToLogFile(const VXSIM_TRANSFER& entry) const;
    std::string logFile_;
    std::vector<std::shared_ptr<Device>> devices_;
    std::vector<VXSIM_TRANSFER> log_;
    std::vector<std::string> protocolErrors_;
    int lastId_ = 0;
    bool suspended_ = false;
};

// Tells the registered windows of this process about an interface's arrival (DBT_DEVICEARRIVAL) or removal,
// every window about a change of the device tree, and every window about sleep and wake. Called without the
// bus lock.
void NotifyDeviceChange(const std::vector<Notification>& targets, const std::wstring& interfacePath,
                        const GUID& interfaceClass, WPARAM event);
void BroadcastDeviceTreeChange();
void BroadcastPower(WPARAM event);

// Rewrites the imports of a module to the hooks; returns the number of slots rewritten.
int RedirectModuleImports(HMODULE module);

} // namespace vxsim

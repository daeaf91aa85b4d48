/*
 * Keeps the list of plugged devices, a bus lock that survives process exit, a timer thread for
 * late actions, and the window messages that announce plugging and power changes. Bus lookups work
 * on a plain vector, so callers hold the bus lock around them. Clock has its own lock and one
 * detached thread, and runs each action with that lock released. The notification functions take
 * no lock themselves and wait for each window to answer or time out, so they are called after the
 * bus lock is released.
 */
#include "bus.h"

#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace vxsim {

const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kVideoCaptureInterface = {0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

namespace {

constexpr DWORD kDyingThreadGraceMs = 2000;

// True once the loader has begun to detach the DLLs of an ending process.
bool ProcessEnding()
{
    using ShutdownQuery = BOOLEAN(WINAPI*)();
    // Looked up once and kept in a static. If ntdll does not export the function, query is null
    // and the process counts as not ending, so lock() simply blocks.
    static const auto query = reinterpret_cast<ShutdownQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    return query != nullptr && query() != FALSE;
}

} // namespace

void BusMutex::lock()
{
    // The normal path blocks without limit. The grace below applies only at process exit, when the
    // holder may be a thread that no longer runs and would never release the lock.
    if (!ProcessEnding()) {
        AcquireSRWLockExclusive(&lock_);
        return;
    }
    const DWORD start = GetTickCount();
    // Polls, because a blocking acquire could not time out. The unsigned tick difference stays
    // right when GetTickCount wraps. Once abandoned_ is set the loop is skipped, so only the first
    // entry pays the 2000 ms and later ones go straight through.
    while (!abandoned_ && !TryAcquireSRWLockExclusive(&lock_)) {
        if (GetTickCount() - start >= kDyingThreadGraceMs) {
            abandoned_ = true;
            break;
        }
        Sleep(1);
    }
    if (abandoned_) {
        // Counts this entry so that its unlock() does not release a lock that it never took.
        ++unheldEntries_;
    }
}

void BusMutex::unlock()
{
    if (unheldEntries_ > 0) {
        --unheldEntries_;
        return;
    }
    ReleaseSRWLockExclusive(&lock_);
}

void BusCondition::Wait(BusMutex& mutex)
{
    // Drops and retakes the unheld entry around a 1 ms sleep, so the count stays balanced. The
    // predicate loop in BusCondition::wait then looks again, which makes this a poll instead of a
    // wait for notify_all.
    if (mutex.unheldEntries_ > 0) {
        // Entered without the lock, which a dead thread holds: there is no lock to sleep on.
        mutex.unlock();
        Sleep(1);
        mutex.lock();
        return;
    }
    // Releases the slim lock while sleeping and holds it again on return. Wakeups can be spurious,
    // so the caller has to test its predicate again.
    SleepConditionVariableSRW(&condition_, &mutex.lock_, INFINITE, 0);
}

Bus& Bus::Get()
{
    // Never destroyed: hooks may still run while the process exits.
    static Bus* bus = new Bus;
    return *bus;
}

// "device direction pipe error length first-byte", decimal; direction 0 out, 1 in as in VXSIM_TRANSFER.
void Bus::AppendToLogFile(const VXSIM_TRANSFER& entry) const
{
    if (logFile_.empty()) {
        return;
    }
    FILE* file = std::fopen(logFile_.c_str(), "a");
    if (file == nullptr) {
        return;
    }
    // The last field is -1 for an empty transfer, which keeps it distinct from a first byte of 0.
    std::fprintf(file, "%d %d %d %d %d %d\n", entry.device, entry.direction, entry.pipe, entry.error, entry.length,
                 entry.length > 0 ? entry.data[0] : -1);
    std::fclose(file);
}

// Returns the device's own id, or VXSIM_ERR_BUS_FULL once 32 devices are present. The id is not
// assigned here, so the device must already carry it.
int Bus::Attach(std::shared_ptr<Device> device)
{
    if (devices_.size() >= 32) {
        return VXSIM_ERR_BUS_FULL;
    }
    devices_.push_back(device);
    return device->Id();
}

std::shared_ptr<Device> Bus::Remove(int id)
{
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& device) { return device->Id() == id; });
    if (it == devices_.end()) {
        return nullptr;
    }
    // This copy keeps the device alive past erase(), which invalidates the iterator. The device
    // leaves the list before Detach() runs, and the caller gets it back to finish the removal, or
    // null for an unknown id.
    std::shared_ptr<Device> device = *it;
    devices_.erase(it);
    device->Detach();
    return device;
}

std::shared_ptr<Device> Bus::Find(int id) const
{
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& device) { return device->Id() == id; });
    return it == devices_.end() ? nullptr : *it;
}

std::shared_ptr<Device> Bus::FindByPath(const std::wstring& interfacePath) const
{
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& device) {
        // Compared without regard to case, so a path that a caller has lowered or raised still
        // finds its device.
        return _wcsicmp(device->InterfacePath().c_str(), interfacePath.c_str()) == 0;
    });
    return it == devices_.end() ? nullptr : *it;
}

void Clock::After(DWORD ms, std::function<void()> action)
{
    AcquireSRWLockExclusive(&lock_);
    due_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(action));
    // running_ is tested and set under lock_, so concurrent first calls start one thread between
    // them. That thread is never joined and Run() does not return.
    if (!running_) {
        running_ = true;
        std::thread([this] { Run(); }).detach();
    }
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&wake_);
}

// Sleeps until the earliest action is due or an action arrives (perhaps an earlier one), and looks again.
void Clock::Run()
{
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (due_.empty() || due_.begin()->first > now) {
            const DWORD waitMs =
                due_.empty() ? INFINITE
                             : static_cast<DWORD>(
                                   std::chrono::ceil<std::chrono::milliseconds>(due_.begin()->first - now).count());
            SleepConditionVariableSRW(&wake_, &lock_, waitMs, 0);
            continue;
        }
        auto next = due_.begin();
        auto action = std::move(next->second);
        due_.erase(next);
        // The action is moved out and erased first, then run without the lock, so it may call
        // After() itself. A slow action delays the ones due after it, since they share this
        // thread.
        ReleaseSRWLockExclusive(&lock_);
        action();
        AcquireSRWLockExclusive(&lock_);
    }
}

namespace {

constexpr UINT kMessageTimeoutMs = 5000;

template <typename Broadcast, typename Char>
void SendInterfaceChange(HWND window, const std::wstring& path, const GUID& interfaceClass, WPARAM event)
{
    // The structure already holds one name character, and the path plus its terminator is added to
    // that. The zero fill supplies the terminator, so the loop below copies only the path's
    // characters.
    std::vector<BYTE> record(sizeof(Broadcast) + (path.size() + 1) * sizeof(Char), 0);
    auto* broadcast = reinterpret_cast<Broadcast*>(record.data());
    broadcast->dbcc_size = static_cast<DWORD>(record.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast->dbcc_classguid = interfaceClass;
    for (size_t i = 0; i < path.size(); ++i) {
        broadcast->dbcc_name[i] = static_cast<Char>(path[i]);
    }
    DWORD_PTR answer = 0;
    // A window that does not answer holds the caller up for at most 5 seconds per message.
    SendMessageTimeoutW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast), SMTO_NORMAL,
                        kMessageTimeoutMs, &answer);
}

struct Broadcast
{
    UINT message;
    WPARAM event;
};

// Windows broadcasts to every top-level window; the simulator reaches those of its own process.
BOOL CALLBACK SendToOwnWindow(HWND window, LPARAM parameter)
{
    const auto* broadcast = reinterpret_cast<const Broadcast*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, broadcast->message, broadcast->event, 0, SMTO_NORMAL, kMessageTimeoutMs, &answer);
    }
    // TRUE keeps EnumWindows going, whether or not this window belonged to the process.
    return TRUE;
}

void BroadcastToOwnWindows(UINT message, WPARAM event)
{
    Broadcast broadcast{message, event};
    EnumWindows(SendToOwnWindow, reinterpret_cast<LPARAM>(&broadcast));
}

} // namespace

void NotifyDeviceChange(const std::vector<Notification>& targets, const std::wstring& interfacePath,
                        const GUID& interfaceClass, WPARAM event)
{
    for (const Notification& target : targets) {
        // A target that registered for one class hears only of that class; allClasses skips the
        // comparison.
        if (!target.allClasses && !IsEqualGUID(target.interfaceClass, interfaceClass)) {
            continue;
        }
        if (target.ansi) {
            SendInterfaceChange<DEV_BROADCAST_DEVICEINTERFACE_A, char>(target.window, interfacePath, interfaceClass,
                                                                       event);
        } else {
            SendInterfaceChange<DEV_BROADCAST_DEVICEINTERFACE_W, wchar_t>(target.window, interfacePath, interfaceClass,
                                                                          event);
        }
    }
}

// Announced to every window, without a record.
void BroadcastDeviceTreeChange()
{
    BroadcastToOwnWindows(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
}

void BroadcastPower(WPARAM event)
{
    BroadcastToOwnWindows(WM_POWERBROADCAST, event);
}

} // namespace vxsim

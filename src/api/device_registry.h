#pragma once
// The device registry: the entries of the scanners open (or being opened) in this process, their handles,
// the open road that every open function shares, the close, the re-indexing after the enumeration changed,
// and the descriptions in the shared-memory block. It also owns the callback pool, the device walk and the
// device monitor, which live and end with the devices.
//
// Locks: the lists and every field of an entry that is not atomic are guarded by the API lock. The pool
// lock (m_poolLock) serialises creating and deleting the pool; it is never taken under the API lock. No
// engine is released or destroyed while the API lock is held.

#include "VexoriaStatus.h"
#include "api/callback_pool.h"
#include "api/device_entry.h"
#include "api/device_monitor.h"
#include "device/device_enumerator.h"
#include "device/usb_discovery.h"
#include "platform/critical_section.h"

#include <atomic>
#include <memory>
#include <vector>

namespace vx::api {

// A global pair: the device-count, initialisation-progress and asynchronous-open callbacks.
struct GlobalCallbacks
{
    capture::CallbackTarget deviceCount;
    capture::CallbackTarget initProgress;
    capture::CallbackTarget asyncOpen;
};

class DeviceRegistry
{
public:
    DeviceRegistry();
    DeviceRegistry(const DeviceRegistry&) = delete;
    DeviceRegistry& operator=(const DeviceRegistry&) = delete;
    ~DeviceRegistry();

    // The device count of a fresh walk (USB scanners and cameras together).
    int RefreshDeviceCount();
    // The count of the last walk, whoever made it.
    int LastDeviceCount();

    // Lookups and the state test of a handle call (-204 none or not ready, -205 removed).
    EntryRef FindEntryByIndex(int deviceIndex);
    EntryRef FindEntryByHandle(int handle);
    static int CheckEntryState(const DeviceEntry* entry);
    // Finds and tests in one span: the entry, or null with the code in *status.
    EntryRef FindReadyEntry(int handle, int* status);

    // The open road of every open function. cacheFolder may be null.
    int OpenDevice(int deviceIndex, const char* cacheFolder, bool asyncOpen, int* handle, bool reservedOpen);
    int CloseDevice(int handle);
    int CloseAllDevices();
    void ReindexOpenDevices(int deviceCount);

    // The camera object of a camera-type scanner's index, with one reference for the caller; null for none.
    IVxDevice* FindCamera(int deviceIndex);
    // Fills a description of the scanner at the index (see VXRA_GetDeviceDescription).
    int DescribeDevice(int deviceIndex, capture::DeviceDescription& desc);
    // Fills the longer description of the scanner at the index (see RESERVED_GetDeviceInfo).
    int DescribeDeviceForService(int deviceIndex, capture::DeviceSharedDescription& info);
    // The library version that the scanner at the index requires ("" when none).
    int RequiredLibraryVersion(int deviceIndex, char (&version)[128]);

    // The teardown of an unload or a detach, in its order (see CVexoriaApp::CleanupAll).
    void ReleaseAllEngines(bool force);
    void StopMonitorAndPool(bool detach);
    // The process ends: every open scanner gets its power-off commands, unless an open or a frame read was
    // under way; nothing else happens (no thread is waited for, nothing is freed).
    void PowerOffAtProcessExit();

    // Starts the monitor's threads when they do not run; true when it started any (the unload then has
    // something to end).
    bool StartMonitor();

    CallbackPool* Pool() { return m_pool.get(); }
    DeviceMonitor& Monitor() { return m_monitor; }
    DiscoveryState& Discovery() { return m_discovery; }
    DeviceEnumeratorCollection& Cameras() { return m_cameras; }

    GlobalCallbacks m_GlobalCallbacks; // guarded by the engine lock
    std::vector<EntryRef> m_OpenList;
    std::vector<EntryRef> m_PendingList;

private:
    bool EnsurePool();
    void DeletePoolWhenIdle();
    void SweepRemovedEntries();
    int ClaimEntry(int deviceIndex, EntryRef& entry, int* handle, bool& reused);
    int FinishOpen(const EntryRef& entry, int deviceIndex, int* handle);
    int FailOpen(const EntryRef& entry, bool reused, int status, int* handle);
    int RunSecondStage(const EntryRef& entry, bool asyncOpen, bool reservedOpen);
    void PublishSlots(const DeviceEntry& entry, int deviceIndex);
    int DescribeCamera(int deviceIndex, capture::DeviceDescription& desc);

    platform::CriticalSection m_poolLock;
    std::unique_ptr<CallbackPool> m_pool;
    std::atomic<int> m_opensUnderWay{0};
    DiscoveryState m_discovery;
    DeviceEnumeratorCollection m_cameras;
    DeviceMonitor m_monitor;
};

// The registry of the application object.
DeviceRegistry& Registry();

// Runs the work on the engine of a ready handle (the entry keeps it alive meanwhile); the failure of the
// lookup otherwise.
template <typename Work> int WithEngine(int handle, Work&& work)
{
    int status = VXRA_OK;
    const EntryRef entry = Registry().FindReadyEntry(handle, &status);
    if (!entry)
        return status;
    return work(*entry->capture);
}

} // namespace vx::api

/*
 * Keeps this process's scanners in a pending and an open list and runs opening, closing,
 * describing and teardown over them. An open claims an entry, initialises its engine, starts its
 * second stage and then gives it a handle on the open list. The API lock guards the lists but is
 * let go before an engine is released, so the methods copy references first and work on the
 * copies. Descriptions come from an open entry, a temporary one or the memory shared between
 * processes. At teardown ReleaseAllEngines comes before StopMonitorAndPool, which drops the
 * registry's last references.
 */
#include "api/device_registry.h"

#include "VexoriaStatus.h"
#include "api/shared_slots.h"
#include "api/trace_log.h"
#include "api/vexoria_app.h"
#include "device/camera_device.h"
#include "device/orvello_manager.h"
#include "device/usb_ids.h"
#include "vx_build_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace vx::api {

namespace {

constexpr DWORD kCloseSettleMs = 10;
// A scanner opened only to be described is left this long before its temporary engine goes.
constexpr DWORD kBriefOpenSettleMs = 10;

// The caller holds the API lock and passes a reference that does not point into the list itself,
// because std::remove shifts the elements while it still compares with it. An entry that is not
// listed leaves the list unchanged.
void RemoveFrom(std::vector<EntryRef>& list, const EntryRef& entry)
{
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
}

int NextHandle(const std::vector<EntryRef>& openList)
{
    // Starting at -1 makes the first handle 0. Gaps are not filled: with 0 and 2 open the next is
    // 3, but once 2 is closed, 2 is given out again.
    int largest = -1;
    for (const EntryRef& entry : openList)
        largest = std::max(largest, entry->handle);
    return largest + 1;
}

void FillDescription(DeviceEntry& entry)
{
    const DeviceStrings& strings = entry.capture->m_CaptureProps.strings;
    capture::DeviceDescription& desc = entry.desc;
    // The reset also returns the interface type, handle and opened fields to their defaults;
    // DescribeDevice fills those in its own copy.
    desc = capture::DeviceDescription{};
    std::snprintf(desc.serialNumber, sizeof desc.serialNumber, "%s", strings.serialString);
    std::snprintf(desc.productName, sizeof desc.productName, "%s", strings.productString);
    std::snprintf(desc.fwVersion, sizeof desc.fwVersion, "%s", strings.firmwareString);
    std::snprintf(desc.devRevision, sizeof desc.devRevision, "%s", strings.revisionString);
}

} // namespace

DeviceRegistry::DeviceRegistry() : m_monitor(*this)
{
    m_discovery.cameraRescan = true; // the cameras are enumerated at the first refresh that finds one
    m_cameras.AddEnumerator(std::make_unique<OrvelloManager>());
}

// The slot path of a camera index, after the enumeration that an attached camera asked for. The caller gets
// a reference to the object it finds.
IVxDevice* DeviceRegistry::FindCamera(int deviceIndex)
{
    char path[kDevicePathSize] = {};
    {
        platform::ScopedLock<platform::CriticalSection> lock(m_discovery.lock);
        if (deviceIndex < 0 || deviceIndex >= kCameraSlotCount)
            return nullptr;
        if (m_discovery.cameraRescan) {
            m_cameras.EnumerateDevices();
            m_discovery.cameraRescan = false;
        }
        // One byte less than the buffer is copied, so the last zero of the cleared array stays as
        // the terminator.
        std::memcpy(path, m_discovery.cameraPaths[size_t(deviceIndex)].data(), kDevicePathSize - 1);
    }
    return m_cameras.FindDeviceByPath(path);
}

// A camera-type scanner describes itself from its flash record, open or not. The wait for the cameras'
// enumeration to catch up with discovery is bounded: a camera whose bridge never lists it is not described.
int DeviceRegistry::DescribeCamera(int deviceIndex, capture::DeviceDescription& desc)
{
    constexpr int kCatchUpRounds = 30;
    constexpr DWORD kCatchUpPauseMs = 100;
    // At most 30 rounds of 100 ms, so a camera that is not listed holds the caller up for about
    // three seconds plus the enumerations.
    for (int round = 0; round < kCatchUpRounds && m_discovery.cameraCount != m_cameras.GetDeviceCount(); ++round) {
        m_cameras.EnumerateDevices();
        ::Sleep(kCatchUpPauseMs);
    }
    IVxDevice* camera = FindCamera(deviceIndex);
    if (camera == nullptr) {
        TraceLog(TheApp(), kLibraryTraceTag, VXRA_OK, ::GetCurrentThreadId(), "%s", "vxdev is null");
        return VXRA_ERR_NO_DEVICE;
    }
    TraceLog(TheApp(), kLibraryTraceTag, VXRA_OK, ::GetCurrentThreadId(), "%s", "vxdev->GetDeviceDesc(&desc)");
    CameraDescription own;
    const int result = camera->GetDescription(own);
    // Gives back the reference FindCamera handed over; it comes before the result test so that a
    // failed description lets go of the camera too.
    camera->Release();
    if (result != VXRA_OK)
        return result;
    const struct
    {
        char* to;
        const char* from;
    } texts[] = {{desc.serialNumber, own.serialNumber},
                 {desc.productName, own.productName},
                 {desc.interfaceType, own.interfaceType},
                 {desc.fwVersion, own.fwVersion},
                 {desc.devRevision, own.devRevision}};
    for (const auto& text : texts)
        std::snprintf(text.to, sizeof desc.serialNumber, "%s", text.from);
    desc.handle = -1;
    desc.opened = own.opened;
    const SharedStrings shared{desc.serialNumber, desc.productName, desc.fwVersion, desc.devRevision, {}};
    WriteSharedSlots(TheApp().m_pSharedView, deviceIndex, shared);
    return VXRA_OK;
}

DeviceRegistry::~DeviceRegistry() = default;

int DeviceRegistry::RefreshDeviceCount()
{
    RefreshDiscovery(m_discovery, m_cameras);
    platform::ScopedLock<platform::CriticalSection> lock(m_discovery.lock);
    return m_discovery.deviceCount;
}

int DeviceRegistry::LastDeviceCount()
{
    // No new discovery here: the monitor compares this earlier count with a refreshed one to tell
    // an arrival from a removal.
    platform::ScopedLock<platform::CriticalSection> lock(m_discovery.lock);
    return m_discovery.deviceCount;
}

EntryRef DeviceRegistry::FindEntryByIndex(int deviceIndex)
{
    // The returned reference keeps the entry alive after the lock is released, even if another
    // thread takes it off the list meanwhile. Its index may change by then, though.
    ApiLock::Lock lock;
    for (const EntryRef& entry : m_OpenList)
        if (entry->deviceIndex == deviceIndex)
            return entry;
    return nullptr;
}

EntryRef DeviceRegistry::FindEntryByHandle(int handle)
{
    ApiLock::Lock lock;
    for (const EntryRef& entry : m_OpenList)
        if (entry->handle == handle)
            return entry;
    return nullptr;
}

int DeviceRegistry::CheckEntryState(const DeviceEntry* entry)
{
    if (entry == nullptr)
        return VXRA_ERR_NOT_INITIALIZED;
    // Tested before readiness, so that a pulled scanner reports VXRA_ERR_DEVICE_INVALID whether or
    // not its engine still counts as ready.
    if (entry->flags.invalid)
        return VXRA_ERR_DEVICE_INVALID;
    if (!entry->capture || !entry->capture->m_State.ready)
        return VXRA_ERR_NOT_INITIALIZED;
    return VXRA_OK;
}

EntryRef DeviceRegistry::FindReadyEntry(int handle, int* status)
{
    // FindEntryByHandle takes the same lock again, so the API lock has to be re-entrant. Holding
    // it across both calls keeps the monitor from invalidating the entry between the lookup and
    // the check.
    ApiLock::Lock lock;
    EntryRef entry = FindEntryByHandle(handle);
    *status = CheckEntryState(entry.get());
    return *status == VXRA_OK ? entry : nullptr;
}

// ---- The pool ----

bool DeviceRegistry::StartMonitor()
{
    return m_monitor.Start();
}

bool DeviceRegistry::EnsurePool()
{
    // Held until the pool is stored, so that two first opens at once build one pool. The API lock
    // and the engine lock are taken inside this one; keep that order.
    platform::ScopedLock<platform::CriticalSection> poolLock(m_poolLock);
    if (m_pool)
        return true;
    StartMonitor();
    auto pool = std::make_unique<CallbackPool>();
    pool->CreateWorkers();
    {
        // The pool is stored after its workers have been created, so whoever reads the pointer
        // under the engine lock finds either null or a pool that has been set up.
        platform::ScopedLock<platform::CriticalSection> engineLock(capture::EngineLock());
        m_pool = std::move(pool);
    }
    {
        ApiLock::Lock lock;
        TheApp().m_bNeedsCleanup = 1;
    }
    TheApp().m_Liveness.Load(TheApp());
    return true;
}

// The pool goes only when nothing can post to it any more: no entry on either list and no open under way.
void DeviceRegistry::DeletePoolWhenIdle()
{
    // Held until the old workers are gone: an open that starts now waits in EnsurePool and then
    // builds a new pool instead of using the one being destroyed.
    platform::ScopedLock<platform::CriticalSection> poolLock(m_poolLock);
    {
        ApiLock::Lock lock;
        if (!m_OpenList.empty() || !m_PendingList.empty() || m_opensUnderWay > 0)
            return;
    }
    std::unique_ptr<CallbackPool> pool;
    {
        platform::ScopedLock<platform::CriticalSection> engineLock(capture::EngineLock());
        // From here on the pool pointer is null and PostCallbackJob returns false. The workers are
        // ended after the engine lock is let go.
        pool = std::move(m_pool);
    }
    if (pool)
        pool->DestroyWorkers(TheApp().m_bDetaching);
}

// ---- Open ----

void DeviceRegistry::SweepRemovedEntries()
{
    std::vector<EntryRef> swept;
    {
        ApiLock::Lock lock;
        // An entry whose open still runs or whose callback is executing is left for a later sweep.
        // The matches are collected first because removing them inside this loop would invalidate
        // its iterator.
        for (const EntryRef& entry : m_OpenList)
            if (entry->flags.invalid && entry->flags.openComplete && !entry->flags.inCallback)
                swept.push_back(entry);
        for (const EntryRef& entry : swept)
            RemoveFrom(m_OpenList, entry);
    }
    // The release runs without the API lock. For this time the entry is on neither list, and the
    // caller's count of opens under way keeps the pool from being deleted.
    for (const EntryRef& entry : swept) {
        if (entry->capture->Main_Release(1, 0) == VXRA_OK)
            continue;
        ApiLock::Lock lock;
        m_OpenList.push_back(entry); // its callbacks still run: swept again at a later open
    }
}

// The pending test, the look for an entry of the index and the new entry, in one span.
int DeviceRegistry::ClaimEntry(int deviceIndex, EntryRef& entry, int* handle, bool& reused)
{
    // Without the single span, two threads opening index 0 could both find it free and create two
    // engines for one scanner; this way the second meets the first one's pending entry and is told
    // it is busy.
    ApiLock::Lock lock;
    for (const EntryRef& pending : m_PendingList)
        if (pending->deviceIndex == deviceIndex)
            return VXRA_ERR_DEVICE_BUSY;
    EntryRef existing;
    for (const EntryRef& open : m_OpenList)
        if (open->deviceIndex == deviceIndex)
            existing = open;
    if (existing) {
        // A ready scanner is not opened twice: the caller gets the handle it already has, with a
        // warning that makes OpenDevice return at once.
        if (existing->capture->m_State.ready) {
            *handle = existing->handle;
            return VXRA_WRN_ALREADY_INITIALIZED;
        }
        // Listed but not complete means an asynchronous open that already has its handle and still
        // runs.
        if (!existing->flags.openComplete)
            return VXRA_ERR_DEVICE_BUSY;
        existing->flags.openComplete = 0; // this open runs now: a second one is refused meanwhile
        // The event is manual-reset and still set from the earlier open; left so, the new
        // completion would not wait and could report the old handle.
        existing->handleStored.Clear();
        entry = existing;
        // Reached for instance after an asynchronous open failed: its entry stays on the open
        // list, complete but not ready. The flag tells FailOpen to leave it there.
        reused = true;
        return VXRA_OK;
    }
    entry = std::make_shared<DeviceEntry>();
    entry->deviceIndex = deviceIndex;
    m_PendingList.push_back(entry);
    reused = false;
    return VXRA_OK;
}

int DeviceRegistry::RunSecondStage(const EntryRef& entry, bool asyncOpen, bool reservedOpen)
{
    capture::CMainCapture& engine = *entry->capture;
    const auto succeeded = [&entry, &engine] {
        entry->flags.opened = 1;
        engine.m_State.ready = 1;
        // Set last, because a close and a second open of the index take this flag as the sign that
        // the outcome is settled.
        entry->flags.openComplete = 1;
    };
    // A reserved open is marked ready without starting the engine's threads, whether or not it was
    // asked to be asynchronous.
    if (reservedOpen) {
        succeeded();
        return VXRA_OK;
    }
    if (!asyncOpen) {
        const int status = engine._StartThreads();
        if (status == VXRA_OK)
            succeeded();
        return status;
    }
    // The completion waits for the handle, so that its callback never reports an open without one.
    DeviceEntry* raw = entry.get(); // the engine joins this thread before the entry can go
    // The status returned here tells only whether the open was started; its real outcome reaches
    // the application through the AsyncOpenDone callback.
    return engine.StartAsyncOpen([raw](int result) {
        raw->handleStored.Wait(INFINITE);
        if (result == VXRA_OK) {
            raw->flags.opened = 1;
            raw->capture->m_State.ready = 1;
        }
        raw->flags.openComplete = 1;
        // Posted after the flags are set: a callback that closes its handle would otherwise find
        // the open incomplete and get VXRA_ERR_LOCKED.
        raw->capture->_PostCallback(capture::EventKind::AsyncOpenDone, result, true);
    });
}

void DeviceRegistry::PublishSlots(const DeviceEntry& entry, int deviceIndex)
{
    const DeviceStrings& strings = entry.capture->m_CaptureProps.strings;
    const SharedStrings shared{strings.serialString,
                               strings.productString,
                               strings.firmwareString,
                               strings.revisionString,
                               {strings.deviceString2, strings.deviceString8, strings.deviceString9}};
    WriteSharedSlots(TheApp().m_pSharedView, deviceIndex, shared);
}

int DeviceRegistry::FinishOpen(const EntryRef& entry, int deviceIndex, int* handle)
{
    char path[kDevicePathSize] = {};
    GetDevicePathByIndex(deviceIndex, path);
    {
        ApiLock::Lock lock;
        // A reused entry is still on the open list, so its old handle counts too: if it had 1 and
        // that was the largest, it now gets 2, and the old number no longer finds it.
        entry->handle = NextHandle(m_OpenList);
        if (std::find(m_OpenList.begin(), m_OpenList.end(), entry) == m_OpenList.end()) {
            // Both moves happen under one lock, so no other thread finds the entry on neither list
            // and claims its index again.
            RemoveFrom(m_PendingList, entry);
            m_OpenList.push_back(entry);
        }
        entry->deviceIndex = deviceIndex;
        // The engine keeps its own copies of index, handle and path; they are changed together
        // with the entry's so that both name the same scanner.
        entry->capture->m_State.deviceIndex = deviceIndex;
        entry->capture->m_State.handle = entry->handle;
        std::snprintf(entry->devicePath, sizeof entry->devicePath, "%s", path);
        std::snprintf(entry->capture->m_State.devicePath, sizeof entry->capture->m_State.devicePath, "%s", path);
        FillDescription(*entry);
        PublishSlots(*entry, deviceIndex);
        *handle = entry->handle;
    }
    // Lets a waiting asynchronous completion go on. By now the entry is on the open list and the
    // caller's handle is written, so the callback can use the handle at once.
    entry->handleStored.Set();
    return VXRA_OK;
}

int DeviceRegistry::FailOpen(const EntryRef& entry, bool reused, int status, int* handle)
{
    *handle = -1;
    entry->flags.openComplete = 1;
    // A completion that already waits for the handle is let go here as well; otherwise the engine
    // could not join its thread.
    entry->handleStored.Set();
    // A reused entry keeps its place on the open list and its earlier handle, and since
    // openComplete is set again the index can be tried once more.
    if (reused)
        return status;
    {
        ApiLock::Lock lock;
        RemoveFrom(m_PendingList, entry);
    }
    if (entry->capture->Main_Release(1, 1) != VXRA_OK) {
        ApiLock::Lock lock;
        m_PendingList.push_back(entry); // callbacks still run: later opens of the index are refused until unload
    }
    return status;
}

int DeviceRegistry::OpenDevice(int deviceIndex, const char* cacheFolder, bool asyncOpen, int* handle, bool reservedOpen)
{
    // Counts this call until it returns by whichever path. It is raised before EnsurePool, so
    // DeletePoolWhenIdle either sees the count and keeps the pool, or has finished before
    // EnsurePool looks and a new one is built.
    struct UnderWay
    {
        std::atomic<int>& count;
        explicit UnderWay(std::atomic<int>& c) : count(c) { ++count; }
        ~UnderWay() { --count; }
    } underWay(m_opensUnderWay);
    EnsurePool();
    SweepRemovedEntries();
    EntryRef entry;
    bool reused = false;
    if (const int claimed = ClaimEntry(deviceIndex, entry, handle, reused); claimed != VXRA_OK)
        return claimed;
    capture::CMainCapture& engine = *entry->capture;
    // Has to come before the initialisation, since a reused engine brings its state along from the
    // earlier open.
    engine.m_State.stopRequested = 0;
    int status = engine.Main_Initialize(deviceIndex, asyncOpen ? 1 : 0, cacheFolder, reservedOpen ? 1 : 0);
    if (status == VXRA_OK)
        status = RunSecondStage(entry, asyncOpen, reservedOpen);
    if (status != VXRA_OK)
        return FailOpen(entry, reused, status, handle);
    return FinishOpen(entry, deviceIndex, handle);
}

// ---- Close ----

int DeviceRegistry::CloseDevice(int handle)
{
    EntryRef entry = FindEntryByHandle(handle);
    if (!entry)
        return VXRA_ERR_NOT_INITIALIZED;
    // The three flags are read before the release; the result below goes by what the entry was
    // when the close began.
    const bool opened = entry->flags.opened;
    const bool complete = entry->flags.openComplete;
    const bool invalid = entry->flags.invalid;
    if (!opened && !complete)
        return VXRA_ERR_LOCKED; // its asynchronous open still runs
    const int released = entry->capture->Main_Release(1, 0);
    // The open failed and the scanner was pulled as well: the entry is cleared away, but the
    // caller still hears that the handle was not open.
    if (!opened && invalid) {
        if (released == VXRA_OK) {
            ApiLock::Lock lock;
            RemoveFrom(m_OpenList, entry);
        }
        return VXRA_ERR_NOT_INITIALIZED;
    }
    // After a failed release the entry stays listed, so the handle remains valid and the close can
    // be called again.
    if (released != VXRA_OK)
        return released;
    ::Sleep(kCloseSettleMs);
    {
        ApiLock::Lock lock;
        RemoveFrom(m_OpenList, entry);
    }
    // Dropped before the pool is looked at, so that unless someone else holds the entry its engine
    // is gone before the workers are.
    entry.reset();
    DeletePoolWhenIdle();
    return VXRA_OK;
}

int DeviceRegistry::CloseAllDevices()
{
    std::vector<EntryRef> entries;
    {
        ApiLock::Lock lock;
        entries = m_OpenList;
    }
    // With nothing open the result is VXRA_ERR_NOT_INITIALIZED. Otherwise a failure does not stop
    // the loop and the last one is returned: if the first of three is locked, the second fails to
    // release and the third closes, the caller gets the second one's code.
    int result = entries.empty() ? VXRA_ERR_NOT_INITIALIZED : VXRA_OK;
    for (const EntryRef& entry : entries) {
        if (!entry->flags.openComplete) {
            result = VXRA_ERR_LOCKED;
            continue;
        }
        if (const int released = entry->capture->Main_Release(1, 0); released != VXRA_OK) {
            result = released;
            continue;
        }
        ApiLock::Lock lock;
        RemoveFrom(m_OpenList, entry);
    }
    entries.clear();
    if (result == VXRA_OK)
        DeletePoolWhenIdle();
    return result;
}

// ---- Re-index ----

void DeviceRegistry::ReindexOpenDevices(int deviceCount)
{
    // A negative count would turn into a huge size, so it is raised to 0. The paths are collected
    // before the API lock is taken.
    std::vector<std::string> paths(static_cast<std::size_t>(std::max(deviceCount, 0)));
    for (int index = 0; index < deviceCount; ++index) {
        char path[kDevicePathSize] = {};
        GetDevicePathByIndex(index, path);
        paths[static_cast<std::size_t>(index)] = path;
    }
    ApiLock::Lock lock;
    void* view = TheApp().m_pSharedView;
    auto snapshot = std::make_unique<SharedSnapshot>();
    // Slots are copied from a snapshot because indexes can trade places: if A goes from 0 to 1 and
    // B from 1 to 0, copying A within the live memory would overwrite B's slot before B is moved.
    const bool haveSnapshot = TakeSharedSnapshot(view, *snapshot);
    for (const EntryRef& entry : m_OpenList) {
        // An invalidated entry has an empty path and keeps index -1; without this test it could
        // match an index whose path could not be read.
        if (entry->devicePath[0] == '\0')
            continue;
        const auto match = std::find(paths.begin(), paths.end(), std::string(entry->devicePath));
        // With A, B and C open at 0, 1 and 2, pulling A gives B index 0, C index 1 and A -1.
        const int newIndex = match == paths.end() ? -1 : static_cast<int>(match - paths.begin());
        if (newIndex >= 0 && haveSnapshot && newIndex != entry->deviceIndex)
            CopySharedSlots(view, *snapshot, entry->deviceIndex, newIndex);
        // The device path is left alone: after a removal the monitor looks the entry up by that
        // path to invalidate it.
        entry->deviceIndex = newIndex;
        entry->capture->m_State.deviceIndex = newIndex;
    }
}

// ---- Descriptions ----

int DeviceRegistry::DescribeDevice(int deviceIndex, capture::DeviceDescription& desc)
{
    desc = capture::DeviceDescription{};
    desc.handle = -1;
    // The refresh runs for non-negative indexes only, and the range is tested against the count
    // just found.
    if (deviceIndex < 0 || deviceIndex >= RefreshDeviceCount())
        return VXRA_ERR_NO_DEVICE;
    int vendorId = 0;
    int productId = 0;
    if (GetDeviceVidPidByIndex(deviceIndex, &vendorId, &productId) && vendorId == VX_USB_VENDOR_ID_1 &&
        productId == kCameraProductId)
        return DescribeCamera(deviceIndex, desc);
    capture::DeviceDescription work{};
    int result = VXRA_OK;
    if (EntryRef open = FindEntryByIndex(deviceIndex); open && open->capture) {
        ApiLock::Lock lock;
        // An open scanner is described from the copy made when its open finished, without sending
        // it a command.
        work = open->desc;
        std::snprintf(work.interfaceType, sizeof work.interfaceType, "%s", "USB");
        work.handle = open->handle;
        work.opened = 1;
    } else {
        // This entry is on neither list, so no handle leads to it, and resetting the pointer ends
        // its engine.
        auto temporary = std::make_shared<DeviceEntry>();
        result = temporary->capture->Main_GetDeviceDescription(deviceIndex, work);
        ::Sleep(kBriefOpenSettleMs);
        temporary.reset();
        if (result == VXRA_WRN_CHANNEL_IO_SLEEP_STATUS || result == VXRA_ERR_DEVICE_IN_USE) {
            std::string family;
            {
                ApiLock::Lock lock;
                if (!GetProductFamilyByIndex(deviceIndex, family))
                    return VXRA_ERR_IO_COMMAND;
            }
            // Discards whatever the failed attempt left behind and starts again from the family
            // name that discovery gives.
            work = capture::DeviceDescription{};
            std::snprintf(work.productName, sizeof work.productName, "%s", family.c_str());
            capture::DeviceDescription shared{};
            // The slot may still describe another model that had this index before, so it is used
            // only if its product name equals the family name.
            if (ReadSharedDescription(TheApp().m_pSharedView, deviceIndex, shared) &&
                std::strcmp(shared.productName, work.productName) == 0) {
                work = shared;
            } else {
                for (char* text : {work.serialNumber, work.fwVersion, work.devRevision})
                    std::strcpy(text, "?");
            }
            std::snprintf(work.interfaceType, sizeof work.interfaceType, "%s", "USB");
            // The handle and opened state in the shared record can belong to another process and
            // mean nothing here.
            work.handle = -1;
            work.opened = 0;
            // A scanner in use elsewhere counts as described, while a sleeping one keeps its
            // warning even though the texts are filled in.
            result = result == VXRA_ERR_DEVICE_IN_USE ? VXRA_OK : VXRA_WRN_CHANNEL_IO_SLEEP_STATUS;
        } else if (result == VXRA_OK) {
            const SharedStrings shared{work.serialNumber, work.productName, work.fwVersion, work.devRevision, {}};
            WriteSharedSlots(TheApp().m_pSharedView, deviceIndex, shared);
        }
    }
    desc = work;
    // Changes the caller's copy alone; the shared slots written above keep the unnormalised name,
    // which the comparison with the family name relies on.
    NormaliseProductName(desc.productName);
    return result;
}

namespace {

// Another process holds the scanner, or its strings did not arrive: the description it published, when it
// is of this model, else question marks.
int DescribeFromSharedMemory(int deviceIndex, int result, capture::DeviceSharedDescription& work)
{
    std::string family;
    {
        ApiLock::Lock lock;
        if (!GetProductFamilyByIndex(deviceIndex, family))
            return VXRA_ERR_IO_COMMAND;
    }
    work = capture::DeviceSharedDescription{};
    std::snprintf(work.productName, sizeof work.productName, "%s", family.c_str());
    capture::DeviceSharedDescription shared{};
    if (ReadSharedInfo(TheApp().m_pSharedView, deviceIndex, shared) &&
        std::strcmp(shared.productName, work.productName) == 0) {
        work = shared;
    } else {
        for (char* text : {work.serialNumber, work.fwVersion, work.devRevision, work.deviceStrings[0],
                           work.deviceStrings[1], work.deviceStrings[2]})
            std::strcpy(text, "?");
        std::snprintf(work.interfaceType, sizeof work.interfaceType, "%s", "USB");
    }
    work.handle = -1;
    work.opened = 0;
    // The sleep warning passes through unchanged; a scanner in use elsewhere becomes a success.
    return result == VXRA_ERR_DEVICE_IN_USE ? VXRA_OK : result;
}

} // namespace

int DeviceRegistry::DescribeDeviceForService(int deviceIndex, capture::DeviceSharedDescription& info)
{
    if (deviceIndex < 0 || deviceIndex >= RefreshDeviceCount())
        return VXRA_ERR_NO_DEVICE;
    capture::DeviceSharedDescription work{};
    int result = VXRA_OK;
    if (EntryRef open = FindEntryByIndex(deviceIndex); open && open->capture) {
        // An open still under way uses the transport: a brief open beside it would close it.
        if (!open->flags.openComplete)
            return VXRA_ERR_DEVICE_BUSY;
        // Unlike DescribeDevice, this asks the open engine itself instead of taking the stored
        // description.
        result = open->capture->Main_GetDeviceInfo(deviceIndex, work);
        work.handle = open->capture->m_State.handle;
        work.opened = 1;
    } else {
        auto temporary = std::make_shared<DeviceEntry>();
        result = temporary->capture->Main_GetDeviceInfo(deviceIndex, work);
        ::Sleep(kBriefOpenSettleMs);
        temporary.reset();
        if (result == VXRA_WRN_CHANNEL_IO_SLEEP_STATUS || result == VXRA_ERR_DEVICE_IN_USE) {
            result = DescribeFromSharedMemory(deviceIndex, result, work);
        } else if (result == VXRA_OK) {
            const SharedStrings shared{work.serialNumber,
                                       work.productName,
                                       work.fwVersion,
                                       work.devRevision,
                                       {work.deviceStrings[0], work.deviceStrings[1], work.deviceStrings[2]}};
            WriteSharedSlots(TheApp().m_pSharedView, deviceIndex, shared);
        }
    }
    info = work;
    NormaliseProductName(info.productName);
    return result;
}

int DeviceRegistry::RequiredLibraryVersion(int deviceIndex, char (&version)[128])
{
    version[0] = '\0';
    if (deviceIndex < 0 || deviceIndex >= RefreshDeviceCount())
        return VXRA_ERR_NO_DEVICE;
    if (EntryRef open = FindEntryByIndex(deviceIndex); open && open->capture) {
        // The open engine already holds the calibration data, so the scanner need not be opened
        // briefly.
        std::snprintf(version, sizeof version, "%s", open->capture->m_CaptureProps.calibration.minimumLibraryVersion);
        return VXRA_OK;
    }
    auto temporary = std::make_shared<DeviceEntry>();
    capture::DeviceDescription desc{};
    const int result = temporary->capture->Main_GetDeviceDescription(deviceIndex, desc);
    ::Sleep(kBriefOpenSettleMs);
    // Copied while the temporary engine still exists, and whatever the result was, so the caller
    // has to check the result before using the text.
    std::snprintf(version, sizeof version, "%s", temporary->capture->m_CaptureProps.calibration.minimumLibraryVersion);
    return result;
}

// ---- Teardown ----

namespace {

// A teardown release never waits for callbacks; at detach it leaves the scanner to its power-off commands.
void ReleaseForTeardown(DeviceEntry& entry, bool force)
{
    entry.capture->Main_Release(0, force ? 1 : 0);
    entry.capture->_SensorOffLocked();
    entry.capture->_DeviceOffLocked();
    // Tells StopMonitorAndPool to skip this entry, so that the release and the power-off commands
    // are not repeated.
    entry.releasedForTeardown = true;
}

} // namespace

// Engines are released first (device commands in the order of the close), but deleted only after the
// monitor and the pool, which may still hold them, have ended.
void DeviceRegistry::ReleaseAllEngines(bool force)
{
    std::vector<EntryRef> pending;
    std::vector<EntryRef> open;
    {
        ApiLock::Lock lock;
        pending = m_PendingList;
        open = m_OpenList;
    }
    for (const EntryRef& entry : pending) {
        entry->capture->Main_Release(0, force ? 1 : 0);
        entry->releasedForTeardown = true;
    }
    for (const EntryRef& entry : open) {
        // An asynchronous open still runs here; StopMonitorAndPool joins it and then releases the
        // entry.
        if (!entry->flags.openComplete)
            continue;
        ReleaseForTeardown(*entry, force);
    }
}

// The lists are walked without the API lock, which a dead thread may hold; no live thread changes them now.
// A thread that died inside an open or a frame read may have left the layers below us in the middle of a
// transfer: then no scanner is sent anything.
void DeviceRegistry::PowerOffAtProcessExit()
{
    if (m_opensUnderWay > 0 || !m_PendingList.empty())
        return;
    // All entries are checked before the first command goes out: one unfinished open or busy frame
    // read keeps every scanner from being addressed.
    for (const EntryRef& entry : m_OpenList)
        if (!entry->flags.openComplete || entry->capture->Transport().frameReadBusy)
            return;
    for (const EntryRef& entry : m_OpenList)
        if (entry->flags.opened && !entry->flags.invalid)
            entry->capture->PowerOffAtProcessExit();
}

void DeviceRegistry::StopMonitorAndPool(bool detach)
{
    // The monitor ends first, because its event thread re-indexes and invalidates the very entries
    // that are taken down below.
    m_monitor.Stop(detach);
    // An asynchronous open that runs ends before the pool goes: its completion is posted there.
    std::vector<EntryRef> entries;
    {
        ApiLock::Lock lock;
        entries = m_OpenList;
        entries.insert(entries.end(), m_PendingList.begin(), m_PendingList.end());
    }
    for (const EntryRef& entry : entries)
        entry->capture->JoinAsyncOpen(detach);
    std::unique_ptr<CallbackPool> pool;
    {
        // The same order as in EnsurePool, pool lock before engine lock; both are free again
        // before the workers are ended.
        platform::ScopedLock<platform::CriticalSection> poolLock(m_poolLock);
        platform::ScopedLock<platform::CriticalSection> engineLock(capture::EngineLock());
        pool = std::move(m_pool);
    }
    if (pool)
        pool->DestroyWorkers(detach);
    pool.reset();
    // Left over are the entries ReleaseAllEngines passed by, such as one whose asynchronous open
    // has just been joined.
    for (const EntryRef& entry : entries)
        if (!entry->releasedForTeardown)
            ReleaseForTeardown(*entry, detach);
    {
        ApiLock::Lock lock;
        // The copies in entries still hold the engines, so clearing the lists destroys none of
        // them while the API lock is held.
        m_OpenList.clear();
        m_PendingList.clear();
    }
    entries.clear(); // the last references: engines and entries go here
}

DeviceRegistry& Registry()
{
    // The pointer is not tested, so the app must have created the registry before the first call
    // and keep it while the monitor or an engine can still call.
    return *TheApp().m_pRegistry;
}

} // namespace vx::api

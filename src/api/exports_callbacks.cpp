// Exports of the callback family: registering and releasing the application's function of an event.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "api/device_registry.h"

#include <cstdint>

namespace vx::api {

namespace {

// Event id (the public number) to the engine's event kind; ids 0, 8 and 10 are global.
constexpr int kKindOfEvent[] = {0, 2, 3, 6, 7, 8, 5, 4, 1, 9, 11, 12, 13, 14};
constexpr int kEventCount = sizeof kKindOfEvent / sizeof kKindOfEvent[0];

bool IsGlobalEvent(int eventId)
{
    return eventId == ENUM_VXRA_ESSENTIAL_EVENT_DEVICE_COUNT_CHANGED ||
           eventId == ENUM_VXRA_ESSENTIAL_EVENT_INIT_PROGRESS || eventId == ENUM_VXRA_ESSENTIAL_EVENT_ASYNC_OPEN_DEVICE;
}

unsigned Traced(const void* pointer)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

int StoreGlobal(int eventId, capture::CallbackTarget target)
{
    DeviceRegistry& registry = Registry();
    {
        platform::ScopedLock<platform::CriticalSection> lock(capture::EngineLock());
        GlobalCallbacks& global = registry.m_GlobalCallbacks;
        (eventId == ENUM_VXRA_ESSENTIAL_EVENT_DEVICE_COUNT_CHANGED ? global.deviceCount
         : eventId == ENUM_VXRA_ESSENTIAL_EVENT_INIT_PROGRESS      ? global.initProgress
                                                                   : global.asyncOpen) = target;
    }
    // Any registration of the device-count event starts the monitor; the next unload must end it.
    if (eventId == ENUM_VXRA_ESSENTIAL_EVENT_DEVICE_COUNT_CHANGED && registry.StartMonitor()) {
        ApiLock::Lock lock;
        TheApp().m_bNeedsCleanup = 1;
    }
    return VXRA_OK;
}

// Only the global ids go without a handle: any other id, one outside the table too, needs a ready handle
// before the id itself is judged.
int SetCallback(int handle, int eventId, capture::CallbackTarget target)
{
    if (IsGlobalEvent(eventId))
        return StoreGlobal(eventId, target);
    int status = VXRA_OK;
    const EntryRef entry = Registry().FindReadyEntry(handle, &status);
    if (!entry)
        return status;
    if (eventId < 0 || eventId >= kEventCount)
        return VXRA_ERR_NOT_SUPPORTED;
    entry->capture->Main_RegisterCallback(kKindOfEvent[eventId], target);
    return VXRA_OK;
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;

int VXRA_CALL VXRA_RegisterCallbacks(int handle, int events, void* pEventName, void* pContext)
{
    CallFrame frame("VXRA_RegisterCallbacks", TraceText("(handle=%d, events=%d)", handle, events));
    if (!frame.PointersAllow({Reads(pEventName, 4)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run(
        [&] {
            return SetCallback(handle, events, {pEventName, pContext});
        },
        [&] {
            return TraceText("(handle=%d, events=%d, pEventName=0x%x, pContext=0x%x)", handle, events,
                             Traced(pEventName), Traced(pContext));
        });
}

int VXRA_CALL VXRA_ReleaseCallbacks(int handle, int events)
{
    CallFrame frame("VXRA_ReleaseCallbacks", TraceText("(handle=%d, events=%d)", handle, events));
    return frame.Run([&] { return SetCallback(handle, events, {}); });
}

/*
 * Passes the capture engine's requests on to process-wide state: callback jobs to the registry's
 * pool, trace lines to the library's log, and camera, detach and liveness questions to the
 * registry or the app.
 */
#include "api/device_entry.h"

#include "api/device_registry.h"
#include "api/trace_log.h"
#include "api/vexoria_app.h"

namespace vx::api {

DeviceEntry::DeviceEntry() : capture(std::make_unique<capture::CMainCapture>(*this, flags))
{
}

DeviceEntry::~DeviceEntry()
{
    capture.reset(); // joins the engine's threads while the flags still exist
}

bool DeviceEntry::PostCallbackJob(capture::CMainCapture& /*engine*/, int kind, capture::CallbackTarget target,
                                  capture::EventArguments arguments)
{
    CallbackPool* pool = Registry().Pool();
    if (pool == nullptr)
        return false;
    auto job = std::make_unique<CallbackJob>();
    // The job's own reference keeps the entry and its engine alive until the job is gone; this
    // needs an entry that a shared_ptr already owns.
    job->entry = shared_from_this();
    job->kind = kind;
    job->target = target;
    job->arguments = arguments;
    return pool->Post(std::move(job));
}

capture::CallbackTarget DeviceEntry::GlobalCallback(int kind)
{
    const GlobalCallbacks& global = Registry().m_GlobalCallbacks;
    // Each kind other than InitProgress gets the asynchronous-open callback.
    return kind == capture::EventKind::InitProgress ? global.initProgress : global.asyncOpen;
}

void DeviceEntry::Trace(const char* tag, int code, const char* text)
{
    TraceLog(TheApp(), tag, code, ::GetCurrentThreadId(), "%s", text);
}

bool DeviceEntry::DetachBegun()
{
    return TheApp().m_bDetaching;
}

IVxDevice* DeviceEntry::FindCamera(int index)
{
    return Registry().FindCamera(index);
}

bool DeviceEntry::LivenessLoaded()
{
    return TheApp().m_Liveness.Loaded();
}

} // namespace vx::api

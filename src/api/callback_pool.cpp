#include "api/callback_pool.h"

#include "VexoriaStatus.h"

#include "api/device_registry.h"
#include "api/trace_log.h"
#include "api/vexoria_app.h"
#include "platform/exception_guard.h"
#include "platform/thread.h"

#include <process.h>

#include <cstdio>

namespace vx::api {

namespace {

constexpr UINT kRunJobMessage = WM_USER + 1;
constexpr UINT kEndWorkerMessage = WM_USER + 2;
constexpr LPARAM kMessageMark = 9292; // a message of another sender carries something else here
constexpr DWORD kDetachWaitMs = 1000;

using CountCallback = void(__stdcall*)(int, void*);
using ValueCallback = void(__stdcall*)(int, void*, int);
using AsyncOpenCallback = void(__stdcall*)(int, void*, int, int);
using PreviewCallback = void(__stdcall*)(int, void*, ImageData);
using QualityCallback = void(__stdcall*)(int, void*, int*, int);
using ResultCallback = void(__stdcall*)(int, void*, ImageData, int, ImageData*, int);
using ResultExCallback = void(__stdcall*)(int, void*, int, ImageData, int, int, int, ImageData*, SegmentPosition*);

// How each kind with plain arguments is delivered and traced. Kinds with images come with the capture.
struct KindLines
{
    int kind;
    const char* name;
    bool byDeviceIndex; // the first argument and the trace tag name the device index, not the handle
    bool carriesValue;
};
constexpr KindLines kKinds[] = {
    {capture::EventKind::InitProgress, "CallbackInitProgress", true, true},
    {capture::EventKind::CommunicationBreak, "CallbackCommunicationBreak", false, false},
    {capture::EventKind::FingerCountChanged, "CallbackFingerCountChanged", false, true},
    {capture::EventKind::TakingAcquisition, "CallbackTakingAcquisition", false, true},
    {capture::EventKind::CompleteAcquisition, "CallbackCompleteAcquisition", false, true},
    {capture::EventKind::ClearPlaten, "CallbackClearPlaten", false, true},
    {capture::EventKind::AsyncOpenDone, "CallbackAsyncOpenDevice", true, true},
    {capture::EventKind::NotifyMessage, "CallbackNotifyMessage", false, true},
    {capture::EventKind::KeyButtons, "CallbackKeyButtons", false, true},
    {capture::EventKind::PreviewImage, "CallbackPreviewImage", false, false},
    {capture::EventKind::FingerQualityChanged, "CallbackFingerQualityChanged", false, false},
    {capture::EventKind::ResultImage, "CallbackResultImage", false, false},
    {capture::EventKind::ResultImageEx, "CallbackResultImageEx", false, false},
};

const KindLines* LinesOf(int kind)
{
    for (const KindLines& lines : kKinds)
        if (lines.kind == kind)
            return &lines;
    return nullptr;
}

void TraceDelivery(const char* format, int code, const char* name, int first, int second, int third)
{
    TraceLog(TheApp(), kLibraryTraceTag, code, ::GetCurrentThreadId(), format, name, first, second, third);
}

// The image events hand over the engine's event records, which stay unchanged while their kind is busy.
bool CallWithEventData(const CallbackJob& job, capture::EventData& data)
{
    const int handle = job.arguments.handle;
    void* context = job.target.context;
    void* function = job.target.function;
    switch (job.kind) {
    case capture::EventKind::PreviewImage:
        reinterpret_cast<PreviewCallback>(function)(handle, context, data.image);
        return true;
    case capture::EventKind::FingerQualityChanged:
        reinterpret_cast<QualityCallback>(function)(handle, context, data.quality, capture::kMaxSegments);
        return true;
    case capture::EventKind::ResultImage:
        reinterpret_cast<ResultCallback>(function)(handle, context, data.image, data.imageType, data.splitImages,
                                                   data.splitImageCount);
        return true;
    case capture::EventKind::ResultImageEx:
        reinterpret_cast<ResultExCallback>(function)(handle, context, data.captureStatus, data.image, data.imageType,
                                                     data.detectedFingerCount, data.segmentCount, data.segmentImages,
                                                     data.segmentPositions);
        return true;
    default:
        return false;
    }
}

// The Enter line of the kinds whose line tells more than one value.
bool TraceRichEnterLine(const CallbackJob& job, const KindLines& lines, int handle)
{
    const capture::EventData& data = job.entry->capture->m_Events;
    const DWORD thread = ::GetCurrentThreadId();
    switch (job.kind) {
    case capture::EventKind::PreviewImage:
        TraceLog(TheApp(), kLibraryTraceTag, 0, thread, "Enter %s (%d, DAC:%2X, FingerCnt:%d, Bright:%d, PixelCnt:%d)",
                 lines.name, handle, static_cast<unsigned>(data.dacValue), data.fingerCount, data.brightness,
                 data.pixelCount);
        return true;
    case capture::EventKind::FingerQualityChanged:
        TraceLog(TheApp(), kLibraryTraceTag, 0, thread, "Enter %s (%d %d - %d - %d - %d)", lines.name, handle,
                 data.quality[0], data.quality[1], data.quality[2], data.quality[3]);
        return true;
    case capture::EventKind::ResultImage:
    case capture::EventKind::ResultImageEx:
        TraceLog(TheApp(), kLibraryTraceTag, 0, thread, "Enter %s (%d %d - %dx%d - %f ms)", lines.name, handle,
                 data.imageType, data.image.width, data.image.height, data.image.frameTime * 1000.0);
        return true;
    default:
        return false;
    }
}

void CallApplication(const CallbackJob& job, const KindLines& lines, int handleArgument)
{
    const capture::EventArguments& a = job.arguments;
    void* context = job.target.context;
    if (CallWithEventData(job, job.entry->capture->m_Events))
        return;
    if (job.kind == capture::EventKind::AsyncOpenDone)
        reinterpret_cast<AsyncOpenCallback>(job.target.function)(a.deviceIndex, context, handleArgument, a.value);
    else if (job.kind == capture::EventKind::CommunicationBreak)
        reinterpret_cast<CountCallback>(job.target.function)(a.handle, context);
    else
        reinterpret_cast<ValueCallback>(job.target.function)(lines.byDeviceIndex ? a.deviceIndex : a.handle, context,
                                                             a.value);
}

} // namespace

void DeliverCallback(CallbackJob& job)
{
    DeviceEntry& entry = *job.entry;
    capture::CMainCapture* engine = entry.capture.get();
    const KindLines* lines = LinesOf(job.kind);
    if (engine == nullptr || lines == nullptr)
        return;
    if (job.kind == capture::EventKind::AsyncOpenDone)
        engine->JoinAsyncOpen(entry.DetachBegun());
    if (engine->m_State.stopRequested && job.kind != capture::EventKind::KeyButtons &&
        job.kind != capture::EventKind::AsyncOpenDone)
        return;
    const capture::EventArguments& a = job.arguments;
    const int subject = lines->byDeviceIndex ? a.deviceIndex : a.handle;
    const int handleArgument = a.value < 0 ? -1 : a.handle;
    ++entry.flags.inCallback;
    if (job.kind == capture::EventKind::AsyncOpenDone)
        TraceDelivery("Enter %s (%d %d %d)", 0, lines->name, subject, handleArgument, a.value);
    else if (!TraceRichEnterLine(job, *lines, subject))
        TraceDelivery(lines->carriesValue ? "Enter %s (%d %d)" : "Enter %s (%d)", 0, lines->name, subject, a.value, 0);
    bool returned = true;
    if (job.target.function != nullptr)
        returned = platform::CallGuarded([&] { CallApplication(job, *lines, handleArgument); });
    if (returned)
        TraceDelivery("Exit %s (%d)", 0, lines->name, subject, 0, 0);
    else
        TraceLog(TheApp(), kLibraryTraceTag, VXRA_ERR_COMMAND, ::GetCurrentThreadId(),
                 "An unexpected error has occurred on Callback, GetLastError(%lu)", ::GetLastError());
    --entry.flags.inCallback;
}

bool CallbackPool::OnWorkerThread()
{
    // A worker's own pool cannot go while it asks: deleting the pool waits for its workers.
    const CallbackPool* pool = Registry().Pool();
    if (pool == nullptr)
        return false;
    const DWORD self = ::GetCurrentThreadId();
    for (const Worker& worker : pool->m_workers)
        if (worker.threadId == self)
            return true;
    return false;
}

void CallbackPool::RunJob(CallbackJob& job)
{
    try {
        DeliverCallback(job);
    } catch (...) {
    }
    job.entry->flags.callbackIdle[job.kind] = 1;
}

unsigned __stdcall CallbackPool::WorkerMain(void* parameter)
{
    auto& worker = *static_cast<Worker*>(parameter);
    MSG message;
    ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // makes the queue before anyone posts
    worker.running = 1;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.lParam != kMessageMark)
            continue;
        if (message.message == kEndWorkerMessage)
            break;
        if (message.message != kRunJobMessage)
            continue;
        std::unique_ptr<CallbackJob> job(reinterpret_cast<CallbackJob*>(message.wParam));
        if (job)
            RunJob(*job);
        job.reset(); // the entry may go here, with its engine: nothing of it is used after this
        --worker.posted;
    }
    worker.running = 0;
    worker.leftBody = 1;
    return 0;
}

bool CallbackPool::CreateWorkers()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    for (Worker& worker : m_workers) {
        unsigned id = 0;
        worker.leftBody = 0;
        const uintptr_t handle = ::_beginthreadex(nullptr, 0, WorkerMain, &worker, 0, &id);
        if (handle == 0) {
            DestroyWorkers(false);
            return false;
        }
        worker.thread = reinterpret_cast<HANDLE>(handle);
        worker.threadId = id;
        while (!worker.running && ::WaitForSingleObject(worker.thread, 1) == WAIT_TIMEOUT) {
        }
    }
    m_ready = true;
    return true;
}

// The waits run without the pool's lock: a job that runs may post (under the engine lock) while it ends.
void CallbackPool::DestroyWorkers(bool detach)
{
    {
        platform::ScopedLock<platform::CriticalSection> lock(m_lock);
        m_ready = false;
    }
    for (Worker& worker : m_workers) {
        if (worker.thread == nullptr)
            continue;
        ::PostThreadMessageW(worker.threadId, kEndWorkerMessage, 0, kMessageMark);
        if (detach)
            platform::EndThreadAtUnload(worker.thread, worker.leftBody, kDetachWaitMs);
        else
            ::WaitForSingleObject(worker.thread, INFINITE);
        ::CloseHandle(worker.thread);
        worker.thread = nullptr;
        worker.threadId = 0;
        worker.posted = 0;
        worker.running = 0;
    }
}

bool CallbackPool::Post(std::unique_ptr<CallbackJob> job)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (!m_ready)
        return false;
    Worker* least = &m_workers[0];
    for (Worker& worker : m_workers)
        if (worker.posted < least->posted)
            least = &worker;
    ++least->posted;
    if (!::PostThreadMessageW(least->threadId, kRunJobMessage, reinterpret_cast<WPARAM>(job.get()), kMessageMark)) {
        --least->posted;
        return false;
    }
    job.release();
    return true;
}

} // namespace vx::api

#pragma once
// The callback pool: three worker threads that call the application's functions for the engines' events, so
// that no engine thread ever runs application code. A job holds its registry entry until it is done.
//
// Lock: the pool's own lock guards the workers and the job list; it is taken after the API lock or alone.

#include "api/device_entry.h"
#include "platform/critical_section.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <memory>

namespace vx::api {

struct CallbackJob
{
    EntryRef entry;
    int kind = 0;
    capture::CallbackTarget target;
    capture::EventArguments arguments;
};

class CallbackPool
{
public:
    CallbackPool() = default;
    CallbackPool(const CallbackPool&) = delete;
    CallbackPool& operator=(const CallbackPool&) = delete;
    ~CallbackPool() { DestroyWorkers(false); }

    // Starts the three workers; false (and none left running) when a thread could not be made.
    bool CreateWorkers();
    // Ends the workers; a job that runs is waited for (at detach a second at most, then the worker is ended).
    // Jobs not yet run are discarded with their references.
    void DestroyWorkers(bool detach);

    // Hands the job to the least loaded worker; false when the pool is not ready.
    bool Post(std::unique_ptr<CallbackJob> job);

    // True on one of the pool's own threads.
    static bool OnWorkerThread();

private:
    struct Worker
    {
        HANDLE thread = nullptr;
        DWORD threadId = 0;
        std::atomic<long> posted{0};
        std::atomic<int> running{0};
        std::atomic<int> leftBody{0}; // 1 once WorkerMain has returned (see EndThreadAtUnload)
    };
    static unsigned __stdcall WorkerMain(void* parameter);
    static void RunJob(CallbackJob& job);

    platform::CriticalSection m_lock;
    std::array<Worker, 3> m_workers;
    bool m_ready = false;
};

// Calls the application's function of the job between its two trace lines (the work of every job).
void DeliverCallback(CallbackJob& job);

} // namespace vx::api

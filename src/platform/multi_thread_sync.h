#pragma once
// CMultiThreadSync<T> gives the class T one class-wide, re-entrant lock: the API lock (T = CVexoriaApp).
// The engine lock, which comes before it in the lock order, is capture::EngineLock().
//
// The lock lives in static storage but has no constructor or destructor that runs by itself: the DLL's
// entry point creates it at process attach and deletes it at detach, after the application object is gone.
// Nothing may take the lock outside that window.

#include <windows.h>

namespace vx::platform {

template <typename T> class CMultiThreadSync
{
public:
    static void CreateLock() { ::InitializeCriticalSection(&s_section); }
    static void DeleteLock() { ::DeleteCriticalSection(&s_section); }

    static void Enter() { ::EnterCriticalSection(&s_section); }
    static void Leave() { ::LeaveCriticalSection(&s_section); }

    // Holds the class-wide lock for its scope.
    class Lock
    {
    public:
        Lock() { Enter(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { Leave(); }
    };

private:
    static inline CRITICAL_SECTION s_section{};
};

} // namespace vx::platform

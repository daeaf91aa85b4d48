#pragma once
// A critical section with one owner, and the scoped guard that enters and leaves it. Windows critical
// sections are re-entrant: a thread that holds one may enter it again, and leaves it as often.

#include <windows.h>

namespace vx::platform {

class CriticalSection
{
public:
    CriticalSection() { ::InitializeCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { ::DeleteCriticalSection(&m_section); }

    void Enter() { ::EnterCriticalSection(&m_section); }
    void Leave() { ::LeaveCriticalSection(&m_section); }
    // Enters only when no other thread holds it (at process exit, a holder may be dead).
    bool TryEnter() { return ::TryEnterCriticalSection(&m_section) != 0; }

private:
    CRITICAL_SECTION m_section;
};

// Holds any lock with Enter() and Leave() for the guard's scope.
template <typename Lock> class ScopedLock
{
public:
    explicit ScopedLock(Lock& lock) : m_lock(lock) { m_lock.Enter(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ~ScopedLock() { m_lock.Leave(); }

private:
    Lock& m_lock;
};

} // namespace vx::platform

#include "platform/exception_guard.h"

#include <intrin.h>

namespace vx::platform {

namespace {

// Flags of an exception record while the system unwinds; a handler then only lets the unwind pass.
constexpr DWORD kUnwindFlags = 0x2 /* unwinding */ | 0x4 /* exit unwind */;

// The handler frame on the guard's stack. The registration must come first: the system hands the
// handler the registration's address as the establisher frame.
struct GuardFrame
{
    EXCEPTION_REGISTRATION_RECORD registration;
    void* resumePoint[5]; // __builtin_setjmp's buffer: frame pointer, resume address, stack pointer
    DWORD exceptionCode;
};

EXCEPTION_REGISTRATION_RECORD* ChainHead()
{
    return reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0));
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head)
{
    __writefsdword(0, reinterpret_cast<DWORD>(head));
}

EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*, void*)
{
    if ((record->ExceptionFlags & kUnwindFlags) != 0)
        return ExceptionContinueSearch;
    auto* frame = static_cast<GuardFrame*>(establisherFrame);
    frame->exceptionCode = record->ExceptionCode;
    // Unwinds every frame registered after ours (their termination handlers run) and leaves ours at the
    // head of the chain; then ours goes too, and execution resumes in CallGuarded.
    ::RtlUnwind(establisherFrame, nullptr, record, nullptr);
    SetChainHead(frame->registration.Next);
    __builtin_longjmp(frame->resumePoint, 1);
}

// Kept out of line so that nothing of the body's frame is merged into the guard's.
__attribute__((noinline)) bool RunCatchingOwnExceptions(void (*body)(void*), void* context)
{
    try {
        body(context);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

__attribute__((noinline)) bool CallGuarded(void (*body)(void*), void* context, DWORD* exceptionCode)
{
    volatile GuardFrame frame{};
    auto* guard = const_cast<GuardFrame*>(&frame);
    guard->registration.Next = ChainHead();
    guard->registration.Handler = GuardHandler;
    if (__builtin_setjmp(guard->resumePoint) != 0) {
        if (exceptionCode != nullptr)
            *exceptionCode = guard->exceptionCode;
        return false;
    }
    SetChainHead(&guard->registration);
    const bool completed = RunCatchingOwnExceptions(body, context);
    SetChainHead(guard->registration.Next);
    if (!completed && exceptionCode != nullptr)
        *exceptionCode = 0;
    return completed;
}

} // namespace vx::platform

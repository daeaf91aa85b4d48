#pragma once
// The guard round a call into application code (callbacks). Applications are built with other compilers,
// so what leaves their functions is a Windows structured exception: an access violation, a raised
// exception, or a C++ exception of their own runtime. The guard links a handler frame into the thread's
// exception chain (fs:0) for the duration of the call; when an exception reaches it, the frames inside
// are unwound (their termination handlers run) and the call returns false to the guard's caller.
//
// The library's own C++ exceptions that leave the body are caught as well (they do not travel through the
// exception chain). After a caught structured exception the application's state is whatever its code left.

#include <windows.h>

#include <utility>

namespace vx::platform {

// Runs body(context). True when it returned normally; false when an exception ended it, and then its
// code goes to *exceptionCode when that is given (0 for a C++ exception of this library).
bool CallGuarded(void (*body)(void*), void* context, DWORD* exceptionCode = nullptr);

// The same for any callable, for example a lambda that calls the application's function.
template <typename Body> bool CallGuarded(Body&& body, DWORD* exceptionCode = nullptr)
{
    auto trampoline = [](void* context) { (*static_cast<std::remove_reference_t<Body>*>(context))(); };
    return CallGuarded(+trampoline, &body, exceptionCode);
}

} // namespace vx::platform

#include "api/client_window_subclass.h"

#include "api/vexoria_app.h"

namespace vx::api {

namespace {

// The window's procedure word, read and written in the character set the window was made with: writing a
// Unicode window's procedure through the ANSI call would turn its messages into ANSI ones.
LONG_PTR ProcedureOf(HWND window)
{
    return ::IsWindowUnicode(window) ? ::GetWindowLongPtrW(window, GWLP_WNDPROC)
                                     : ::GetWindowLongPtrA(window, GWLP_WNDPROC);
}

LONG_PTR ReplaceProcedure(HWND window, WNDPROC procedure)
{
    const LONG_PTR value = reinterpret_cast<LONG_PTR>(procedure);
    return ::IsWindowUnicode(window) ? ::SetWindowLongPtrW(window, GWLP_WNDPROC, value)
                                     : ::SetWindowLongPtrA(window, GWLP_WNDPROC, value);
}

} // namespace

void ClientWindowSubclass::Subclass(HWND window)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (window == m_window || !::IsWindow(window))
        return;
    RestoreLocked();
    const LONG_PTR previous = ReplaceProcedure(window, &ClientWndSubclassProc);
    if (previous == 0)
        return;
    m_window = window;
    m_previous = reinterpret_cast<WNDPROC>(previous);
}

void ClientWindowSubclass::Restore()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    RestoreLocked();
}

// Only a window that still runs our procedure gets its own back: a window that was destroyed (its handle
// perhaps given to another window since), or that someone subclassed after us, is left as it is.
void ClientWindowSubclass::RestoreLocked()
{
    if (m_window != nullptr && ::IsWindow(m_window) &&
        ProcedureOf(m_window) == reinterpret_cast<LONG_PTR>(&ClientWndSubclassProc))
        ReplaceProcedure(m_window, m_previous);
    m_window = nullptr;
    m_previous = nullptr;
}

WNDPROC ClientWindowSubclass::PreviousOf(HWND window)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return window == m_window ? m_previous : nullptr;
}

LRESULT CALLBACK ClientWindowSubclass::ClientWndSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ClientWindowSubclass& self = TheApp().m_Subclass;
    const WNDPROC previous = self.PreviousOf(window);
    if (message == WM_NCDESTROY)
        self.Restore(); // the last message of the window: nothing of ours may outlive it
    LRESULT answer = 0;
    if (previous == nullptr)
        answer = ::IsWindowUnicode(window) ? ::DefWindowProcW(window, message, wParam, lParam)
                                           : ::DefWindowProcA(window, message, wParam, lParam);
    else
        answer = ::IsWindowUnicode(window) ? ::CallWindowProcW(previous, window, message, wParam, lParam)
                                           : ::CallWindowProcA(previous, window, message, wParam, lParam);
    // The redraw is asked for once the window has painted itself: asked for before, it could come first and
    // be erased by the window's own background.
    if (message == WM_PAINT)
        Registry().Monitor().RequestRedraw();
    return answer;
}

} // namespace vx::api

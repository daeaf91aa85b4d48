#pragma once
// The one application window per process whose procedure the library replaces, so that its paint messages
// wake the live views' repaint on the monitor's event thread. Binding another window gives the first one its
// own procedure back; so do the window's own destruction and the unload.

#include "platform/critical_section.h"

#include <windows.h>

namespace vx::api {

class ClientWindowSubclass
{
public:
    ClientWindowSubclass() = default;
    ClientWindowSubclass(const ClientWindowSubclass&) = delete;
    ClientWindowSubclass& operator=(const ClientWindowSubclass&) = delete;

    // Subclasses the window unless it is subclassed already; the window subclassed before gets its
    // procedure back first.
    void Subclass(HWND window);
    // Gives the subclassed window, if any, its own procedure back.
    void Restore();

private:
    static LRESULT CALLBACK ClientWndSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The procedure to pass a message of this window on to; null when the window is not ours (any more).
    WNDPROC PreviousOf(HWND window);
    void RestoreLocked();

    // Guards the record: the window's own thread reads it with every message.
    platform::CriticalSection m_lock;
    HWND m_window = nullptr;
    WNDPROC m_previous = nullptr;
};

} // namespace vx::api

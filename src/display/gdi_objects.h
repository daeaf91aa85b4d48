#pragma once
// Owners of the GDI objects of one paint: every object made is deleted, and every selection undone, when
// its owner goes, on every path. A leak of one object a paint would exhaust the process's GDI table within
// hours of live view.

#include <windows.h>

namespace vx::display {

// A window's device context, released at the end.
class WindowDc
{
public:
    explicit WindowDc(HWND window) : m_window(window), m_dc(::GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc()
    {
        if (m_dc != nullptr)
            ::ReleaseDC(m_window, m_dc);
    }
    HDC Get() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// A memory context compatible with another, deleted at the end.
class MemoryDc
{
public:
    explicit MemoryDc(HDC like) : m_dc(::CreateCompatibleDC(like)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc()
    {
        if (m_dc != nullptr)
            ::DeleteDC(m_dc);
    }
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
};

// A pen, brush, font or bitmap, deleted at the end. Stock objects are never owned.
template <typename Handle> class GdiObject
{
public:
    explicit GdiObject(Handle handle) : m_handle(handle) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject()
    {
        if (m_handle != nullptr)
            ::DeleteObject(m_handle);
    }
    Handle Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    Handle m_handle;
};

// Selects an object into a context for a scope and puts the earlier one back (before the object is
// deleted: declare the selection after the object).
class Selection
{
public:
    Selection(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(object != nullptr ? ::SelectObject(dc, object) : nullptr)
    {
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection()
    {
        if (m_previous != nullptr)
            ::SelectObject(m_dc, m_previous);
    }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

} // namespace vx::display

#pragma once
// Counts the GDI objects and device contexts that a loaded module makes and gives back, by pointing its
// imports of the making and freeing functions at counting wrappers. The system keeps no count of its own that
// every Windows gives out (Wine answers 0 for the process's GDI object count), so a leak shows here instead:
// what the module made and has not freed.

#include <windows.h>

#include <atomic>
#include <cstring>

namespace vx::test {

struct GdiCounts
{
    std::atomic<long> made{0};  // objects and contexts made
    std::atomic<long> freed{0}; // and given back
    long Live() const { return made - freed; }
};

inline GdiCounts& Counts()
{
    static GdiCounts counts;
    return counts;
}

namespace gdi_counter_detail {

template <typename Handle> Handle Made(Handle handle)
{
    if (handle != nullptr)
        ++Counts().made;
    return handle;
}
inline BOOL Freed(BOOL done)
{
    if (done)
        ++Counts().freed;
    return done;
}

inline HPEN WINAPI CountedCreatePen(int style, int width, COLORREF colour)
{
    return Made(::CreatePen(style, width, colour));
}
inline HBRUSH WINAPI CountedCreateSolidBrush(COLORREF colour)
{
    return Made(::CreateSolidBrush(colour));
}
inline HFONT WINAPI CountedCreateFontIndirectA(const LOGFONTA* font)
{
    return Made(::CreateFontIndirectA(font));
}
inline HBITMAP WINAPI CountedCreateCompatibleBitmap(HDC dc, int width, int height)
{
    return Made(::CreateCompatibleBitmap(dc, width, height));
}
inline HDC WINAPI CountedCreateCompatibleDC(HDC dc)
{
    return Made(::CreateCompatibleDC(dc));
}
inline BOOL WINAPI CountedDeleteObject(HGDIOBJ object)
{
    return Freed(::DeleteObject(object));
}
inline BOOL WINAPI CountedDeleteDC(HDC dc)
{
    return Freed(::DeleteDC(dc));
}
inline HDC WINAPI CountedGetDC(HWND window)
{
    return Made(::GetDC(window));
}
inline int WINAPI CountedReleaseDC(HWND window, HDC dc)
{
    return Freed(::ReleaseDC(window, dc));
}

struct Replacement
{
    const char* name;
    void* function;
};

inline const Replacement kReplacements[] = {
    {"CreatePen", reinterpret_cast<void*>(&CountedCreatePen)},
    {"CreateSolidBrush", reinterpret_cast<void*>(&CountedCreateSolidBrush)},
    {"CreateFontIndirectA", reinterpret_cast<void*>(&CountedCreateFontIndirectA)},
    {"CreateCompatibleBitmap", reinterpret_cast<void*>(&CountedCreateCompatibleBitmap)},
    {"CreateCompatibleDC", reinterpret_cast<void*>(&CountedCreateCompatibleDC)},
    {"DeleteObject", reinterpret_cast<void*>(&CountedDeleteObject)},
    {"DeleteDC", reinterpret_cast<void*>(&CountedDeleteDC)},
    {"GetDC", reinterpret_cast<void*>(&CountedGetDC)},
    {"ReleaseDC", reinterpret_cast<void*>(&CountedReleaseDC)},
};

} // namespace gdi_counter_detail

// Points the module's imports of the functions above at the counters; the number of imports replaced.
inline int CountGdiObjectsOf(HMODULE module)
{
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int replaced = 0;
    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            for (const auto& replacement : gdi_counter_detail::kReplacements) {
                if (std::strcmp(name, replacement.name) != 0)
                    continue;
                DWORD old = 0;
                ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
                slots->u1.Function = reinterpret_cast<uintptr_t>(replacement.function);
                ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
                ++replaced;
            }
        }
    }
    return replaced;
}

} // namespace vx::test

#pragma once
// The shipped DLL, loaded the way an application loads it: LoadLibrary from the folder of the test
// program, exports found by name. A fixture that owns one gets a fresh library state for every test.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace vx::test {

// The full path of a file beside the running test program.
inline std::wstring BesideTestProgram(const wchar_t* fileName)
{
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + fileName;
}

class LoadedLibrary
{
public:
    LoadedLibrary() : m_module(::LoadLibraryW(BesideTestProgram(L"Vexoria.dll").c_str())) {}
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary()
    {
        if (m_module != nullptr)
            ::FreeLibrary(m_module);
    }

    HMODULE Module() const { return m_module; }
    // For a test that has freed the library itself.
    void Forget() { m_module = nullptr; }

    // The export of that name as a pointer of the declared function's type; null when it is missing.
    template <typename Function> Function* Find(const char* name) const
    {
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(m_module, name)));
    }

private:
    HMODULE m_module;
};

// Finds an export by the name of its declaration in Vexoria.h, typed like it:
//     auto getErrorString = VX_EXPORT(library, VXRA_GetErrorString);
#define VX_EXPORT(library, function) (library).Find<decltype(function)>(#function)

// Memory with chosen page protections, for pointer checks: `pages` pages, all read-write at first.
class ProtectedPages
{
public:
    explicit ProtectedPages(int pages)
    {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        m_pageSize = info.dwPageSize;
        m_base = static_cast<unsigned char*>(
            ::VirtualAlloc(nullptr, m_pageSize * pages, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }
    ProtectedPages(const ProtectedPages&) = delete;
    ProtectedPages& operator=(const ProtectedPages&) = delete;
    ~ProtectedPages() { ::VirtualFree(m_base, 0, MEM_RELEASE); }

    unsigned char* Page(int index) const { return m_base + index * m_pageSize; }
    // The address `bytes` before the end of the page.
    unsigned char* EndOfPage(int index, std::size_t bytes) const { return Page(index + 1) - bytes; }
    std::size_t PageSize() const { return m_pageSize; }

    void Protect(int index, DWORD protection) const
    {
        DWORD old = 0;
        ::VirtualProtect(Page(index), m_pageSize, protection, &old);
    }

private:
    std::size_t m_pageSize = 0;
    unsigned char* m_base = nullptr;
};

} // namespace vx::test

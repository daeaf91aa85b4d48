// What loading and unloading the DLL does to the process: no thread at load, no handle left behind, and
// the shared-memory block through which processes see each other's scanners.

#include "Vexoria.h"
#include "support/loaded_library.h"

#include <tlhelp32.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vx::test {
namespace {

int ThreadsOfThisProcess()
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    ::CloseHandle(snapshot);
    return count;
}

// Counts the open handles by asking for each handle value in turn (Wine answers GetProcessHandleCount
// with 0). Kernel handles are multiples of 4; 8 Ki values are far more than this process holds.
int HandlesOfThisProcess()
{
    int count = 0;
    for (std::uintptr_t value = 4; value < 4 * 8192; value += 4) {
        DWORD flags = 0;
        count += ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    }
    return count;
}

// Calls that reach the version resource, the trace path and the teardown.
void UseTheLibrary(const LoadedLibrary& library)
{
    char text[VXRA_STRING_SIZE];
    VXRA_SdkVersion version;
    VX_EXPORT(library, VXRA_GetErrorString)(-1, text);
    VX_EXPORT(library, VXRA_GetSDKVersion)(&version);
    VX_EXPORT(library, VXRA_UnloadLibrary)();
}

TEST(Loading, StartsNoThread)
{
    const int before = ThreadsOfThisProcess();
    ASSERT_GT(before, 0);
    LoadedLibrary library;
    ASSERT_NE(library.Module(), nullptr);
    EXPECT_EQ(ThreadsOfThisProcess(), before);
    UseTheLibrary(library);
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}

TEST(Loading, LoadingAndFreeing200TimesLeavesNoHandle)
{
    {
        LoadedLibrary warmUp; // the system's own first-load caches
        UseTheLibrary(warmUp);
    }
    const int before = HandlesOfThisProcess();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 200; ++round) {
        LoadedLibrary library;
        ASSERT_NE(library.Module(), nullptr);
        UseTheLibrary(library);
    }
    EXPECT_EQ(HandlesOfThisProcess(), before);
}

constexpr const wchar_t* kBlockName = L"VXRA_MEMORY_MAPPED";
constexpr DWORD kBlockBytes = 33088;

TEST(Loading, MapsTheSharedBlockAndKeepsWhatAnotherProcessWrote)
{
    std::size_t mappedBytes = 0;
    {
        LoadedLibrary library;
        HANDLE block = ::OpenFileMappingW(FILE_MAP_READ, FALSE, kBlockName);
        ASSERT_NE(block, nullptr) << "the library maps the block at load";
        void* view = ::MapViewOfFile(block, FILE_MAP_READ, 0, 0, 0);
        MEMORY_BASIC_INFORMATION info{};
        ::VirtualQuery(view, &info, sizeof info);
        mappedBytes = info.RegionSize;
        ::UnmapViewOfFile(view);
        ::CloseHandle(block);
    }
    EXPECT_GE(mappedBytes, kBlockBytes);

    // Another process holds the block with a description in it; loading must not clear it.
    HANDLE block = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockBytes, kBlockName);
    ASSERT_NE(block, nullptr);
    auto* view = static_cast<char*>(::MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, kBlockBytes));
    ASSERT_NE(view, nullptr);
    const char* serial = "SERIAL-OF-INDEX-15";
    const std::size_t slotB15 = 12480 + 1288 * 15;
    std::strcpy(view + slotB15, serial);
    {
        LoadedLibrary library;
        ASSERT_NE(library.Module(), nullptr);
    }
    EXPECT_STREQ(view + slotB15, serial);
    ::UnmapViewOfFile(view);
    ::CloseHandle(block);
}

} // namespace
} // namespace vx::test

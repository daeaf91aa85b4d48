#include "platform/pointer_probe.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace vx::platform {

namespace {

constexpr DWORD kReadableProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritableProtections =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// The region of pages that share the protection of the page at the address, or false when the address
// lies in no committed region that grants one of the wanted protections.
bool QueryAccessibleRegion(std::uintptr_t address, DWORD wanted, std::uintptr_t* regionEnd)
{
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info)
        return false;
    if (info.State != MEM_COMMIT)
        return false;
    // A guard page faults on first touch; to its owner (a thread's stack) that fault is a signal.
    if ((info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 || (info.Protect & wanted) == 0)
        return false;
    *regionEnd = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    return true;
}

bool IsAccessible(const volatile void* address, std::size_t bytes, DWORD wanted)
{
    if (address == nullptr)
        return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    if (bytes > UINTPTR_MAX - begin)
        return false;
    const std::uintptr_t end = begin + bytes;
    for (std::uintptr_t cursor = begin; cursor < end;) {
        std::uintptr_t regionEnd = 0;
        if (!QueryAccessibleRegion(cursor, wanted, &regionEnd))
            return false;
        cursor = regionEnd;
    }
    return true;
}

} // namespace

bool IsReadable(const volatile void* address, std::size_t bytes)
{
    return IsAccessible(address, bytes, kReadableProtections);
}

bool IsWritable(const volatile void* address, std::size_t bytes)
{
    return IsAccessible(address, bytes, kWritableProtections);
}

bool IsReadableString(const char* text, std::size_t* length)
{
    if (text == nullptr)
        return false;
    auto cursor = reinterpret_cast<std::uintptr_t>(text);
    for (;;) {
        std::uintptr_t regionEnd = 0;
        if (!QueryAccessibleRegion(cursor, kReadableProtections, &regionEnd))
            return false;
        const char* region = reinterpret_cast<const char*>(cursor);
        const void* zero = std::memchr(region, 0, regionEnd - cursor);
        if (zero != nullptr) {
            if (length != nullptr)
                *length = static_cast<const char*>(zero) - text;
            return true;
        }
        cursor = regionEnd;
    }
}

} // namespace vx::platform

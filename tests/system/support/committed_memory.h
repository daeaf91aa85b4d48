#pragma once
// What the process has committed for itself, for the checks that hold an open scanner to a memory limit.

#include <windows.h>

#include <cstdint>

namespace vx::test {

// The sum of the private committed regions, walked from the bottom of the address space to its top.
inline double CommittedBytes()
{
    double committed = 0.0;
    MEMORY_BASIC_INFORMATION region{};
    uintptr_t address = 0;
    while (::VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += static_cast<double>(region.RegionSize);
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= address) // the last region reaches the top, or reported no size
            break;
        address = next;
    }
    return committed;
}

} // namespace vx::test

// The functions that take the place of Windows' own in a redirected module, and what they share.
#pragma once

#include "bus.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <span>

namespace vxsim {

struct Hook
{
    const char* name; // the imported function's name, whatever DLL it comes from
    void* address;
};

std::span<const Hook> SetupApiHooks();
std::span<const Hook> WinUsbHooks();
std::span<const Hook> FileHooks();
std::span<const Hook> MediaHooks();

// Ends a hooked transfer call as Windows does: an overlapped call answers ERROR_IO_PENDING unless it failed at
// once; a blocking call waits (releasing the bus lock) until the transfer has ended.
BOOL FinishTransferCall(std::unique_lock<BusMutex>& lock, const std::shared_ptr<Transfer>& transfer,
                        ULONG* transferred);

// GetOverlappedResult for the simulator's transfers.
BOOL SimulatedOverlappedResult(OVERLAPPED* overlapped, ULONG* transferred, BOOL wait);

// Starts a transfer on a device; `timeoutMs` 0 waits for ever.
std::shared_ptr<Transfer> StartTransfer(Device& device, int direction, int pipe, void* buffer, ULONG length,
                                        OVERLAPPED* overlapped, bool waitForFullLength, DWORD timeoutMs);

inline BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace vxsim

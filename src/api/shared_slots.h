#pragma once
// The descriptions in the shared-memory block: slot A (a VXRA_DeviceDesc, 780 bytes) and slot B (1288 bytes)
// of each device index 0 to 15. Other processes write and read the block at any time: every string that is
// copied out is terminated here, whatever the block holds.

#include "capture/main_capture.h"

namespace vx::api {

inline constexpr int kSharedSlotCount = 16;

struct SharedStrings
{
    const char* serial;
    const char* product;
    const char* firmware;
    const char* revision;
    const char* extra[3]; // device strings 2, 8 and 9; null: left as they are
};

// Both do nothing without a view or for an index outside 0..15.
void WriteSharedSlots(void* view, int deviceIndex, const SharedStrings& strings);
// Slot A of the index, terminated; false when there is none.
bool ReadSharedDescription(const void* view, int deviceIndex, capture::DeviceDescription& desc);

// Slot B of the index, its strings terminated; false when there is none.
bool ReadSharedInfo(const void* view, int deviceIndex, capture::DeviceSharedDescription& info);

// Both slots of every index 0..15, taken at once so that a re-index reads what was there before it.
struct SharedSnapshot
{
    unsigned char slotA[kSharedSlotCount][780];
    unsigned char slotB[kSharedSlotCount][1288];
};
bool TakeSharedSnapshot(const void* view, SharedSnapshot& snapshot);
void CopySharedSlots(void* view, const SharedSnapshot& snapshot, int from, int to);

} // namespace vx::api

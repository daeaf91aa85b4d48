/*
 * Copies device descriptions into, out of and within a shared block laid out as sixteen slots A
 * followed by sixteen slots B. The functions find a slot by byte arithmetic from the view and
 * check the view, and any index they take, before touching memory. A re-index takes a snapshot
 * first and then copies slots from it, so overwritten slots cannot spoil later moves.
 */
#include "api/shared_slots.h"

#include <cstdio>
#include <cstring>

namespace vx::api {

namespace {

constexpr int kSlotABytes = 780;
constexpr int kSlotBBytes = 1288;
// Slot B of index 3 starts at 12480 + 3 * 1288 = 16344; slot A of index 3 starts at 3 * 780 =
// 2340.
constexpr int kSlotBStart = kSharedSlotCount * kSlotABytes; // 12480
constexpr int kTextBytes = 128;

// Field offsets of the two slots.
constexpr int kSerialAt = 0;
constexpr int kProductAt = 128;
constexpr int kFirmwareAt = 384;
constexpr int kRevisionAt = 512;
// These lie in slot B only; the last one ends at 904 + 128 = 1032, within the 1288 bytes.
constexpr int kExtraAt[3] = {648, 776, 904};

bool HasSlot(const void* view, int deviceIndex)
{
    return view != nullptr && deviceIndex >= 0 && deviceIndex < kSharedSlotCount;
}

unsigned char* SlotA(void* view, int index)
{
    return static_cast<unsigned char*>(view) + kSlotABytes * index;
}

unsigned char* SlotB(void* view, int index)
{
    return static_cast<unsigned char*>(view) + kSlotBStart + kSlotBBytes * index;
}

void PutText(unsigned char* slot, int offset, const char* text)
{
    // Cuts a longer text to 127 characters and a zero, so it cannot run into the next field.
    std::snprintf(reinterpret_cast<char*>(slot + offset), kTextBytes, "%s", text);
}

} // namespace

void WriteSharedSlots(void* view, int deviceIndex, const SharedStrings& strings)
{
    if (!HasSlot(view, deviceIndex))
        return;
    // The four common strings have the same offsets in both slots. Bytes 256 to 383, between
    // product and firmware, are left untouched.
    for (unsigned char* slot : {SlotA(view, deviceIndex), SlotB(view, deviceIndex)}) {
        PutText(slot, kSerialAt, strings.serial);
        PutText(slot, kProductAt, strings.product);
        PutText(slot, kFirmwareAt, strings.firmware);
        PutText(slot, kRevisionAt, strings.revision);
    }
    for (int i = 0; i < 3; ++i)
        if (strings.extra[i] != nullptr)
            PutText(SlotB(view, deviceIndex), kExtraAt[i], strings.extra[i]);
}

bool ReadSharedDescription(const void* view, int deviceIndex, capture::DeviceDescription& desc)
{
    if (!HasSlot(view, deviceIndex))
        return false;
    const unsigned char* slot = SlotA(const_cast<void*>(view), deviceIndex);
    // Copies first and terminates the copy afterwards: another process may change the block
    // meanwhile, and the shared bytes themselves stay unmodified.
    std::memcpy(&desc, slot, sizeof desc);
    for (char* text :
         {desc.serialNumber, desc.productName, desc.interfaceType, desc.fwVersion, desc.devRevision, desc.reservedText})
        text[kTextBytes - 1] = '\0';
    return true;
}

bool ReadSharedInfo(const void* view, int deviceIndex, capture::DeviceSharedDescription& info)
{
    if (!HasSlot(view, deviceIndex))
        return false;
    std::memcpy(&info, SlotB(const_cast<void*>(view), deviceIndex), sizeof info);
    for (char* text : {info.serialNumber, info.productName, info.interfaceType, info.fwVersion, info.devRevision,
                       info.deviceStrings[0], info.deviceStrings[1], info.deviceStrings[2], info.moduleName})
        text[kTextBytes - 1] = '\0';
    // These strings are shorter than 128 bytes, so their last byte comes from their own array
    // size.
    for (char* text : info.shortStrings)
        text[sizeof info.shortStrings[0] - 1] = '\0';
    return true;
}

bool TakeSharedSnapshot(const void* view, SharedSnapshot& snapshot)
{
    if (view == nullptr)
        return false;
    for (int index = 0; index < kSharedSlotCount; ++index) {
        std::memcpy(snapshot.slotA[index], SlotA(const_cast<void*>(view), index), kSlotABytes);
        std::memcpy(snapshot.slotB[index], SlotB(const_cast<void*>(view), index), kSlotBBytes);
    }
    return true;
}

void CopySharedSlots(void* view, const SharedSnapshot& snapshot, int from, int to)
{
    if (!HasSlot(view, from) || !HasSlot(view, to))
        return;
    // Reads the snapshot, not the live slot: when 0 moves to 1 and 1 to 2, index 2 still gets the
    // old content of 1.
    std::memcpy(SlotA(view, to), snapshot.slotA[from], kSlotABytes);
    std::memcpy(SlotB(view, to), snapshot.slotB[from], kSlotBBytes);
}

} // namespace vx::api

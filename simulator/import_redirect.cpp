// Import redirection: every import slot of a module whose function has a hook gets the hook's address. The
// module's own code is untouched, so the library under test is the one that ships.
#include "hooks.h"

#include <cstring>

namespace vxsim {
namespace {

void* FindHook(const char* name)
{
    for (auto hooks : {SetupApiHooks(), WinUsbHooks(), FileHooks(), MediaHooks()}) {
        for (const Hook& hook : hooks) {
            if (std::strcmp(hook.name, name) == 0) {
                return hook.address;
            }
        }
    }
    return nullptr;
}

bool WriteSlot(IMAGE_THUNK_DATA* slot, void* address)
{
    DWORD oldProtection = 0;
    if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &oldProtection)) {
        return false;
    }
    slot->u1.Function = reinterpret_cast<ULONG_PTR>(address);
    VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, oldProtection, &oldProtection);
    return true;
}

int RedirectDescriptor(BYTE* base, const IMAGE_IMPORT_DESCRIPTOR& descriptor)
{
    // The name table survives binding; modules without one keep the names in the slots until bound.
    DWORD namesOffset = descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesOffset);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor.FirstThunk);
    int rewritten = 0;
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
            continue;
        }
        auto* import = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        void* hook = FindHook(reinterpret_cast<const char*>(import->Name));
        if (hook != nullptr && WriteSlot(slots, hook)) {
            ++rewritten;
        }
    }
    return rewritten;
}

} // namespace

int RedirectModuleImports(HMODULE module)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* headers = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return 0;
    }
    int rewritten = 0;
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        rewritten += RedirectDescriptor(base, *descriptor);
    }
    return rewritten;
}

} // namespace vxsim

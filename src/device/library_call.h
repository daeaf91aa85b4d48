// Binding one call of a library loaded at run time.
#pragma once

#include <windows.h>

namespace vx {

// Sets `slot` to the library's function `name`; false (and a null slot) when the library lacks it.
template <typename Function> bool BindCall(HMODULE module, const char* name, Function*& slot)
{
    slot = reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return slot != nullptr;
}

} // namespace vx

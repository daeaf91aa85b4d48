// The interface path under which the simulator lists a scanner of the maker's first vendor id.
#pragma once

#include "vx_build_settings.h"

#include <cwchar>
#include <string>

namespace vxsim_test {

inline std::wstring ScannerPath(int productId, const char* instance)
{
    wchar_t path[160];
    std::swprintf(path, 160, L"\\\\?\\USB#VID_%04X&PID_%04X#%hs#{A5DCBF10-6530-11D2-901F-00C04FB951ED}",
                  VX_USB_VENDOR_ID_1, productId, instance);
    return path;
}

inline std::wstring ScannerPath(int productId, int id)
{
    char instance[16];
    std::snprintf(instance, sizeof instance, "SIM%04d", id);
    return ScannerPath(productId, instance);
}

} // namespace vxsim_test

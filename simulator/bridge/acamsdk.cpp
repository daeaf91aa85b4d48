// The stand-in for the camera bridge library: its calls, by the names and calling convention the library
// binds, forwarded to the simulated bridge in VexoriaSim.dll. Loaded by name like the real one, it is found
// only where a test puts its folder on the search path.
#include "camera_bridge.h"

extern "C" {

__declspec(dllexport) int __cdecl ALCOR_EnumDevs()
{
    return VXSIM_BridgeEnumDevs();
}
__declspec(dllexport) int __cdecl ALCOR_FreeDevs()
{
    return 1;
}
__declspec(dllexport) int __cdecl ALCOR_GetDevCount(uint8_t* count)
{
    return VXSIM_BridgeGetDevCount(count);
}
__declspec(dllexport) int __cdecl ALCOR_GetDevPath(wchar_t* path, int index)
{
    return VXSIM_BridgeGetDevPath(path, index);
}
__declspec(dllexport) int __cdecl ALCOR_DevsDelByPath2(const wchar_t* path)
{
    return VXSIM_BridgeDeletePath(path);
}
__declspec(dllexport) int __cdecl ALCOR_DeviceChangeRegister(void*)
{
    return 1;
}
__declspec(dllexport) int __cdecl ALCOR_QueryExtRom()
{
    return 1;
}
__declspec(dllexport) int __cdecl ALCOR_VxExtRomRead(uint32_t address, int length, uint8_t* out, int device)
{
    return VXSIM_BridgeExtRomRead(address, length, out, device);
}
__declspec(dllexport) int __cdecl ALCOR_VxExtRomWrite(uint32_t address, int length, const uint8_t* data, int device)
{
    return VXSIM_BridgeExtRomWrite(address, length, data, device);
}
__declspec(dllexport) int __cdecl ALCOR_VxSpiCmdSectorEraseDwByAddr(uint32_t address, int device)
{
    return VXSIM_BridgeSectorErase(address, device);
}
__declspec(dllexport) int __cdecl ALCOR_VxI2CWrite(uint8_t slave, uint8_t reg, int length, const uint8_t* data,
                                                   int device)
{
    return VXSIM_BridgeI2CWrite(slave, reg, length, data, device);
}
__declspec(dllexport) int __cdecl ALCOR_VxI2CRead(uint8_t slave, uint8_t reg, int length, uint8_t* out, int device)
{
    return VXSIM_BridgeI2CRead(slave, reg, length, out, device);
}
__declspec(dllexport) int __cdecl ALCOR_SensorRegWrite(uint8_t reg, int length, const uint8_t* data, int device)
{
    return VXSIM_BridgeSensorRegWrite(reg, length, data, device);
}

} // extern "C"

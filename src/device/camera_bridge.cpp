#include "device/camera_bridge.h"

#include "device/library_call.h"

#include <iterator>

namespace vx {

namespace {

constexpr wchar_t kBridgeLibrary[] = L"ACamSDK.dll";
constexpr int kPathUnits = 260; // the buffer every path call gets, terminator included
constexpr int kSuccess = 1;

} // namespace

// The bridge's calls; 1 means success unless noted.
struct CameraBridge::Calls
{
    int(__cdecl* enumDevs)() = nullptr;
    int(__cdecl* freeDevs)() = nullptr;
    int(__cdecl* getDevCount)(uint8_t* count) = nullptr;
    int(__cdecl* getDevPath)(wchar_t* path, int index) = nullptr; // non-zero on success
    int(__cdecl* deletePath)(const wchar_t* path) = nullptr;
    int(__cdecl* deviceChangeRegister)(HWND window) = nullptr;
    int(__cdecl* queryExtRom)() = nullptr;
    int(__cdecl* extRomRead)(uint32_t address, int length, uint8_t* out, int device) = nullptr;
    int(__cdecl* extRomWrite)(uint32_t address, int length, const uint8_t* data, int device) = nullptr;
    int(__cdecl* sectorErase)(uint32_t address, int device) = nullptr;
    int(__cdecl* i2cWrite)(uint8_t slave, uint8_t reg, int length, const uint8_t* data, int device) = nullptr;
    int(__cdecl* i2cRead)(uint8_t slave, uint8_t reg, int length, uint8_t* out, int device) = nullptr;
    int(__cdecl* sensorRegWrite)(uint8_t reg, int length, const uint8_t* data, int device) = nullptr;

    bool BindAll(HMODULE module)
    {
        return BindCall(module, "ALCOR_EnumDevs", enumDevs) && BindCall(module, "ALCOR_FreeDevs", freeDevs) &&
               BindCall(module, "ALCOR_GetDevCount", getDevCount) && BindCall(module, "ALCOR_GetDevPath", getDevPath) &&
               BindCall(module, "ALCOR_DevsDelByPath2", deletePath) &&
               BindCall(module, "ALCOR_DeviceChangeRegister", deviceChangeRegister) &&
               BindCall(module, "ALCOR_QueryExtRom", queryExtRom) &&
               BindCall(module, "ALCOR_VxExtRomRead", extRomRead) &&
               BindCall(module, "ALCOR_VxExtRomWrite", extRomWrite) &&
               BindCall(module, "ALCOR_VxSpiCmdSectorEraseDwByAddr", sectorErase) &&
               BindCall(module, "ALCOR_VxI2CWrite", i2cWrite) && BindCall(module, "ALCOR_VxI2CRead", i2cRead) &&
               BindCall(module, "ALCOR_SensorRegWrite", sensorRegWrite);
    }
};

// A library that lacks one of the calls is treated as absent: half a bridge would fail later, mid-capture.
CameraBridge::CameraBridge()
{
    HMODULE module = ::LoadLibraryW(kBridgeLibrary);
    if (module == nullptr)
        return;
    auto* calls = new Calls;
    if (!calls->BindAll(module)) {
        delete calls;
        ::FreeLibrary(module);
        return;
    }
    m_module = module;
    m_calls = calls;
}

CameraBridge::~CameraBridge()
{
    if (m_module == nullptr)
        return;
    m_calls->freeDevs();
    delete m_calls;
    ::FreeLibrary(m_module);
}

void CameraBridge::Enumerate()
{
    if (Available())
        m_calls->enumDevs();
}

int CameraBridge::DeviceCount()
{
    uint8_t count = 0;
    if (!Available() || m_calls->getDevCount(&count) != kSuccess)
        return 0;
    return count;
}

std::wstring CameraBridge::DevicePath(int index)
{
    wchar_t path[kPathUnits] = {};
    if (!Available() || m_calls->getDevPath(path, index) == 0)
        return {};
    path[kPathUnits - 1] = L'\0'; // the bridge's text is outside input
    return path;
}

void CameraBridge::ForgetPath(const std::wstring& path)
{
    if (Available() && !path.empty())
        m_calls->deletePath(path.c_str());
}

void CameraBridge::RegisterDeviceChange(HWND window)
{
    if (Available())
        m_calls->deviceChangeRegister(window);
}

void CameraBridge::QueryExtRom()
{
    if (Available())
        m_calls->queryExtRom();
}

bool CameraBridge::ReadFlash(int device, uint32_t address, uint8_t* out, int length)
{
    return Available() && m_calls->extRomRead(address, length, out, device & 0xFF) == kSuccess;
}

bool CameraBridge::WriteFlash(int device, uint32_t address, const uint8_t* data, int length)
{
    return Available() && m_calls->extRomWrite(address, length, data, device & 0xFF) == kSuccess;
}

bool CameraBridge::EraseSector(int device, uint32_t address)
{
    return Available() && m_calls->sectorErase(address, device & 0xFF) == kSuccess;
}

bool CameraBridge::I2CWrite(int device, uint8_t slave, uint8_t reg, const uint8_t* data, int length)
{
    return Available() && m_calls->i2cWrite(slave, reg, length, data, device & 0xFF) == kSuccess;
}

bool CameraBridge::I2CRead(int device, uint8_t slave, uint8_t reg, uint8_t* out, int length)
{
    return Available() && m_calls->i2cRead(slave, reg, length, out, device & 0xFF) == kSuccess;
}

bool CameraBridge::SensorRegisterWrite(int device, uint8_t reg, uint8_t value)
{
    return Available() && m_calls->sensorRegWrite(reg, 1, &value, device & 0xFF) == kSuccess;
}

bool CameraBridgeFlash::Read(uint32_t address, std::span<uint8_t> out)
{
    return m_bridge.ReadFlash(m_device, address, out.data(), static_cast<int>(out.size()));
}

bool CameraBridgeFlash::Write(uint32_t address, std::span<const uint8_t> data)
{
    return m_bridge.WriteFlash(m_device, address, data.data(), static_cast<int>(data.size()));
}

bool CameraBridgeFlash::EraseSector(uint32_t address)
{
    return m_bridge.EraseSector(m_device, address);
}

void CameraBridgeFlash::Pause(int milliseconds)
{
    ::Sleep(static_cast<DWORD>(milliseconds));
}

} // namespace vx

// A small module that calls Windows directly, as the library does: the import redirection must reach it.
#include <windows.h>

#include <setupapi.h>
#include <winusb.h>

namespace {
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
}

extern "C" __declspec(dllexport) int ProbeCountUsbInterfaces()
{
    HDEVINFO set = SetupDiGetClassDevsW(&kUsbDeviceInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return -1;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    int count = 0;
    while (SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbDeviceInterface, count, &data)) {
        ++count;
    }
    SetupDiDestroyDeviceInfoList(set);
    return count;
}

// Opens the path, binds WinUSB and asks the speed: the speed byte, or the negated Windows error.
extern "C" __declspec(dllexport) int ProbeOpenAndQuerySpeed(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -static_cast<int>(GetLastError());
    }
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    int result = 0;
    if (!WinUsb_Initialize(file, &usb)) {
        result = -static_cast<int>(GetLastError());
    } else {
        UCHAR speed = 0;
        ULONG length = 1;
        result = WinUsb_QueryDeviceInformation(usb, DEVICE_SPEED, &length, &speed) ? speed
                                                                                   : -static_cast<int>(GetLastError());
        WinUsb_Free(usb);
    }
    CloseHandle(file);
    return result;
}

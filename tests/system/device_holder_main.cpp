// A second process for the tests: loads the library, plugs the scanner of instance argv[1] with serial argv[2],
// opens it (which publishes its description in the shared block) and holds it until the test lets go. With a
// third argument "exit" it plugs a second scanner, starts an asynchronous open of it and ends the process at
// once, with both open. With "exit-idle" and a file name it ends with the one scanner open and idle, and the
// file receives the traffic from then on.
#include "Vexoria.h"
#include "VexoriaSim.h"

#include <windows.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5)
        return 2;
    HMODULE library = LoadLibraryW(L"Vexoria.dll");
    if (library == nullptr)
        return 3;
    VXSIM_PLUG_OPTIONS options{};
    options.deviceType = 1;
    options.instance = argv[1];
    options.serial = argv[2];
    if (VXSIM_PlugWith(&options) <= 0 || VXSIM_Redirect("Vexoria.dll") <= 0)
        return 4;
    auto open = reinterpret_cast<decltype(&VXRA_OpenDevice)>(
        reinterpret_cast<void*>(GetProcAddress(library, "VXRA_OpenDevice")));
    int handle = -1;
    if (open == nullptr || open(0, &handle) != 0)
        return 5;
    if (argc == 5 && std::string(argv[3]) == "exit-idle")
        return VXSIM_LogToFile(argv[4]) == VXSIM_OK ? 0 : 8;
    if (argc == 4 && std::string(argv[3]) == "exit") {
        auto openEx = reinterpret_cast<decltype(&VXRA_OpenDeviceEx)>(
            reinterpret_cast<void*>(GetProcAddress(library, "VXRA_OpenDeviceEx")));
        VXSIM_PLUG_OPTIONS second{};
        second.deviceType = 1;
        int secondHandle = -1;
        if (VXSIM_PlugWith(&second) <= 0 || openEx == nullptr || openEx(1, "", 1, &secondHandle) != 0)
            return 7;

        return 0; // the process ends with the scanners open and the library loaded
    }
    const std::string instance(argv[1]);
    const std::wstring name(instance.begin(), instance.end());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\VxDeviceHolderReady." + name).c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\VxDeviceHolderRelease." + name).c_str());
    SetEvent(ready);
    const DWORD waited = WaitForSingleObject(release, 60000);
    FreeLibrary(library);
    return waited == WAIT_OBJECT_0 ? 0 : 6;
}

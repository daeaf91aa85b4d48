// A second process for the tests of shared scanners: plugs the scanner of instance argv[1], opens it and
// holds it until the test lets go.
#include "VexoriaSim.h"
#include "scanner_path.h"

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    VXSIM_PLUG_OPTIONS options{};
    options.deviceType = 1;
    options.instance = argv[1];
    if (VXSIM_PlugWith(&options) <= 0 || VXSIM_Redirect(nullptr) <= 0) {
        return 3;
    }
    HANDLE device =
        CreateFileW(vxsim_test::ScannerPath(0x1005, argv[1]).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        return 4;
    }
    std::wstring instance(argv[1], argv[1] + strlen(argv[1]));
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\VxsimHolderReady." + instance).c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\VxsimHolderRelease." + instance).c_str());
    SetEvent(ready);
    DWORD waited = WaitForSingleObject(release, 60000);
    CloseHandle(device);
    return waited == WAIT_OBJECT_0 ? 0 : 5;
}

// Exports of the device family: counting, describing, opening and closing scanners, and the required
// library version of a scanner.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "api/device_registry.h"

#include <cstring>

namespace vx::api {

namespace {

static_assert(sizeof(VXRA_DeviceDesc) == sizeof(capture::DeviceDescription));

int OpenAndReport(int deviceIndex, const char* folder, bool asyncOpen, int* pHandle, bool reservedOpen)
{
    if (deviceIndex < 0 || deviceIndex >= Registry().RefreshDeviceCount())
        return VXRA_ERR_NO_DEVICE;
    return Registry().OpenDevice(deviceIndex, folder, asyncOpen, pHandle, reservedOpen);
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;

int VXRA_CALL VXRA_GetDeviceCount(int* pDeviceCount)
{
    CallFrame frame("VXRA_GetDeviceCount", TraceText("()"));
    if (!frame.PointersAllow({Writes(pDeviceCount)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pDeviceCount = 0;
    return frame.Run(
        [&] {
            *pDeviceCount = Registry().RefreshDeviceCount();
            return VXRA_OK;
        },
        [&] { return TraceText("(pDeviceCount=%d)", *pDeviceCount); });
}

int VXRA_CALL VXRA_GetDeviceDescription(int deviceIndex, VXRA_DeviceDesc* pDeviceDesc)
{
    CallFrame frame("VXRA_GetDeviceDescription", TraceText("(deviceIndex=%d)", deviceIndex));
    if (!frame.PointersAllow({Writes(pDeviceDesc)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    std::memset(pDeviceDesc, 0, sizeof *pDeviceDesc);
    pDeviceDesc->handle = -1;
    capture::DeviceDescription desc{};
    int result = VXRA_OK;
    return frame.Run(
        [&] {
            result = Registry().DescribeDevice(deviceIndex, desc);
            std::memcpy(pDeviceDesc, &desc, sizeof desc);
            return result;
        },
        [&] {
            // An index past the count has no description to show: the line repeats the Enter arguments.
            if (result == VXRA_ERR_NO_DEVICE)
                return TraceText("(deviceIndex=%d)", deviceIndex);
            return TraceText("(deviceIndex=%d, %s_v%s(%s)", deviceIndex, desc.productName, desc.fwVersion,
                             desc.serialNumber);
        });
}

int VXRA_CALL VXRA_OpenDevice(int deviceIndex, int* pHandle)
{
    CallFrame frame("VXRA_OpenDevice", TraceText("(deviceIndex=%d)", deviceIndex));
    if (!frame.PointersAllow({Writes(pHandle)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pHandle = -1;
    return frame.Run([&] { return OpenAndReport(deviceIndex, nullptr, false, pHandle, false); },
                     [&] { return TraceText("(deviceIndex=%d, pHandle=%d)", deviceIndex, *pHandle); });
}

int VXRA_CALL VXRA_OpenDeviceEx(int deviceIndex, const char* uniformityMaskPath, int asyncOpen, int* pHandle)
{
    CallFrame frame(ExportLines{.name = "VXRA_OpenDeviceEx", .exitName = "VXRA_OpenDevice"},
                    TraceText("(deviceIndex=%d, asyncOpen=%d)", deviceIndex, asyncOpen));
    if (!frame.PointersAllow({ReadsString(uniformityMaskPath), Writes(pHandle)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pHandle = -1;
    return frame.Run([&] { return OpenAndReport(deviceIndex, uniformityMaskPath, asyncOpen != 0, pHandle, false); },
                     [&] {
                         return TraceText("(deviceIndex=%d, uniformityMaskPath=%s, asyncOpen=%d, pHandle=%d)",
                                          deviceIndex, uniformityMaskPath, asyncOpen, *pHandle);
                     });
}

int VXRA_CALL VXRA_AsyncOpenDevice(int deviceIndex)
{
    CallFrame frame("VXRA_AsyncOpenDevice", TraceText("(deviceIndex=%d)", deviceIndex));
    int handle = -1;
    return frame.Run([&] { return OpenAndReport(deviceIndex, nullptr, true, &handle, false); });
}

int VXRA_CALL VXRA_IsDeviceOpened(int handle)
{
    CallFrame frame("VXRA_IsDeviceOpened", TraceText("(handle=%d)", handle));
    return frame.Run([&] {
        int status = VXRA_OK;
        Registry().FindReadyEntry(handle, &status);
        return status;
    });
}

int VXRA_CALL VXRA_CloseDevice(int handle)
{
    CallFrame frame("VXRA_CloseDevice", TraceText("(handle=%d)", handle));
    return frame.Run([&] { return Registry().CloseDevice(handle); });
}

int VXRA_CALL VXRA_CloseAllDevice(void)
{
    CallFrame frame("VXRA_CloseAllDevice", TraceText("()"));
    return frame.Run([&] { return Registry().CloseAllDevices(); });
}

int VXRA_CALL VXRA_GetRequiredSDKVersion(int deviceIndex, char* requiredVersion)
{
    CallFrame frame("VXRA_GetRequiredSDKVersion", TraceText("(deviceIndex=%d)", deviceIndex));
    if (!frame.PointersAllow({Writes(requiredVersion, VXRA_STRING_SIZE)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    std::memset(requiredVersion, 0, 4);
    char version[VXRA_STRING_SIZE] = {};
    return frame.Run(
        [&] {
            const int result = Registry().RequiredLibraryVersion(deviceIndex, version);
            std::memcpy(requiredVersion, version, std::strlen(version) + 1);
            return result;
        },
        [&] { return TraceText("(deviceIndex=%d, Required SDK Version=%s)", deviceIndex, version); });
}

// The longer description of a scanner for service tools.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "device/usb_ids.h"

#include <cstdio>
#include <cstring>

namespace vx::capture {

namespace {

// The sensor module of a FENDA, by its variant.
const char* FendaModuleName(int variant)
{
    static const char* const kNames[] = {"UNKNOWN",   "FENDA-220", "FENDA-220", "FENDA-220", "FENDA-240",
                                         "FENDA-320", "FENDA-340", "FENDA-320", "FENDA-340"};
    return variant >= 1 && variant <= 8 ? kNames[variant] : kNames[0];
}

} // namespace

int CMainCapture::Main_GetDeviceInfo(int deviceIndex, DeviceSharedDescription& info)
{
    std::memset(&info, 0, sizeof info);
    const bool ready = m_State.ready != 0;
    if (!ready) {
        if (const int status = OpenTransport(deviceIndex); status != VXRA_OK)
            return status;
        m_State.deviceIndex = deviceIndex;
    }
    // Only a brief open may start its transport afresh after a shifted reply; an open device keeps its own.
    int status =
        ready ? _GetDevicePropertyString(PropertyId::ProductString, info.productName) : ReadProductString(deviceIndex);
    if (!ready)
        std::snprintf(info.productName, sizeof info.productName, "%s", m_CaptureProps.strings.productString);
    const struct
    {
        int id;
        char* text;
    } reads[] = {{1, info.serialNumber},     {6, info.fwVersion},        {7, info.devRevision},
                 {2, info.deviceStrings[0]}, {8, info.deviceStrings[1]}, {9, info.deviceStrings[2]}};
    for (const auto& read : reads)
        if (status == VXRA_OK)
            status = _GetDevicePropertyString(read.id, read.text);
    const bool fenda = _GetProductId() == kDriverProductId;
    std::snprintf(info.moduleName, sizeof info.moduleName, "%s",
                  FendaModuleName(fenda ? m_DeviceInfo.identity.fendaVariant : 0));
    info.handle = -1;
    info.opened = 0;
    std::snprintf(info.interfaceType, sizeof info.interfaceType, "%s", "USB");
    if (!ready)
        CloseTransport();
    if (status == VXRA_ERR_IO_INPUT || status == VXRA_ERR_IO_OUTPUT)
        return VXRA_WRN_CHANNEL_IO_SLEEP_STATUS;
    return status;
}

} // namespace vx::capture

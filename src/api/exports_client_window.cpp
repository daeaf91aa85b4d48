// Exports of the live view: binding a window, its display properties, the redraw, and the older single
// overlay text.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "api/device_registry.h"

#include <cstdint>
#include <cstring>

namespace vx::api {

namespace {

constexpr int kNoticeDeprecated = 202;

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;
using vx::capture::CMainCapture;

int VXRA_CALL VXRA_CreateClientWindow(int handle, void* hWindow, int left, int top, int right, int bottom)
{
    const TraceText arguments("(handle=%d, hWindow=%x, left=%d, top=%d, right=%d, bottom=%d)", handle,
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(hWindow)), left, top, right, bottom);
    CallFrame frame("VXRA_CreateClientWindow", arguments);
    return frame.Run([&] {
        return WithEngine(handle, [&](CMainCapture& engine) {
            const HWND window = static_cast<HWND>(hWindow);
            const int status = engine._CreateClientWindow(window, left, top, right, bottom, 0, 0, 0);
            if (status == VXRA_OK)
                TheApp().m_Subclass.Subclass(window);
            return status;
        });
    });
}

int VXRA_CALL VXRA_DestroyClientWindow(int handle, int clearExistingInfo)
{
    CallFrame frame("VXRA_DestroyClientWindow",
                    TraceText("(handle=%d, clearExistingInfo=%d)", handle, clearExistingInfo));
    return frame.Run([&] {
        return WithEngine(handle,
                          [&](CMainCapture& engine) { return engine.m_LiveView.Unbind(clearExistingInfo != 0); });
    });
}

int VXRA_CALL VXRA_GetClientWindowProperty(int handle, int propertyId, char* propertyValue)
{
    CallFrame frame("VXRA_GetClientWindowProperty", TraceText("(handle=%d, propertyId=%d)", handle, propertyId));
    if (!frame.PointersAllow({Writes(propertyValue, 4)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    propertyValue[0] = '\0';
    return frame.Run(
        [&] {
            char text[VXRA_STRING_SIZE] = {};
            const int status = WithEngine(handle, [&](CMainCapture& engine) {
                return engine.m_LiveView.GetProperty(propertyId, engine.m_CaptureProps.request.imageType,
                                                     engine.LiveViewSizes(), text);
            });
            // The value is written only where the caller's buffer takes all of it.
            const size_t bytes = std::strlen(text) + 1;
            if (!Allows(Writes(propertyValue, bytes)))
                return VXRA_ERR_INVALID_POINTER;
            std::memcpy(propertyValue, text, bytes);
            return status;
        },
        [&] { return TraceText("(handle=%d, propertyId=%d, propertyValue=%s)", handle, propertyId, propertyValue); });
}

int VXRA_CALL VXRA_SetClientDisplayProperty(int handle, int propertyId, const char* propertyValue)
{
    CallFrame frame("VXRA_SetClientDisplayProperty", TraceText("(handle=%d, propertyId=%d)", handle, propertyId));
    if (!frame.PointersAllow({ReadsString(propertyValue)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run(
        [&] {
            return WithEngine(
                handle, [&](CMainCapture& engine) { return engine.m_LiveView.SetProperty(propertyId, propertyValue); });
        },
        [&] {
            return TraceText("(handle=%d, propertyId=%d, propertyValue=%.64s)", handle, propertyId, propertyValue);
        });
}

int VXRA_CALL VXRA_RedrawClientWindow(int handle)
{
    CallFrame frame("VXRA_RedrawClientWindow", TraceText("(handle=%d)", handle));
    return frame.Run(
        [&] { return WithEngine(handle, [](CMainCapture& engine) { return engine._RedrawClientWindow(); }); });
}

int VXRA_CALL VXRA_SetClientWindowOverlayText(int handle, const char* fontName, int fontSize, int fontBold,
                                              const char* text, int posX, int posY, unsigned int textColor)
{
    CallFrame frame("VXRA_SetClientWindowOverlayText", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({ReadsString(fontName), ReadsString(text)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] {
        return WithEngine(handle, [&](CMainCapture& engine) {
            engine._PostCallback(capture::EventKind::NotifyMessage, kNoticeDeprecated);
            engine._TraceLog(kNoticeDeprecated, "%s",
                             "VXRA_SetClientWindowOverlayText was deprecated. Please use VXRA_AddOverlayText instead");
            const display::TextStyle style =
                display::TextStyleOf(fontName, fontSize, fontBold, text, posX, posY, textColor);
            const int status = engine.m_LiveView.ChangeOverlays([&](display::OverlayLists& overlays, bool bound) {
                if (!bound)
                    return VXRA_ERR_CLIENT_WINDOW;
                overlays.SetLegacyText(style);
                return VXRA_OK;
            });
            if (status == VXRA_OK)
                engine._DrawClientWindowWithOverlays();
            return status;
        });
    });
}

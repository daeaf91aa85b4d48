// Exports of the overlays on the live view: texts, lines, quadrangles and shapes under handles that the
// application shows, hides, changes and removes. Their lines trace only the device handle.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "api/device_registry.h"

#include <algorithm>
#include <iterator>

namespace vx::api {

namespace {

using display::OverlayLists;

// Adds the record under a new handle and repaints: 0, -400 without a bound window, -402 when no handle is
// left. The new handle goes to *overlayHandle, which holds -1 otherwise.
template <typename Record> int AddOverlay(int handle, int* overlayHandle, const Record& record)
{
    return WithEngine(handle, [&](capture::CMainCapture& engine) {
        int added = -1;
        const int status = engine.m_LiveView.ChangeOverlays([&](OverlayLists& overlays, bool bound) {
            if (!bound)
                return VXRA_ERR_CLIENT_WINDOW;
            const display::OverlayObject* object = overlays.AddHandle();
            if (object == nullptr)
                return VXRA_ERR_OVERLAY_HANDLE;
            added = object->handle;
            overlays.Append(added, record);
            return VXRA_OK;
        });
        *overlayHandle = added;
        if (status == VXRA_OK)
            engine._DrawClientWindowWithOverlays();
        return status;
    });
}

// Overwrites the record of that kind under the handle and repaints: 0, -402 for a handle that does not
// exist or belongs to another kind, -400 without a bound window.
template <typename Record> int ModifyOverlay(int handle, int overlayHandle, const Record& record)
{
    return WithEngine(handle, [&](capture::CMainCapture& engine) {
        const int status = engine.m_LiveView.ChangeOverlays([&](OverlayLists& overlays, bool bound) {
            if (!overlays.HasHandle(overlayHandle))
                return VXRA_ERR_OVERLAY_HANDLE;
            if (!bound)
                return VXRA_ERR_CLIENT_WINDOW;
            return overlays.Modify(overlayHandle, record) ? VXRA_OK : VXRA_ERR_OVERLAY_HANDLE;
        });
        if (status == VXRA_OK)
            engine._DrawClientWindowWithOverlays();
        return status;
    });
}

display::OverlayShape ShapeOf(int kind, int x1, int y1, int x2, int y2, int width, unsigned colour, int headWidth,
                              int headAngle)
{
    display::OverlayShape shape;
    shape.kind = kind;
    shape.x1 = x1, shape.y1 = y1, shape.x2 = x2, shape.y2 = y2;
    shape.width = width;
    shape.colour = colour;
    shape.headWidth = headWidth;
    shape.headAngle = headAngle;
    return shape;
}

display::OverlayQuadrangle QuadrangleOf(const int (&x)[4], const int (&y)[4], int width, unsigned colour)
{
    display::OverlayQuadrangle quadrangle;
    std::copy(std::begin(x), std::end(x), quadrangle.x);
    std::copy(std::begin(y), std::end(y), quadrangle.y);
    quadrangle.width = width;
    quadrangle.colour = colour;
    return quadrangle;
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;
using vx::capture::CMainCapture;

int VXRA_CALL VXRA_ShowOverlayObject(int handle, int overlayHandle, int show)
{
    CallFrame frame("VXRA_ShowOverlayObject",
                    TraceText("(handle=%d, overlayHandle=%d, show=%d)", handle, overlayHandle, show));
    return frame.Run([&] {
        return WithEngine(handle, [&](CMainCapture& engine) {
            return engine.m_LiveView.ChangeOverlays([&](OverlayLists& overlays, bool) {
                return overlays.Show(overlayHandle, show) ? VXRA_OK : VXRA_ERR_OVERLAY_HANDLE;
            });
        });
    });
}

int VXRA_CALL VXRA_ShowAllOverlayObject(int handle, int show)
{
    CallFrame frame("VXRA_ShowAllOverlayObject", TraceText("(handle=%d, show=%d)", handle, show));
    return frame.Run([&] {
        return WithEngine(handle, [&](CMainCapture& engine) {
            return engine.m_LiveView.ChangeOverlays([&](OverlayLists& overlays, bool) {
                overlays.ShowAll(show);
                return VXRA_OK;
            });
        });
    });
}

int VXRA_CALL VXRA_RemoveOverlayObject(int handle, int overlayHandle)
{
    CallFrame frame("VXRA_RemoveOverlayObject", TraceText("(handle=%d, overlayHandle=%d)", handle, overlayHandle));
    return frame.Run(
        [&] { return WithEngine(handle, [&](CMainCapture& engine) { return engine._RemoveOverlay(overlayHandle); }); });
}

int VXRA_CALL VXRA_RemoveAllOverlayObject(int handle)
{
    CallFrame frame("VXRA_RemoveAllOverlayObject", TraceText("(handle=%d)", handle));
    return frame.Run(
        [&] { return WithEngine(handle, [](CMainCapture& engine) { return engine._RemoveAllOverlays(); }); });
}

int VXRA_CALL VXRA_AddOverlayText(int handle, int* pOverlayHandle, const char* fontName, int fontSize, int fontBold,
                                  const char* text, int posX, int posY, unsigned int textColor)
{
    CallFrame frame("VXRA_AddOverlayText", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pOverlayHandle), ReadsString(fontName), ReadsString(text)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pOverlayHandle = -1;
    return frame.Run([&] {
        return AddOverlay(handle, pOverlayHandle,
                          display::TextStyleOf(fontName, fontSize, fontBold, text, posX, posY, textColor));
    });
}

int VXRA_CALL VXRA_ModifyOverlayText(int handle, int overlayHandle, const char* fontName, int fontSize, int fontBold,
                                     const char* text, int posX, int posY, unsigned int textColor)
{
    CallFrame frame("VXRA_ModifyOverlayText", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({ReadsString(fontName), ReadsString(text)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] {
        return ModifyOverlay(handle, overlayHandle,
                             display::TextStyleOf(fontName, fontSize, fontBold, text, posX, posY, textColor));
    });
}

int VXRA_CALL VXRA_AddOverlayLine(int handle, int* pOverlayHandle, int x1, int y1, int x2, int y2, int lineWidth,
                                  unsigned int lineColor)
{
    CallFrame frame("VXRA_AddOverlayLine", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pOverlayHandle)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pOverlayHandle = -1;
    return frame.Run([&] {
        return AddOverlay(handle, pOverlayHandle,
                          display::OverlayLine{0, x1, y1, x2, y2, lineWidth, lineColor, nullptr});
    });
}

int VXRA_CALL VXRA_ModifyOverlayLine(int handle, int overlayHandle, int x1, int y1, int x2, int y2, int lineWidth,
                                     unsigned int lineColor)
{
    CallFrame frame("VXRA_ModifyOverlayLine", TraceText("(handle=%d)", handle));
    return frame.Run([&] {
        return ModifyOverlay(handle, overlayHandle,
                             display::OverlayLine{0, x1, y1, x2, y2, lineWidth, lineColor, nullptr});
    });
}

int VXRA_CALL VXRA_AddOverlayQuadrangle(int handle, int* pOverlayHandle, int x1, int y1, int x2, int y2, int x3, int y3,
                                        int x4, int y4, int lineWidth, unsigned int lineColor)
{
    CallFrame frame("VXRA_AddOverlayQuadrangle", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pOverlayHandle)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pOverlayHandle = -1;
    return frame.Run([&] {
        return AddOverlay(handle, pOverlayHandle,
                          QuadrangleOf({x1, x2, x3, x4}, {y1, y2, y3, y4}, lineWidth, lineColor));
    });
}

int VXRA_CALL VXRA_ModifyOverlayQuadrangle(int handle, int overlayHandle, int x1, int y1, int x2, int y2, int x3,
                                           int y3, int x4, int y4, int lineWidth, unsigned int lineColor)
{
    CallFrame frame("VXRA_ModifyOverlayQuadrangle", TraceText("(handle=%d)", handle));
    return frame.Run([&] {
        return ModifyOverlay(handle, overlayHandle,
                             QuadrangleOf({x1, x2, x3, x4}, {y1, y2, y3, y4}, lineWidth, lineColor));
    });
}

int VXRA_CALL VXRA_AddOverlayShape(int handle, int* pOverlayHandle, int shapePattern, int x1, int y1, int x2, int y2,
                                   int lineWidth, unsigned int lineColor, int reserved_1, int reserved_2)
{
    CallFrame frame("VXRA_AddOverlayShape", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pOverlayHandle)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pOverlayHandle = -1;
    return frame.Run([&] {
        return AddOverlay(handle, pOverlayHandle,
                          ShapeOf(shapePattern, x1, y1, x2, y2, lineWidth, lineColor, reserved_1, reserved_2));
    });
}

int VXRA_CALL VXRA_ModifyOverlayShape(int handle, int overlayHandle, int shapePattern, int x1, int y1, int x2, int y2,
                                      int lineWidth, unsigned int lineColor, int reserved_1, int reserved_2)
{
    CallFrame frame("VXRA_ModifyOverlayShape", TraceText("(handle=%d)", handle));
    return frame.Run([&] {
        return ModifyOverlay(handle, overlayHandle,
                             ShapeOf(shapePattern, x1, y1, x2, y2, lineWidth, lineColor, reserved_1, reserved_2));
    });
}

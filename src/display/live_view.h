#pragma once
// The live view of one device: the binding to a rectangle of an application's window, the fitted places of
// flat and rolled images in it, the display properties, the overlays, and the painting of one frame, composed
// off screen and copied to the window in one transfer.
//
// Lock: one per live view (m_lock), held round every paint and every change of the binding, the properties
// and the overlays, so that the capture thread, the library's event thread and the application's threads
// never share the view buffer, the bitmap header, the resize tables or a record being freed. Nothing under
// it takes the engine lock or sends a window message; callers take it after the engine lock if at all.

#include "common/image_view.h"
#include "display/output/bilinear_resampler.h"
#include "display/output/live_view_geometry.h"
#include "display/overlays.h"
#include "platform/critical_section.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace vx::display {

// Bytes of the view buffer: the largest fitted image, 2048 x 2048.
inline constexpr size_t kViewBufferBytes = size_t(kMaxViewSide) * size_t(kMaxViewSide);
inline constexpr uint32_t kDefaultBackground = 0xD8E9EC; // red 236, green 233, blue 216
inline constexpr int kDefaultRollGuideWidth = 2;

// The state of the binding, copied into every paint.
struct ClientWindowParams
{
    uint8_t* viewBuffer = nullptr;
    ViewRect client;    // the window's whole client area (x and y 0)
    ViewRect imageRect; // where flat images go
    ViewRect rollRect;  // where rolled images (image type 1) go
    uint32_t backgroundColour = kDefaultBackground;
    int drawRollGuide = 1;
    int windowReady = 0;
    int showHintMarks = 0;
    int rollGuideWidth = kDefaultRollGuideWidth;
    int keepImage = 1; // 0: a redraw whitens the image area first
};

// What one paint shows besides the binding's state. With reuse the image is not read and the view buffer
// keeps what the last paint put there; otherwise `image` holds the final (or, for image type 1, the roll)
// size, its rows in either order as its pitch says.
struct PaintFrame
{
    ConstImageView image;
    bool reuse = false;
    bool whitenFirst = false; // fill the image area with white before (keep image 0)
    int imageType = 0;        // 0 before the first capture start: nothing is drawn
    int quality[4] = {};      // per-finger quality words for the hint marks
    RollGuideInput roll;
};

// What the fit needs of the model.
struct ModelSizes
{
    ImageSize finalSize;
    ImageSize rollSize;
};

class LiveView
{
public:
    LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;
    ~LiveView();

    // Binds the view to the rectangle (left, top)-(right, bottom) of the window's client area and repaints
    // the window. givenSize, when set, is fitted instead of the final size (it must be at least 1 x 1).
    // 0; -1 for a rectangle outside the client area or over 2048 on a side, a window whose client area
    // cannot be read, a given size below 1, or a view buffer that cannot be had (nothing changes then).
    int Bind(HWND window, const BindingRect& rect, const ModelSizes& model, const ImageSize* givenSize);
    // 0, or -401 when no window is bound; clearing resets the display properties (keep image stays) and
    // removes every overlay and legacy text.
    int Unbind(bool clear);
    bool IsBound();
    int KeepsImage();
    // Display property 2: the hint marks are shown, and with them the finger positions are checked.
    int ShowsHintMarks();

    // Paints one frame; false when nothing was drawn. rollStateReset tells the caller that the roll state
    // goes back to idle (no finger and no roll on a rolled capture).
    bool Paint(const PaintFrame& frame, bool* rollStateReset = nullptr);

    // Display properties 0..8 as text (see VXRA_GetClientWindowProperty). 0, -3 or -1.
    int GetProperty(int id, int imageType, const ModelSizes& model, char (&text)[VXRA_STRING_SIZE]);
    int SetProperty(int id, const char* text);

    // Runs `change` on the overlays under the lock, with whether a window is bound.
    template <typename Change> auto ChangeOverlays(Change&& change)
    {
        platform::ScopedLock<platform::CriticalSection> lock(m_lock);
        return change(m_overlays, m_params.windowReady != 0);
    }

private:
    void FitAndKeep(const BindingRect& rect, const ViewRect& client, const ImageSize& flat, const ImageSize& roll);
    void DrawFrame(HDC memory, const ClientWindowParams& params, const PaintFrame& frame, bool* rollStateReset);
    void FillView(const ClientWindowParams& params, const PaintFrame& frame, const ViewRect& target);

    platform::CriticalSection m_lock;
    ClientWindowParams m_params;
    HWND m_window = nullptr;
    BindingRect m_rect;
    std::unique_ptr<uint8_t[]> m_viewBuffer;
    BilinearResampler m_resampler;
    OverlayLists m_overlays;
};

} // namespace vx::display

// The engine's side of the live view: which image each caller shows, what the painter reads of the capture
// (image type, quality words, roll), and the binding with the model's sizes. The drawing itself is the live
// view's (display/live_view.h).

#include "capture/main_capture.h"

#include "analysis/roll_compositor.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <algorithm>

namespace vx::capture {

namespace {

constexpr int kRollImageType = 1;

// A contiguous image of that size at the start of a buffer, when the buffer holds it; else an empty view.
ConstImageView ImageIn(const std::vector<uint8_t>& buffer, ImageSize size, bool bottomUp)
{
    const size_t bytes = static_cast<size_t>(std::max(size.width, 0)) * static_cast<size_t>(std::max(size.height, 0));
    if (bytes == 0 || buffer.size() < bytes)
        return {};
    const ConstImageView topDown(buffer.data(), size.width, size.height, size.width);
    return bottomUp ? topDown.Flipped() : topDown;
}

} // namespace

display::ModelSizes CMainCapture::LiveViewSizes() const
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    return {{g.imageWidth, g.imageHeight}, {g.rollWidth, g.rollHeight}};
}

ImageSize CMainCapture::LiveViewImageSize() const
{
    const display::ModelSizes sizes = LiveViewSizes();
    return m_CaptureProps.request.imageType == kRollImageType ? sizes.rollSize : sizes.finalSize;
}

ImageSize CMainCapture::DrawnImageSize() const
{
    return m_DrawnImageSize.width > 0 ? m_DrawnImageSize : LiveViewImageSize();
}

int CMainCapture::_CreateClientWindow(HWND window, int left, int top, int right, int bottom, int useGivenSize,
                                      int givenWidth, int givenHeight)
{
    const ImageSize given{givenWidth, givenHeight};
    const int status =
        m_LiveView.Bind(window, {left, top, right, bottom}, LiveViewSizes(), useGivenSize != 0 ? &given : nullptr);
    if (status == VXRA_OK)
        m_DrawnImageSize = useGivenSize != 0 ? given : ImageSize{};
    return status;
}

void CMainCapture::_PaintClientWindow(ConstImageView image, int reuse, bool whitenFirst)
{
    if (!m_pAlgorithm)
        return;
    display::PaintFrame frame;
    frame.image = image;
    frame.reuse = reuse != 0;
    frame.whitenFirst = whitenFirst;
    frame.imageType = m_CaptureProps.request.imageType;
    std::copy(std::begin(m_Capture.fingerQuality), std::end(m_Capture.fingerQuality), frame.quality);
    // The guide follows the roll line of the roll compositor.
    const int lineX = m_pRoll ? m_pRoll->State().lineX : -1;
    const int complete = m_pRoll ? m_pRoll->State().complete : 0;
    frame.roll = {frame.imageType,
                  m_pAlgorithm->m_nRollState,
                  lineX,
                  complete,
                  m_pAlgorithm->m_frameInfo.fingerCount,
                  m_DeviceInfo.geometry.cropWidth};
    bool rollStateReset = false;
    if (m_LiveView.Paint(frame, &rollStateReset) && rollStateReset)
        m_pAlgorithm->m_nRollState = 0;
}

// The capture step's paint: the preview or result image it has just made, top row first; with the image
// stream encrypted and shown so, the still-encrypted copy of the last frame.
void CMainCapture::PaintCaptureImage(const std::vector<uint8_t>& image)
{
    const EncryptionSettings& encryption = m_CaptureProps.encryption;
    const bool encryptedView = encryption.imageEncryption == 1 && encryption.encryptedView == 1;
    _PaintClientWindow(ImageIn(encryptedView ? m_pAlgorithm->m_pEncryptedCopy : image, LiveViewImageSize(), false), 0);
}

// The image of the last preview or result event, which the library keeps bottom-up.
void CMainCapture::PaintDeliveredImage(bool whitenFirst)
{
    if (!m_pAlgorithm)
        return;
    ImageSize delivered;
    {
        platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
        if (m_Events.image.buffer != nullptr)
            delivered = {m_Events.image.width, m_Events.image.height};
    }
    const ConstImageView image = ImageIn(m_pAlgorithm->m_pDeliveryImage, delivered, true);
    _PaintClientWindow(image, image.Data() == nullptr ? 1 : 0, whitenFirst);
}

// After a paint message of the bound window: the last image again, whitened first for keep image 0 (which
// the image painted over it then hides again).
void CMainCapture::RepaintAfterPaintMessage()
{
    if (!m_State.ready || !m_LiveView.IsBound())
        return;
    PaintDeliveredImage(m_LiveView.KeepsImage() == 0);
}

int CMainCapture::_RedrawClientWindow()
{
    if (!m_LiveView.IsBound())
        return VXRA_ERR_NO_CLIENT_WINDOW;
    _PaintClientWindow({}, 1, m_LiveView.KeepsImage() == 0);
    return VXRA_OK;
}

// Overlay changes repaint only outside a capture: the capture thread paints every frame anyway.
void CMainCapture::_DrawClientWindowWithOverlays()
{
    if (m_State.inCaptureStep)
        return;
    _PaintClientWindow({}, 1);
}

int CMainCapture::Main_DrawClientWindow(const uint8_t* pixels)
{
    const ImageSize size = DrawnImageSize();
    _PaintClientWindow(ConstImageView(pixels, size.width, size.height, size.width).Flipped(), 0);
    return VXRA_OK;
}

int CMainCapture::_RemoveOverlay(int overlayHandle)
{
    return m_LiveView.ChangeOverlays([&](display::OverlayLists& overlays, bool) {
        return overlays.Remove(overlayHandle) ? VXRA_OK : VXRA_ERR_OVERLAY_HANDLE;
    });
}

int CMainCapture::_RemoveAllOverlays()
{
    return m_LiveView.ChangeOverlays([](display::OverlayLists& overlays, bool) {
        overlays.RemoveAll();
        return VXRA_OK;
    });
}

void CMainCapture::_ClearOverlayTexts()
{
    m_LiveView.ChangeOverlays([](display::OverlayLists& overlays, bool) {
        overlays.ClearLegacyTexts();
        return 0;
    });
}

} // namespace vx::capture

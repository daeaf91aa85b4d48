// The binding of a live view to an application's window, and its display properties.

#include "display/live_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx::display {

namespace {

constexpr int kRollImageType = 1;
constexpr int kMaxRollGuideWidth = 6;
constexpr uint8_t kWhite = 255;

namespace Property {
enum : int
{
    Background = 0,
    DrawRollGuide = 1,
    ShowHintMarks = 2,
    Scale = 3,
    ImageX = 4,
    ImageY = 5,
    RollGuideWidth = 6,
    ScaleMillionths = 7,
    KeepImage = 8,
};
} // namespace Property

// "TRUE" or "FALSE", exactly; -1 for anything else.
int ParseFlag(const char* text)
{
    if (std::strcmp(text, "TRUE") == 0)
        return 1;
    return std::strcmp(text, "FALSE") == 0 ? 0 : -1;
}

const char* FlagText(int value)
{
    return value != 0 ? "TRUE" : "FALSE";
}

// A whole decimal number and nothing else.
bool ParseDecimal(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

bool SameSize(const ViewRect& a, const ViewRect& b)
{
    return a.width == b.width && a.height == b.height;
}

} // namespace

LiveView::LiveView() = default;
LiveView::~LiveView() = default;

int LiveView::Bind(HWND window, const BindingRect& rect, const ModelSizes& model, const ImageSize* givenSize)
{
    if (givenSize != nullptr && (givenSize->width < 1 || givenSize->height < 1))
        return -1;
    RECT client{};
    if (window == nullptr || !::GetClientRect(window, &client))
        return -1;
    if (!RectangleFitsClientArea(rect, client.right, client.bottom))
        return -1;
    {
        platform::ScopedLock<platform::CriticalSection> lock(m_lock);
        if (!m_viewBuffer) {
            m_viewBuffer.reset(new (std::nothrow) uint8_t[kViewBufferBytes]);
            if (!m_viewBuffer)
                return -1;
            std::memset(m_viewBuffer.get(), kWhite, kViewBufferBytes);
        }
        m_window = window;
        m_rect = rect;
        const ViewRect clientArea{client.left, client.top, client.right - client.left, client.bottom - client.top};
        FitAndKeep(rect, clientArea, givenSize != nullptr ? *givenSize : model.finalSize, model.rollSize);
        m_params.windowReady = 1;
    }
    // Outside the lock: the window's own thread may paint (and so call the library) meanwhile.
    ::InvalidateRect(window, nullptr, TRUE);
    ::UpdateWindow(window);
    return 0;
}

// A fitted size that changes leaves rows of the old length in the buffer: it starts white again.
void LiveView::FitAndKeep(const BindingRect& rect, const ViewRect& client, const ImageSize& flat, const ImageSize& roll)
{
    const ViewRect imageRect = FitImageToRectangle(flat.width, flat.height, rect);
    const ViewRect rollRect =
        roll.width > 0 && roll.height > 0 ? FitImageToRectangle(roll.width, roll.height, rect) : ViewRect{};
    if (!SameSize(imageRect, m_params.imageRect) || !SameSize(rollRect, m_params.rollRect))
        std::memset(m_viewBuffer.get(), kWhite, kViewBufferBytes);
    m_params.viewBuffer = m_viewBuffer.get();
    m_params.client = client;
    m_params.imageRect = imageRect;
    m_params.rollRect = rollRect;
}

int LiveView::Unbind(bool clear)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (!m_params.windowReady)
        return VXRA_ERR_NO_CLIENT_WINDOW;
    if (clear) {
        m_params.drawRollGuide = 1;
        m_params.showHintMarks = 0;
        m_params.backgroundColour = kDefaultBackground;
        m_params.rollGuideWidth = kDefaultRollGuideWidth;
        m_overlays.ClearLegacyTexts();
        m_overlays.RemoveAll();
    }
    m_params.windowReady = 0;
    return VXRA_OK;
}

bool LiveView::IsBound()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_params.windowReady != 0;
}

int LiveView::KeepsImage()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_params.keepImage;
}

int LiveView::ShowsHintMarks()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_params.showHintMarks;
}

int LiveView::GetProperty(int id, int imageType, const ModelSizes& model, char (&text)[VXRA_STRING_SIZE])
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    const bool rolled = imageType == kRollImageType;
    const ViewRect& shown = rolled ? m_params.rollRect : m_params.imageRect;
    const int modelWidth = rolled ? model.rollSize.width : model.finalSize.width;
    const double scale = modelWidth > 0 ? static_cast<double>(shown.width) / modelWidth : 0.0;
    text[0] = '\0';
    switch (id) {
    case Property::Background:
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(m_params.backgroundColour));
        return VXRA_OK;
    case Property::DrawRollGuide:
        std::snprintf(text, sizeof text, "%s", FlagText(m_params.drawRollGuide));
        return VXRA_OK;
    case Property::ShowHintMarks:
        std::snprintf(text, sizeof text, "%s", FlagText(m_params.showHintMarks));
        return VXRA_OK;
    case Property::Scale:
        std::snprintf(text, sizeof text, "%f", scale);
        return VXRA_OK;
    case Property::ImageX:
        std::snprintf(text, sizeof text, "%d", shown.x);
        return VXRA_OK;
    case Property::ImageY:
        std::snprintf(text, sizeof text, "%d", shown.y);
        return VXRA_OK;
    case Property::RollGuideWidth:
        std::snprintf(text, sizeof text, "%d", m_params.rollGuideWidth);
        return VXRA_OK;
    case Property::ScaleMillionths:
        std::snprintf(text, sizeof text, "%d", static_cast<int>(scale * 1000000.0));
        return VXRA_OK;
    case Property::KeepImage:
        std::snprintf(text, sizeof text, "%s", FlagText(m_params.keepImage));
        return VXRA_OK;
    default:
        return VXRA_ERR_NOT_SUPPORTED;
    }
}

int LiveView::SetProperty(int id, const char* text)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    int* flag = id == Property::DrawRollGuide   ? &m_params.drawRollGuide
                : id == Property::ShowHintMarks ? &m_params.showHintMarks
                : id == Property::KeepImage     ? &m_params.keepImage
                                                : nullptr;
    if (flag != nullptr) {
        const int value = ParseFlag(text);
        if (value < 0)
            return VXRA_ERR_INVALID_PARAMETER;
        *flag = value;
        return VXRA_OK;
    }
    if (id == Property::Background) {
        // A colour word as the system takes it; no range is checked.
        m_params.backgroundColour = static_cast<uint32_t>(std::strtoll(text, nullptr, 10));
        return VXRA_OK;
    }
    if (id == Property::RollGuideWidth) {
        long width = 0;
        if (!ParseDecimal(text, width) || width < 1 || width > kMaxRollGuideWidth)
            return VXRA_ERR_INVALID_PARAMETER;
        m_params.rollGuideWidth = static_cast<int>(width);
        return VXRA_OK;
    }
    return VXRA_ERR_NOT_SUPPORTED;
}

} // namespace vx::display

// Painting one frame of the live view: background, the image in its fitted rectangle, the legacy texts, the
// overlays, the finger-position marks and the roll guide line, all drawn into a memory bitmap of the client
// area and copied to the window in one transfer, so the window never shows half a frame.

#include "display/gdi_objects.h"
#include "display/live_view.h"

#include <algorithm>
#include <cstring>

namespace vx::display {

namespace {

constexpr int kRollImageType = 1;
constexpr COLORREF kHintRed = 0x0000FF;
constexpr int kPointsPerInch = 72;
constexpr int kBoldWeight = 700;
// The longest face name a LOGFONT holds, its zero excluded.
constexpr size_t kFaceNameChars = LF_FACESIZE - 1;

// An 8-bit DIB header of the view with its grey palette; the rows are top-down.
struct GreyBitmapInfo
{
    BITMAPINFOHEADER header;
    RGBQUAD palette[256];
};

GreyBitmapInfo GreyBitmapOf(int width, int height)
{
    GreyBitmapInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height);
    for (int i = 0; i < 256; ++i) {
        const BYTE level = static_cast<BYTE>(i);
        info.palette[i] = RGBQUAD{level, level, level, 0};
    }
    return info;
}

void DrawText(HDC dc, const TextStyle& style, const ViewRect& client)
{
    LOGFONTA font{};
    font.lfHeight = -::MulDiv(style.size, ::GetDeviceCaps(dc, LOGPIXELSY), kPointsPerInch);
    font.lfWeight = style.bold != 0 ? kBoldWeight : FW_DONTCARE;
    font.lfOutPrecision = OUT_STROKE_PRECIS;
    font.lfClipPrecision = CLIP_STROKE_PRECIS;
    font.lfQuality = DRAFT_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
    std::memcpy(font.lfFaceName, style.fontName, strnlen(style.fontName, kFaceNameChars));
    GdiObject<HFONT> handle(::CreateFontIndirectA(&font));
    Selection selected(dc, handle.Get());
    ::SetTextColor(dc, style.colour);
    ::SetBkMode(dc, TRANSPARENT);
    RECT box{style.x, style.y, client.width, client.height};
    ::DrawTextA(dc, style.text, -1, &box, DT_NOCLIP);
}

void Segment(HDC dc, int x1, int y1, int x2, int y2)
{
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
}

// A solid pen of the width and colour, selected with a transparent background for the scope.
class PenScope
{
public:
    PenScope(HDC dc, int width, COLORREF colour)
        : m_pen(::CreatePen(PS_SOLID, width, colour)), m_selected(dc, m_pen.Get())
    {
        ::SetBkMode(dc, TRANSPARENT);
    }

private:
    GdiObject<HPEN> m_pen;
    Selection m_selected;
};

void FillPolygon(HDC dc, const POINT* points, int count, COLORREF colour)
{
    GdiObject<HBRUSH> brush(::CreateSolidBrush(colour));
    Selection selected(dc, brush.Get());
    ::Polygon(dc, points, count);
}

void DrawShape(HDC dc, const OverlayShape& shape)
{
    PenScope pen(dc, shape.width, shape.colour);
    switch (shape.kind) {
    case ShapeKind::Rectangle:
    case ShapeKind::Ellipse: {
        Selection hollow(dc, ::GetStockObject(NULL_BRUSH));
        if (shape.kind == ShapeKind::Rectangle)
            ::Rectangle(dc, shape.x1, shape.y1, shape.x2, shape.y2);
        else
            ::Ellipse(dc, shape.x1, shape.y1, shape.x2, shape.y2);
        break;
    }
    case ShapeKind::Cross: {
        const int middleY = (shape.y1 + shape.y2) / 2;
        const int middleX = (shape.x1 + shape.x2) / 2;
        Segment(dc, shape.x1, middleY, shape.x2, middleY);
        Segment(dc, middleX, shape.y1, middleX, shape.y2);
        break;
    }
    case ShapeKind::Arrow: {
        if (shape.x1 == shape.x2 && shape.y1 == shape.y2)
            break;
        Segment(dc, shape.x1, shape.y1, shape.x2, shape.y2);
        // A head that is not finite (an angle of 0) leaves the shaft alone.
        if (const auto head = ArrowHeadOf(shape.x1, shape.y1, shape.x2, shape.y2, shape.headWidth, shape.headAngle)) {
            const POINT points[] = {
                {head->tip.x, head->tip.y}, {head->left.x, head->left.y}, {head->right.x, head->right.y}};
            FillPolygon(dc, points, 3, shape.colour);
        }
        break;
    }
    default:
        break;
    }
}

void DrawOverlays(HDC dc, const OverlayLists& overlays, const ViewRect& client)
{
    for (const TextStyle& text : overlays.LegacyTexts())
        DrawText(dc, text, client);
    for (const OverlayText& text : overlays.Texts())
        if (*text.visible != 0)
            DrawText(dc, text.style, client);
    for (const OverlayLine& line : overlays.Lines()) {
        if (*line.visible == 0)
            continue;
        PenScope pen(dc, line.width, line.colour);
        Segment(dc, line.x1, line.y1, line.x2, line.y2);
    }
    for (const OverlayQuadrangle& quadrangle : overlays.Quadrangles()) {
        if (*quadrangle.visible == 0)
            continue;
        PenScope pen(dc, quadrangle.width, quadrangle.colour);
        for (int i = 0; i < 4; ++i)
            Segment(dc, quadrangle.x[i], quadrangle.y[i], quadrangle.x[(i + 1) % 4], quadrangle.y[(i + 1) % 4]);
    }
    for (const OverlayShape& shape : overlays.Shapes())
        if (*shape.visible != 0)
            DrawShape(dc, shape);
}

// Two red chevrons at the edge where a finger should move from, for each finger whose word asks for it.
void DrawFingerStateMarks(HDC dc, const ViewRect& client, const int (&quality)[4])
{
    PenScope pen(dc, 1, kHintRed);
    for (const int word : quality) {
        const auto chevrons = HintChevronsOf(word, client.width, client.height);
        if (!chevrons)
            continue;
        for (const Chevron& chevron : *chevrons) {
            POINT points[4];
            for (int i = 0; i < 4; ++i)
                points[i] = {chevron[i].x, chevron[i].y};
            FillPolygon(dc, points, 4, kHintRed);
        }
    }
}

void DrawRollGuide(HDC dc, const RollGuideLine& line, int width)
{
    if (!line.draw)
        return;
    PenScope pen(dc, width, line.colour);
    Segment(dc, line.x, line.y0, line.x, line.y1);
}

} // namespace

bool LiveView::Paint(const PaintFrame& frame, bool* rollStateReset)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (!m_params.windowReady || frame.imageType == 0)
        return false;
    const ClientWindowParams params = m_params;
    const WindowDc window(m_window);
    if (window.Get() == nullptr || params.client.width < 1 || params.client.height < 1)
        return false; // the window is gone, or has no area
    const MemoryDc memory(window.Get());
    GdiObject<HBITMAP> bitmap(::CreateCompatibleBitmap(window.Get(), params.client.width, params.client.height));
    if (memory.Get() == nullptr || !bitmap)
        return false;
    {
        Selection selected(memory.Get(), bitmap.Get());
        DrawFrame(memory.Get(), params, frame, rollStateReset);
        ::BitBlt(window.Get(), params.client.x, params.client.y, params.client.width, params.client.height,
                 memory.Get(), 0, 0, SRCCOPY);
    }
    return true;
}

void LiveView::DrawFrame(HDC memory, const ClientWindowParams& params, const PaintFrame& frame, bool* rollStateReset)
{
    const ViewRect& client = params.client;
    {
        GdiObject<HBRUSH> background(::CreateSolidBrush(params.backgroundColour));
        RECT area{client.x, client.y, client.width, client.height};
        ::FillRect(memory, &area, background.Get());
    }
    const ViewRect& target = frame.imageType == kRollImageType ? params.rollRect : params.imageRect;
    if (target.width > 0 && target.height > 0) {
        FillView(params, frame, target);
        const GreyBitmapInfo info = GreyBitmapOf(target.width, target.height);
        ::StretchDIBits(memory, target.x - client.x, target.y - client.y, target.width, target.height, 0, 0,
                        target.width, target.height, params.viewBuffer, reinterpret_cast<const BITMAPINFO*>(&info),
                        DIB_RGB_COLORS, SRCCOPY);
    }
    DrawOverlays(memory, m_overlays, client);
    if (params.showHintMarks == 1)
        DrawFingerStateMarks(memory, client, frame.quality);
    if (params.drawRollGuide == 1) {
        const RollGuideLine line = RollGuideOf(frame.roll, params.rollRect);
        DrawRollGuide(memory, line, params.rollGuideWidth);
        if (rollStateReset != nullptr)
            *rollStateReset = line.resetState;
    }
}

// The image in the view buffer at the target size, top row first: copied when it has that size already,
// resampled otherwise. With reuse the buffer keeps the last image (whitened first when asked).
void LiveView::FillView(const ClientWindowParams& params, const PaintFrame& frame, const ViewRect& target)
{
    const size_t bytes = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
    if (frame.whitenFirst)
        std::memset(params.viewBuffer, 255, bytes);
    const ConstImageView& image = frame.image;
    if (frame.reuse || image.Data() == nullptr || image.Width() < 1 || image.Height() < 1)
        return;
    const ImageView view(params.viewBuffer, target.width, target.height, target.width);
    if (image.Width() != target.width || image.Height() != target.height) {
        m_resampler.ResampleBilinear(image, view);
        return;
    }
    for (int y = 0; y < target.height; ++y)
        std::memcpy(view.Row(y), image.Row(y), static_cast<size_t>(target.width));
}

} // namespace vx::display

#include "display/output/live_view_geometry.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

constexpr uint32_t kGuideTaking = 0x0000FF;   // red while the finger rolls
constexpr uint32_t kGuideComplete = 0x00FF00; // green once the roll is wide enough

// A float that a pixel coordinate can hold; anything else is no head at all.
std::optional<int> PixelOf(float value)
{
    constexpr float kLimit = 1.0e9f;
    if (!std::isfinite(value) || std::fabs(value) > kLimit)
        return std::nullopt;
    return static_cast<int>(value);
}

// One chevron of a mark, as offsets from its anchor: `along` points into the client area, `across` runs
// along the edge. The tip lies 30 (first) or 45 (second) pixels in, the wings 20 to each side.
Chevron ChevronAt(ViewPoint edge, ViewPoint along, ViewPoint across, int depth)
{
    const auto at = [&](int in, int side) {
        return ViewPoint{edge.x + along.x * in + across.x * side, edge.y + along.y * in + across.y * side};
    };
    return {at(depth, 0), at(depth - 20, 20), at(depth - 10, 0), at(depth - 20, -20)};
}

} // namespace

bool RectangleFitsClientArea(const BindingRect& rect, int clientRight, int clientBottom)
{
    const auto u = [](int value) { return static_cast<uint32_t>(value); };
    return u(rect.right) <= u(clientRight) && u(rect.bottom) <= u(clientBottom) &&
           u(rect.right - rect.left) <= u(kMaxViewSide) && u(rect.bottom - rect.top) <= u(kMaxViewSide);
}

ViewRect FitImageToRectangle(int imageWidth, int imageHeight, const BindingRect& rect)
{
    const int w =
        static_cast<int>(std::min(static_cast<uint32_t>(rect.right - rect.left), static_cast<uint32_t>(imageWidth)));
    const int h =
        static_cast<int>(std::min(static_cast<uint32_t>(rect.bottom - rect.top), static_cast<uint32_t>(imageHeight)));
    const float widthRatio = static_cast<float>(w) / static_cast<float>(imageWidth);
    const float heightRatio = static_cast<float>(h) / static_cast<float>(imageHeight);
    const int64_t wide = w, high = h;
    ViewRect fitted;
    if (widthRatio >= heightRatio) {
        // The height limits: the width follows it, rounded down to whole groups of four columns.
        int width = static_cast<int>(high * imageWidth / imageHeight);
        width -= width % 4;
        fitted = {(w - width) / 2 + rect.left, rect.top, width, h};
    } else {
        const int height = static_cast<int>(wide * imageHeight / imageWidth);
        fitted = {rect.left, (h - height) / 2 + rect.top, w - w % 4, height};
    }
    fitted.x = std::max(fitted.x, 0);
    fitted.y = std::max(fitted.y, 0);
    return fitted;
}

std::optional<ArrowHead> ArrowHeadOf(int x1, int y1, int x2, int y2, int headWidth, int headAngle)
{
    if (x1 == x2 && y1 == y2)
        return std::nullopt;
    const float dx = static_cast<float>(x2 - x1);
    const float dy = static_cast<float>(y2 - y1);
    const float length = std::sqrt(dx * dx + dy * dy);
    const float tangent = static_cast<float>(std::tan(static_cast<double>(static_cast<float>(headAngle) / 100.0f)));
    const float w = static_cast<float>(headWidth);
    const float along = w / (tangent * length);
    const float across = w / (2.0f * length);
    const auto baseX = PixelOf(static_cast<float>(x2) - dx * along);
    const auto baseY = PixelOf(static_cast<float>(y2) - dy * along);
    if (!baseX || !baseY || !std::isfinite(across))
        return std::nullopt;
    const float bx = static_cast<float>(*baseX);
    const float by = static_cast<float>(*baseY);
    const auto leftX = PixelOf(bx - dy * across), leftY = PixelOf(by + dx * across);
    const auto rightX = PixelOf(bx + dy * across), rightY = PixelOf(by - dx * across);
    if (!leftX || !leftY || !rightX || !rightY)
        return std::nullopt;
    return ArrowHead{{x2, y2}, {*leftX, *leftY}, {*rightX, *rightY}};
}

std::optional<std::array<Chevron, 2>> HintChevronsOf(int qualityWord, int clientWidth, int clientHeight)
{
    const int cx = clientWidth / 2;
    const int cy = clientHeight / 2;
    ViewPoint edge, along, across;
    switch (qualityWord) {
    case 4: // the finger lies too high: marks at the top, pointing down
        edge = {cx, 0}, along = {0, 1}, across = {1, 0};
        break;
    case 7: // too low: at the bottom, pointing up
        edge = {cx, clientHeight}, along = {0, -1}, across = {-1, 0};
        break;
    case 5: // too far left: at the left, pointing right
        edge = {0, cy}, along = {1, 0}, across = {0, 1};
        break;
    case 6: // too far right: at the right, pointing left
        edge = {clientWidth, cy}, along = {-1, 0}, across = {0, 1};
        break;
    default:
        return std::nullopt;
    }
    return std::array<Chevron, 2>{ChevronAt(edge, along, across, 30), ChevronAt(edge, along, across, 45)};
}

RollGuideLine RollGuideOf(const RollGuideInput& roll, const ViewRect& rollRect)
{
    RollGuideLine line;
    const bool fingerOrRoll = roll.fingerCount > 0 || roll.rollComplete == 1;
    const bool guided = roll.imageType == 1 && fingerOrRoll && (roll.rollState == 1 || roll.rollState == 2);
    if (!guided) {
        line.resetState = roll.fingerCount == 0 && roll.rollComplete == 0;
        return line;
    }
    if (roll.lineX < 0 || roll.cropWidth <= 0)
        return line;
    line.draw = true;
    line.colour = roll.rollState == 1 ? kGuideTaking : kGuideComplete;
    line.x = roll.lineX * rollRect.width / roll.cropWidth + rollRect.x;
    line.y0 = std::max(rollRect.y, 1);
    line.y1 = line.y0 + rollRect.height - 1;
    return line;
}

} // namespace vx

#pragma once
// The arithmetic of the live view, apart from any drawing: where an image sits in the caller's rectangle,
// the head of an overlay arrow, the finger-position chevrons and the roll guide line. All positions are
// client coordinates of the bound window.

#include <array>
#include <cstdint>
#include <optional>

namespace vx {

struct ViewRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ViewPoint
{
    int x = 0;
    int y = 0;
};

// The caller's rectangle of the window's client area (right and bottom exclusive).
struct BindingRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Largest side of a bound rectangle, pixels.
inline constexpr int kMaxViewSide = 2048;

// A rectangle binds when it ends inside the client area and spans at most 2048 on each side. The sides are
// compared as unsigned numbers, so a rectangle whose right lies left of its left does not bind either.
bool RectangleFitsClientArea(const BindingRect& rect, int clientRight, int clientBottom);

// Fits an image of imageWidth x imageHeight (each at least 1) into the rectangle without ever enlarging it.
// The width comes out a multiple of 4, and the image is centred across the limiting direction only inside
// the box of min(rectangle, image) at the rectangle's top-left corner: callers place their overlays by it.
ViewRect FitImageToRectangle(int imageWidth, int imageHeight, const BindingRect& rect);

// The filled head of an arrow from (x1, y1) to (x2, y2): `headWidth` wide at its base, and
// headWidth / tan(angle / 100) long, the angle in hundredths of a radian. No value for a zero-length arrow
// or an angle whose tangent gives no finite head (the arrow is then drawn as its shaft alone).
struct ArrowHead
{
    ViewPoint tip;
    ViewPoint left;
    ViewPoint right;
};
std::optional<ArrowHead> ArrowHeadOf(int x1, int y1, int x2, int y2, int headWidth, int headAngle);

// The two chevrons that a per-finger quality word asks for (4 top, 7 bottom, 5 left, 6 right), each four
// points, placed in the client area (not on the image). No value for any other word.
using Chevron = std::array<ViewPoint, 4>;
std::optional<std::array<Chevron, 2>> HintChevronsOf(int qualityWord, int clientWidth, int clientHeight);

// The rolled capture as the painter sees it.
struct RollGuideInput
{
    int imageType = 0;
    int rollState = 0; // 0 idle, 1 taking, 2 complete, 3 result made
    int lineX = -1;    // the roll line on the crop-size frame; negative while there is none
    int rollComplete = 0;
    int fingerCount = 0; // fingers the capture step counted last
    int cropWidth = 0;
};

// The guide line, when one is drawn: a vertical line at x from y0 to y1 (inclusive) in the colour given
// (0x00BBGGRR). `resetState` is set when the painter puts the roll state back to 0 (no finger, no roll).
struct RollGuideLine
{
    bool draw = false;
    uint32_t colour = 0;
    int x = 0;
    int y0 = 0;
    int y1 = 0;
    bool resetState = false;
};
RollGuideLine RollGuideOf(const RollGuideInput& roll, const ViewRect& rollRect);

} // namespace vx

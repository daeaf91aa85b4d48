#include "support/synthetic/synthetic_print.h"

#include "support/synthetic/finger_pattern.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vx::synthetic {
namespace {

// A finger of the print: its pattern and where it lies in the image.
struct PlacedFinger
{
    FingerPattern pattern;
    double centreX = 0.0;
    double centreY = 0.0;
    double angle = 0.0; // radians, clockwise from vertical
};

// Where the fingers of a slap lie, as fractions of the image and in pixels: index, middle, ring, little.
struct SlapSlot
{
    double centreX; // fraction of the width
    double tipY;    // pixels from the top
    double halfWidth;
    double angleDegrees;
};
constexpr SlapSlot kSlapSlots[4] = {
    {0.16, 330.0, 150.0, -9.0},
    {0.39, 250.0, 156.0, -3.0},
    {0.62, 300.0, 148.0, 3.0},
    {0.84, 470.0, 126.0, 10.0},
};
constexpr double kSlapTipHalfHeight = 190.0;
constexpr double kSlapCreaseFromTip = 420.0;

PlacedFinger PlaceSingle(const PrintRequest& request, Random& random, bool rolled)
{
    FingerOutline outline;
    if (rolled) {
        outline.halfWidth = random.Uniform(300.0, 340.0);
        outline.halfHeightTop = random.Uniform(270.0, 300.0);
        outline.halfHeightBottom = random.Uniform(300.0, 330.0);
        outline.exponentTop = outline.exponentBottom = 4;
    } else {
        outline.halfWidth = random.Uniform(135.0, 160.0);
        outline.halfHeightTop = outline.halfWidth * random.Uniform(1.2, 1.35);
        outline.halfHeightBottom = outline.halfHeightTop * random.Uniform(1.05, 1.2);
    }
    const double centreX = request.width / 2.0 + random.Uniform(-10.0, 10.0);
    const double centreY = request.height / 2.0 + random.Uniform(-10.0, 10.0);
    const double angle = rolled ? 0.0 : random.Uniform(-8.0, 8.0) * kPi / 180.0;
    return {FingerPattern(outline, random), centreX, centreY, angle};
}

// Two fingers take the middle slots, three the first three.
std::vector<int> SlapSlotsFor(int fingerCount)
{
    switch (fingerCount) {
    case 2:
        return {1, 2};
    case 3:
        return {0, 1, 2};
    default:
        return {0, 1, 2, 3};
    }
}

// The slots are laid out for a platen that takes four fingers. On a narrower one the chosen fingers would
// overlap, and a slap whose fingers run into each other shows fewer fingers than it has: they are then spread
// evenly over the width instead, each narrowed to leave a gap to its neighbour.
std::vector<SlapSlot> SlapLayout(int fingerCount, int width)
{
    std::vector<SlapSlot> layout;
    for (int slot : SlapSlotsFor(fingerCount)) {
        layout.push_back(kSlapSlots[slot]);
    }
    constexpr double kCrowdedGap = 20.0; // pixels between the widest possible neighbours
    constexpr double kLeastGap = 60.0;
    bool crowded = false;
    for (size_t i = 1; i < layout.size(); ++i) {
        const double distance = (layout[i].centreX - layout[i - 1].centreX) * width;
        crowded |= distance - 1.05 * (layout[i].halfWidth + layout[i - 1].halfWidth) < kCrowdedGap;
    }
    if (!crowded) {
        return layout;
    }
    const double spacing = double(width) / double(layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
        layout[i].centreX = (double(i) + 0.5) / double(layout.size());
        layout[i].halfWidth = std::min(layout[i].halfWidth, (spacing - kLeastGap) / 2.0 / 1.05);
    }
    return layout;
}

PlacedFinger PlaceSlapFinger(const PrintRequest& request, const SlapSlot& slot, Random& random)
{
    FingerOutline outline;
    outline.halfWidth = slot.halfWidth * random.Uniform(0.95, 1.05);
    outline.halfHeightTop = kSlapTipHalfHeight;
    outline.halfHeightBottom = 900.0; // runs on beyond the image towards the palm
    outline.exponentTop = 2;
    outline.exponentBottom = 4;
    outline.hasCrease = true;
    outline.creaseV = kSlapCreaseFromTip - kSlapTipHalfHeight;
    const double angle = (slot.angleDegrees + random.Uniform(-3.0, 3.0)) * kPi / 180.0;
    const double tipY = slot.tipY + random.Uniform(-20.0, 20.0);
    return {FingerPattern(outline, random), slot.centreX * request.width, tipY + kSlapTipHalfHeight, angle};
}

std::vector<PlacedFinger> PlaceFingers(const PrintRequest& request, Random& random)
{
    std::vector<PlacedFinger> fingers;
    switch (request.impression) {
    case Impression::Flat:
        fingers.push_back(PlaceSingle(request, random, false));
        break;
    case Impression::Rolled:
        fingers.push_back(PlaceSingle(request, random, true));
        break;
    case Impression::Slap:
        for (const SlapSlot& slot : SlapLayout(std::clamp(request.fingerCount, 2, 4), request.width)) {
            fingers.push_back(PlaceSlapFinger(request, slot, random));
        }
        break;
    }
    return fingers;
}

// Image position of a finger-local point; the finger's v axis points down the image when the angle is 0.
Point ToImage(const PlacedFinger& finger, double u, double v)
{
    const double c = Cos(finger.angle);
    const double s = Sin(finger.angle);
    return {finger.centreX + c * u - s * v, finger.centreY + s * u + c * v};
}

// The rows and columns of the image that the finger's bounds can reach.
struct PixelBox
{
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
};

PixelBox BoundsInImage(const PlacedFinger& finger, const Plane& image)
{
    const FingerOutline& outline = finger.pattern.Outline();
    const double u = outline.halfWidth * 1.1;
    const double corners[4][2] = {{-u, -outline.halfHeightTop * 1.1},
                                  {u, -outline.halfHeightTop * 1.1},
                                  {-u, outline.halfHeightBottom * 1.1},
                                  {u, outline.halfHeightBottom * 1.1}};
    double left = image.Width();
    double top = image.Height();
    double right = 0.0;
    double bottom = 0.0;
    for (const auto& corner : corners) {
        const Point p = ToImage(finger, corner[0], corner[1]);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return {std::clamp(int(left), 0, image.Width()), std::clamp(int(top), 0, image.Height()),
            std::clamp(int(right) + 1, 0, image.Width()), std::clamp(int(bottom) + 1, 0, image.Height())};
}

void DrawFinger(const PlacedFinger& finger, Plane& image, std::vector<double>& coverage)
{
    const double c = Cos(finger.angle);
    const double s = Sin(finger.angle);
    const PixelBox box = BoundsInImage(finger, image);
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            const double dx = x - finger.centreX;
            const double dy = y - finger.centreY;
            const double u = c * dx + s * dy;
            const double v = -s * dx + c * dy;
            if (!finger.pattern.InBounds(u, v)) {
                continue;
            }
            const FingerPattern::Sample sample = finger.pattern.At(u, v);
            const size_t index = size_t(y) * size_t(image.Width()) + size_t(x);
            if (sample.coverage > 0.0 && sample.grey < image.At(x, y)) {
                image.At(x, y) = uint8_t(sample.grey + 0.5);
            }
            coverage[index] = std::max(coverage[index], sample.coverage);
        }
    }
}

// Skin texture and sensor grain: up to +-10 grey levels where there is finger, none on the background.
void AddGrain(uint32_t seed, Plane& image, const std::vector<double>& coverage)
{
    constexpr double kGrain = 10.0;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const double weight = coverage[size_t(y) * size_t(image.Width()) + size_t(x)];
            if (weight <= 0.0) {
                continue;
            }
            const double unit = double(HashPixel(seed, x, y) >> 8) * 0x1.0p-24; // [0, 1)
            const double value = image.At(x, y) + weight * kGrain * (2.0 * unit - 1.0);
            image.At(x, y) = uint8_t(std::clamp(value + 0.5, 0.0, 255.0));
        }
    }
}

FingerPlacement Describe(const PlacedFinger& finger)
{
    const FingerOutline& outline = finger.pattern.Outline();
    FingerPlacement placement;
    placement.centre = {finger.centreX, finger.centreY};
    placement.angleDegrees = finger.angle * 180.0 / kPi;
    placement.halfWidth = outline.halfWidth;
    placement.halfHeight = (outline.halfHeightTop + outline.halfHeightBottom) / 2;
    double coreU = finger.pattern.CoreU();
    double coreV = finger.pattern.CoreV();
    finger.pattern.Unwarp(coreU, coreV);
    placement.core = ToImage(finger, coreU, coreV);
    for (const LocalMinutia& minutia : finger.pattern.Minutiae()) {
        double u = minutia.u;
        double v = minutia.v;
        finger.pattern.Unwarp(u, v);
        placement.minutiae.push_back({ToImage(finger, u, v), minutia.turn});
    }
    if (outline.hasCrease) {
        placement.crease = ToImage(finger, 0.0, outline.creaseV);
    }
    return placement;
}

} // namespace

SyntheticPrint MakePrint(const PrintRequest& request)
{
    SyntheticPrint print;
    if (request.width < 1 || request.height < 1) {
        return print;
    }
    Random random(request.seed * 0x2545F4914F6CDD1Dull + uint64_t(request.impression));
    const std::vector<PlacedFinger> fingers = PlaceFingers(request, random);
    print.image = Plane(request.width, request.height, 255);
    std::vector<double> coverage(size_t(request.width) * size_t(request.height), 0.0);
    for (const PlacedFinger& finger : fingers) {
        DrawFinger(finger, print.image, coverage);
        print.fingers.push_back(Describe(finger));
    }
    AddGrain(request.seed, print.image, coverage);
    return print;
}

SyntheticPrint MakeFlatPrint(uint32_t seed, int width, int height)
{
    return MakePrint({seed, Impression::Flat, width, height, 1});
}

SyntheticPrint MakeRolledPrint(uint32_t seed, int width, int height)
{
    return MakePrint({seed, Impression::Rolled, width, height, 1});
}

SyntheticPrint MakeSlapPrint(uint32_t seed, int fingerCount, int width, int height)
{
    return MakePrint({seed, Impression::Slap, width, height, fingerCount});
}

bool WritePgm(const std::string& path, ConstImageView image)
{
    if (image.Empty()) {
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return false;
    }
    bool written = std::fprintf(file.get(), "P5\n%d %d\n255\n", image.Width(), image.Height()) > 0;
    for (int y = 0; y < image.Height() && written; ++y) {
        written = std::fwrite(image.Row(y), 1, size_t(image.Width()), file.get()) == size_t(image.Width());
    }
    return std::fclose(file.release()) == 0 && written;
}

} // namespace vx::synthetic

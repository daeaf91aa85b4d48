#include "analysis/finger_geometry.h"

#include "VexoriaStatus.h"
#include "analysis/analysis_settings.h"
#include "analysis/engine_binding.h"
#include "analysis/finger_labelling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vx {
namespace {

struct Point
{
    int x = 0;
    int y = 0;
};
using Box = std::array<Point, 4>;

bool Contains(std::span<const uint32_t> masks, uint32_t positions)
{
    return std::find(masks.begin(), masks.end(), positions) != masks.end();
}

double Radians(int degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// Corners in image pixels, rows counted from the other end of the image than the plane's.
Box ImageBox(const FingerSegment& segment, const ReducedPlane& g)
{
    Box box;
    for (size_t k = 0; k < box.size(); ++k) {
        const SegmentPoint c = CornerOf(segment, int(k));
        box[k] = {(c.x - g.margin) * g.imageWidth / g.innerWidth,
                  g.imageHeight - (c.y - g.margin) * g.imageHeight / g.innerHeight};
    }
    return box;
}

Point Centre(const Box& box)
{
    Point sum;
    for (const Point& p : box)
        sum = {sum.x + p.x, sum.y + p.y};
    return {sum.x / 4, sum.y / 4};
}

// The box's long axis in whole degrees 0..179, from the corners' second moments.
int Orientation(const Box& box)
{
    const Point centre = Centre(box);
    int xy = 0, xx = 0, yy = 0;
    for (const Point& p : box) {
        const int dx = p.x - centre.x;
        const int dy = p.y - centre.y;
        xy += dx * dy;
        xx += dx * dx;
        yy += dy * dy;
    }
    return Atan512(2 * xy, xx - yy) * 180 / 512;
}

// The hand's turn from upright, in degrees: the mean of the fingers' doubled axes, less a quarter turn.
int HandRotation(std::span<const Box> boxes)
{
    double sine = 0, cosine = 0;
    for (const Box& box : boxes) {
        const double doubled = Radians(2 * Orientation(box));
        sine += 100 * std::sin(doubled);
        cosine += 100 * std::cos(doubled);
    }
    return Atan512(int(sine), int(cosine)) * 180 / 512 - 90;
}

// How high the fingertip edge of each box stands once the hand is turned upright: the sum of the turned
// rows of corners 0 and 1 (smaller is nearer the image's top).
std::array<int, kMaxSegmentImages> TipEdges(std::span<const Box> boxes)
{
    Point mean;
    for (const Box& box : boxes) {
        const Point c = Centre(box);
        mean = {mean.x + c.x, mean.y + c.y};
    }
    const int count = int(boxes.size());
    mean = {mean.x / count, mean.y / count};
    const double turn = Radians(HandRotation(boxes));
    const double c = std::cos(turn), s = std::sin(turn);
    std::array<int, kMaxSegmentImages> edges{};
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t k : {0u, 1u}) {
            const int dx = boxes[i][k].x - mean.x;
            const int dy = boxes[i][k].y - mean.y;
            edges[i] += int(dy * c - dx * s) + mean.y;
        }
    return edges;
}

// The pair the mask judges, and whether the first of them (the one further left) must stand no higher than the
// second. A right hand lies index to little from left to right, a left hand little to index; of neighbours the
// middle finger reaches beyond the index and the ring finger, the ring finger beyond the little finger. So each
// rule of a left hand is the mirror of the right hand's: the left index and middle finger stand as the right
// ring and little finger do.
struct PairRule
{
    uint32_t positions;
    int first;
    bool firstLower;
};
constexpr PairRule kPairRules[] = {
    {0x0003, 0, true},  // right index, middle
    {0x000C, 0, false}, // right ring, little
    {0x00C0, 0, false}, // left middle, index
    {0x0300, 0, true},  // left little, ring
    {0x000F, 1, false}, // right middle, ring of index .. little
    {0x03C0, 1, true},  // left ring, middle of little .. index
};

Plane Inverted(ConstImageView image)
{
    Plane inverted(image.Width(), image.Height());
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            inverted.At(x, y) = uint8_t(255 - image.At(x, y));
    return inverted;
}

} // namespace

int CheckGeometryMask(uint32_t positions, int imageType)
{
    if (imageType == 3)
        return Contains(kGeometryPairMasks, positions) ? 0 : VXRA_ERR_INVALID_PARAMETER;
    if (imageType == 4)
        return Contains(kGeometryHandMasks, positions) ? 0 : VXRA_ERR_INVALID_PARAMETER;
    return VXRA_ERR_NOT_SUPPORTED;
}

int JudgeFingerGeometry(const FingerSegmentBlock& block, const ReducedPlane& geometry, uint32_t positions)
{
    const auto rule = std::find_if(std::begin(kPairRules), std::end(kPairRules),
                                   [&](const PairRule& r) { return r.positions == positions; });
    const int count = std::min<int>(block.count, kMaxSegmentImages);
    if (rule == std::end(kPairRules) || count < rule->first + 2)
        return 0;
    std::array<Box, kMaxSegmentImages> boxes;
    for (int i = 0; i < count; ++i)
        boxes[size_t(i)] = ImageBox(block.segments[size_t(i)], geometry);
    const auto edges = TipEdges(std::span<const Box>(boxes.data(), size_t(count)));
    const int first = edges[size_t(rule->first)];
    const int second = edges[size_t(rule->first + 1)];
    return (rule->firstLower ? first >= second : first <= second) ? 1 : 0;
}

int IsValidFingerGeometry(CVxAlgorithm& engine, ConstImageView image, uint32_t positions, int imageType, int& valid)
{
    valid = 0;
    if (const int status = CheckGeometryMask(positions, imageType); status != 0)
        return status;
    const ReducedPlane geometry = SegmentationGeometryOf(*engine.m_pModel).final;
    if (image.Width() != geometry.imageWidth || image.Height() != geometry.imageHeight)
        return VXRA_ERR_INVALID_PARAMETER;
    const Plane inverted = Inverted(image);
    const int found = Seg_SegmentForGeometry(engine, inverted.Data(), true);
    const int needed = imageType == 4 ? 3 : 2;
    if (found < needed)
        return VXRA_ERR_FINGER_GEOMETRY;
    valid = JudgeFingerGeometry(engine.m_segmentBlocks[1], geometry, positions);
    return 0;
}

} // namespace vx

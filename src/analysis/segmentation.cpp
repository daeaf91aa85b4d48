/*
 * Turns one image into finger boxes and cuts a segment image out of it for up to four of them. The
 * entry functions run variants of one pipeline: reset the block, check the geometry, fill the
 * mask, label its regions, normalise and merge the records, cut them, put them in order and
 * extract the images. The block and the work planes carry the state from step to step, so the
 * order counts: labelling needs the mask, extraction needs the label plane and the final boxes.
 * The entries return the number of segments, 0 when the input does not fit the geometry.
 */
#include "analysis/segmentation.h"

#include "analysis/crease_cut.h"
#include "analysis/finger_labelling.h"
#include "analysis/finger_mask.h"
#include "analysis/plane_operations.h"
#include "imaging/vx_algorithm.h"
#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace vx {
namespace {

constexpr double kPi = 3.141592; // as the boxes were always sampled

// A position in image pixels, where SegmentPoint counts plane cells. It may lie outside the image,
// because a corner in the margin maps beyond the image edge.
struct ImagePoint
{
    int x = 0;
    int y = 0;
};

// The cell tables and output slots are sized from the geometry, so the image must match it
// exactly. IsUsable also keeps the inner sizes above zero, which ToImage divides by.
bool FitsGeometry(ConstImageView image, const ReducedPlane& geometry)
{
    return !image.Empty() && image.Width() == geometry.imageWidth && image.Height() == geometry.imageHeight &&
           geometry.IsUsable();
}

// The plane cell under each image column and each image row.
struct PlaneCells
{
    // Plane indexes with the margin already added, one per image column; they never fall from left
    // to right, which OtherFingerCells relies on.
    std::vector<int> columns;
    std::vector<int> rows;

    // A negative size is taken as 0, since size_t would turn it into a huge one; the loops then do
    // not run.
    explicit PlaneCells(const ReducedPlane& geometry)
        : columns(size_t(std::max(geometry.imageWidth, 0))), rows(size_t(std::max(geometry.imageHeight, 0)))
    {
        // Found once, not divided out per pixel.
        for (int x = 0; x < geometry.imageWidth; ++x)
            columns[size_t(x)] = int(int64_t(x) * geometry.innerWidth / geometry.imageWidth) + geometry.margin;
        // Scaling by innerHeight / imageHeight keeps the remainder rows inside the inner area: for
        // 10 rows at divisor 4, innerHeight is 2 and row 9 gives 9 * 2 / 10 = 1, where 9 / 4 would
        // give 2, a margin row.
        for (int y = 0; y < geometry.imageHeight; ++y)
            rows[size_t(y)] = int(int64_t(y) * geometry.innerHeight / geometry.imageHeight) + geometry.margin;
    }
};

// The label plane blown up to image size.
void BuildLabelImage(std::span<const uint8_t> labelPlane, const ReducedPlane& geometry, const PlaneCells& cells,
                     std::span<uint8_t> out)
{
    const int width = geometry.imageWidth;
    for (int y = 0; y < geometry.imageHeight; ++y) {
        // The row table counts margin rows too, so the step is the padded plane width. Each pixel
        // copies one cell unblended, so no label arises that the plane does not hold.
        const uint8_t* source = labelPlane.data() + size_t(cells.rows[size_t(y)] * geometry.width);
        uint8_t* target = out.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            target[x] = source[cells.columns[size_t(x)]];
    }
}

// Takes off the margin, then multiplies before dividing to keep the precision. With width 500,
// innerWidth 125 and margin 15, cell 40 gives 25 * 500 / 125 = 100, and margin cell 10 gives -20.
ImagePoint ToImage(SegmentPoint corner, const ReducedPlane& geometry)
{
    return {(corner.x - geometry.margin) * geometry.imageWidth / geometry.innerWidth,
            (corner.y - geometry.margin) * geometry.imageHeight / geometry.innerHeight};
}

// The length is cut to whole pixels: (0, 0) to (2, 2) gives 2. The products are formed as double,
// so long distances do not overflow int.
int Distance(ImagePoint a, ImagePoint b)
{
    return int(std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y)));
}

// For values from 0 up: 12 stays 12, 13 becomes 16.
int RoundUpTo4(int value)
{
    return (value + 3) / 4 * 4;
}

// Size from the box's side lengths, a multiple of 4 at most the image size, shortened where corner 1 or 2
// lies near the image edge. A shortening that would leave less than one pixel is skipped: the sampling
// leaves outside pixels black anyway.
SegmentImageSize BoxImageSize(const ImagePoint (&corners)[4], const ReducedPlane& geometry)
{
    const int width = geometry.imageWidth;
    const int height = geometry.imageHeight;
    SegmentImageSize size;
    // The width is the mean of the two opposite sides 0-1 and 2-3: lengths 201 and 204 give 405 /
    // 2 = 202, rounded up to 204. The image width caps it after the rounding.
    size.width = std::min(RoundUpTo4((Distance(corners[0], corners[1]) + Distance(corners[2], corners[3])) / 2), width);
    size.height =
        std::min(RoundUpTo4((Distance(corners[1], corners[2]) + Distance(corners[0], corners[3])) / 2), height);
    // In an image 400 high, corner 2 at y 350 with height 100 reaches 450, so the height becomes
    // 400 - 350 - 1 = 49, no longer a multiple of 4. At y 399 nothing would be left, so the 100
    // stays.
    if (size.height + corners[2].y >= height && height - corners[2].y - 1 >= 1)
        size.height = height - corners[2].y - 1;
    if (size.width + corners[1].x >= width && width - corners[1].x - 1 >= 1)
        size.width = width - corners[1].x - 1;
    return size;
}

// True when one of the 25 probes round (x, y), 5 pixels apart, lies on another finger.
bool NearOtherFinger(std::span<const uint8_t> labelImage, int width, int height, int x, int y, int label)
{
    for (int q = -2; q <= 2; ++q)
        for (int p = -2; p <= 2; ++p) {
            const int px = x + 5 * p;
            const int py = y + 5 * q;
            // Probes outside the image are passed over, so a pixel at the border is judged by
            // those that remain.
            if (px < 0 || py < 0 || px >= width || py >= height)
                continue;
            const int value = labelImage[size_t(py) * size_t(width) + size_t(px)];
            if (value != 0 && value != label)
                return true;
        }
    return false;
}

// The cells of fingers other than one, counted along each row of the label plane. The probes of a pixel
// lie on five image rows and within 10 columns of it: when none of the plane cells under that stretch
// belongs to another finger, the pixel is not near one, and its 25 probes need not be read.
class OtherFingerCells
{
public:
    OtherFingerCells(std::span<const uint8_t> labelPlane, const ReducedPlane& geometry, const PlaneCells& cells,
                     int label)
        : m_cells(cells), m_stride(size_t(geometry.width) + 1), m_counts(size_t(geometry.height) * m_stride)
    {
        // Without a full label plane the table stays unbuilt, and MayBeNear then answers true for
        // every pixel, which leaves the decision to the probes.
        m_usable = geometry.width > 0 && labelPlane.size() >= size_t(geometry.PlaneSize());
        for (int r = 0; m_usable && r < geometry.height; ++r) {
            const uint8_t* row = labelPlane.data() + size_t(r) * size_t(geometry.width);
            // Running counts with a leading 0: for label 1 the row 0 2 2 1 gives 0 0 1 2 2. The
            // cells of other fingers from a to b are then counts[b + 1] - counts[a], whatever the
            // length of the stretch.
            int* counts = m_counts.data() + size_t(r) * m_stride;
            for (int c = 0; c < geometry.width; ++c)
                counts[c + 1] = counts[c] + (row[c] != 0 && row[c] != label);
        }
    }

    // A quick test before NearOtherFinger. False is final, because the stretch covers the cells of
    // all the probes; true only means that the probes must be read, since the foreign cell may lie
    // between them. This holds while the label image was built from the same plane and cell
    // tables.
    bool MayBeNear(int x, int y) const
    {
        if (!m_usable)
            return true;
        const int width = int(m_cells.columns.size());
        const int height = int(m_cells.rows.size());
        // The stretch is clipped to the image, as the probes are; x itself must be a column of the
        // image, so that first does not pass last.
        const int first = m_cells.columns[size_t(std::max(x - 10, 0))];
        const int last = m_cells.columns[size_t(std::min(x + 10, width - 1))];
        for (int q = -2; q <= 2; ++q) {
            const int py = y + 5 * q;
            if (py < 0 || py >= height)
                continue;
            const int* counts = m_counts.data() + size_t(m_cells.rows[size_t(py)]) * m_stride;
            // Equal counts at both ends mean that no cell from first to last belongs to another
            // finger.
            if (counts[last + 1] != counts[first])
                return true;
        }
        return false;
    }

private:
    // Held by reference, so the PlaneCells must outlive this object; ExtractSegmentImage keeps
    // them as a local for the whole sampling.
    const PlaneCells& m_cells;
    // One more than the plane width, for the leading 0 of each row.
    size_t m_stride;
    std::vector<int> m_counts; // per plane row: cells of other fingers left of each column
    bool m_usable = false;
};

// Walks the output pixels and looks up the turned position of each in the image, so the rotation
// leaves no holes. Orientation 90 means no turn. Skipped pixels are not written, so the caller
// must have cleared out beforehand.
void SampleAlongFinger(ConstImageView image, const FingerSegment& segment, ImagePoint centre, SegmentImageSize size,
                       const SegmentationSettings& settings, std::span<const uint8_t> labelImage,
                       const OtherFingerCells& others, std::span<uint8_t> out)
{
    const int width = image.Width();
    const int height = image.Height();
    const double angle = (double(segment.orientation) - 90.0) * kPi / 180.0;
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    // Halving drops the odd pixel: height 49 runs from -24 to 23, which fills rows 0 to 47 and
    // leaves row 48 as cleared.
    for (int i = -(size.height / 2); i < size.height / 2; ++i)
        for (int j = -(size.width / 2); j < size.width / 2; ++j) {
            const double sx = j * cosine - i * sine + centre.x;
            const double sy = j * sine + i * cosine + centre.y;
            // Beyond this test the positions are positive, so the casts to int below round down
            // and the fractions lie from 0 to just under 1.
            if (sx <= 0.0 || sy <= 0.0)
                continue;
            const int xs = int(sx);
            const int ys = int(sy);
            // The blend also reads column xs + 1 and row ys + 1, so the last column and row cannot
            // be its starting point.
            if (xs >= width - 1 || ys >= height - 1)
                continue;
            // The row counts are asked first because they cost at most five comparisons, against
            // up to 25 reads for the probes. A pixel near another finger stays black, which keeps
            // a neighbour out of this segment's image.
            if (settings.expectedFingers > 1 && others.MayBeNear(xs, ys) &&
                NearOtherFinger(labelImage, width, height, xs, ys, segment.label))
                continue;
            // Weights in 1/128 steps, 0 to 127: sx = 10.25 gives fx = 32, so column 11 counts 32
            // and column 10 counts 96. The two blends together scale by 128 * 128, which the shift
            // by 14 takes out again; the result stays within 0 to 255.
            const int fx = int((sx - xs) * 128.0);
            const int fy = int((sy - ys) * 128.0);
            const int top = image.At(xs + 1, ys) * fx + image.At(xs, ys) * (128 - fx);
            const int bottom = image.At(xs + 1, ys + 1) * fx + image.At(xs, ys + 1) * (128 - fx);
            out[size_t(i + size.height / 2) * size_t(size.width) + size_t(j + size.width / 2)] =
                uint8_t((top * (128 - fy) + bottom * fy) >> 14);
        }
}

// Corner 1's x and corner 2's y are the left and top of a clean-up box; the copy is clipped to the image.
void CopyBox(ConstImageView image, ImagePoint corner1, ImagePoint corner2, SegmentImageSize size,
             std::span<uint8_t> out)
{
    const int left = std::max(corner1.x, 0);
    const int top = std::max(corner2.y, 0);
    // With width 500, left 480 and size.width 40, 20 columns are copied. A left beyond the image
    // would give a negative count, which the clamp turns into 0.
    const int columns = std::clamp(image.Width() - left, 0, size.width);
    const int rows = std::clamp(image.Height() - top, 0, size.height);
    if (columns == 0)
        return;
    // Rows in out are size.width apart even when fewer columns are copied, so the rest of such a
    // row keeps what the caller put there.
    for (int r = 0; r < rows; ++r)
        std::memcpy(out.data() + size_t(r) * size_t(size.width), image.Row(top + r) + left, size_t(columns));
}

// Needs a size no larger than the image, as BoxImageSize ensures; otherwise left or top would be
// negative and the copy would run outside the canvas. Width 204 on a canvas of 500 starts at
// column 148.
void CentreOnCanvas(std::span<const uint8_t> segmentImage, SegmentImageSize size, const ReducedPlane& geometry,
                    std::span<uint8_t> canvas)
{
    const int left = (geometry.imageWidth - size.width) / 2;
    const int top = (geometry.imageHeight - size.height) / 2;
    for (int r = 0; r < size.height; ++r)
        std::memcpy(canvas.data() + size_t(top + r) * size_t(geometry.imageWidth) + size_t(left),
                    segmentImage.data() + size_t(r) * size_t(size.width), size_t(size.width));
}

void ExtractAll(ConstImageView image, const ReducedPlane& geometry, const SegmentationSettings& settings,
                const SegmentationPlanes& planes, const FingerSegmentBlock& block, SegmentOutputs& outputs)
{
    // Slots are a full image apart whatever the segment's size, so slot i is found without knowing
    // the sizes before it.
    const size_t slot = size_t(geometry.ImageSize());
    for (int i = 0; i < block.count && i < kMaxSegmentImages; ++i) {
        const std::span<uint8_t> segmentImage = outputs.images.subspan(size_t(i) * slot, slot);
        // All segments share the one label image. It is rebuilt in each call, since sharpening the
        // previous segment may have overwritten it.
        const SegmentImageSize size = ExtractSegmentImage(image, geometry, planes.label, block.segments[size_t(i)],
                                                          settings, segmentImage, outputs.labelImage);
        // Entries past the block's count are not reset, so they are meaningful only below the
        // count that the entry function returns.
        outputs.widths[size_t(i)] = size.width;
        outputs.heights[size_t(i)] = size.height;
        outputs.sizes[size_t(i)] = size.width * size.height;
        CentreOnCanvas(segmentImage, size, geometry, outputs.canvases.subspan(size_t(i) * slot, slot));
    }
}

// The sort key of OrderAlongHand: the corners are turned by RotateAboutMean first and their x
// values averaged afterwards.
int RotatedBoxCentreX(const FingerSegmentBlock& block, const FingerSegment& segment)
{
    int sum = 0;
    for (const SegmentPoint& corner : CornersOf(segment))
        sum += RotateAboutMean(block, corner.x, corner.y).x;
    return sum / 4;
}

// Corners 0 and 3 move out to the largest x, 1 and 2 to the smallest; 0 and 1 to the largest y, 2 and 3 to
// the smallest, over every set cell of the plane, margins included.
void WidenOverMask(FingerSegment& segment, std::span<const uint8_t> mask, const ReducedPlane& geometry)
{
    // The extremes start from the corners' own values, so an empty mask leaves the box as it is.
    std::array<SegmentPoint, 4> c = CornersOf(segment);
    for (int y = 0; y < geometry.height; ++y)
        for (int x = 0; x < geometry.width; ++x) {
            if (mask[size_t(y * geometry.width + x)] == 0)
                continue;
            // std::max and std::min need both arguments of one type, hence the narrowing; the
            // plane sides must fit int16_t.
            const int16_t cx = int16_t(x), cy = int16_t(y);
            c[0].x = std::max(c[0].x, cx), c[3].x = std::max(c[3].x, cx);
            c[1].x = std::min(c[1].x, cx), c[2].x = std::min(c[2].x, cx);
            c[0].y = std::max(c[0].y, cy), c[1].y = std::max(c[1].y, cy);
            c[2].y = std::min(c[2].y, cy), c[3].y = std::min(c[3].y, cy);
        }
    SetCorners(segment, c);
}

// The second slap cut at the creases that the matcher's orientation field and each finger's width show. It
// needs a matcher of its own for this one call; without the memory for it the first cut's boxes stay.
void CutAtMeasuredCreases(ConstImageView image, const ReducedPlane& reduced, const SegmentationPlanes& planes,
                          FingerSegmentBlock& block, bool boxCleanup)
{
    if (block.count == 0)
        return;
    // Covers the measures, the matcher and the calls that use them. Only a failed allocation is
    // swallowed; any other exception leaves this function.
    try {
        std::vector<SegmentGeometry> measures(block.count);
        const auto matcher = std::make_unique<CVXMTAlgorithm>();
        CreaseTables tables;
        tables.Clear();
        MeasureCreasesWithMatcher(*matcher, image, block, reduced, planes, measures, tables);
        CutAlongAxisSlapB(block, reduced, planes, measures, tables, boxCleanup);
    } catch (const std::bad_alloc&) {
    }
}

// A rolled print is taken upright, whatever its regions measure.
void SetUpright(FingerSegmentBlock& block)
{
    // 90 is the orientation at which SampleAlongFinger does not turn the image. This must follow
    // the labelling, which fills the records.
    for (int i = 0; i < block.count; ++i)
        block.segments[size_t(i)].orientation = 90;
    block.meanOrientation = 90;
}

// The callers keep just the first record afterwards, so this picks the segment with the largest
// axisMid[1]: 40, 90, 70 becomes 90, 70, 40.
void SortByFallingAxisMiddle(FingerSegmentBlock& block)
{
    for (int i = 0; i + 1 < block.count; ++i)
        for (int j = i + 1; j < block.count; ++j)
            if (block.segments[size_t(i)].axisMid[1] < block.segments[size_t(j)].axisMid[1])
                std::swap(block.segments[size_t(i)], block.segments[size_t(j)]);
}

} // namespace

int ExpectedFingers(int imageType)
{
    switch (imageType) {
    case 4:
        return 4;
    case 3:
        return 2;
    case 5:
        return 3;
    // Type 1, the rolled print, ends up here too, as does any type not listed.
    default:
        return 1;
    }
}

void SelectFingers(FingerSegmentBlock& block, int expectedFingers)
{
    // With too few records nothing changes, not even the dropped flags.
    if (block.count < expectedFingers)
        return;
    int counted = 0;
    for (int i = 0; i < block.count; ++i)
        counted += block.segments[size_t(i)].dropped == 0;
    // Too few undropped records: dropped ones are taken back from the front until the number is
    // met. With 2 expected, flags 0 1 become 0 0.
    for (int i = 0; i < block.count && counted < expectedFingers; ++i)
        if (block.segments[size_t(i)].dropped == 1) {
            block.segments[size_t(i)].dropped = 0;
            ++counted;
        }
    // Too many: the surplus is dropped from index expectedFingers on, so the records before it are
    // not touched. With 2 expected, flags 0 0 0 become 0 0 1 and the count 2.
    for (int i = expectedFingers; i < block.count && counted > expectedFingers; ++i)
        if (block.segments[size_t(i)].dropped == 0) {
            block.segments[size_t(i)].dropped = 1;
            --counted;
        }
    block.count = uint16_t(counted);
}

void OrderAlongHand(FingerSegmentBlock& block)
{
    // One key per record, worked out before any swap; the block must not count more than
    // kMaxSegments records.
    std::array<int, kMaxSegments> key{};
    for (int i = 0; i < block.count; ++i)
        key[size_t(i)] = RotatedBoxCentreX(block, block.segments[size_t(i)]);
    for (int i = 0; i + 1 < block.count; ++i)
        for (int j = i + 1; j < block.count; ++j)
            if (key[size_t(i)] > key[size_t(j)]) {
                // Record and key move together, or later comparisons would use another record's
                // key. Keys 300, 100, 200 end as 100, 200, 300.
                std::swap(block.segments[size_t(i)], block.segments[size_t(j)]);
                std::swap(key[size_t(i)], key[size_t(j)]);
            }
    // The cap comes after the sort, so the four records with the smallest keys remain, one for
    // each output slot.
    block.count = uint16_t(std::min<int>(block.count, kMaxSegmentImages));
}

int SegmentFinalImage(ConstImageView image, const SegmentationGeometry& geometry, const SegmentationSettings& settings,
                      const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs)
{
    // Cleared before the checks, so a refused image leaves an empty block and not the result of an
    // earlier call.
    block = FingerSegmentBlock{};
    const ReducedPlane& reduced = geometry.ForImage(settings);
    // The mask may be built on a geometry other than the one used for labelling. The image has to
    // match the labelling one; the mask's only has to be usable.
    const ReducedPlane& maskGeometry = geometry.ForMask(settings);
    if (!FitsGeometry(image, reduced) || !maskGeometry.IsUsable())
        return 0;
    const bool rolled = settings.imageType == 1;
    BuildFingerMask(image, maskGeometry, planes);
    LabelSegments(block, reduced, planes, rolled ? kMinRolledRegion : kMinFlatRegion);
    if (rolled)
        SetUpright(block);
    MeanOrientation(block, true);
    NormalizeRotation(block);
    MergeAlongAxis(block);
    // A rolled print goes on to the cut with the first merged record alone.
    if (rolled)
        block.count = std::min<uint16_t>(block.count, 1);
    CutAlongAxis(block, reduced, planes);
    if (settings.boxCleanup)
        CleanSegmentBoxes(block, reduced, planes);
    // Selection favours low indexes, so it has to see the records before OrderAlongHand rearranges
    // them; swapping the two calls could keep different fingers.
    SelectFingers(block, ExpectedFingers(settings.imageType));
    OrderAlongHand(block);
    ExtractAll(image, reduced, settings, planes, block, outputs);
    return block.count;
}

int SegmentForGeometry(ConstImageView image, const SegmentationGeometry& geometry, const SegmentationSettings& settings,
                       const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs,
                       bool boxesOnly)
{
    block = FingerSegmentBlock{};
    const ReducedPlane& reduced = geometry.final;
    if (!FitsGeometry(image, reduced))
        return 0;
    PrepareGeometryMask(image, reduced, planes, settings.deviceType);
    LabelSegments(block, reduced, planes, kMinFlatRegion);
    MeanOrientation(block, false);
    NormalizeRotation(block);
    MergeAlongAxis(block);
    CutAlongAxis(block, reduced, planes);
    // No finger number is enforced here: up to four boxes come back whatever the image type.
    OrderAlongHand(block);
    // Leaves before the extraction, so the outputs keep what they held.
    if (boxesOnly)
        return block.count;
    // A copy, so the caller's settings stay as they are. Type 2 without box clean-up makes
    // ExtractSegmentImage sample along the finger and sharpen the result.
    SegmentationSettings flat = settings;
    flat.imageType = 2;
    flat.boxCleanup = false;
    ExtractAll(image, reduced, flat, planes, block, outputs);
    return block.count;
}

int SegmentEnhancedImage(ConstImageView image, const ReducedPlane& reduced, const SegmentationSettings& settings,
                         const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs,
                         FingerSegmentBlock& suppressed)
{
    block = FingerSegmentBlock{};
    // On this return suppressed is not written and keeps the caller's contents.
    if (!FitsGeometry(image, reduced))
        return 0;
    PrepareGeometryMask(image, reduced, planes, settings.deviceType);
    // The regions are labelled from the mask's work copy, which the mask build leaves as the final mask.
    SegmentationPlanes labelling = planes;
    // Only this view changes. Both sets of spans share their memory, so the labels land in the
    // label plane that ExtractAll reads through planes, while the cut still gets the original mask
    // span.
    labelling.mask = planes.maskWork;
    LabelSegments(block, reduced, labelling, kMinFlatRegion);
    if (settings.imageType == 1)
        SetUpright(block);
    MeanOrientation(block, false);
    NormalizeRotation(block);
    MergeAlongAxis(block);
    // A snapshot of the merged records before the cut reshapes them and the ordering caps their
    // number.
    suppressed = block;
    CutAlongAxisEnhanced(block, reduced, planes, settings.imageType == 1);
    OrderAlongHand(block);
    ExtractAll(image, reduced, settings, planes, block, outputs);
    return block.count;
}

int SegmentSlap(std::span<const uint8_t> mask, std::span<const uint8_t> grey, ConstImageView image,
                const SegmentationGeometry& geometry, const SegmentationSettings& settings,
                const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs)
{
    block = FingerSegmentBlock{};
    const ReducedPlane& reduced = geometry.ForImage(settings);
    const size_t cells = size_t(reduced.PlaneSize());
    // The size checks cover the two copies below, which read a whole plane from each input.
    if (!FitsGeometry(image, reduced) || mask.size() < cells || grey.size() < cells)
        return 0;
    const bool rolled = settings.imageType == 1;
    // The given planes take the place of a mask build. They must not overlap the work planes, as
    // memcpy does not allow it.
    std::memcpy(planes.mask.data(), mask.data(), cells);
    std::memcpy(planes.grey.data(), grey.data(), cells);
    LabelSegmentsSlap(block, reduced, planes, rolled ? kMinRolledRegion : kMinFlatRegion);
    if (rolled)
        SetUpright(block);
    MeanOrientation(block, true);
    NormalizeRotationSlap(block);
    MergeAlongAxisSlap(block);
    // The fixed length: a third of the final height, in reduced cells.
    CutAlongAxisSlap(block, reduced, planes, geometry.final.imageHeight / 3 / std::max(1, reduced.divisor));
    // The crease measures hold no more records than their tables; labelling can keep up to 99.
    block.count = std::min<uint16_t>(block.count, kCreaseTableSize);
    // Works on the boxes of the first cut, so it has to follow CutAlongAxisSlap.
    CutAtMeasuredCreases(image, reduced, planes, block, settings.boxCleanup);
    if (settings.boxCleanup)
        CleanSegmentBoxes(block, reduced, planes);
    // Unlike in SegmentFinalImage, all the records pass through the cuts before a rolled print is
    // reduced to one.
    if (rolled) {
        SortByFallingAxisMiddle(block);
        block.count = std::min<uint16_t>(block.count, 1);
    }
    SelectFingers(block, ExpectedFingers(settings.imageType));
    OrderAlongHand(block);
    ExtractAll(image, reduced, settings, planes, block, outputs);
    return block.count;
}

int SegmentZoom2(std::span<const uint8_t> mask, std::span<const uint8_t> grey, ConstImageView image,
                 const SegmentationGeometry& geometry, const SegmentationSettings& settings,
                 const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs)
{
    block = FingerSegmentBlock{};
    const ReducedPlane& reduced = geometry.roll;
    const size_t cells = size_t(reduced.PlaneSize());
    // Serves rolled prints alone; any other image type returns 0 with an empty block.
    if (settings.imageType != 1 || !FitsGeometry(image, reduced) || mask.size() < cells || grey.size() < cells)
        return 0;
    std::memcpy(planes.mask.data(), mask.data(), cells);
    std::memcpy(planes.grey.data(), grey.data(), cells);
    LabelSegments(block, reduced, planes, kMinRolledRegion);
    SetUpright(block);
    MeanOrientation(block, true);
    NormalizeRotation(block);
    MergeAlongAxis(block);
    CutAlongAxis(block, reduced, planes);
    SortByFallingAxisMiddle(block);
    block.count = std::min<uint16_t>(block.count, 1);
    if (block.count == 0)
        return 0;
    // Comes after the cut, which reshapes boxes; the other way round, the cut would start from the
    // widened box.
    WidenOverMask(block.segments[0], planes.mask, reduced);
    ExtractAll(image, reduced, settings, planes, block, outputs);
    return block.count;
}

SegmentImageSize ExtractSegmentImage(ConstImageView image, const ReducedPlane& geometry,
                                     std::span<const uint8_t> labelPlane, const FingerSegment& segment,
                                     const SegmentationSettings& settings, std::span<uint8_t> out,
                                     std::span<uint8_t> labelImage)
{
    // One set of tables serves both the label image and OtherFingerCells, which keeps the quick
    // test and the probes in agreement.
    const PlaneCells cells(geometry);
    BuildLabelImage(labelPlane, geometry, cells, labelImage);
    ImagePoint corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = ToImage(CornerOf(segment, k), geometry);
    const ImagePoint centre{(corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4,
                            (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4};
    const SegmentImageSize size = BoxImageSize(corners, geometry);
    // Clears the whole slot, not just the segment's part: sampling and copying leave pixels out,
    // and these must be black and not remains of an earlier image.
    std::memset(out.data(), 0, size_t(geometry.ImageSize()));
    // With box clean-up the pixels are copied straight, without turning or testing for other
    // fingers.
    if (settings.boxCleanup)
        CopyBox(image, corners[1], corners[2], size, out);
    else
        SampleAlongFinger(image, segment, centre, size, settings, labelImage,
                          OtherFingerCells(labelPlane, geometry, cells, segment.label), out);
    if (settings.imageType != 1 && size.width > 0 && size.height > 0) {
        const size_t pixels = size_t(size.width) * size_t(size.height);
        // The labels are no longer needed here, so their buffer holds the unsharpened copy. The
        // sharpening then reads from it while writing to out; in place it would read neighbours it
        // had already changed.
        std::memcpy(labelImage.data(), out.data(), pixels);
        SharpenLaplacian(labelImage.data(), size.width, size.height, out.data());
    }
    // The width is also the row stride of out, so the caller needs it to read the image.
    return size;
}

} // namespace vx

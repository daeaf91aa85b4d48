/*
 * Joins two 800 x 750 halves into one 1600 x 1500 image and checks where the pixels land and which
 * finger segments are cut out. CombinationFixture supplies the output buffers, HalfRecord wraps a
 * Plane as the record of a half, and the tests read back pixels, corner points and segment images.
 * Corner points give y as height minus buffer row while pixels are addressed by row, so the
 * expected values convert between the two.
 */
#include "analysis/image_combination.h"

#include "finger_fixtures.h"
#include "support/png_reader.h"
#include "support/reference_data.h"
#include "viewing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vx {
namespace {

// The library's image buffers and the record of each half, as an application hands them back.
struct CombinationFixture
{
    // Zero rather than white, so a pixel that is still 0 after a refused call shows that nothing
    // was written.
    std::vector<uint8_t> combination = std::vector<uint8_t>(kCombinationBufferSize, 0);
    std::vector<std::vector<uint8_t>> segmentBuffers =
        std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(kCombinedSegmentBufferSize));
    CombinedSegments segments;

    CombinationFixture()
    {
        for (size_t i = 0; i < 4; ++i)
            segments.buffers[i] = segmentBuffers[i];
    }
};

// The record only points into the plane, so the plane must outlive it. The pitch is negative
// because the rows run bottom first.
ImageRecord HalfRecord(Plane& half)
{
    return {half.Data(), half.Width(), half.Height(), 500.0, 500.0, 0.25, -half.Width(), 8, 0, 1, 3};
}

struct Box
{
    int left, top, right, bottom;
};

Box BoundsOf(const SegmentCorners& corners)
{
    Box box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const SegmentPoint& c : corners) {
        box.left = std::min<int>(box.left, c.x);
        box.right = std::max<int>(box.right, c.x);
        box.top = std::min<int>(box.top, c.y);
        box.bottom = std::max<int>(box.bottom, c.y);
    }
    return box;
}

TEST(ImageCombination, HalvesLandAtTheirShiftsOnWhite)
{
    CombinationFixture fixture;
    // Flat values tell the halves apart: 10 is the first image, 20 the second, 255 the ground.
    Plane first(800, 750, 10), second(800, 750, 20);
    ImageRecord out{};
    out.processingLevel = 7;
    ASSERT_EQ(CombineImage(HalfRecord(first), HalfRecord(second), 0, out, fixture.combination), 0);
    EXPECT_EQ(out.width, 1600);
    EXPECT_EQ(out.height, 1500);
    EXPECT_EQ(out.pitch, -1600);
    EXPECT_EQ(out.processingLevel, 7); // left as the caller had it
    EXPECT_EQ(out.frameTime, 0.25);
    // Captures out by reference, so it also reads the second combination below. Rows are counted
    // in buffer order, without regard to the negative pitch.
    auto at = [&](int column, int row) { return out.buffer[size_t(row) * 1600 + size_t(column)]; };
    struct Expect
    {
        int column, row, value;
    };
    // Points on either side of the edges: the left half fills rows 187 to 936 (187 + 750 = 937 is
    // white again), the right one rows 375 to 1124.
    for (const Expect e :
         {Expect{0, 186, 255}, Expect{0, 187, 20}, Expect{799, 936, 20}, Expect{0, 937, 255}, Expect{800, 374, 255},
          Expect{800, 375, 10}, Expect{1599, 1124, 10}, Expect{1599, 1125, 255}, Expect{1599, 1499, 255}})
        EXPECT_EQ(at(e.column, e.row), e.value) << e.column << "," << e.row;
    // Order 1 swaps the sides, but each image keeps its own shift: the first starts at row 375 and
    // the second at row 187 in both orders.
    ASSERT_EQ(CombineImage(HalfRecord(first), HalfRecord(second), 1, out, fixture.combination), 0);
    EXPECT_EQ(at(0, 375), 10);
    EXPECT_EQ(at(800, 187), 20);
}

TEST(ImageCombination, WrongSizeOrOrderFailsAndWritesNothing)
{
    CombinationFixture fixture;
    Plane half(800, 750, 10), tall(800, 751, 10);
    ImageRecord out{};
    EXPECT_EQ(CombineImage(HalfRecord(half), HalfRecord(tall), 0, out, fixture.combination), -1);
    EXPECT_EQ(CombineImage(HalfRecord(half), HalfRecord(half), 2, out, fixture.combination), -1);
    // Preset so that the 0 below proves a refused call still resets the count.
    fixture.segments.count = 3;
    EXPECT_EQ(CombineImageEx(HalfRecord(half), HalfRecord(half), 2, out, fixture.combination, fixture.segments), -1);
    EXPECT_EQ(fixture.segments.count, 0);
    EXPECT_EQ(out.buffer, nullptr);
    EXPECT_EQ(fixture.combination[0], 0);
}

// Two drawn fingers a half, ridges dark as the interface hands them; the half's buffer rows as drawn.
TEST(ImageCombination, DrawnFingersGiveFourSegmentsLeftToRightRoundTheirFingers)
{
    CombinationFixture fixture;
    Plane first(800, 750), second(800, 750);
    for (Plane* half : {&first, &second}) {
        test::DrawFinger(*half, {250, 400});
        test::DrawFinger(*half, {550, 350});
        // Drawing leaves ridge texture of 60 to 200 on black; inverted it becomes 55 to 195 on
        // white, as a delivered half has it.
        test::Invert(*half);
    }
    ImageRecord out{};
    ASSERT_EQ(CombineImageEx(HalfRecord(first), HalfRecord(second), 0, out, fixture.combination, fixture.segments), 0);
    ASSERT_EQ(fixture.segments.count, 4);
    // Order 0: the left half 187 rows up (row base 563), the right one 375 (row base 375).
    const struct
    {
        int columnOffset, rowBase;
    } halves[] = {{0, 563}, {800, 375}};
    // The drawn ellipses with a margin: the first spans columns 160 to 340 and rows 250 to 550,
    // and its box adds 15 pixels left, right and above and 20 below.
    const Box inHalf[] = {{145, 235, 355, 570}, {445, 185, 655, 520}};
    for (int i = 0; i < 4; ++i) {
        const Box box = BoundsOf(fixture.segments.positions[size_t(i)]);
        const auto& half = halves[i / 2];
        const Box& expected = inHalf[i % 2];
        EXPECT_NEAR(box.left, half.columnOffset + expected.left, 10) << i;
        EXPECT_NEAR(box.right, half.columnOffset + expected.right, 10) << i;
        // Rows turn into y, so top and bottom change places: for segment 0, 563 + 750 - 570 = 743
        // is the smallest y and 563 + 750 - 235 = 1078 the largest.
        EXPECT_NEAR(box.top, half.rowBase + 750 - expected.bottom, 10) << i;
        EXPECT_NEAR(box.bottom, half.rowBase + 750 - expected.top, 10) << i;
        const ImageRecord& image = fixture.segments.images[size_t(i)];
        EXPECT_NEAR(image.width, 212, 8);
        EXPECT_NEAR(image.height, 336, 8);
        EXPECT_EQ(image.pitch, -image.width);
        EXPECT_EQ(image.processingLevel, 0);
        // Inverted back: the finger's middle holds dark ridges and light valleys.
        const uint8_t* middle = image.buffer + size_t(image.height / 2) * size_t(image.width);
        // The middle half of the row, about 106 pixels or eight ridge periods of 13, stays clear
        // of the white ground, which would pass the light check by itself.
        const auto [low, high] = std::minmax_element(middle + image.width / 4, middle + 3 * image.width / 4);
        EXPECT_LT(*low, 100);
        EXPECT_GT(*high, 150);
    }
    for (int i = 1; i < 4; ++i)
        EXPECT_LT(BoundsOf(fixture.segments.positions[size_t(i - 1)]).left,
                  BoundsOf(fixture.segments.positions[size_t(i)]).left);
}

TEST(ImageCombination, WhiteHalvesGiveNoSegment)
{
    CombinationFixture fixture;
    Plane white(800, 750, 255);
    ImageRecord out{};
    ASSERT_EQ(CombineImageEx(HalfRecord(white), HalfRecord(white), 1, out, fixture.combination, fixture.segments), 0);
    EXPECT_EQ(fixture.segments.count, 0);
}

double SideLength(SegmentPoint a, SegmentPoint b)
{
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

// The mean of the corners suits turned boxes, whose leftmost corner depends on the tilt.
int CentreX(const SegmentCorners& corners)
{
    return (corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4;
}

// True when the point lies on the inner side of all four edges of the (convex) box.
bool Encloses(const SegmentCorners& corners, int x, int y)
{
    int positive = 0, negative = 0;
    for (size_t k = 0; k < 4; ++k) {
        const SegmentPoint a = corners[k], b = corners[(k + 1) % 4];
        // The sign tells on which side of the edge the point lies. For the square (0,0), (10,0),
        // (10,10), (0,10) the point (5,5) gives 50 at each edge, while (15,5) gives 50 at the
        // first and -50 at the second, so it is outside. A point on an edge gives 0 there and
        // still counts as enclosed.
        const long cross = long(b.x - a.x) * (y - a.y) - long(b.y - a.y) * (x - a.x);
        positive += cross > 0;
        negative += cross < 0;
    }
    // Accepts either winding of the corners, since only a mix of signs puts the point outside.
    return positive == 0 || negative == 0;
}

// A print pasted on a white half, turned by `degrees` about its middle, darker pixels winning where two meet.
void PastePrint(Plane& canvas, const Plane& print, int centreX, int centreY, double degrees)
{
    const double angle = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    // Walks the canvas and looks each pixel up in the print, turned backwards, so a turned print
    // has no holes.
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) {
            const double dx = x - centreX, dy = y - centreY;
            const int sx = int(std::lround(dx * c + dy * s + print.Width() / 2.0));
            const int sy = int(std::lround(-dx * s + dy * c + print.Height() / 2.0));
            if (sx < 0 || sy < 0 || sx >= print.Width() || sy >= print.Height())
                continue;
            canvas.At(x, y) = std::min(canvas.At(x, y), print.At(sx, sy));
        }
}

// The interface's halves run bottom row first: flip the top-first picture into that order.
Plane BottomUp(const Plane& picture)
{
    Plane flipped(picture.Width(), picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
        std::copy(picture.Row(y), picture.Row(y) + picture.Width(), flipped.Row(picture.Height() - 1 - y));
    return flipped;
}

TEST(ImageCombination, RealFlatsUprightAndTurnedGiveFourSegmentsRoundTheirPrints)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    const char* names[] = {"f00904_1", "f01504_1", "f01305_1", "f02504_1"};
    std::vector<Plane> prints;
    for (const char* name : names) {
        auto print = test::ReadGreyPng(data / "flat" / (std::string(name) + ".png"));
        ASSERT_TRUE(print) << name;
        prints.push_back(std::move(*print));
    }
    const int centresX[] = {200, 600};
    const int centreY = 375;
    for (const double degrees : {0.0, 20.0}) {
        CombinationFixture fixture;
        Plane pictures[2] = {Plane(800, 750, 255), Plane(800, 750, 255)};
        for (int half = 0; half < 2; ++half)
            for (int finger = 0; finger < 2; ++finger)
                PastePrint(pictures[half], prints[size_t(2 * half + finger)], centresX[finger], centreY, degrees);
        // Order 1: the first image is the left half, 375 rows up.
        Plane left = BottomUp(pictures[0]), right = BottomUp(pictures[1]);
        ImageRecord out{};
        ASSERT_EQ(CombineImageEx(HalfRecord(left), HalfRecord(right), 1, out, fixture.combination, fixture.segments),
                  0);
        const std::string tag = degrees == 0.0 ? "upright" : "turned";
        test::WriteForViewing("combined-" + tag, ConstImageView(out.buffer, 1600, 1500).Flipped());
        ASSERT_EQ(fixture.segments.count, 4) << tag;
        for (int i = 0; i < 4; ++i) {
            const ImageRecord& image = fixture.segments.images[size_t(i)];
            test::WriteForViewing("segment-" + tag + "-" + std::to_string(i),
                                  ConstImageView(image.buffer, image.width, image.height).Flipped());
            // The print's middle, in combined pixels with y as height minus buffer row: left half at row
            // base 375, right half at 563.
            const int rowBase = i < 2 ? 375 : 563;
            const int middleX = (i < 2 ? 0 : 800) + centresX[i % 2];
            // Picture row 375 sits in buffer row 749 - 375 = 374 after the flip, so y is 375 + 750
            // - 374 = 751 on the left and 563 + 750 - 374 = 939 on the right.
            const int middleY = rowBase + 750 - (749 - centreY);
            const SegmentCorners& corners = fixture.segments.positions[size_t(i)];
            EXPECT_TRUE(Encloses(corners, middleX, middleY)) << tag << i;
            // Measured along the box's own sides, so the same limits serve the upright and the
            // turned prints.
            EXPECT_NEAR(SideLength(corners[0], corners[1]), 340, 80) << tag << i; // across the print
            EXPECT_GT(SideLength(corners[1], corners[2]), 300) << tag << i;       // tip to crease
            EXPECT_GT(image.width, 150) << tag << i;
            EXPECT_GT(image.height, 200) << tag << i;
        }
        for (int i = 1; i < 4; ++i)
            EXPECT_LT(CentreX(fixture.segments.positions[size_t(i - 1)]),
                      CentreX(fixture.segments.positions[size_t(i)]))
                << tag;
    }
}

} // namespace
} // namespace vx

// The minutiae records read back by the test's own reader: lengths, header fields, and minutiae where the
// print has them, pointing along its ridges.
#include "record_fixtures.h"
#include "record_reader.h"
#include "unit/matcher/ridge_fixture.h"

#include "VexoriaStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vx {
namespace {

using test::BytesOf;
using test::RecordOf;

constexpr double kPi = 3.141592653589793;

struct MinutiaeFormat
{
    int format;
    int headerSize;
    int viewOverhead; // bytes of a view besides its minutiae
    double degreesPerUnit;
    int fingerQuality;
    int minutiaQuality;
};

constexpr MinutiaeFormat kMinutiaeFormats[] = {
    {kFormatIso19794_2_2005, 24, 6, 360.0 / 256, 0, 0},
    {kFormatAnsi378_2004, 26, 6, 2.0, 0, 0},
    {kFormatIso19794_2_2011, 15, 34, 360.0 / 256, -1, 254},
};

test::ReadMinutiaeRecord Convert(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int format)
{
    RecordOutput out;
    EXPECT_EQ(0, ConvertToStandardRecord(matcher, records, 0, format, {2026, 12, 29, 6, 30, 15, 250}, out));
    std::string why;
    const auto record = test::ReadMinutiae(BytesOf(out), format, why);
    EXPECT_TRUE(record.has_value()) << "format " << format << ": " << why;
    return record.value_or(test::ReadMinutiaeRecord{});
}

// The fixture's ridges are circles about a point 300 rows below its centre in memory; the print stands
// upright when memory's rows are read bottom-up, so in the record's top-down frame that point lies above.
double RidgeAngleOffset(const test::ReadMinutia& m, double degreesPerUnit)
{
    const double centreX = 200;
    const double centreY = 499 - (250 + 300);
    const double direction = m.angle * degreesPerUnit * kPi / 180;
    // Record angles turn counter-clockwise with y up; rows run down.
    const double dx = std::cos(direction);
    const double dy = -std::sin(direction);
    const double rx = m.x - centreX;
    const double ry = m.y - centreY;
    const double alongRadius = std::abs(dx * rx + dy * ry) / std::hypot(rx, ry);
    return std::asin(std::min(1.0, alongRadius)) * 180 / kPi; // 0 when the minutia runs along the ridge
}

TEST(MinutiaeRecords, OneViewOfTheRidgeFixtureReadsBackInEveryFormat)
{
    auto matcher = test::MakeRecordMatcher();
    const test::RidgeFixture fixture = test::MakeRidgeFixture({});
    const ResultImageRecord record = RecordOf(fixture.image, 2);
    for (const MinutiaeFormat& f : kMinutiaeFormats) {
        SCOPED_TRACE(f.format);
        const test::ReadMinutiaeRecord read = Convert(*matcher, {&record, 1}, f.format);
        ASSERT_EQ(1u, read.views.size());
        const test::ReadMinutiaView& view = read.views[0];
        const size_t n = view.minutiae.size();
        EXPECT_GE(n, 29u);
        EXPECT_EQ(uint64_t(f.headerSize + f.viewOverhead) + 6 * n, read.recordLength);
        EXPECT_EQ(2, view.position);
        EXPECT_EQ(0, view.viewNumber);
        if (f.format == kFormatIso19794_2_2011) {
            EXPECT_EQ(197, view.resolutionX); // pixels per centimetre: the edition has no unit field
            EXPECT_EQ(197, view.resolutionY);
            EXPECT_EQ(400, view.width);
            EXPECT_EQ(500, view.height);
        } else {
            EXPECT_EQ(197, read.resolutionX);
            EXPECT_EQ(197, read.resolutionY);
            EXPECT_EQ(400, read.imageWidth);
            EXPECT_EQ(500, read.imageHeight);
            EXPECT_EQ(f.fingerQuality, view.fingerQuality);
        }
        int alongRidge = 0;
        for (const test::ReadMinutia& m : view.minutiae) {
            double nearest = 1e9;
            for (const test::RidgePoint& p : fixture.points)
                nearest = std::min(nearest, std::hypot(m.x - p.x, m.y - (499 - p.y)));
            EXPECT_LE(nearest, 8.0) << "minutia at " << m.x << ", " << m.y;
            EXPECT_TRUE(m.type == 1 || m.type == 2);
            EXPECT_EQ(f.minutiaQuality, m.quality);
            alongRidge += RidgeAngleOffset(m, f.degreesPerUnit) < 20 ? 1 : 0;
        }
        EXPECT_GE(alongRidge, int(n) * 9 / 10);
    }
}

TEST(MinutiaeRecords, TheSameMinutiaHasOneAngleInIsoAndAnsiUnits)
{
    auto matcher = test::MakeRecordMatcher();
    const test::RidgeFixture fixture = test::MakeRidgeFixture({.seed = 3});
    const ResultImageRecord record = RecordOf(fixture.image, 1);
    const auto iso = Convert(*matcher, {&record, 1}, kFormatIso19794_2_2005);
    const auto ansi = Convert(*matcher, {&record, 1}, kFormatAnsi378_2004);
    ASSERT_EQ(iso.views.at(0).minutiae.size(), ansi.views.at(0).minutiae.size());
    for (size_t i = 0; i < iso.views[0].minutiae.size(); ++i) {
        const double isoDegrees = iso.views[0].minutiae[i].angle * 360.0 / 256;
        const double ansiDegrees = ansi.views[0].minutiae[i].angle * 2.0;
        const double difference = std::fmod(std::abs(isoDegrees - ansiDegrees) + 360, 360);
        EXPECT_LE(std::min(difference, 360 - difference), 2.5) << i;
        EXPECT_LT(ansi.views[0].minutiae[i].angle, 180);
    }
}

TEST(MinutiaeRecords, ViewsAreNumberedPerPositionAndABlankFingerHasNoMinutiae)
{
    auto matcher = test::MakeRecordMatcher();
    const test::RidgeFixture fixture = test::MakeRidgeFixture({});
    const Plane blank(300, 300, 255);
    const Plane wide(600, 300, 255);
    const ResultImageRecord records[] = {RecordOf(fixture.image, 2), RecordOf(blank, 2), RecordOf(wide, 7, 29)};
    for (const MinutiaeFormat& f : kMinutiaeFormats) {
        SCOPED_TRACE(f.format);
        const test::ReadMinutiaeRecord read = Convert(*matcher, records, f.format);
        ASSERT_EQ(3u, read.views.size());
        EXPECT_EQ(0, read.views[0].viewNumber);
        EXPECT_EQ(1, read.views[1].viewNumber);
        EXPECT_EQ(0, read.views[2].viewNumber);
        EXPECT_EQ(0u, read.views[1].minutiae.size());
        // Impression 29 exists only in the 2011 edition.
        EXPECT_EQ(f.format == kFormatIso19794_2_2011 ? 29 : 0, read.views[2].impression);
        if (f.format != kFormatIso19794_2_2011) {
            EXPECT_EQ(600, read.imageWidth); // the largest of the records
            EXPECT_EQ(500, read.imageHeight);
        }
    }
}

TEST(MinutiaeRecords, AnsiRecordsAbove64KiBUseTheLongLengthForm)
{
    auto matcher = test::MakeRecordMatcher();
    const test::RidgeFixture fixture = test::MakeRidgeFixture({.width = 1000, .height = 1000, .points = 300});
    const ResultImageRecord one = RecordOf(fixture.image, 1);
    MinutiaTemplate minutiae;
    ASSERT_EQ(1, matcher->VXMT_ExtractTemplate(one.pixels, &minutiae, 1000, 1000));
    ASSERT_GE(minutiae.count, 200u); // so that some 50 views do it
    const size_t viewBytes = 6 + 6 * size_t(minutiae.count);
    const size_t views = 65535 / viewBytes + 1;
    ASSERT_LE(views, size_t(kMaxViewsPerPosition) * 10);
    std::vector<ResultImageRecord> records;
    for (size_t i = 0; i < views; ++i)
        records.push_back(RecordOf(fixture.image, uint32_t(1 + i % 10)));
    const test::ReadMinutiaeRecord read = Convert(*matcher, records, kFormatAnsi378_2004);
    EXPECT_EQ(30 + views * viewBytes, read.recordLength);
    EXPECT_EQ(30, read.headerSize);
    EXPECT_EQ(int(views), read.viewCount);
}

TEST(MinutiaeRecords, RefusesRecordSetsThatTheFieldsCannotHold)
{
    auto matcher = test::MakeRecordMatcher();
    const Plane blank(64, 64, 255);
    const std::vector<ResultImageRecord> seventeen(17, RecordOf(blank, 3));
    const std::vector<ResultImageRecord> tooMany(256, RecordOf(blank, 3));
    ResultImageRecord noPixels = RecordOf(blank, 3);
    noPixels.pixels = nullptr;
    RecordOutput out;
    for (int format : {kFormatIso19794_2_2005, kFormatAnsi378_2004})
        EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, ConvertToStandardRecord(*matcher, seventeen, 0, format, {}, out));
    EXPECT_EQ(0, ConvertToStandardRecord(*matcher, seventeen, 0, kFormatIso19794_2_2011, {}, out));
    for (int format : {0, 1, 2, 3, 4, 5}) {
        EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, ConvertToStandardRecord(*matcher, tooMany, 0, format, {}, out));
        EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, ConvertToStandardRecord(*matcher, {}, 0, format, {}, out));
        EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, ConvertToStandardRecord(*matcher, {&noPixels, 1}, 0, format, {}, out));
        EXPECT_EQ(nullptr, out.data);
        EXPECT_EQ(0u, out.length);
    }
    EXPECT_EQ(-305, ConvertToStandardRecord(*matcher, {&noPixels, 1}, 0, 6, {}, out));
}

} // namespace
} // namespace vx

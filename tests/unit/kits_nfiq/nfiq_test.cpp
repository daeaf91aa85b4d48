/*
 * Checks comp_nfiq through its C interface, first on synthetic images and then on the reference
 * prints. Score gathers the return code and both outputs of a call in one NfiqResult, which the
 * tests compare with fixed codes, with limits or with the reference class. The reference tests
 * load their prints through nfiq_reference.h and judge either shares over the held-out subjects or
 * single prints.
 */
#include "kits/nfiq/nfiq.h"

#include "nfiq_reference.h"
#include "support/reference_data.h"
#include "support/ridge_pattern.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

struct NfiqResult
{
    int code = 0;
    // Both outputs start at -1, outside the classes 1 to 5, so a test can tell an output that was
    // never written.
    int score = -1;
    float confidence = -1;
};

NfiqResult Score(const Plane& image, int depth = 8)
{
    NfiqResult result;
    result.code = comp_nfiq(&result.score, &result.confidence, image.Data(), image.Width(), image.Height(), depth);
    return result;
}

// Replaces a share of the print with noise, as smudges and breaks do.
Plane Smudged(Plane image, int everyNthBlockRow)
{
    // The fixed seed gives the same noise in every run, so the limits in the tests stay
    // repeatable.
    uint32_t state = 99;
    for (int y = 0; y < image.Height(); ++y) {
        // With 2, pixel rows 0 to 15, 32 to 47 and so on are hit, half of the print. The divisor
        // must not be 0.
        if ((y / 16) % everyNthBlockRow != 0)
            continue;
        for (int x = 0; x < image.Width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // White ground stays white, so the noise damages the ridges without enlarging the
            // print. The top byte is taken because the low bits of such a generator repeat after
            // short periods.
            if (image.At(x, y) != 255)
                image.At(x, y) = uint8_t(state >> 24);
        }
    }
    return image;
}

TEST(NfiqKit, ReturnCodesFollowTheImage)
{
    const Plane white(300, 400, 255);
    const NfiqResult empty = Score(white);
    EXPECT_EQ(empty.code, kNfiqEmptyImage);
    EXPECT_EQ(empty.score, 5);

    // A patch of ridges the size of a few blocks is too little print for minutiae.
    Plane patch(300, 400, 255);
    const Plane ridges = test::RidgePattern(48, 48, 24, 24);
    // The patch lands on rows 200 to 247 and columns 100 to 147, well away from the edges.
    for (int y = 0; y < 48; ++y)
        std::copy_n(ridges.Row(y), 48, patch.Row(200 + y) + 100);
    const NfiqResult tooFew = Score(patch);
    EXPECT_EQ(tooFew.code, kNfiqTooFewMinutiae);
    EXPECT_EQ(tooFew.score, 5);

    const Plane print = test::RidgePattern(300, 400, 130, 180);
    const NfiqResult wrongDepth = Score(print, 16);
    EXPECT_EQ(wrongDepth.code, kNfiqUnsupportedDepth);
    EXPECT_EQ(wrongDepth.score, -1) << "the score is written only on success";

    int score = -1;
    float confidence = -1;
    EXPECT_EQ(comp_nfiq(nullptr, &confidence, print.Data(), 300, 400, 8), kNfiqBadArgument);
    EXPECT_EQ(comp_nfiq(&score, &confidence, nullptr, 300, 400, 8), kNfiqBadArgument);
    EXPECT_EQ(comp_nfiq(&score, &confidence, print.Data(), 0, 400, 8), kNfiqBadArgument);
    EXPECT_EQ(comp_nfiq(&score, &confidence, print.Data(), 300, -1, 8), kNfiqBadArgument);
    EXPECT_EQ(score, -1);
}

TEST(NfiqKit, ClearRidgesScoreWellAndSmudgesLower)
{
    const Plane print = test::RidgePattern(300, 400, 130, 180);
    const NfiqResult clear = Score(print);
    ASSERT_EQ(clear.code, kNfiqOk);
    EXPECT_LE(clear.score, 2);
    EXPECT_GT(clear.confidence, 0.2f);
    EXPECT_LE(clear.confidence, 1.0f);

    // Noise in every second band must cost at least two classes, so a clear print of class 1 has
    // to fall to 3 or worse.
    const NfiqResult smudged = Score(Smudged(print, 2));
    ASSERT_EQ(smudged.code, kNfiqOk);
    EXPECT_GE(smudged.score, clear.score + 2);
}

// The agreement that nfiq.h states, on the subjects that the fitting program left out.
TEST(NfiqReference, AgreesWithTheReferenceClassesOnSubjectsLeftOutOfTheFit)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    int count = 0;
    int same = 0;
    int withinOne = 0;
    for (const test::ReferencePrint& print : test::LoadFlatPrints(folder)) {
        if (!test::IsHeldOutSubject(print.subject))
            continue;
        const NfiqResult result = Score(print.image);
        // A print refused for too few minutiae still carries score 5, so it counts in the shares
        // like the others.
        ASSERT_TRUE(result.code == kNfiqOk || result.code == kNfiqTooFewMinutiae) << print.file;
        ++count;
        same += result.score == print.qualityClass;
        withinOne += std::abs(result.score - print.qualityClass) <= 1;
    }
    ASSERT_GT(count, 100);
    RecordProperty("prints", count);
    RecordProperty("same_class", same);
    RecordProperty("within_one", withinOne);
    EXPECT_GE(double(same) / count, 0.55) << same << " of " << count;
    EXPECT_GE(double(withinOne) / count, 0.92) << withinOne << " of " << count;
}

TEST(NfiqReference, LiveScanSlapsOfGoodQualityScoreOneOrTwo)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    int checked = 0;
    for (const test::ReferencePrint& print : test::LoadReferencePrints(folder, "slap/live_")) {
        if (print.qualityClass != 1)
            continue;
        const NfiqResult result = Score(print.image);
        EXPECT_EQ(result.code, kNfiqOk) << print.file;
        EXPECT_LE(result.score, 2) << print.file;
        ++checked;
    }
    // The exact number keeps the test from passing when prints are missing from the folder and the
    // loop checks little or nothing.
    EXPECT_EQ(checked, 7) << "live_left4 and live_two_1 .. 6";
}

} // namespace
} // namespace vx

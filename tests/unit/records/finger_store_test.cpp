// The finger template store: storing under one position, duplicate checks against a set of positions,
// removal, and the order of its answers.
#include "matcher/records/finger_template_store.h"
#include "support/png_reader.h"
#include "support/reference_data.h"
#include "unit/matcher/ridge_fixture.h"

#include "VexoriaStatus.h"

#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

class FingerStore : public ::testing::Test
{
protected:
    FingerStore() { m_matcher->VXMT_Init(); }

    static FingerImage ImageOf(const Plane& plane) { return {plane.Data(), plane.Width(), plane.Height()}; }

    int Add(const Plane& plane, uint32_t position, int imageType = 2, int overwrite = 0)
    {
        return m_store.AddFingerImage(*m_matcher, m_model, ImageOf(plane), position, imageType, overwrite);
    }

    uint32_t Matches(const Plane& plane, uint32_t positions = FingerTemplateStore::kAllPositions, int level = 4)
    {
        DuplicateResult result;
        EXPECT_EQ(0, m_store.IsFingerDuplicated(*m_matcher, ImageOf(plane), positions, 2, level, result));
        return result.matchedPositions;
    }

    std::unique_ptr<CVXMTAlgorithm> m_matcher = std::make_unique<CVXMTAlgorithm>();
    DeviceModelInfo m_model;
    FingerTemplateStore m_store;
    const Plane m_first = test::MakeRidgeFixture({.seed = 1}).image;
    const Plane m_second = test::MakeRidgeFixture({.seed = 2}).image;
    // The first finger again, placed a little differently, as a second capture would be.
    const Plane m_firstAgain = test::MakeRidgeFixture({.seed = 1, .turnDegrees = 4, .shiftX = 6, .noise = 20}).image;
};

TEST_F(FingerStore, ASecondCaptureOfAStoredFingerIsADuplicateAndAnotherFingerIsNot)
{
    ASSERT_EQ(0, Add(m_first, 0x0001));
    ASSERT_EQ(0, Add(m_second, 0x0040));
    EXPECT_EQ(0x0001u, Matches(m_first));
    EXPECT_EQ(0x0001u, Matches(m_firstAgain));
    EXPECT_EQ(0x0040u, Matches(m_second));
    EXPECT_EQ(0u, Matches(m_firstAgain, 0x03FE)); // its own position left out of the mask
    const Plane third = test::MakeRidgeFixture({.seed = 3}).image;
    EXPECT_EQ(0u, Matches(third));
}

TEST_F(FingerStore, PositionsAreSingleBitsAndOccupiedOnesNeedOverwrite)
{
    EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, Add(m_first, 0x0003));
    EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, Add(m_first, 0x0400));
    EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, Add(m_first, 0));
    EXPECT_EQ(0u, Matches(m_first)); // nothing stored by the refusals
    ASSERT_EQ(0, Add(m_first, 0x0200));
    EXPECT_EQ(VXRA_ERR_FINGER_POSITION_IN_USE, Add(m_second, 0x0200));
    EXPECT_EQ(0x0200u, Matches(m_first)); // the refused store left the slot as it was
    ASSERT_EQ(0, Add(m_second, 0x0200, 1, 1));
    EXPECT_EQ(0u, Matches(m_first));
    EXPECT_EQ(0x0200u, Matches(m_second));
}

TEST_F(FingerStore, RemovingClearsTheMaskedPositionsOnly)
{
    ASSERT_EQ(0, Add(m_first, 0x0001));
    ASSERT_EQ(0, Add(m_second, 0x0002));
    m_store.RemoveFingerImage(0xFC01); // includes empty positions and bits beyond the ten
    EXPECT_EQ(0u, Matches(m_first));
    EXPECT_EQ(0x0002u, Matches(m_second));
    EXPECT_EQ(0, Add(m_first, 0x0001)); // free again
}

TEST_F(FingerStore, AnswersInTheirOrder)
{
    const Plane blank(400, 500, 255);
    // The image type first, then extraction, then the position.
    EXPECT_EQ(VXRA_ERR_NOT_SUPPORTED, Add(blank, 0x0003, 3));
    EXPECT_EQ(VXRA_ERR_EXTRACTION, Add(blank, 0x0003));
    DuplicateResult result{7, 7, 7};
    EXPECT_EQ(VXRA_ERR_NOT_SUPPORTED, m_store.IsFingerDuplicated(*m_matcher, ImageOf(m_first), 1, 4, 9, result));
    EXPECT_EQ(0u, result.matchedPositions);
    for (int level : {0, 8})
        EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER,
                  m_store.IsFingerDuplicated(*m_matcher, ImageOf(blank), 1, 1, level, result));
    EXPECT_EQ(VXRA_ERR_EXTRACTION, m_store.IsFingerDuplicated(*m_matcher, ImageOf(blank), 1, 1, 7, result));
    EXPECT_EQ(0, m_store.IsFingerDuplicated(*m_matcher, ImageOf(m_first), 1, 1, 7, result));
    EXPECT_EQ(4000, result.threshold);
}

TEST_F(FingerStore, ImagesLargerThanAnyDeviceImageAreTakenWhole)
{
    // Wider than the matcher takes: refused as an extraction failure, and nothing is overrun.
    const Plane wide(2100, 600, 255);
    EXPECT_EQ(VXRA_ERR_EXTRACTION, Add(wide, 0x0001));
    const Plane large = test::MakeRidgeFixture({.width = 1600, .height = 1500, .points = 60}).image;
    EXPECT_EQ(0, Add(large, 0x0001));
    EXPECT_EQ(0x0001u, Matches(large));
}

TEST_F(FingerStore, CleanRealPairsAreFoundUnderTheirOwnPositionOnly)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    const char* pairs[] = {"f00904", "f01305", "f01504", "f01507", "f02504", "f01804", "f01509", "f01809", "f00609"};
    std::vector<Plane> second;
    for (size_t k = 0; k < std::size(pairs); ++k) {
        const auto first = test::ReadGreyPng(folder / "flat" / (std::string(pairs[k]) + "_1.png"));
        const auto again = test::ReadGreyPng(folder / "flat" / (std::string(pairs[k]) + "_2.png"));
        ASSERT_TRUE(first && again) << pairs[k];
        ASSERT_EQ(0, Add(*first, 1u << k)) << pairs[k];
        second.push_back(*again);
    }
    for (size_t k = 0; k < second.size(); ++k)
        EXPECT_EQ(1u << k, Matches(second[k])) << pairs[k];
}

} // namespace
} // namespace vx

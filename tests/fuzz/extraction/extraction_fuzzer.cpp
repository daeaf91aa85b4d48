// A caller's image of any size and content, stored and checked for duplicates as the record exports do: the
// store answers a status and a template of at most 255 minutiae inside the image, or refuses the image,
// never a fault.
//
// Input: width and height (1 to 480 each), a seed byte, then bytes laid over the image from a place the
// next two bytes give. A seed byte other than 0 starts from a synthetic print, so that the extractor meets
// ridges and not only noise.

#include "harness/fuzz_input.h"
#include "matcher/records/finger_template_store.h"
#include "support/synthetic/synthetic_print.h"

#include "VexoriaStatus.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace vx;
using fuzz::Require;

constexpr int kLargestSide = 480;

CVXMTAlgorithm& Matcher()
{
    static const std::unique_ptr<CVXMTAlgorithm> matcher = [] {
        auto made = std::make_unique<CVXMTAlgorithm>();
        made->VXMT_Init();
        return made;
    }();
    return *matcher;
}

// A few prints of the largest size, drawn once; an image takes the middle of one.
const Plane& PrintOf(uint8_t seed)
{
    static const std::vector<Plane> prints = [] {
        std::vector<Plane> drawn;
        for (uint32_t s = 1; s <= 4; ++s)
            drawn.push_back(synthetic::MakeFlatPrint(s, kLargestSide, kLargestSide).image);
        return drawn;
    }();
    return prints[seed % prints.size()];
}

std::vector<uint8_t> MakeImage(fuzz::FuzzInput& input, int width, int height)
{
    const uint8_t seed = input.Byte();
    std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height), 255);
    if (seed != 0) {
        const Plane& print = PrintOf(seed);
        const int left = (kLargestSide - width) / 2, top = (kLargestSide - height) / 2;
        for (int y = 0; y < height; ++y)
            std::copy_n(print.Row(top + y) + left, width, pixels.data() + std::size_t(y) * width);
    }
    const std::size_t start = input.Word() % pixels.size();
    const auto overlay = input.Rest();
    std::copy_n(overlay.begin(), std::min(overlay.size(), pixels.size() - start),
                pixels.begin() + std::ptrdiff_t(start));
    return pixels;
}

void CheckStored(FingerTemplateStore& store, CVXMTAlgorithm& matcher, FingerImage image)
{
    DuplicateResult result;
    const int status = store.IsFingerDuplicated(matcher, image, FingerTemplateStore::kAllPositions, 2, 4, result);
    Require(status == VXRA_OK || status == VXRA_ERR_EXTRACTION);
    Require((result.matchedPositions & ~FingerTemplateStore::kAllPositions) == 0);
}

void CheckTemplate(CVXMTAlgorithm& matcher, FingerImage image)
{
    MinutiaTemplate minutiae;
    if (matcher.VXMT_ExtractTemplate(image.pixels, &minutiae, image.width, image.height) != 1)
        return;
    Require(minutiae.count >= 9 && minutiae.count <= uint32_t(MinutiaTemplate::kMaxMinutiae));
    for (uint32_t i = 0; i < minutiae.count; ++i) {
        const uint32_t word = minutiae.minutiae[i];
        Require(MinutiaX(word) < image.width && MinutiaY(word) < image.height && MinutiaDirection(word) < 360);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const int width = 1 + input.Word() % kLargestSide;
    const int height = 1 + input.Word() % kLargestSide;
    const std::vector<uint8_t> pixels = MakeImage(input, width, height);
    const FingerImage image{pixels.data(), width, height};

    CVXMTAlgorithm& matcher = Matcher();
    FingerTemplateStore store; // the process's store is one; a fresh one keeps the runs apart
    DeviceModelInfo model;
    const int added = store.AddFingerImage(matcher, model, image, 0x0001, 2, 1);
    Require(added == VXRA_OK || added == VXRA_ERR_EXTRACTION);
    CheckStored(store, matcher, image);
    CheckTemplate(matcher, image);
    return 0;
}

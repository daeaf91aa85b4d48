/*
 * Turns an 8-bit image into a quality class: block counts first decide whether there is enough
 * print to judge, and only then do features derived from them go through the fitted model.
 */
#include "kits/nfiq/nfiq.h"

#include "kits/nfiq/block_features.h"
#include "kits/nfiq/fitted_model.h"
#include "kits/nfiq/minutiae_estimate.h"

#include "common/image_view.h"

namespace vx {

int comp_nfiq(int* score, float* confidence, const uint8_t* pixels, int width, int height, int depth)
{
    if (score == nullptr || confidence == nullptr || pixels == nullptr || !IsValidImageSize(width, height))
        return kNfiqBadArgument;
    if (depth != 8)
        return kNfiqUnsupportedDepth;
    const nfiq::BlockCounts counts = nfiq::CountBlocks(ConstImageView(pixels, width, height));
    int code = kNfiqOk;
    // This test comes first because an image without print blocks would also fail the next one.
    // The estimate is cut to a whole number: 4 good blocks give 0.846, so 0, and are refused.
    if (counts.printBlocks == 0)
        code = kNfiqEmptyImage;
    else if (nfiq::EstimatedMinutiae(counts) < nfiq::kFewestMinutiae)
        code = kNfiqTooFewMinutiae;
    if (code != kNfiqOk) {
        *score = nfiq::kClassCount;
        *confidence = 1.0f;
        return code;
    }
    const nfiq::ClassEstimate estimate =
        nfiq::EstimateClass(nfiq::kFittedModel, nfiq::InputsOf(nfiq::FeaturesOf(counts)));
    *score = estimate.qualityClass;
    *confidence = float(estimate.probability);
    return kNfiqOk;
}

} // namespace vx

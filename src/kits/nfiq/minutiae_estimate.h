#pragma once
// How many minutiae an image can be expected to yield, from its good blocks alone: a count of detected
// minutiae needs the template extractor, which this kit does not depend on.

#include "kits/nfiq/block_features.h"

namespace vx::nfiq {

// Below this many minutiae a print is refused as having too few. On the reference flats NIST refuses one
// print in 400; refusing only prints estimated to hold no minutiae at all refuses two others (both class 5
// there) and misses that one, where a threshold of 2 would refuse four others and one of 5 eleven.
constexpr int kFewestMinutiae = 1;

// Minutiae per good block, fitted by the fitting program to our extractor's counts on the reference flats.
inline constexpr double kMinutiaePerGoodBlock = 0.2115;

inline int EstimatedMinutiae(const BlockCounts& counts)
{
    return int(counts.goodBlocks * kMinutiaePerGoodBlock);
}

} // namespace vx::nfiq

#pragma once
// Block measures of a fingerprint image at 500 pixels per inch, dark ridges on a light ground: which
// blocks hold a print, which of those show one clear ridge direction with a regular ridge wave across it,
// and which lie where the ridge flow bends sharply (cores, deltas, scars, smudges).

#include "common/image_view.h"

namespace vx::nfiq {

// 16 pixels is a little under one millimetre: one or two ridge periods.
constexpr int kBlockSize = 16;

struct BlockCounts
{
    int blocks = 0;            // whole blocks in the image
    int printBlocks = 0;       // blocks with enough contrast to hold ridges
    int goodBlocks = 0;        // print blocks with a coherent direction and a clear ridge wave
    int curvedBlocks = 0;      // print blocks whose direction differs from their neighbours'
    int largestGoodRegion = 0; // good blocks in the largest 4-connected set of good blocks
};

// The three measures the quality classes are estimated from.
struct QualityFeatures
{
    double goodShare = 0;    // goodBlocks / printBlocks
    double curvedShare = 0;  // curvedBlocks / printBlocks
    double unbrokenArea = 0; // largestGoodRegion in square millimetres
};

// Counts for an image of at least one pixel; images smaller than a block have no blocks.
BlockCounts CountBlocks(ConstImageView image);

QualityFeatures FeaturesOf(const BlockCounts& counts);

} // namespace vx::nfiq

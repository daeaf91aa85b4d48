#pragma once
// The crease measures of a TUMAR slap, for its second cut: the library's matcher computes the ridge
// orientation of the whole result image, each finger is turned upright out of it, and its first joint crease
// is looked for in the band where the ridges run across the finger and in the finger's width along its axis.

#include "analysis/segment_records.h"
#include "common/image_view.h"
#include "matcher/minutia_template.h"

#include <array>
#include <cstdint>
#include <span>

namespace vx {

class CVXMTAlgorithm;

// The measures serve at most this many records; a slap segmentation passes no more.
constexpr int kCreaseTableSize = 20;

// Per record: the crease's distance from the fingertip in reduced rows, and how many valleys the finger's
// width profile showed (0: none, but a narrow row stood for one). -1 where the measurement found nothing.
struct CreaseTables
{
    std::array<int32_t, kCreaseTableSize> distance{};
    std::array<int32_t, kCreaseTableSize> valleys{};

    void Clear()
    {
        distance.fill(-1);
        valleys.fill(-1);
    }
};

// Fills `measures` (one record per segment of the block, at most kCreaseTableSize, in reduced units) and the
// tables. `image` is the final image the planes were reduced from; `matcher` is used for this call only.
// Throws std::bad_alloc when its work images cannot be had.
void MeasureCreasesWithMatcher(CVXMTAlgorithm& matcher, ConstImageView image, const FingerSegmentBlock& block,
                               const ReducedPlane& geometry, const SegmentationPlanes& planes,
                               std::span<SegmentGeometry> measures, CreaseTables& tables);

// The crease in a finger's axial profile between `nearLimit` and `farLimit` cells past `start` (the tip):
// the weighted valleys of the profile, else its first dark pair, else its end. May move `cut` and `start`.
// Cells outside the profile read as 0.
void Seg_AnalyzeAxisProfile(int& cut, int& start, int nearLimit, int farLimit, int level, int width,
                            std::span<const int32_t> profile);

} // namespace vx

#pragma once
// Finger labelling: the connected regions of a reduced mask become segment records with centre, orientation
// and box, ordered along the hand, and the pieces of one finger that lie on another piece's axis are removed.

#include "analysis/segment_records.h"

namespace vx {

// Integer atan2 in 1/512 turn, 0..512, on a table of 1024 tan(2 pi j / 512). (0, 0) gives 128, and a vector
// just below the +x axis gives 512, not 0. Not the matcher's angle function: their tables differ.
int Atan512(int y, int x);

// Smallest region kept, inclusive: 500 cells, or 100 for rolled captures.
constexpr int kMinFlatRegion = 500;
constexpr int kMinRolledRegion = 100;

// Labels the mask's regions into an already cleared block and the label and per-label planes. Returns the
// record count, or 3 with no record when a hundredth region would be kept (callers go by the block's count).
int LabelSegments(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                  int minRegion);

// The TUMAR slap labeller, same results. It scans from the bottom rows up; a small region of at most 100
// cells that touches another label joins it instead of being erased; each label then grows into every 7 x 7
// window that holds no other label and the plane is eroded 7 x 7; a record counts the rows from the bottom
// up and stops after the row in which its count passes 6000. Uses the scratch plane.
int LabelSegmentsSlap(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                      int minRegion);

// Orientation in degrees of the inner cells of the label plane that carry the segment's label, measured
// about its centre; every cell weighs the same, whatever its distance.
int MeasureOrientation(const FingerSegment& segment, const ReducedPlane& geometry, std::span<const uint8_t> labelPlane);

// Mean centre and pixel-weighted mean orientation. With `zeroMeansUpright`, a mean of 0 that did not come from
// exact zeros becomes 90.
void MeanOrientation(FingerSegmentBlock& block, bool zeroMeansUpright);

// A point turned about the block's mean centre by (meanOrientation - 90) degrees.
SegmentPoint RotateAboutMean(const FingerSegmentBlock& block, int x, int y);

// Sorts the records by falling turned centre y (fingertip pieces first); records keep their own values.
void NormalizeRotation(FingerSegmentBlock& block);

// The same sort; then of two records less than 35 apart in turned x the one with the smaller turned y is set
// aside (`dropped` 1). The set-aside records leave the block unless every centre lies below row 50; the
// rest are sorted again.
void NormalizeRotationSlap(FingerSegmentBlock& block);

// Removes every record whose centre lies within 10 degrees of an earlier record's axis. Angles do not wrap
// at 180, as the counter always had it.
void MergeAlongAxis(FingerSegmentBlock& block);

// The slap variant keeps the count: set-aside records and those on an earlier kept record's axis get
// `dropped` 1 and move behind the kept ones (`dropped` 0), in their order. A record more than 50 to the
// side of the earlier one and less than 25 from it along y is spared.
void MergeAlongAxisSlap(FingerSegmentBlock& block);

// The preview frames' finger count: clears the block, labels the mask, orders and merges the records and
// recomputes the header from those kept.
int CountFingers(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                 int minRegion);

} // namespace vx

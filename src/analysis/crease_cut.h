#pragma once
// The joint-crease cut: each segment is measured along its own axis and its box rebuilt to run from the
// fingertip to the first joint crease; the finger's cells beyond the crease are erased from the label plane.
// The fingertip is taken to lie on the +axis side (larger rows: buffer rows run bottom-up).

#include "analysis/segment_records.h"
#include "analysis/slap_creases.h"

namespace vx {

// The cut for every record of the block, in index order (an erase changes what later records read).
void CutAlongAxis(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes);

// The variant for enhanced images: the level range over the whole axial profile, a threshold step by the
// brightest level (a quarter of the range on rolled prints), the search from 50 cells past the tip, and the
// box ending one cell nearer the tip.
void CutAlongAxisEnhanced(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                          bool rolled);

// The slap variant: the box has a fixed length, min(1.8 x width, maxLength) cells past the fingertip, and
// every orientation is measured again afterwards from what the erase left. maxLength is the final height / 3
// divided by the reduction divisor.
void CutAlongAxisSlap(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                      int maxLength);

// The second slap cut, after the matcher's measures: each box is cut again where the finger's grey profile
// along its axis and the crease the matcher measured (`measures` and `tables`, record by record) agree, at
// most 2.2 widths past the tip. The reduced grey plane is copied into the unstretched one, whose finger
// cells are then inverted. With box clean-up, orientations within 20 degrees of the rows are turned by 90.
// No cell is erased.
void CutAlongAxisSlapB(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                       std::span<const SegmentGeometry> measures, const CreaseTables& tables, bool boxCleanup);

// Replaces each box by the axis-aligned box of the segment's cells inside it (from the crease line up for
// upright fingers). Stops at the first record without such cells; later boxes stay as they are.
void CleanSegmentBoxes(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes);

} // namespace vx

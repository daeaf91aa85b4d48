#pragma once
// The finger mask of an image: the image reduced to a small plane and turned into 255 where a finger lies, 0
// elsewhere. The result segmentation uses a locally adaptive threshold; the geometry check one global
// threshold. Images are ridges bright on a dark ground, W x H of the geometry handed in.

#include "analysis/segment_records.h"
#include "common/image_view.h"

namespace vx {

// Reduces the image into the grey plane (kept unstretched in its copy) with a 1 2 1 weighted 3 x 3 sample
// and stretches it. Clears the mask and its work copy first.
void ReduceForSegmentation(ConstImageView image, const ReducedPlane& geometry, const SegmentationPlanes& planes);

// Cumulative stretch of the plane's inner area. Not the linear stretch of the preview chain: the factor
// total / cum(v) lifts the levels low in the distribution, and the map need not rise everywhere.
void StretchReducedB(ImageView plane, const ReducedPlane& geometry);

// Fills the mask of a result image: local threshold by window mean and deviation, holes filled, opened,
// and closed again for faint fingers. Leaves early (mask as far as built) without bright pixels or with fewer
// than 100 finger cells.
void BuildFingerMask(ConstImageView image, const ReducedPlane& geometry, const SegmentationPlanes& planes);

// The steps of that build, for the masks that reduce their image another way: the local threshold of the
// grey plane into the mask (returns the threshold of the last inner cell, 10 without any), the holes
// enclosed by finger filled, and the opening (3 x 3 erosion and dilation, then the erosion by count).
int ThresholdAgainstLocalMean(const ReducedPlane& geometry, const SegmentationPlanes& planes);
void FillHoles(const ReducedPlane& geometry, const SegmentationPlanes& planes);
void OpenMask(const ReducedPlane& geometry, const SegmentationPlanes& planes);
// Fills the mask of an image handed in for the geometry check: one global threshold from the mean
// brightness, halved on device type 2 and at most 30 on type 7.
void PrepareGeometryMask(ConstImageView image, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                         int deviceType);

} // namespace vx

#pragma once
// The finger analysis on the buffers of a device's image-algorithm engine: the segmentation's planes and
// outputs, and the roll compositor's planes, are the engine's own. The engine's segment sizes are written
// back after each segmentation, so that the capture engine reads them where it always did.

#include "analysis/roll_compositor.h"
#include "analysis/segmentation.h"
#include "imaging/vx_algorithm.h"

namespace vx {

// Views of the engine's reduced planes, fill stack and the reconstruction engine's two 32-bit buffers.
// Empty spans when a buffer is smaller than the geometry needs (the engine then answers no finger).
SegmentationPlanes SegmentationPlanesOf(CVxAlgorithm& engine);

// Segment images (slots of the final size) and canvases, and the full-size label image.
SegmentOutputs SegmentOutputsOf(CVxAlgorithm& engine);

// The result segmentation into the engine's first segment block; returns the finger count.
int Seg_SegmentFinalImage(CVxAlgorithm& engine, const uint8_t* finalImage);

// The geometry check into the engine's second block; with boxesOnly no segment images are made.
int Seg_SegmentForGeometry(CVxAlgorithm& engine, const uint8_t* image, bool boxesOnly);

// The preview frames' finger count on the reduced mask that a detector has just built.
int Seg_CountFingers(CVxAlgorithm& engine);

// The roll compositor of a device, on the engine's roll planes, work frame, contrast tables and roll
// frame counter. Its settings come from the engine's model record and capture properties.
RollCompositor MakeRollCompositor(CVxAlgorithm& engine);

// Clears the roll state, and with it the engine's invalid-area warning of the finger quality.
void Roll_Reset(CVxAlgorithm& engine, RollCompositor& roll);

// Takes the roll settings of the capture properties as they are now (a capture start calls it).
void Roll_ApplySettings(CVxAlgorithm& engine, RollCompositor& roll);

// One frame of a roll (crop size, ridges bright), with the finger count and region of the engine's last
// analysis. counter is the capture engine's roll frame counter. Returns -1 while the roll goes on and 0 once
// it has finished, when the frame holds the rolled result; *ended is 1 in the frame in which the roll first
// became wide enough.
int Roll_ProcessFrame(CVxAlgorithm& engine, RollCompositor& roll, uint8_t* frame, int counter, int* ended);

} // namespace vx

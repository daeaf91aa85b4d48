#pragma once
// Records that the image-algorithm engine holds for the finger analysis: the segment block of the finger
// labelling, the per-finger blobs of the quality evaluation and the defective-pixel entries.

#include <cstdint>

namespace vx {

// One labelled finger region; coordinates are reduced-plane pixels (signed 16-bit words in this order).
struct FingerSegment
{
    int16_t centreX = 0;
    int16_t centreY = 0;
    int16_t orientation = 0;   // degrees 0..180, 0 along +x
    int16_t label = 0;         // 1..99: value of its pixels in the label plane, index of its label plane
    int16_t pixelCount = 0;    // inner-area pixels of the region
    int16_t axisStart[2] = {}; // fingertip end of the axis line (x, y)
    int16_t axisEnd[2] = {};   // crease end of the axis line
    int16_t crossStart[2] = {};
    int16_t crossEnd[2] = {};
    int16_t axisMid[2] = {};
    int16_t corners[8] = {}; // four box corners (x, y), corner 0 first
    int16_t dropped = 0;     // 1: set aside, stays in the list
};

struct FingerSegmentBlock
{
    static constexpr int kMaxSegments = 100;
    uint16_t count = 0;
    int16_t meanX = 0;
    int16_t meanY = 0;
    uint16_t meanOrientation = 0;
    FingerSegment segments[kMaxSegments] = {};
};

// One finger of the current frame, made by the quality evaluation; positions in raw-frame pixels.
struct FingerBlob
{
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t slot = 0;       // 0..3 from left to right
    int32_t brightness = 0; // mean stretched level
    int32_t area = 0;       // counted cells x d x d
};

// A defective pixel and up to eight neighbours whose mean replaces it (raw-frame coordinates).
struct DefectPixelEntry
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t neighbourCount = 0;  // 0: the entry is skipped
    uint16_t neighbours[16] = {}; // (x, y) pairs
};

static_assert(sizeof(DefectPixelEntry) == 19 * sizeof(uint16_t), "a defect entry is 19 words");

} // namespace vx

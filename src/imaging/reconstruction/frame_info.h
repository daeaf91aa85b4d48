#pragma once
// FrameInfo: the analysis result of the latest preview frame, shared by the capture engine, the
// image-algorithm engine and the sensor reconstruction engine. The capture engine clears it at capture
// start (value-initialise it) and copies it whole after each analysed frame; its size is its own, not a
// fixed byte count, so that a copy never runs into the record behind it.

#include <cstdint>

namespace vx {

struct FrameInfo
{
    int32_t darkLevel = 0;       // sensor dark level of the frame
    int32_t framesSinceStep = 0; // in-window counter: frames counted toward settling, 0 after a step
    int32_t stepGate = 0;        // step delay: counts down per frame; a step needs it negative
    int32_t bLocked = 0;         // capture-ready flag (the auto-capture lock)
    int32_t bSettled = 0;        // brightness in the window on two successive counted frames
    int32_t prevFingerCount = 0; // also the take word of the stability rules
    int32_t fingerCount = 0;     // fingers counted on the frame (0 = none)
    int32_t prevFingerArea = 0;
    int32_t fingerArea = 0;   // mask cells of the detector
    int32_t presentCount = 0; // mask count of the presence tests that report it
    int32_t centroidX = 0;    // finger centre; -1 when no finger
    int32_t centroidY = 0;
    int32_t prevCentroidX = 0;
    int32_t prevCentroidY = 0;
    int32_t brightness = 0;    // finger brightness, the detector's result
    int32_t stepDirection = 0; // +1 after a brightening step, -1 after a darkening step
    int32_t directionChanges = 0;
    int32_t framesAtContrast = 0;     // frames at the unchanged operating point
    int32_t requiredStableFrames = 0; // hold limit
    int32_t prevContrast = 0;         // previous gain (or contrast)
    int32_t prevValue = 0;            // previous controlled value
    int32_t framesWithCount = 0;      // stable-frame counter: frames since the last restart
    int32_t roiLeft = 0;              // finger region of interest, in the coordinates of the frame that
    int32_t roiRight = 0;             // the family's steps work on (inclusive or exclusive by step)
    int32_t roiTop = 0;
    int32_t roiBottom = 0;
    int32_t msAtContrast = 0;      // milliseconds at the unchanged operating point
    int32_t stageFlag = 0;         // the controller has moved on to its second stage
    int32_t captureTimeMs = 0;     // milliseconds since capture start (capture engine)
    int32_t areaChange = 0;        // ORVELLO: |area change| of the last frame
    int32_t centroidXChange = 0;   // ORVELLO: |x change|
    int32_t centroidYChange = 0;   // ORVELLO: |y change|
    int32_t brightnessAtLock = 0;  // ORVELLO
    int32_t bLargeAreaSkipped = 0; // type 4: first-frame skip flag
    int32_t frameCounter = 0;      // frames since the finger arrived
    int32_t bFingerPresent = 0;    // the presence test's result (capture engine)
    int32_t touchFlag = 0;         // capture engine: touch-on-finger seen on three frames
    int32_t emptyPresentCount = 0; // TUMAR: present but area below 100
    int32_t detectCount = 0;       // bright pixel count of the detectors of types 4, 12, 13, 14
    int32_t prevExposure = 0;      // TARVEN staged control
    int32_t nearFloorCount = 0;    // frames just below the window with the value at its floor
};

static_assert(sizeof(FrameInfo) == 41 * sizeof(int32_t), "FrameInfo is 41 words");

} // namespace vx

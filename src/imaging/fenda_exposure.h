#pragma once
// FENDA exposure state machines (device types 8 and 9). They work on a statistics record of the frame
// instead of FrameInfo: the FENDA statistics fill words 0..12 for every frame, the machines keep their
// state in words 13..23. Capture thread only.

#include "common/capture_properties.h"

#include <cstdint>

namespace vx {

// 24 signed words; a level class count counts sampled pixels of that class.
struct FendaExposureRecord
{
    int32_t lowCount = 0;             // sensing-area samples of level 20..99
    int32_t midCount = 0;             // 100..179
    int32_t highCount = 0;            // 180..254
    int32_t prevLowCount = 0;         // type 9
    int32_t prevMidCount = 0;         // written at the end of a frame that goes on
    int32_t prevHighCount = 0;        //
    int32_t bandLowCount = 0;         // type 8: the same classes in the dark reference band; type 9: 0
    int32_t bandMidCount = 0;         //
    int32_t bandHighCount = 0;        //
    int32_t referenceLevel = 0;       // type 8: mean of the reference band; type 9: the frame's dark level
    int32_t prevAreaMean = 0;         //
    int32_t areaMean = 0;             // type 8: mean of the sensing area; type 9: mean of the non-zero samples
    int32_t brightMean = 0;           // mean of the samples above 10
    int32_t fingerFrames = 0;         // frames since the finger arrived
    int32_t bDimmed = 0;              // the contrast was lowered on an empty platen (the keep word)
    int32_t steadyFrames = 0;         // frames whose class counts changed by less than a fifth
    int32_t fingerFrameThreshold = 4; // 6 (type 8) or 11 (type 9) after the switch to the long exposure
    int32_t bContrastChanged = 0;     // type 8
    int32_t darkFrames = 0;           // frames with a finger barely brighter than the reference
    int32_t lastContrast = 34;        // type 8
    int32_t frameCounter = 0;         // every call
    int32_t reserved21 = 0;
    int32_t confirmCounter = 0;      // type 9: finger frames before the first decision
    int32_t brightAtZeroCounter = 0; // type 9
};

static_assert(sizeof(FendaExposureRecord) == 24 * sizeof(int32_t), "FendaExposureRecord is 24 words");

// Results of the machines.
enum FendaExposureResult : int32_t
{
    kFendaNoFinger = 0, // the capture engine re-applies the sensor defaults
    kFendaGoOn = 1,
    kFendaTakeImage = 2,
};

// Type 8. props->sensor.contrast and fendaExposureWord may change; *reprogram (0 on entry) becomes 1
// when the exposure value and the long-exposure register set must be sent to the sensor.
int32_t Fenda_ExposureControl(FendaExposureRecord* record, CaptureProperties* props, int32_t* reprogram);
// Type 9, the same contract; the exposure value is the 16-bit sensor exposure.
int32_t Fenda9_ExposureControl(FendaExposureRecord* record, CaptureProperties* props, int32_t* reprogram);

// The finger tests on the current statistics. Type 8: the level classes of the sensing area against the
// reference band; type 9: bright enough above the dark level over enough pixels.
bool Fenda_FingerSeemsPresent(const FendaExposureRecord& record);
bool Fenda9_FingerSeemsPresent(const FendaExposureRecord& record);

// The capture start's reset of the record. Type 8 keeps its dimmed flag from one capture to the next
// (it selects the low-gain default); type 9 clears it with the rest.
void ResetFendaExposureRecord(FendaExposureRecord& record, int32_t deviceType);

} // namespace vx

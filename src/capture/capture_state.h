#pragma once
// The words of one running capture and the data that its image events carry. The capture thread writes the
// capture words; the start, the abort and the manual take write the few flags that they share with it, which
// are atomics. The event data are written under the engine lock while the kind is idle, and read by the
// delivery job while it is busy, so a running callback always sees one consistent event.

#include "Vexoria.h"

#include <atomic>
#include <cstdint>

namespace vx::capture {

inline constexpr int kMaxSegments = 4;

// A finger-count state of the analysis.
namespace CountState {
enum : int
{
    Expected = 0,
    TooMany = 1,
    TooFew = 2,
    None = 3,
};
} // namespace CountState

// The finger-count state of a frame's count against the count that the image type expects.
inline int CountStateOf(int count, int expected)
{
    if (count == 0)
        return CountState::None;
    if (count < expected)
        return CountState::TooFew;
    return count > expected ? CountState::TooMany : CountState::Expected;
}

// Capture option bits.
namespace CaptureOption {
enum : int
{
    AutoContrast = 1,
    AutoCapture = 2,
    TimedAcceptance = 4,
};
} // namespace CaptureOption

struct CaptureWords
{
    std::atomic<int> captureModeSet{0}; // the last start's image type, resolution and mode were accepted
    std::atomic<int> manualTake{0};     // the application asked for the result now
    std::atomic<int> skipNextCaptureCheck{0};
    std::atomic<int> checkingNextCapture{0}; // the capture thread runs its clear-platen check
    std::atomic<int> configureOnly{0};       // the last start only configured the sensor
    std::atomic<int> rollMinimumChanged{0};  // TUMAR property 18 changed; the capture thread applies it
    int fingerCountState = -1;
    int prevCountState = -1;
    int lastCountState = -1;
    int fingerQuality[kMaxSegments] = {};
    int waitPlatenClear = 0;
    int rollFrameCounter = 0;
    double wrongCountSeconds = 0.0;
    int fingerSeen = 0;
    int frameCounter = 0;
    int enhancementLevel = 12;
    int lastDacValue = 0;
    double frameStartSeconds = 0.0;
    double lastStepSeconds = 0.0;
    double frameTimeSeconds = 0.0; // the frame time of the last image event
    int take = 0;
    int tofSwitchCountdown = 3; // ORVELLO: frames left in the switch from binned to full frames; 3 idle
};

// What the image events hand to the application (kinds 3, 5, 8 and 13) and to the polling functions.
struct EventData
{
    ImageData image{};
    ImageData splitImages[kMaxSegments] = {};
    int splitImageCount = 0;
    ImageData segmentImages[kMaxSegments] = {};
    SegmentPosition segmentPositions[kMaxSegments] = {};
    int segmentCount = 0;
    int captureStatus = 0;
    int detectedFingerCount = 0;
    int quality[kMaxSegments] = {};
    int fingerCountState = 0;
    int platenState = 0;
    int imageType = 0;
    // What the preview's trace line tells of the frame: the film driver value and the frame's analysis.
    int dacValue = 0;
    int fingerCount = 0;
    int brightness = 0;
    int pixelCount = 0;
};

// The polling functions' copy of the last events.
struct PollingSnapshot
{
    int resultReady = 0;
    int extendedReady = 0;
    EventData data;
};

} // namespace vx::capture

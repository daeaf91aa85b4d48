#pragma once
// The spoof (presentation-attack) decision: the liveness library's score of an image, combined with the
// sensor measures that some scanners take while the finger lies on the platen and with the minutiae count of
// the library's own extractor. Which measures count, and their bounds, follow the device's spoof level and
// its per-model tables. A failed step is never reported as a live finger.
//
// Portable: the liveness library, the clock and the trace are handed in by the caller.

#include "common/capture_properties.h"

#include <cstdint>
#include <functional>

namespace vx {

class CVXMTAlgorithm;

inline constexpr int kSpoofMaxSide = 1999;

// What the decision needs of the liveness library and the library frame.
struct LivenessAccess
{
    bool loaded = false; // the library is loaded with all its functions
    // The prediction of an 8-bit canvas (rows top first, no gaps): a higher value is a more live finger.
    // Empty when the library has no usable instance (none was made, or its model failed to load).
    std::function<float(const uint8_t* pixels, int width, int height)> predict;
    std::function<double()> clockMs;                       // a process clock in milliseconds
    std::function<void(int code, const char* line)> trace; // one trace line with its code
};

// The liveness score 0..1000 of an image (rows follow each other without gaps; bottom-up when pitch < 0):
// 0 with *score; -700 the library is not loaded; -1 a side outside 1..1999; -7 no usable instance; -2 no
// memory for the canvas. *score is written only on success.
int RES_GetSpoofScore(const LivenessAccess& liveness, const uint8_t* pixels, int width, int height, int pitch,
                      int* score);

// One bounded test: true (a spoof) when value lies outside lower..upper; writes its trace line.
bool LogSpoofTest(const LivenessAccess& liveness, int value, int lower, int upper, const char* name);

// The measures a scanner took of the finger on its platen; values that a model does not take are 0.
struct SpoofMeasures
{
    int deviceType = 0;
    int calibrationVersion = 0;
    int capacitanceAT1 = 0;
    int capacitanceAT2 = 0;
    int averagedTouchValue = 0;
    int filmVoltageCode = 0;
    int fingerArea = 0; // cells of the detector's reduced mask, used unscaled
};

// The device's spoof settings.
struct SpoofSetup
{
    int enabled = 0;
    int level = 3; // 1..6
    const AlgorithmParamRecord* params = nullptr;
};

// The image of the decision, rows without gaps.
struct SpoofImage
{
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// The minutiae count of the image: a status (0, -1, -600) and the count.
using MinutiaeCounter = std::function<int(const SpoofImage& image, int* count)>;

// The decision behind VXRA_IsSpoofFingerDetected, from the Enter line on. lookupStatus is the handle's lookup
// (0, -204, -205). On 0, *isSpoof is 1 for a spoof and 0 for a live finger. A failed minutiae count or score
// returns its status with *isSpoof left at 1, so that a caller who ignores the status still rejects.
int DLL_IsSpoofFingerDetected(const LivenessAccess& liveness, int handle, int lookupStatus, const SpoofSetup& setup,
                              const SpoofMeasures& measures, const SpoofImage& image, const MinutiaeCounter& minutiae,
                              int* isSpoof);

// The minutiae count through the device's matcher: the image is copied into the raw work plane and its
// inversion into the second plane, both of rawSize bytes. 0 with *count; -1 unless width and height are
// 1..1999 and width x height is at most rawSize; -600 fewer than 9 minutiae.
int DLL_GetMinutiaeCount(const SpoofImage& image, CVXMTAlgorithm& matcher, uint8_t* rawPlane, uint8_t* invertedPlane,
                         int rawSize, int* count);

} // namespace vx

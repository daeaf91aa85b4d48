/*
 * Decides whether a finger image is a spoof by combining bounded sensor measurements, a minutia
 * count and the score of a prediction callback. DLL_IsSpoofFingerDetected runs these in that order
 * over one shared verdict, which starts at 0 and, once set to 1, is not cleared by a later step.
 * The returned status is separate from the verdict: VXRA_OK says the checks ran, not that the
 * finger is live. Scoring goes through RES_GetSpoofScore, which centres the image on a white
 * canvas before predicting. Progress and results are reported through the optional trace callback.
 */
#include "analysis/spoof_decision.h"

#include "VexoriaStatus.h"
#include "common/device_model.h"
#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace vx {

namespace {

// The area of one scanner pixel at 500 ppi, in square millimetres.
constexpr double kPixelAreaMm2 = 0.00258064;
constexpr double kMinimumCanvasScale = 1.12;
constexpr int kCanvasMinWidth = 400;
constexpr int kCanvasMinHeight = 500;
constexpr int kFilmVoltageCeiling = 360;
constexpr int kLastBoundedLevel = 5; // the bound tables hold levels 1..5; level 6 uses those of level 5

// The enumerators index the test table in the setup's parameters directly, from 0, so their order
// must stay that of the table.
enum SpoofTest
{
    PowerDensity,
    Minutiae,
    Capacitance,
    CapacitanceAT1,
    CapacitanceAT2,
    CapacitanceArea
};

void Trace(const LivenessAccess& liveness, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Trace(const LivenessAccess& liveness, int code, const char* format, ...)
{
    // Without a callback nothing is formatted; with one, vsnprintf cuts a message to the 255
    // characters that fit before the terminator.
    if (!liveness.trace)
        return;
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    liveness.trace(code, line);
}

bool SidesAllowed(int width, int height)
{
    return width >= 1 && width <= kSpoofMaxSide && height >= 1 && height <= kSpoofMaxSide;
}

// Rounded to the nearest int, saturating: a measure far out of range still fails its bounds.
int Rounded(double value)
{
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined. 2.5 becomes 3.0 and gives 3; 1e12 gives INT_MAX.
    return static_cast<int>(std::clamp(value + 0.5, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The image centred on a white canvas of at least 400 x 500, scaled room around it; bottom-up images are
// turned over as a whole.
struct Canvas
{
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0;
    int height = 0;
};

// Source rows are read as packed, `width` bytes each; only the sign of `pitch` matters. When the
// allocation fails, `pixels` stays null and the caller must test it.
Canvas MakeCanvas(const uint8_t* image, int width, int height, int pitch)
{
    // A 500 x 500 image gets scale 1.25, a 625 x 625 canvas and an offset of 62 on both axes. A
    // 300 x 400 one gets 336 x 448, raised to 400 x 500. The scale above 1 and the minimum sides
    // keep the image inside the canvas, so the row copies cannot overrun.
    const double scale = std::max({kMinimumCanvasScale, width / 400.0, height / 500.0});
    Canvas canvas;
    canvas.width = std::max(static_cast<int>(width * scale), kCanvasMinWidth);
    canvas.height = std::max(static_cast<int>(height * scale), kCanvasMinHeight);
    const std::size_t size = static_cast<std::size_t>(canvas.width) * canvas.height;
    canvas.pixels.reset(new (std::nothrow) uint8_t[size]);
    if (!canvas.pixels)
        return canvas;
    std::memset(canvas.pixels.get(), 255, size);
    const int top = (canvas.height - height) / 2;
    const int left = (canvas.width - width) / 2;
    for (int y = 0; y < height; ++y)
        std::memcpy(canvas.pixels.get() + static_cast<std::size_t>(top + y) * canvas.width + left,
                    image + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
    // Swapping rows from both ends leaves the middle row of an odd height in place. The margins
    // turn over too: 62 rows above and 63 below become 63 above and 62 below.
    if (pitch < 0)
        for (int y = 0; y < canvas.height / 2; ++y)
            std::swap_ranges(canvas.pixels.get() + static_cast<std::size_t>(y) * canvas.width,
                             canvas.pixels.get() + static_cast<std::size_t>(y + 1) * canvas.width,
                             canvas.pixels.get() + static_cast<std::size_t>(canvas.height - 1 - y) * canvas.width);
    return canvas;
}

// The bounds of a test at the level, and whether it is enabled.
struct Bounds
{
    bool enabled;
    int lower;
    int upper;
};

Bounds BoundsOf(const SpoofSetup& setup, SpoofTest test)
{
    const SpoofTestBounds& t = setup.params->tests[test];
    // Level 6 reads column 4, as level 5 does; a level below 1 reads column 0.
    const int column = std::clamp(setup.level, 1, kLastBoundedLevel) - 1;
    // Only the low byte of the flag counts, so 0x100 reads as disabled.
    return {(t.enabled & 0xFF) != 0, t.lower[column], t.upper[column]};
}

// Runs an enabled test unless an earlier one found a spoof already.
void RunTest(const LivenessAccess& liveness, const SpoofSetup& setup, SpoofTest test, int value, const char* name,
             int* isSpoof)
{
    const Bounds bounds = BoundsOf(setup, test);
    // A skipped test leaves the verdict alone and writes no trace line. Returning early on 1 is
    // what keeps a later passing test from resetting it to 0.
    if (!bounds.enabled || *isSpoof == 1)
        return;
    *isSpoof = LogSpoofTest(liveness, value, bounds.lower, bounds.upper, name) ? 1 : 0;
}

// `area` is in pixels: 600 over 100000 pixels is 600 / 258.064, about 2.33. An area of zero or
// less yields 0, which the caller still holds against its bounds.
double PerMm2(double value, int area)
{
    return area > 0 ? value / (area * kPixelAreaMm2) : 0.0;
}

// The capacitance tests of the models that measure it; the averaged touch value P, or -1 where none counts.
int RunCapacitanceTests(const LivenessAccess& liveness, const SpoofSetup& setup, const SpoofMeasures& m, int* isSpoof)
{
    // A Tumar with an older calibration falls through to the last return and gets -1, so it runs
    // neither the capacitance tests nor the power density test.
    if (m.deviceType == kDeviceTypeTumar && m.calibrationVersion >= 6) {
        Trace(liveness, VXRA_OK, "[PAD/Spoof] Tumar's Calibration structure is 6 or higher(ATOF Enabled)");
        RunTest(liveness, setup, CapacitanceAT1, m.capacitanceAT1, "Capacitance AT1", isSpoof);
        RunTest(liveness, setup, CapacitanceAT2, m.capacitanceAT2, "Capacitance AT2", isSpoof);
        if (m.averagedTouchValue >= 1) {
            const double area = m.capacitanceAT2 > 0 ? PerMm2(m.capacitanceAT2, m.fingerArea) : 0.0;
            RunTest(liveness, setup, CapacitanceArea, Rounded(area), "Capacitance Area", isSpoof);
        }
        return m.averagedTouchValue;
    }
    if (m.deviceType == kDeviceTypeZeph7) {
        RunTest(liveness, setup, Capacitance, m.capacitanceAT1, "Capacitance", isSpoof);
        return m.averagedTouchValue;
    }
    // The Tarven Mini has no capacitance test here, but its touch value still lets the caller run
    // the power density test.
    return m.deviceType == kDeviceTypeTarvenMini ? m.averagedTouchValue : -1;
}

int ExitWith(const LivenessAccess& liveness, int status)
{
    Trace(liveness, status, "Exit  VXRA_IsSpoofFingerDetected");
    return status;
}

} // namespace

// Writes `score` only when it returns VXRA_OK. The score is the prediction times 1000, rounded:
// 0.4567 becomes 457.
int RES_GetSpoofScore(const LivenessAccess& liveness, const uint8_t* pixels, int width, int height, int pitch,
                      int* score)
{
    if (!liveness.loaded) {
        Trace(liveness, VXRA_ERR_PAD_DISABLED, "Exit VXRA_IsSpoofFingerDetected () - Spoof Library Not loaded");
        return VXRA_ERR_PAD_DISABLED;
    }
    const double start = liveness.clockMs ? liveness.clockMs() : 0.0;
    if (!SidesAllowed(width, height)) {
        Trace(liveness, VXRA_ERR_INVALID_PARAMETER,
              "Exit VXRA_IsSpoofFingerDetected () - Invalid Width/height of ImageData");
        return VXRA_ERR_INVALID_PARAMETER;
    }
    if (!liveness.predict) {
        Trace(liveness, VXRA_ERR_MISSING_RESOURCE, "Exit VXRA_IsSpoofFingerDetected () - Spoof library not found ");
        return VXRA_ERR_MISSING_RESOURCE;
    }
    const Canvas canvas = MakeCanvas(pixels, width, height, pitch);
    if (!canvas.pixels)
        return VXRA_ERR_OUT_OF_MEMORY;
    // The predictor is given the canvas and its sides, not those of the captured image.
    const float prediction = liveness.predict(canvas.pixels.get(), canvas.width, canvas.height);
    const double elapsed = liveness.clockMs ? liveness.clockMs() - start : 0.0;
    Trace(liveness, VXRA_OK, "[PAD/Spoof] RES_GetSpoofScore calculation time = %0.4f",
          static_cast<double>(static_cast<float>(elapsed / 1000.0)));
    Trace(liveness, VXRA_OK, "[PAD/Spoof] REAL SCORE = %f", static_cast<double>(prediction));
    *score = Rounded(static_cast<double>(prediction * 1000.0f)); // the product in single precision
    return VXRA_OK;
}

// Both bounds are inclusive: with 10 and 20, the values 10 and 20 are live while 9 and 21 are
// fake.
bool LogSpoofTest(const LivenessAccess& liveness, int value, int lower, int upper, const char* name)
{
    const bool spoof = value < lower || value > upper;
    Trace(liveness, VXRA_OK, "[PAD/Spoof] Test %s: %d (between %d and %d) %s", name, value, lower, upper,
          spoof ? "FAKE" : "LIVE");
    return spoof;
}

int DLL_IsSpoofFingerDetected(const LivenessAccess& liveness, int handle, int lookupStatus, const SpoofSetup& setup,
                              const SpoofMeasures& measures, const SpoofImage& image, const MinutiaeCounter& minutiae,
                              int* isSpoof)
{
    *isSpoof = 0;
    Trace(liveness, lookupStatus, "Enter  VXRA_IsSpoofFingerDetected (handle=%d)", handle);
    if (!liveness.loaded) {
        Trace(liveness, VXRA_ERR_PAD_DISABLED, "Exit VXRA_IsSpoofFingerDetected () - Spoof Library Not loaded");
        return VXRA_ERR_PAD_DISABLED;
    }
    // From here up to the scoring, an early return leaves the verdict at 0 unless minutia
    // extraction failed, so callers must look at the status first.
    if (lookupStatus != VXRA_OK)
        return ExitWith(liveness, lookupStatus);
    if (setup.enabled != 1) {
        Trace(liveness, VXRA_ERR_PAD_DISABLED, "Exit VXRA_IsSpoofFingerDetected () - Spoof Property is disabled.");
        return ExitWith(liveness, VXRA_ERR_PAD_DISABLED);
    }
    const int touch = RunCapacitanceTests(liveness, setup, measures, isSpoof);
    if (touch >= 1) {
        // With a voltage code of 160, a touch value of 3 and 100000 pixels, this is 200 * 3 /
        // 258.064, rounded to 2. The cast makes the multiplication run in double, so it cannot
        // overflow an int.
        const double density =
            PerMm2(static_cast<double>(kFilmVoltageCeiling - measures.filmVoltageCode) * touch, measures.fingerArea);
        RunTest(liveness, setup, PowerDensity, Rounded(density), "Power Density", isSpoof);
    }
    // Extraction runs even when the verdict is already 1, as its failure ends the call with that
    // status and a fake verdict; only the comparison with the bounds is then skipped.
    if (BoundsOf(setup, Minutiae).enabled) {
        int count = -1;
        if (const int status = minutiae(image, &count); status != VXRA_OK) {
            *isSpoof = 1;
            Trace(liveness, status, "Problem extracting minutiae");
            return status;
        }
        RunTest(liveness, setup, Minutiae, count, "Minutiae", isSpoof);
    }
    int score = 0;
    // The negative pitch marks the image as bottom-up, so the canvas is turned over. Scoring also
    // runs after a failed test, and an error here forces the verdict to 1.
    if (const int status = RES_GetSpoofScore(liveness, image.pixels, image.width, image.height, -image.width, &score);
        status != VXRA_OK) {
        *isSpoof = 1;
        return ExitWith(liveness, status);
    }
    // The level is clamped to the length of the threshold table, not to that of the bound tables.
    // At a threshold of 500, a score of 499 is fake, while 500 leaves the verdict as the earlier
    // tests set it.
    const int threshold = setup.params->scoreThreshold[std::clamp(setup.level, 1, kSpoofLevelCount) - 1];
    if (score < threshold)
        *isSpoof = 1;
    // The final word is the combined verdict, so FAKE can stand beside a score above the
    // threshold.
    Trace(liveness, VXRA_OK, "[PAD/Spoof] Level = %d, Thres = %d, Score = %d, Final: %s", setup.level, threshold, score,
          *isSpoof == 1 ? "FAKE" : "LIVE");
    return ExitWith(liveness, VXRA_OK);
}

// Both planes must hold `rawSize` bytes. `count` stays 0 on every failure, and the raw plane keeps
// the image as it came.
int DLL_GetMinutiaeCount(const SpoofImage& image, CVXMTAlgorithm& matcher, uint8_t* rawPlane, uint8_t* invertedPlane,
                         int rawSize, int* count)
{
    *count = 0;
    // The product is taken in 64 bits and checked before either plane is written.
    if (!SidesAllowed(image.width, image.height) || static_cast<int64_t>(image.width) * image.height > rawSize)
        return VXRA_ERR_INVALID_PARAMETER;
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height;
    std::memcpy(rawPlane, image.pixels, size);
    // The matcher works on the negative of the image: 0 becomes 255 and 200 becomes 55.
    std::transform(rawPlane, rawPlane + size, invertedPlane, [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
    MinutiaTemplate minutiaTemplate{};
    if (matcher.VXMT_ExtractTemplate(invertedPlane, &minutiaTemplate, image.width, image.height) == 0)
        return VXRA_ERR_EXTRACTION;
    // The count comes from the neighbour structure built out of the template, not from the
    // template itself; the structure is freed on return.
    auto structure = std::make_unique<NeighbourStructure>();
    matcher.VXMT_BuildNeighbourStructure(&minutiaTemplate, structure.get());
    *count = structure->count;
    return VXRA_OK;
}

} // namespace vx

#pragma once
// The start values of the two sensor operating points (device types 11 to 14): what the exposure controllers
// begin each capture from. Portable: the capture start and the touch-on-finger set-up hand in what the values
// depend on and send the results to the sensor themselves.

#include "common/exposure_settings.h"

#include <cstdint>

namespace vx::capture {

struct OperatingPointInputs
{
    int deviceType = 0;
    int imageType = 0;          // 1 rolled, 2 to 5 flat
    int fingerCount = 0;        // expected at this start
    uint32_t firmware = 0;      // the model's firmware word, major.minor.patch.build
    bool analogTouch = false;   // a calibrated analog touch-on-finger sensor is present
    bool touchOnFinger = false; // property 38
    bool touchForRolls = false; // property 401
    int flatWindow[2] = {};     // property 402: finger-brightness window of flat captures
    int rollWindow[2] = {};     // property 403: the same for rolls
    int property49 = 0;         // TUMAR variant word
    bool tumarPlVariant = false;
    // The fixed film voltage of the capture settings replaces the listed start voltage when set.
    bool fixedVoltage = false;
    int fixedVoltageValue = 0;
};

struct OperatingPointChanges
{
    bool filled = false;           // the type and image type have start values
    bool clearReducedMode = false; // ZEPH-7 rolls leave the reduced-frame phase out
    int defaultContrast = -1;      // the model's default contrast becomes this (-1: unchanged)
};

// Writes the start values of the records for this start; words that the start does not list keep theirs.
// Device types and image types without operating points change nothing (filled false).
OperatingPointChanges FillStartOperatingPoints(const OperatingPointInputs& in, ExposureSettings& preview,
                                               ExposureSettings& full);

} // namespace vx::capture

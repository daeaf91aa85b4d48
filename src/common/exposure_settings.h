#pragma once
// One operating point of the sensor with its automatic-exposure limits (device types 11 to 14). An engine keeps
// two: the reduced-size preview phase of a flat capture, and full-size frames (rolled captures, the capture frame
// of a flat capture, the clear-platen check). The capture start fills them; the exposure controllers step them
// frame by frame, and the engine sends the changed words to the sensor.
//
// The layout is fixed at 28 signed 32-bit words in this order; the controllers and the family routines speak
// of them by number, given beside each field.

#include <cstddef>
#include <cstdint>

namespace vx {

struct ExposureSettings
{
    int32_t startGain = 0;      // 0: the gain word after a controller reset (95; camera type 840)
    int32_t gainMin = 0;        // 1: camera type only, 80
    int32_t gainMax = 0;        // 2: camera type only, 1792
    int32_t exposureMin = 0;    // 3: camera type only, 100
    int32_t exposureMax = 0;    // 4: camera type only, 6144
    int32_t startExposure = 0;  // 5: exposure at set-up
    int32_t startVoltage = 0;   // 6: film voltage (DAC code) at set-up and after a controller reset
    int32_t voltageMax = 0;     // 7: upper limit of the controlled voltage
    int32_t voltageMin = 0;     // 8: lower limit of the controlled voltage
    int32_t startZone = 0;      // 9: start value of zone
    int32_t startZoneSize = 0;  // 10: start value of zoneSize
    int32_t targetLow = 0;      // 11: lower end of the finger-brightness window
    int32_t targetHigh = 0;     // 12: upper end of the finger-brightness window
    int32_t fingerCount = 0;    // 13: expected finger count (1 for a roll)
    int32_t voltage = 0;        // 14: current film voltage (camera type: its LED voltage); larger is darker
    int32_t gain = 0;           // 15: current gain (TUMAR sensor register 0x35)
    int32_t exposure = 0;       // 16: current exposure (TUMAR sensor register 9; camera exposure)
    int32_t zone = 0;           // 17: TUMAR FPGA register 0x31
    int32_t zoneSize = 0;       // 18: TUMAR FPGA register 0x32
    int32_t enabled = 0;        // 19: 1 when the controller may step
    int32_t presetExposure = 0; // 20: every set-up writes 0; non-zero asks for the minimum lock time
    int32_t rollMode = 0;       // 21: 1 for the roll settings of TUMAR and ZEPH-7
    int32_t minFrames = 0;      // 22: frames to wait before the controller steps
    int32_t tofGate = 0;        // 23: touch-on-finger gate (reset flag) of the ZEPH-7 analog controller
    int32_t tofVoltage = 0;     // 24: touch-on-finger voltage (TUMAR: voltage taken on entry)
    int32_t tofFrames = 0;      // 25: low-reading frame count of the ZEPH-7 analog controller (1 at set-up)
    int32_t tofLevelA = 0;      // 26: TUMAR FPGA register 0x5A (firmware 3.0.0 or later)
    int32_t tofLevelB = 0;      // 27: TUMAR FPGA register 0x5B (firmware 3.0.0 or later)
};

static_assert(sizeof(ExposureSettings) == 28 * sizeof(int32_t));
static_assert(offsetof(ExposureSettings, voltage) == 14 * sizeof(int32_t));
static_assert(offsetof(ExposureSettings, tofLevelB) == 27 * sizeof(int32_t));

} // namespace vx

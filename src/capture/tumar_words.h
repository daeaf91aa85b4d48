#pragma once
// The capture words of a TUMAR (device type 11): the reduced-preview hand-over of the two-phase flat capture
// and the platen check's frame counters. The capture thread and, at a capture start, the application's thread
// write them, never at the same time.

namespace vx::capture {

// The per-frame analysis routines of a TUMAR, in the order of their exposure controllers A to D: without
// touch sensing, with the touch decision, and with the pressure of firmware 3.0 and of firmware 3.2.
enum class TumarAnalysis
{
    Plain,
    Touch,
    PressureV30,
    PressureV32,
};

struct TumarWords
{
    int tofSwitchCountdown = 1;
    int clearFrames = 0;  // consecutive frames without a finger, at most 3
    int fingerFrames = 0; // consecutive frames with one, at most 3
    int resultPending = 0;
};

} // namespace vx::capture

namespace vx::capture {

// The touch-on-finger and pressure words of a TUMAR: readings, thresholds, their adaptive baselines and the
// frame counters of the touch and press decisions. The capture thread keeps them; a capture start, on the
// application's thread, seeds them while the thread does not step.
struct TumarTouchWords
{
    int value = 0;     // last touch reading
    int threshold = 0; // and the threshold it was judged by
    int touched = 0;   // the decision on them
    int history[3] = {};
    int historyIndex = 0;
    int lastAtof = 0; // analog readings kept while within 20001..29999
    int lastAtofBase = 0;
    // Touch baselines: at the start voltage code, and at the idle code 255 (firmware 3.2 and later).
    int minimum = 0;
    int minimumIdle = 0;
    int minimumSample = 0;
    int calState = 0; // 4 from the calibration, 1 start average, 3 clear average, 2 lowered by a frame
    int startAverage = 0;
    int clearAverage = 0;
    int alpha = 0; // the adaptive margin of the image type
    // Pressure limit and its baseline, states as above.
    int atofLimit = 0;
    int atofCalState = 0;
    int atofStartAverage = 0;
    int atofClearAverage = 0;
    int atofMinimumSample = 0;
    int pressure = 0; // calibrated pressure of the last analysed frame
    int onFrames = 0; // touch decision: frames in a row touched, not touched
    int offFrames = 0;
    int pressFrames = 0; // press decision: frames in a row pressed, released
    int releaseFrames = 0;
    int pressThreshold = 0;
    int peak = 0;
    int peakVoltage = 0;
    int minVoltage = 255;
    int minVoltageValue = 0;
};

} // namespace vx::capture

#pragma once
// The touch words of a ZEPH-7 (device type 12): the baselines and thresholds of its analog touch sensor, the
// frame counters of the touch decisions (the film-on flag that they drive is the algorithm
// engine's touch gate). The capture thread writes them;
// the capture start and the camera set-up reset them while the thread idles, and the recalibration thread
// writes only the analog reading of AtofState.

namespace vx::capture {

struct Zeph7Touch
{
    int tofValue = 0; // the last touch value and the threshold it was compared with
    int tofThreshold = 0;
    int tofMinimum = 0;  // the lowest touch baseline seen, from the calibration minimum at each start
    int tofCalState = 4; // where it came from: 1 start average, 2 adaptive reading, 3 platen average, 4 calibration
    int tofMinimumSample = 0;
    int tofStartAverage = 0;
    int tofClearAverage = 0;  // taken by the last adaptive platen check
    int ctofAlpha = 0;        // margin of the adaptive threshold, by image type
    int atofStartAverage = 0; // the analog baseline; 0 until first set
    int atofClearAverage = 0; // the first 10-sample average, later a platen-check average near the baseline
    int atofLimit = 0;        // baseline plus the margin of the expected finger count
    int atofCalState = 0;     // the finger count that atofLimit was computed for
    int pressThreshold = 0;
    int pressFrames = 0; // flat touch decision
    int releaseFrames = 0;
    int tofOnFrames = 0; // roll touch decision
    int tofOffFrames = 0;
    int dropCount = 0; // analog readings that fell below the baseline
    int dropStartFrame = 0;
    int tofPeak = 0;
    int tofPeakVoltage = 0;
    int minVoltage = 255;
    int minVoltageTof = 0;
    int history[3] = {};
    int historyIndex = 0;
    int rollTofValue = 0;
    int rollTofThreshold = 0;
    int atofValue = 0; // the analog reading of the last average or analysis, never negative after a platen check
};

} // namespace vx::capture

#pragma once
// The capture words of a TUMAR (device type 11): the reduced-preview hand-over of the two-phase flat capture
// and the platen check's frame counters. The capture thread and, at a capture start, the application's thread
// write them, never at the same time.

namespace vx::capture {

struct TumarWords
{
    int tofSwitchCountdown = 1;
    int clearFrames = 0;  // consecutive frames without a finger, at most 3
    int fingerFrames = 0; // consecutive frames with one, at most 3
    int resultPending = 0;
};

} // namespace vx::capture

#pragma once
// The common pipeline of the finger presence tests and detectors: sample the frame into a reduced plane,
// correct and stretch it, threshold a 3 x 3 mean into a mask, close and erode it, count it, and for the
// detectors measure the finger's brightness, centroid and region. Each member is a row of settings that names
// only what differs from the defaults below.

#include <cstdint>

namespace vx::detection {

enum class Source
{
    Raw,
    HalfModel,
    HalfRaw,
    Cropped,
    Binned
};
enum class Correction
{
    None,
    Gain,
    DarkShading,
    DarkOffset,
    Valdorin
};
enum class CountRule
{
    AllNine,
    MoreThanThree,
    ThreeHalves
};
enum class Filter
{
    AtLeastThreshold,
    AboveNine,
    None
};

struct Member
{
    Source source = Source::Raw;
    bool rollGeometry = false; // reduced roll geometry (else reduced final)
    Correction correction = Correction::None;
    int darkOffset = 0;   // k of the dark-offset corrections
    int thresholdMax = 0; // Tmax of the detectors
    CountRule countRule = CountRule::AllNine;
    Filter filter = Filter::None;    // detectors: which unstretched cells count toward brightness and centroid
    Source roiFrame = Source::Raw;   // frame whose pixels the region is given in
    int roiEdge = 2;                 // e: the region ends at most e pixels before the frame's far edge
    int margins[4] = {};             // left, right, top, bottom
    bool clearsStatistics = false;   // clears the finger statistics of CSBD_Alg on entry
    bool fillsStatistics = false;    // detectors: fills them
    bool writesPresentCount = false; // presence tests: stores the mask count in FrameInfo
};

// What the pipeline found; the callers turn it into their outputs.
struct Result
{
    int count = 0;         // n of the counting rule
    int stretchedMean = 0; // m of the detectors (0 when no cell was above 10)
    int brightCells = 0;   // stretched inner cells above 10
    int brightness = 0;
    int centroidX = -1;
    int centroidY = -1;
};

} // namespace vx::detection

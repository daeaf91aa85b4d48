#pragma once
// Shared between the two halves of the roll compositor (merge and straight seam; per-row seam and review).

#include "analysis/roll_compositor.h"

#include <cmath>

namespace vx {

// Per device type; the TUMAR floors that the tone limit gives elsewhere are the contrast floor (always 20).
struct RollCompositor::PerTypeConstants
{
    int fingerFloor;       // roll line, finger-pixel counts
    int jumpLimit;         // D, in roll-image pixels
    int bandMeanFloor;     // band means
    int scaleDownFloor;    // brightness match of a too bright frame
    int tableStepFloor;    // brightness match of a too dark frame; contrast-table floor
    int edgeFloor;         // per-row edges, first search
    int edgeFloorReverse;  // per-row edges, second search
    int widthThreshold;    // finger width column mean
    int slipFloor;         // slip test pixels
    int smearScoreFloor;   // both pixels at least this (0: all pairs)
    bool smearFloorInBand; // the straight-seam score counts only pairs above the floor
};

// The first and last finger rows an edge search found, with their edges; first is -1 when there is none.
struct RollCompositor::RowEdges
{
    int firstRow = -1;
    int firstEdge = 0;
    int lastRow = -1;
    int lastEdge = 0;
};

inline int ClampInt(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

// trunc(atan2(y, x)) in whole degrees, with the value of pi the step has always used.
inline int Degrees(double y, double x, double pi)
{
    return int(std::atan2(y, x) * 180.0 / pi);
}

} // namespace vx

#pragma once
// One synthetic finger in its own coordinates: u across the finger to the right, v along it towards the palm,
// both in pixels from the centre of the contact area.

#include "support/synthetic/exact_math.h"
#include "support/synthetic/synthetic_print.h"

#include <vector>

namespace vx::synthetic {

// The outline: a half superellipse above the centre and one below, so that a slap finger can run on
// towards the palm with straight sides. Exponents are 2 (elliptic) or 4 (squarish).
struct FingerOutline
{
    double halfWidth = 150.0;
    double halfHeightTop = 190.0;
    double halfHeightBottom = 210.0;
    int exponentTop = 2;
    int exponentBottom = 2;
    bool hasCrease = false; // the last joint's crease, a pale band across the finger
    double creaseV = 0.0;
};

struct LocalMinutia
{
    double u = 0.0;
    double v = 0.0;
    int turn = 1;
};

// Two minutiae of opposite turn close together (a short ridge, a spur, an island). Far from them their phase
// turns cancel, so a pair acts only within its reach.
struct MinutiaPair
{
    LocalMinutia first;
    LocalMinutia second;
    double midU = 0.0;
    double midV = 0.0;
    double reach = 0.0; // pixels from the midpoint at which the pair has faded out
};

// A slow sinusoidal displacement, so that ridges bend like skin rather than like a drawing.
struct WarpWave
{
    double amplitude = 0.0;
    double frequencyU = 0.0;
    double frequencyV = 0.0;
    double phase = 0.0;
};

class FingerPattern
{
public:
    // Draws the finger's core, flow, minutiae and irregularities from `random`.
    FingerPattern(const FingerOutline& outline, Random& random);

    // Grey level of the finger at (u, v) over a white background (255 outside the contact area), before noise,
    // and how much of the pixel is finger (0 to 1).
    struct Sample
    {
        double grey = 255.0;
        double coverage = 0.0;
    };
    Sample At(double u, double v) const;

    // Whether (u, v) can be touched by the finger at all: a cheap box test for the drawing loop.
    bool InBounds(double u, double v) const;

    double CoreU() const { return m_coreU; }
    double CoreV() const { return m_coreV; }
    const std::vector<LocalMinutia>& Minutiae() const { return m_minutiae; }
    const FingerOutline& Outline() const { return m_outline; }

    // The unwarped position whose warped image is (u, v), to first order.
    void Unwarp(double& u, double& v) const;

private:
    double OutlineMeasure(double u, double v) const;
    double RidgePhase(double u, double v) const;
    void Warp(double& u, double& v) const;
    void PlaceMinutiae(Random& random);
    bool CanHoldMinutia(double u, double v) const;
    void IndexPairs();
    double PairPhase(double u, double v) const;

    FingerOutline m_outline;
    double m_period = 9.0;
    double m_coreU = 0.0;
    double m_coreV = 0.0;
    // The loop's ridges turn round a segment from the core towards the palm; a whorl has length 0.
    double m_loopDirU = 0.0;
    double m_loopDirV = 1.0;
    double m_loopLength = 0.0;
    double m_verticalScale = 0.95; // slightly tighter ridges along the finger than across
    WarpWave m_warp[3];
    double m_outlineWobble[3] = {};
    double m_outlineWobblePhase[3] = {};
    double m_pressurePhase[2] = {};
    double m_ridgeDepth = 175.0;
    double m_valleyGrey = 228.0;
    std::vector<LocalMinutia> m_minutiae; // all of them: the isolated ones first, then both of every pair
    std::vector<LocalMinutia> m_isolated; // act on the whole finger
    std::vector<MinutiaPair> m_pairs;
    // The pairs that reach into each cell of a coarse grid over the finger, so that a pixel visits only those.
    double m_gridLeft = 0.0;
    double m_gridTop = 0.0;
    int m_gridColumns = 0;
    int m_gridRows = 0;
    std::vector<std::vector<int>> m_gridPairs;
};

} // namespace vx::synthetic

/*
 * Turns an outline and a seeded random stream into a finger that can be sampled at any point. The
 * constructor makes all the draws and sorts the minutia pairs into a grid; sampling afterwards
 * changes no state. At warps the point, measures it against the outline, turns the ridge phase
 * there into ink and blends that with white. Core, crease, outline and minutiae are therefore held
 * in warped coordinates, and Unwarp leads back to where they appear in the drawing. Adding or
 * reordering a draw changes the print that a seed gives.
 */
#include "support/synthetic/finger_pattern.h"

#include <algorithm>

namespace vx::synthetic {
namespace {

// IEEE square roots are correctly rounded, so the result does not vary between math libraries, a
// promise std::hypot does not make.
double Length(double a, double b)
{
    return std::sqrt(a * a + b * b);
}

// Any exponent but 4 counts as 2. The point (0.8, 0.8) gives 0.95 with 4, inside the unit outline,
// but 1.13 with 2, outside it.
double Norm(double a, double b, int exponent)
{
    a = std::fabs(a);
    b = std::fabs(b);
    if (exponent == 4) {
        return std::sqrt(std::sqrt(a * a * a * a + b * b * b * b));
    }
    return std::sqrt(a * a + b * b);
}

// Distance from (u, v) to the segment from the origin along (dirU, dirV) of the given length.
double DistanceToSegment(double u, double v, double dirU, double dirV, double length)
{
    // The direction must have length one for this projection to be in pixels. A segment of length
    // 0 clamps to the origin, which leaves plain rings round the core.
    const double along = std::clamp(u * dirU + v * dirV, 0.0, length);
    const double du = u - along * dirU;
    const double dv = v - along * dirV;
    return std::sqrt(du * du + dv * dv);
}

constexpr double kEdgeFade = 0.07;       // fraction of the outline radius over which the contact fades out
constexpr double kCreaseHalfWidth = 9.0; // pixels
constexpr double kMinutiaSpacing = 28.0; // pixels between two minutiae at least
constexpr double kMinutiaAreaPerPoint = 2600.0;
constexpr int kIsolatedMinutiae = 6;
constexpr double kGridCell = 32.0; // pixels

} // namespace

FingerPattern::FingerPattern(const FingerOutline& outline, Random& random) : m_outline(outline)
{
    m_period = kRidgePeriod * random.Uniform(0.96, 1.04);
    m_coreU = outline.halfWidth * random.Uniform(-0.15, 0.15);
    m_coreV = outline.halfHeightTop * random.Uniform(-0.3, 0.1);
    if (random.Chance(0.7)) {
        const double tilt = random.Uniform(0.25, 0.7) * (random.Chance(0.5) ? 1.0 : -1.0);
        m_loopDirU = Sin(tilt);
        m_loopDirV = Cos(tilt);
        // Long enough that, with the default outline, the far end lies beyond the contact area and
        // no ridges are seen turning round it.
        m_loopLength = 4.0 * outline.halfHeightBottom;
    }
    for (WarpWave& wave : m_warp) {
        const double wavelength = random.Uniform(140.0, 260.0);
        const double direction = random.Uniform(0.0, kTwoPi);
        // Braces evaluate their elements from left to right, so the amplitude is drawn before the
        // phase with every compiler.
        wave = {random.Uniform(2.0, 4.0), Cos(direction) * kTwoPi / wavelength, Sin(direction) * kTwoPi / wavelength,
                random.Uniform(0.0, kTwoPi)};
    }
    for (int k = 0; k < 3; ++k) {
        m_outlineWobble[k] = random.Uniform(0.005, 0.02);
        m_outlineWobblePhase[k] = random.Uniform(0.0, kTwoPi);
    }
    m_pressurePhase[0] = random.Uniform(0.0, kTwoPi);
    m_pressurePhase[1] = random.Uniform(0.0, kTwoPi);
    m_ridgeDepth = random.Uniform(160.0, 190.0);
    // Comes after the draws of period, core and wobble, because CanHoldMinutia reads them.
    PlaceMinutiae(random);
}

bool FingerPattern::CanHoldMinutia(double u, double v) const
{
    const bool inside = OutlineMeasure(u, v) < 0.85;
    const bool clearOfCore = Length(u - m_coreU, v - m_coreV) > 3.0 * m_period;
    const bool clearOfCrease = !m_outline.hasCrease || std::fabs(v - m_outline.creaseV) > 3 * kCreaseHalfWidth;
    const bool spaced = std::none_of(m_minutiae.begin(), m_minutiae.end(), [&](const LocalMinutia& other) {
        return Length(other.u - u, other.v - v) < kMinutiaSpacing;
    });
    return inside && clearOfCore && clearOfCrease && spaced;
}

void FingerPattern::PlaceMinutiae(Random& random)
{
    // Two half ellipses, whatever the exponents. The default outline has about 94248 square
    // pixels, which makes 36 minutiae wanted.
    const double area = kPi * m_outline.halfWidth * (m_outline.halfHeightTop + m_outline.halfHeightBottom) / 2;
    const int wanted = int(area / kMinutiaAreaPerPoint);
    // The limit of 20 attempts per minutia ends the search on a crowded finger, which then gets
    // fewer. A pair added last can exceed the wanted number by one.
    for (int attempt = 0; attempt < wanted * 20 && int(m_minutiae.size()) < wanted; ++attempt) {
        const double u = random.Uniform(-m_outline.halfWidth, m_outline.halfWidth);
        const double v = random.Uniform(-m_outline.halfHeightTop, m_outline.halfHeightBottom);
        const int turn = random.Chance(0.5) ? 1 : -1;
        if (!CanHoldMinutia(u, v)) {
            continue;
        }
        if (int(m_isolated.size()) < kIsolatedMinutiae) {
            m_isolated.push_back({u, v, turn});
            m_minutiae.push_back(m_isolated.back());
            continue;
        }
        const double separation = random.Uniform(kMinutiaSpacing, 2.0 * kMinutiaSpacing);
        const double direction = random.Uniform(0.0, kTwoPi);
        const double u2 = u + separation * Cos(direction);
        const double v2 = v + separation * Sin(direction);
        m_minutiae.push_back({u, v, turn}); // so that the partner keeps its distance from the others too
        if (!CanHoldMinutia(u2, v2)) {
            m_minutiae.pop_back();
            continue;
        }
        m_minutiae.push_back({u2, v2, -turn});
        m_pairs.push_back({{u, v, turn}, {u2, v2, -turn}, (u + u2) / 2, (v + v2) / 2, 4.0 * separation});
    }
    IndexPairs();
}

// Lists each pair in every cell that the square round its reach touches. That may include cells
// beyond the circle, so PairPhase still tests the distance.
void FingerPattern::IndexPairs()
{
    m_gridLeft = -m_outline.halfWidth * 1.2;
    m_gridTop = -m_outline.halfHeightTop * 1.2;
    m_gridColumns = int(2.4 * m_outline.halfWidth / kGridCell) + 1;
    m_gridRows = int(1.2 * (m_outline.halfHeightTop + m_outline.halfHeightBottom) / kGridCell) + 1;
    m_gridPairs.assign(size_t(m_gridColumns) * size_t(m_gridRows), {});
    for (int index = 0; index < int(m_pairs.size()); ++index) {
        const MinutiaPair& pair = m_pairs[index];
        const int left = std::max(0, int((pair.midU - pair.reach - m_gridLeft) / kGridCell));
        const int right = std::min(m_gridColumns - 1, int((pair.midU + pair.reach - m_gridLeft) / kGridCell));
        const int top = std::max(0, int((pair.midV - pair.reach - m_gridTop) / kGridCell));
        const int bottom = std::min(m_gridRows - 1, int((pair.midV + pair.reach - m_gridTop) / kGridCell));
        for (int row = top; row <= bottom; ++row) {
            for (int column = left; column <= right; ++column) {
                m_gridPairs[size_t(row) * size_t(m_gridColumns) + size_t(column)].push_back(index);
            }
        }
    }
}

// The angle between the directions to the two minutiae of each pair. It jumps by a whole turn only on the
// segment between them, where the ridge pattern cannot see it; it fades out over the outer half of the reach.
double FingerPattern::PairPhase(double u, double v) const
{
    const int column = int((u - m_gridLeft) / kGridCell);
    const int row = int((v - m_gridTop) / kGridCell);
    // Points inside the outline never end here: the wobble widens it by at most 6 percent, while
    // the grid extends 20 percent past the half axes.
    if (column < 0 || row < 0 || column >= m_gridColumns || row >= m_gridRows) {
        return 0.0;
    }
    double phase = 0.0;
    for (int index : m_gridPairs[size_t(row) * size_t(m_gridColumns) + size_t(column)]) {
        const MinutiaPair& pair = m_pairs[index];
        const double distance = Length(u - pair.midU, v - pair.midV);
        if (distance >= pair.reach) {
            continue;
        }
        const double au = u - pair.first.u;
        const double av = v - pair.first.v;
        const double bu = u - pair.second.u;
        const double bv = v - pair.second.v;
        // Cross and dot product give the difference of the two directions in one call, wrapped to
        // half a turn either way. The partner's opposite turn is already in that difference, so
        // only the first one's sign is applied.
        const double turn = Atan2(av * bu - au * bv, au * bu + av * bv);
        // The edges are given in falling order, so the weight is 1 up to half the reach and 0 at
        // the full reach; with a reach of 160, a distance of 120 gives 0.5.
        phase += pair.first.turn * turn * SmoothStep(pair.reach, pair.reach / 2, distance);
    }
    return phase * m_period / kTwoPi;
}

bool FingerPattern::InBounds(double u, double v) const
{
    const double margin = 1.1;
    return std::fabs(u) < m_outline.halfWidth * margin && v > -m_outline.halfHeightTop * margin &&
           v < m_outline.halfHeightBottom * margin;
}

// Below 1 is inside, 1 is the edge. Both halves give |u| / halfWidth at v = 0, so they join
// without a step.
double FingerPattern::OutlineMeasure(double u, double v) const
{
    const double measure =
        v < 0 ? Norm(u / m_outline.halfWidth, v / m_outline.halfHeightTop, m_outline.exponentTop)
              : Norm(u / m_outline.halfWidth, v / m_outline.halfHeightBottom, m_outline.exponentBottom);
    const double angle = Atan2(v, u);
    double wobble = 1.0;
    for (int k = 0; k < 3; ++k) {
        // Whole numbers of waves per turn (2, 3 and 4) make the outline close where the angle
        // jumps from pi to -pi.
        wobble += m_outlineWobble[k] * Cos((k + 2) * angle + m_outlineWobblePhase[k]);
    }
    return measure / wobble;
}

void FingerPattern::Warp(double& u, double& v) const
{
    double du = 0.0;
    double dv = 0.0;
    for (const WarpWave& wave : m_warp) {
        const double argument = wave.frequencyU * u + wave.frequencyV * v + wave.phase;
        du += wave.amplitude * Sin(argument);
        dv += wave.amplitude * Cos(argument * 0.7 + 1.3);
    }
    u += du;
    v += dv;
}

// Subtracts the displacement found at the given point, not at the result, which is close because
// the warp changes slowly.
void FingerPattern::Unwarp(double& u, double& v) const
{
    double wu = u;
    double wv = v;
    Warp(wu, wv);
    u -= wu - u;
    v -= wv - v;
}

// Ridge centres lie where the phase is a whole number of periods. A minutia is a point round which the phase
// turns by one period: one ridge more on one side than on the other.
double FingerPattern::RidgePhase(double u, double v) const
{
    double phase = 0.0;
    // The phase breaks at this line, but At gives no coverage within 4.5 pixels of the crease, so
    // the break is not drawn.
    if (m_outline.hasCrease && v > m_outline.creaseV) {
        phase = v; // below the crease the ridges run across the finger
    } else {
        phase = DistanceToSegment(u - m_coreU, (v - m_coreV) * m_verticalScale, m_loopDirU, m_loopDirV, m_loopLength);
    }
    for (const LocalMinutia& minutia : m_isolated) {
        // Where Atan2 jumps by a full turn the phase jumps by exactly one period, which the cosine
        // in At does not show.
        phase += minutia.turn * m_period / kTwoPi * Atan2(v - minutia.v, u - minutia.u);
    }
    return phase + PairPhase(u, v);
}

FingerPattern::Sample FingerPattern::At(double u, double v) const
{
    Warp(u, v);
    const double measure = OutlineMeasure(u, v);
    if (measure >= 1.0) {
        return {};
    }
    // Full coverage up to a measure of 0.93, falling to none at 1.
    double coverage = SmoothStep(1.0, 1.0 - kEdgeFade, measure);
    if (m_outline.hasCrease) {
        coverage *= SmoothStep(kCreaseHalfWidth * 0.5, kCreaseHalfWidth * 1.5, std::fabs(v - m_outline.creaseV));
    }
    const double ridge = 0.5 + 0.5 * Cos(kTwoPi * RidgePhase(u, v) / m_period);
    const double ink = SmoothStep(0.3, 0.75, ridge);
    // Ranges from 0.70 to 1.0, so the darkest possible grey is 228 - 190 = 38.
    const double pressure =
        0.85 + 0.08 * Sin(u / 47.0 + m_pressurePhase[0]) + 0.07 * Cos(v / 61.0 + m_pressurePhase[1]);
    const double grey = m_valleyGrey - m_ridgeDepth * pressure * ink;
    return {255.0 - coverage * (255.0 - grey), coverage};
}

} // namespace vx::synthetic

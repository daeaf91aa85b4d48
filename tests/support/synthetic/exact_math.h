#pragma once
// Trigonometry from plain IEEE operations, so that a seed draws the same print on every platform: the C
// libraries of the native and the Windows builds round sin and atan2 differently in the last bit.

#include <cmath>
#include <cstdint>

namespace vx::synthetic {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Taylor series on [-pi/2, pi/2]; the error stays below 1e-10.
inline double Cos(double angle)
{
    double x = angle - kTwoPi * std::nearbyint(angle / kTwoPi); // [-pi, pi]
    double sign = 1.0;
    if (x < 0.0) {
        x = -x;
    }
    if (x > kPi / 2) {
        x = kPi - x;
        sign = -1.0;
    }
    // 1 - x^2/2! + x^4/4! - ... + x^16/16!, by Horner's rule.
    constexpr double kCoefficients[] = {1.0 / 20922789888000.0,
                                        -1.0 / 87178291200.0,
                                        1.0 / 479001600.0,
                                        -1.0 / 3628800.0,
                                        1.0 / 40320.0,
                                        -1.0 / 720.0,
                                        1.0 / 24.0,
                                        -1.0 / 2.0,
                                        1.0};
    const double x2 = x * x;
    double sum = 0.0;
    for (double coefficient : kCoefficients) {
        sum = sum * x2 + coefficient;
    }
    return sign * sum;
}

inline double Sin(double angle)
{
    return Cos(angle - kPi / 2);
}

// atan of |t| <= tan(pi/8) by its series; the error stays below 1e-10.
inline double SmallAtan(double t)
{
    // t - t^3/3 + t^5/5 - ... - t^23/23, by Horner's rule.
    constexpr double kCoefficients[] = {-1.0 / 23, 1.0 / 21, -1.0 / 19, 1.0 / 17, -1.0 / 15, 1.0 / 13,
                                        -1.0 / 11, 1.0 / 9,  -1.0 / 7,  1.0 / 5,  -1.0 / 3,  1.0};
    const double t2 = t * t;
    double sum = 0.0;
    for (double coefficient : kCoefficients) {
        sum = sum * t2 + coefficient;
    }
    return sum * t;
}

inline double Atan2(double y, double x)
{
    if (x == 0.0 && y == 0.0) {
        return 0.0;
    }
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool steep = ay > ax;
    const double t = steep ? ax / ay : ay / ax; // [0, 1]
    constexpr double kTanPiOver8 = 0.41421356237309503;
    double angle = t > kTanPiOver8 ? kPi / 4 + SmallAtan((t - 1.0) / (t + 1.0)) : SmallAtan(t);
    if (steep) {
        angle = kPi / 2 - angle;
    }
    if (x < 0.0) {
        angle = kPi - angle;
    }
    return y < 0.0 ? -angle : angle;
}

inline double SmoothStep(double edge0, double edge1, double x)
{
    double t = (x - edge0) / (edge1 - edge0);
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return t * t * (3.0 - 2.0 * t);
}

// A well-mixed 32-bit hash of a pixel position, for noise that does not depend on the drawing order.
inline uint32_t HashPixel(uint32_t seed, int x, int y)
{
    uint32_t h = seed ^ (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Seeded draws for the layout of a print (SplitMix64).
class Random
{
public:
    explicit Random(uint64_t seed) : m_state(seed) {}

    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high).
    double Uniform(double low, double high) { return low + (high - low) * double(Next() >> 11) * 0x1.0p-53; }
    bool Chance(double probability) { return Uniform(0.0, 1.0) < probability; }

private:
    uint64_t m_state;
};

} // namespace vx::synthetic

// Time of a quality class per megapixel, on a 1600 x 1500 image of ridges everywhere (the slowest case:
// every block holds print). Prints "nfiq_ms_per_megapixel FIGURE MARK ok|short".

#include "kits/nfiq/nfiq.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1500;
constexpr double kMarkMillisecondsPerMegapixel = 15.0;

std::vector<uint8_t> Ridges()
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double radius = std::hypot(x - kWidth / 2.0, (y - kHeight / 2.0) * 0.8);
            pixels[size_t(y) * kWidth + size_t(x)] = uint8_t(128 + 110 * std::cos(2 * std::numbers::pi * radius / 9));
        }
    return pixels;
}

} // namespace

int main()
{
    const std::vector<uint8_t> pixels = Ridges();
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        int score = 0;
        float confidence = 0;
        const auto start = std::chrono::steady_clock::now();
        if (vx::comp_nfiq(&score, &confidence, pixels.data(), kWidth, kHeight, 8) != vx::kNfiqOk)
            return 1;
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    const double perMegapixel = best / (kWidth * kHeight / 1e6);
    std::printf("nfiq_ms_per_megapixel %.1f %.1f %s\n", perMegapixel, kMarkMillisecondsPerMegapixel,
                perMegapixel <= kMarkMillisecondsPerMegapixel ? "ok" : "short");
    return 0;
}

// Times WSQ encoding (0.75 bits per pixel) and decoding of one print against zlib compressing the same pixels
// at level 6, interleaved round by round so that both see the same machine. Prints one line per figure:
// name, figure, mark, ok or short. The figure is the ratio of the medians (lower is better).

#include "kits/wsq/wsq.h"

#include "common/image_view.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

// A flat print at 500 ppi: dark ridges about 9 pixels apart that curve round a core, on a finger-shaped area
// that fills most of the frame, with a little sensor noise. zlib packs it to about 78 %, as it does a typical
// rolled print.
vx::Plane SyntheticPrint(int width, int height, uint32_t seed)
{
    vx::Plane print(width, height);
    uint32_t state = seed;
    const auto noise = [&state](int spread) {
        state = state * 1664525u + 1013904223u;
        return int(state >> 24) % (2 * spread + 1) - spread;
    };
    const double coreX = width * 0.5;
    const double coreY = height * 0.42;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = (x - coreX) / (width * 0.42);
            const double dy = (y - height * 0.52) / (height * 0.47);
            const double edge = 1.0 - (dx * dx + dy * dy);
            if (edge <= 0) {
                print.At(x, y) = uint8_t(std::clamp(242 + noise(6), 0, 255));
                continue;
            }
            const double radius = std::hypot(x - coreX, (y - coreY) * 1.3);
            const double phase =
                radius * (2 * std::numbers::pi / 9.0) + 2.0 * std::sin(x * 0.011) + 1.5 * std::cos(y * 0.008);
            const double depth = std::min(1.0, edge * 4);
            // Ridges flatten at the top and bottom of their profile, as pressed skin does.
            const double ridge = std::clamp(1.6 * std::cos(phase), -1.0, 1.0);
            const double value = 140 + 95 * depth * ridge;
            print.At(x, y) = uint8_t(std::clamp(int(value) + noise(4), 0, 255));
        }
    return print;
}

template <typename Work> double Seconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* name, double figure, double mark)
{
    std::printf("%s %.3f %.2f %s\n", name, figure, mark, figure <= mark ? "ok" : "short");
}

} // namespace

int main()
{
    const vx::Plane print = SyntheticPrint(800, 750, 20261229);
    const uLong rawSize = uLong(print.Width()) * uLong(print.Height());
    std::vector<Bytef> zlibOut(compressBound(rawSize));
    constexpr int kRounds = 21;
    std::vector<double> zlibTimes, encodeTimes, decodeTimes;
    for (int round = 0; round <= kRounds; ++round) {
        uLongf zlibSize = uLongf(zlibOut.size());
        const double zlibTime = Seconds([&] { compress2(zlibOut.data(), &zlibSize, print.Data(), rawSize, 6); });
        unsigned char* wsq = nullptr;
        int wsqSize = 0;
        const double encodeTime = Seconds([&] {
            vx::wsq_encode_1(&wsq, &wsqSize, 0.75f, print.Data(), print.Width(), print.Height(), 8, 500, nullptr);
        });
        unsigned char* pixels = nullptr;
        int width = 0, height = 0, depth = 0, ppi = 0, lossy = 0;
        const double decodeTime =
            Seconds([&] { vx::wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, wsq, wsqSize); });
        if (wsq == nullptr || pixels == nullptr || width != print.Width()) {
            std::fprintf(stderr, "WSQ coding failed\n");
            return 1;
        }
        std::free(wsq);
        std::free(pixels);
        if (round == 0)
            continue; // warms the caches and the allocator
        zlibTimes.push_back(zlibTime);
        encodeTimes.push_back(encodeTime);
        decodeTimes.push_back(decodeTime);
    }
    const double zlibTime = Median(zlibTimes);
    Report("wsq_encode_time_per_zlib6", Median(encodeTimes) / zlibTime, 0.55);
    Report("wsq_decode_time_per_zlib6", Median(decodeTimes) / zlibTime, 0.60);
    return 0;
}

// Result reconstructions of the newer sensors, one line per device type: name, time, mark, ok or short.
// Each runs the type's result chain (pipeline, and the remap of types 11 and 14) on a frame with as many
// fingers as the platen takes. The mark is the model's frame interval, three of them for the large
// frames of types 11 and 12.

#include "sensor_scene.h"

#include "bench_filter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using vx::bench::Wanted;
struct BenchRow
{
    int deviceType;
    int fingers;
    int intervals; // frame intervals the reconstruction may take
};

constexpr BenchRow kRows[] = {
    {4, 2, 1}, {6, 2, 1}, {11, 4, 3}, {12, 4, 3}, {13, 1, 1}, {14, 1, 1},
};

constexpr int kRuns = 5;

double BestOfMs(vx::test::Scene& scene)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const vx::test::ResultImage result = vx::test::Reconstruct(scene, scene.frame);
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
        if (result.pixels.empty())
            return -1.0;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    int status = 0;
    for (const BenchRow& row : kRows) {
        const std::string name =
            "reconstruction.type" + std::to_string(row.deviceType) + "_" + std::to_string(row.fingers) + "_fingers";
        if (!Wanted(argc, argv, name))
            continue;
        vx::test::Scene scene =
            vx::test::MakeScene({.deviceType = row.deviceType, .seed = 7, .fingerCount = row.fingers, .falloff = 0.4});
        const double markMs = double(row.intervals * scene.model->defaults.frameIntervalMs);
        const double figureMs = BestOfMs(scene);
        const bool ok = figureMs >= 0.0 && figureMs <= markMs;
        std::printf("%s %.1fms %.1fms %s\n", name.c_str(), figureMs, markMs, ok ? "ok" : "short");
        status |= ok ? 0 : 1;
    }
    return status;
}

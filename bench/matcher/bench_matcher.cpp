// Template extraction of a 400 x 500 synthetic print, timed against zlib level 6 compressing the same pixels.
// Prints: name, figure, mark, ok or short. An argument narrows the lines down to names that contain it.
#include "matcher/vxmt_algorithm.h"
#include "ridge_fixture.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRounds = 15;
constexpr double kMaxRatio = 3.0;

// Median wall time of a task in milliseconds.
template <typename Task> double MedianMilliseconds(Task task)
{
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        task();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
    return times[kRounds / 2];
}

void PrintLine(const char* filter, const char* name, double figure, double mark, bool ok)
{
    if (filter == nullptr || std::strstr(name, filter) != nullptr)
        std::printf("%s %.3f %.3f %s\n", name, figure, mark, ok ? "ok" : "short");
}

} // namespace

int main(int argc, char** argv)
{
    const char* filter = argc > 1 ? argv[1] : nullptr;
    const vx::test::RidgeFixture print = vx::test::MakeRidgeFixture({.seed = 1});
    const int width = print.image.Width();
    const int height = print.image.Height();

    vx::CVXMTAlgorithm matcher;
    matcher.VXMT_Init();
    vx::MinutiaTemplate result;
    int found = 0;
    const double extraction =
        MedianMilliseconds([&] { found = matcher.VXMT_ExtractTemplate(print.image.Data(), &result, width, height); });

    const uLong pixels = uLong(width) * uLong(height);
    std::vector<Bytef> compressed(compressBound(pixels));
    int zlibStatus = Z_OK;
    const double zlib = MedianMilliseconds([&] {
        uLongf size = uLongf(compressed.size());
        zlibStatus = compress2(compressed.data(), &size, print.image.Data(), pixels, 6);
    });
    if (found != 1 || zlibStatus != Z_OK) {
        std::fprintf(stderr, "vx_bench_matcher: extraction %d, zlib %d\n", found, zlibStatus);
        return 1;
    }

    const double ratio = extraction / zlib;
    PrintLine(filter, "matcher.extraction_ms", extraction, kMaxRatio * zlib, ratio <= kMaxRatio);
    PrintLine(filter, "matcher.extraction_over_zlib6", ratio, kMaxRatio, ratio <= kMaxRatio);
    return ratio <= kMaxRatio ? 0 : 1;
}

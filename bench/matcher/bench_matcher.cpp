// Template extraction of a 400 x 500 synthetic print, timed against zlib level 6 compressing the same pixels in
// the same rounds.
// Prints: name, figure, mark, ok or short. An argument narrows the lines down to names that contain it.
#include "matcher/vxmt_algorithm.h"
#include "ridge_fixture.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr int kRounds = 25;
constexpr double kMaxRatio = 3.0;

// Wall time of one run of a task in milliseconds.
template <typename Task> double Milliseconds(Task task)
{
    const auto start = std::chrono::steady_clock::now();
    task();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The best of the rounds for each of two tasks, run in turn within every round: a stretch of load on a busy
// machine then slows both sides alike, and the quickest run of each is the one that load disturbed least.
template <typename First, typename Second> std::pair<double, double> BestOfInterleaved(First first, Second second)
{
    double bestFirst = std::numeric_limits<double>::infinity();
    double bestSecond = bestFirst;
    for (int round = 0; round < kRounds; ++round) {
        bestFirst = std::min(bestFirst, Milliseconds(first));
        bestSecond = std::min(bestSecond, Milliseconds(second));
    }
    return {bestFirst, bestSecond};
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
    const uLong pixels = uLong(width) * uLong(height);
    std::vector<Bytef> compressed(compressBound(pixels));
    int zlibStatus = Z_OK;
    const auto [extraction, zlib] =
        BestOfInterleaved([&] { found = matcher.VXMT_ExtractTemplate(print.image.Data(), &result, width, height); },
                          [&] {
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

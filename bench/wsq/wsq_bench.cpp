// Times WSQ encoding (0.75 bits per pixel) and decoding of one print against zlib compressing the same pixels
// at level 6, interleaved round by round so that both see the same machine. Prints one line per figure:
// name, figure, mark, ok or short. The figure is the ratio of the medians (lower is better).

#include "kits/wsq/wsq.h"

#include "common/image_view.h"
#include "support/synthetic/synthetic_print.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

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
    // A rolled print of the size the scanners deliver.
    const vx::Plane print = vx::synthetic::MakeRolledPrint(20261229).image;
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

// Benchmarks of the image engine, one line per figure: name, figure, mark, ok or short.
// A TUMAR frame (2056 x 1928 bytes) arrives every 60 ms; its decryption must leave the frame interval to
// the analysis: at most 5 % of it on AES-NI, at most 50 % on the portable path.

#include "imaging/image_cipher.h"

#include "bench_filter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using vx::bench::Wanted;
constexpr size_t kFrameBytes = 3963968;
constexpr double kFrameIntervalMs = 60.0;

template <typename Decrypt> double BestOfMs(int runs, Decrypt decrypt)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        decrypt();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

void Report(const char* name, double figureMs, double markMs)
{
    std::printf("%s %.2fms %.2fms %s\n", name, figureMs, markMs, figureMs <= markMs ? "ok" : "short");
}

} // namespace

int main(int argc, char** argv)
{
    std::mt19937 random(11);
    vx::CImageCipher::KeyBlock block{};
    for (auto& b : block)
        b = uint8_t(random());
    const vx::CImageCipher cipher(block.data());
    std::vector<uint8_t> encrypted(kFrameBytes), fast(kFrameBytes), portable(kFrameBytes);
    for (auto& b : encrypted)
        b = uint8_t(random());

    int status = 0;
    if (Wanted(argc, argv, "imaging.decrypt_frame_portable")) {
        const double ms = BestOfMs(10, [&] { cipher.DecryptPortable(encrypted.data(), kFrameBytes, portable.data()); });
        Report("imaging.decrypt_frame_portable", ms, 0.50 * kFrameIntervalMs);
    }
    if (Wanted(argc, argv, "imaging.decrypt_frame_aesni")) {
        if (!vx::CImageCipher::HasHardwareAes()) {
            std::printf("imaging.decrypt_frame_aesni none %.2fms short\n", 0.05 * kFrameIntervalMs);
        } else {
            const double ms = BestOfMs(10, [&] { cipher.Decrypt(encrypted.data(), kFrameBytes, fast.data()); });
            Report("imaging.decrypt_frame_aesni", ms, 0.05 * kFrameIntervalMs);
            cipher.DecryptPortable(encrypted.data(), kFrameBytes, portable.data());
            if (fast != portable) {
                std::printf("imaging.decrypt_paths_equal 0 1 short\n");
                status = 1;
            }
        }
    }
    return status;
}

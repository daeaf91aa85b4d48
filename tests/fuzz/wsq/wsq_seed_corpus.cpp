// Writes the fuzzer's seed streams into the folder given as the argument, made if it is missing.

#include "kits/wsq/wsq.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Rings round the point (11, 7), about 7.9 pixels apart. The greys run from 28 to 228, so the cast
// to a byte never overflows.
std::vector<unsigned char> Pattern(int width, int height)
{
    std::vector<unsigned char> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = (unsigned char)(128 + 100 * std::sin(0.8 * std::hypot(x - 11.0, y - 7.0)));
    return pixels;
}

// The encoder allocates the stream and leaves it to the caller, so it is copied into a vector and
// released with free. A failed encode ends the program with status 1. A null comment is passed on
// as it is.
std::vector<unsigned char> Encode(int width, int height, float bitRate, const char* comment)
{
    const std::vector<unsigned char> pixels = Pattern(width, height);
    unsigned char* data = nullptr;
    int length = 0;
    if (vx::wsq_encode_1(&data, &length, bitRate, pixels.data(), width, height, 8, 500, comment) != vx::kWsqOk)
        std::exit(1);
    std::vector<unsigned char> bytes(data, data + length);
    std::free(data);
    return bytes;
}

// The same stream with a 6/10 filter pair in place of the 9/7 one, which sends the decoder down the even path.
std::vector<unsigned char> WithEvenFilters(std::vector<unsigned char> bytes)
{
    // The bound of i + 3 keeps both length bytes readable once the marker is found.
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xA4)
            continue;
        // The big-endian length counts its own two bytes but not the marker, hence the 2 + length
        // erased below.
        const size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        // The new length is 52: two length bytes, two filter sizes and eight coefficients of six
        // bytes each. Only half of each symmetric filter is stored, three taps for the 6 and five
        // for the 10.
        std::vector<unsigned char> segment = {0xFF, 0xA4, 0, 4 + 6 * 8, 6, 10};
        const double taps[] = {0.79, 0.11, -0.04, 0.72, -0.21, -0.06, 0.03, 0.01};
        for (const double tap : taps) {
            // Each tap becomes a sign byte, a decimal scale of 9 and a big-endian integer: 0.79 is
            // stored as 790000000, which fits in 32 bits.
            const auto value = uint32_t(std::llround(std::abs(tap) * 1e9));
            segment.insert(segment.end(),
                           {(unsigned char)(tap < 0), 9, (unsigned char)(value >> 24), (unsigned char)(value >> 16),
                            (unsigned char)(value >> 8), (unsigned char)value});
        }
        bytes.erase(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + 2 + length));
        bytes.insert(bytes.begin() + std::ptrdiff_t(i), segment.begin(), segment.end());
        break;
    }
    return bytes;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // Closing is part of the test, since buffered bytes may fail to reach the disk only then.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    // The error is not examined here; if the folder cannot be made, the first Write fails and ends
    // the program.
    std::filesystem::create_directories(folder, error);
    Write(folder + "/tiny.wsq", Encode(3, 2, 2.25f, nullptr));
    Write(folder + "/odd.wsq", Encode(23, 17, 0.75f, "a comment"));
    Write(folder + "/square.wsq", Encode(40, 40, 2.25f, "NIST_COM 1\nPPI 1000"));
    Write(folder + "/even_filters.wsq", WithEvenFilters(Encode(31, 26, 2.25f, nullptr)));
    return 0;
}

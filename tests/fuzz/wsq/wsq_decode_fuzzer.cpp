// Any bytes at all: the decoder gives an image or an error, never a fault, a leak or an allocation beyond what
// the largest image it takes needs.

#include "kits/wsq/wsq.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(INT_MAX))
        return 0;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0, depth = 0, ppi = 0, lossy = 0;
    const int status = vx::wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, data, int(size));
    if (status == vx::kWsqOk) {
        if (width < 1 || height < 1 || int64_t(width) * height > vx::kWsqMaxPixels || pixels == nullptr)
            std::abort();
        // Touch every pixel so that a short buffer shows.
        unsigned sum = 0;
        for (int64_t i = 0; i < int64_t(width) * height; ++i)
            sum += pixels[i];
        std::free(pixels);
        return int(sum & 0);
    }
    if (pixels != nullptr || status != vx::kWsqBadData)
        std::abort();
    return 0;
}

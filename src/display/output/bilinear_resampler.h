#pragma once
// Bilinear scaling of 8-bit grey images with 7-bit weights. The row and column tables are kept while the four
// sizes repeat, so a stream of same-size previews costs one multiply-add chain per pixel.

#include "common/image_view.h"

#include <cstdint>
#include <vector>

namespace vx {

// Largest destination width or height the tables take.
constexpr int kMaxResampleSize = 2048;

class BilinearResampler
{
public:
    // Scales `source` onto the whole of `destination` (at most kMaxResampleSize wide and high). Both views are
    // the caller's to keep valid; rows may lie any distance apart.
    void ResampleBilinear(ConstImageView source, ImageView destination);

private:
    // Source samples of one destination row or column: the two neighbours and the weight of the second, 0..127.
    struct Tap
    {
        int first = 0;
        int second = 0;
        int weight = 0;
    };
    static void BuildTaps(int sourceLength, int destinationLength, std::vector<Tap>& taps);

    ImageSize m_sourceSize;
    ImageSize m_destinationSize;
    std::vector<Tap> m_rowTaps;
    std::vector<Tap> m_columnTaps;
};

} // namespace vx

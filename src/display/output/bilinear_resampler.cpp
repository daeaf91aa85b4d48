#include "display/output/bilinear_resampler.h"

#include <algorithm>

namespace vx {

// Positions are single precision and truncated: in double precision some samples move by one source pixel, and
// applications compare these images byte for byte with what they got before.
void BilinearResampler::BuildTaps(int sourceLength, int destinationLength, std::vector<Tap>& taps)
{
    taps.resize(size_t(destinationLength));
    for (int i = 0; i < destinationLength; ++i) {
        const float position = float(int64_t(i) * sourceLength) / float(destinationLength);
        const int index = int(position);
        const int weight = int((position - float(index)) * 128.0f);
        taps[size_t(i)] = {std::min(index, sourceLength - 1), std::min(index + 1, sourceLength - 1), weight};
    }
}

void BilinearResampler::ResampleBilinear(ConstImageView source, ImageView destination)
{
    if (source.Size() != m_sourceSize || destination.Size() != m_destinationSize) {
        m_sourceSize = source.Size();
        m_destinationSize = destination.Size();
        BuildTaps(source.Height(), destination.Height(), m_rowTaps);
        BuildTaps(source.Width(), destination.Width(), m_columnTaps);
    }
    for (int y = 0; y < destination.Height(); ++y) {
        const Tap& rowTap = m_rowTaps[size_t(y)];
        const uint8_t* upper = source.Row(rowTap.first);
        const uint8_t* lower = source.Row(rowTap.second);
        const int wy = rowTap.weight;
        uint8_t* out = destination.Row(y);
        for (int x = 0; x < destination.Width(); ++x) {
            const Tap& columnTap = m_columnTaps[size_t(x)];
            const int wx = columnTap.weight;
            const int top = (128 - wx) * upper[columnTap.first] + wx * upper[columnTap.second];
            const int bottom = (128 - wx) * lower[columnTap.first] + wx * lower[columnTap.second];
            out[x] = uint8_t((top * (128 - wy) + bottom * wy) >> 14);
        }
    }
}

} // namespace vx

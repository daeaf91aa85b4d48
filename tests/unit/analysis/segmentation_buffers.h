#pragma once
// Work buffers for segmentations without an image engine, sized as the engine sizes its own: the reduced
// planes at the larger of the final and roll plane sizes, the scratch plane at least the raw frame, four
// segment slots of the larger image size.

#include "analysis/segmentation.h"

#include <vector>

namespace vx {

class SegmentationBuffers
{
public:
    // Throws std::bad_alloc when memory is short.
    SegmentationBuffers(const SegmentationGeometry& geometry, int rawSize);

    const SegmentationPlanes& Planes() const { return m_planes; }
    SegmentOutputs& Outputs() { return m_outputs; }
    const SegmentOutputs& Outputs() const { return m_outputs; }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<uint16_t> m_fillStack;
    std::vector<uint32_t> m_integrals;
    SegmentationPlanes m_planes;
    SegmentOutputs m_outputs;
};

} // namespace vx

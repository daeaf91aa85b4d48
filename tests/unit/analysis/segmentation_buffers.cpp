#include "segmentation_buffers.h"

#include <algorithm>

namespace vx {

SegmentationBuffers::SegmentationBuffers(const SegmentationGeometry& geometry, int rawSize)
{
    const size_t plane = size_t(std::max(geometry.final.PlaneSize(), geometry.roll.PlaneSize()));
    const size_t image = size_t(std::max(geometry.final.ImageSize(), geometry.roll.ImageSize()));
    const size_t scratch = std::max(plane, size_t(std::max(rawSize, 0)));
    const size_t planeBytes[] = {plane, plane, plane, plane, plane, scratch, plane * kLabelLimit};
    const size_t outputBytes[] = {image * kMaxSegmentImages, image * kMaxSegmentImages, image};
    size_t total = 0;
    for (size_t bytes : planeBytes)
        total += bytes;
    for (size_t bytes : outputBytes)
        total += bytes;
    m_bytes.assign(total, 0);
    m_fillStack.assign(plane * 32, 0); // 16 (x, y) pairs a cell
    m_integrals.assign(plane * 2, 0);

    size_t offset = 0;
    auto take = [&](size_t bytes) {
        const std::span<uint8_t> part(m_bytes.data() + offset, bytes);
        offset += bytes;
        return part;
    };
    m_planes.grey = take(plane);
    m_planes.unstretchedGrey = take(plane);
    m_planes.mask = take(plane);
    m_planes.maskWork = take(plane);
    m_planes.label = take(plane);
    m_planes.scratch = take(scratch);
    m_planes.perLabel = take(plane * kLabelLimit);
    m_planes.planeStride = int(plane);
    m_planes.fillStack = m_fillStack;
    m_planes.integralSum = std::span<uint32_t>(m_integrals.data(), plane);
    m_planes.integralSquares = std::span<uint32_t>(m_integrals.data() + plane, plane);
    m_outputs.images = take(image * kMaxSegmentImages);
    m_outputs.canvases = take(image * kMaxSegmentImages);
    m_outputs.labelImage = take(image);
}

} // namespace vx

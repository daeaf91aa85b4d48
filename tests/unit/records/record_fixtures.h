#pragma once
// Records of test images as the capture engine would describe them (500 ppi, rows bottom-up in memory),
// and a matcher for the writers.

#include "common/image_view.h"
#include "matcher/records/standard_records.h"

#include <memory>

namespace vx::test {

inline std::unique_ptr<CVXMTAlgorithm> MakeRecordMatcher()
{
    auto matcher = std::make_unique<CVXMTAlgorithm>();
    matcher->VXMT_Init();
    return matcher;
}

inline ResultImageRecord RecordOf(const Plane& image, uint32_t position, uint8_t impression = 0)
{
    ResultImageRecord record;
    record.impressionType = impression;
    record.fingerPosition = position;
    record.vendorId = 0x2F41;
    record.deviceType = 0x1100;
    record.scanResolutionX = record.scanResolutionY = 500;
    record.imageResolutionX = record.imageResolutionY = 500;
    record.width = uint16_t(image.Width());
    record.height = uint16_t(image.Height());
    record.imageLength = uint32_t(image.Width() * image.Height());
    record.pixels = image.Data();
    return record;
}

inline std::span<const uint8_t> BytesOf(const RecordOutput& out)
{
    return {out.data, out.length};
}

} // namespace vx::test

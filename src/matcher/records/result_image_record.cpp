/*
 * Turns a capture result into the records that the standard writers read: one for the whole image
 * and one for each segmented finger. The whole-image record is filled first and then copied for
 * the fingers, which replace only position, size and pixels. Pixels are referenced and not copied,
 * so the caller's images have to outlive the records.
 */
#include "matcher/records/result_image_record.h"

#include "vx_build_settings.h"

#include <algorithm>

namespace vx {
namespace {

struct PositionList
{
    int code;
    std::array<uint8_t, 4> positions;
    // Number of valid entries; the rest of the fixed array is zero and must not be read as
    // positions.
    int count;
};

// The order inside a list matters: segment i receives entry i, so code 14 assigns 10, 9, 8, 7.
constexpr PositionList kPositionLists[] = {
    {13, {2, 3, 4, 5}, 4}, {14, {10, 9, 8, 7}, 4}, {15, {6, 1}, 2},    {40, {2, 3}, 2},     {41, {3, 4}, 2},
    {42, {4, 5}, 2},       {43, {8, 7}, 2},        {44, {9, 8}, 2},    {45, {10, 9}, 2},    {46, {7, 2}, 2},
    {47, {2, 3, 4}, 3},    {48, {3, 4, 5}, 3},     {49, {9, 8, 7}, 3}, {50, {10, 9, 8}, 3},
};

uint8_t ImpressionOf(int imageType)
{
    if (imageType == 1)
        return kImpressionRolled;
    return imageType >= 2 && imageType <= 4 ? kImpressionFlat : kImpressionUnknown;
}

// The model family's product id; the second VALDORIN and TARVEN MINI ids and the camera-type scanner have
// none of their own in the records.
uint16_t RecordDeviceType(const ModelIdentity& identity)
{
    switch (identity.deviceType) {
    case kDeviceTypeValdorin2:
    case kDeviceTypeTarvenMini2:
    case kDeviceTypeCamera:
        return 0;
    default:
        return uint16_t(identity.productTypeId);
    }
}

void Describe(ResultImageRecord& record, ResultImageSource image)
{
    record.width = uint16_t(image.width);
    record.height = uint16_t(image.height);
    record.imageLength = uint32_t(image.width) * uint32_t(image.height);
    record.pixels = image.pixels;
}

} // namespace

// The span refers to the static table and stays valid; a code without a list, such as a single
// finger, gives an empty span.
std::span<const uint8_t> FingerPositionsOf(int positionCode)
{
    for (const PositionList& list : kPositionLists) {
        if (list.code == positionCode)
            return std::span<const uint8_t>(list.positions.data(), size_t(list.count));
    }
    return {};
}

ResultImageRecords BuildResultImageRecords(const DeviceModelInfo& model, int imageType, int positionCode,
                                           ResultImageSource result, std::span<const ResultImageSource> segments)
{
    ResultImageRecords records;
    ResultImageRecord& main = records.main;
    main.impressionType = ImpressionOf(imageType);
    main.fingerPosition = uint32_t(positionCode);
    main.vendorId = uint16_t(VX_USB_VENDOR_ID_1);
    main.deviceType = RecordDeviceType(model.identity);
    main.scanResolutionX = uint16_t(model.geometry.nativeResolutionX);
    main.scanResolutionY = uint16_t(model.geometry.nativeResolutionY);
    main.imageResolutionX = uint16_t(model.geometry.resolutionX);
    main.imageResolutionY = uint16_t(model.geometry.resolutionY);
    Describe(main, result);

    const std::span<const uint8_t> positions = FingerPositionsOf(positionCode);
    // Segments beyond the room in the fingers array are dropped.
    records.fingerCount = int(std::min(segments.size(), records.fingers.size()));
    for (int i = 0; i < records.fingerCount; ++i) {
        ResultImageRecord& finger = records.fingers[size_t(i)];
        finger = main;
        // A segment beyond the list gets position 0: code 15 with three segments gives 6, 1, 0.
        finger.fingerPosition = size_t(i) < positions.size() ? positions[size_t(i)] : 0;
        Describe(finger, segments[size_t(i)]);
    }
    return records;
}

} // namespace vx

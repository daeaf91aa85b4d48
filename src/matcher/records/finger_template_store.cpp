#include "matcher/records/finger_template_store.h"

#include "VexoriaStatus.h"
#include "common/image_view.h"

#include <bit>
#include <vector>

namespace vx {
namespace {

constexpr int kLowestLevel = 1;
constexpr int kHighestLevel = 7;

// The slot of a single position bit, or -1.
int SlotOf(uint32_t position)
{
    if (position == 0 || (position & ~FingerTemplateStore::kAllPositions) != 0 || !std::has_single_bit(position))
        return -1;
    return std::countr_zero(position);
}

FingerTemplateRecord MakeRecord(const DeviceModelInfo& model, FingerImage image, uint32_t position,
                                const MinutiaTemplate& minutiae)
{
    FingerTemplateRecord record;
    record.fingerPosition = position;
    record.vendorId = model.identity.vendorId;
    record.productWord = model.identity.productId;
    record.width = uint16_t(image.width);
    record.height = uint16_t(image.height);
    record.minutiae = minutiae;
    return record;
}

bool Extract(CVXMTAlgorithm& matcher, const uint8_t* pixels, FingerImage image, MinutiaTemplate& minutiae)
{
    return pixels != nullptr && matcher.VXMT_ExtractTemplate(pixels, &minutiae, image.width, image.height) == 1;
}

// The store keeps prints ridges-bright; the extractor settles polarity itself, so the copy is for the
// stored image's sake and the duplicate check skips it. The copy is the call's own: the image may be
// larger than any engine buffer.
std::vector<uint8_t> Inverted(FingerImage image)
{
    if (image.pixels == nullptr || !IsValidImageSize(image.width, image.height))
        return {};
    const size_t size = size_t(image.width) * size_t(image.height);
    std::vector<uint8_t> inverted(size);
    for (size_t i = 0; i < size; ++i)
        inverted[i] = uint8_t(255 - image.pixels[i]);
    return inverted;
}

} // namespace

int FingerTemplateStore::AddFingerImage(CVXMTAlgorithm& matcher, const DeviceModelInfo& model, FingerImage image,
                                        uint32_t position, int imageType, int overwrite)
{
    if (!IsSupportedImageType(imageType))
        return VXRA_ERR_NOT_SUPPORTED;
    const std::vector<uint8_t> inverted = Inverted(image);
    MinutiaTemplate minutiae;
    if (!Extract(matcher, inverted.empty() ? nullptr : inverted.data(), image, minutiae))
        return VXRA_ERR_EXTRACTION;
    const int slot = SlotOf(position);
    if (slot < 0)
        return VXRA_ERR_INVALID_PARAMETER;

    const FingerTemplateRecord record = MakeRecord(model, image, position, minutiae);
    std::lock_guard lock(m_lock);
    Slot& target = m_slots[size_t(slot)];
    if (target.inUse != 0 && overwrite == 0)
        return VXRA_ERR_FINGER_POSITION_IN_USE;
    target = {1, uint32_t(imageType), record};
    return 0;
}

void FingerTemplateStore::RemoveFingerImage(uint32_t positions)
{
    std::lock_guard lock(m_lock);
    for (int k = 0; k < kPositions; ++k) {
        if ((positions >> k) & 1)
            m_slots[size_t(k)] = Slot{};
    }
}

int FingerTemplateStore::IsFingerDuplicated(CVXMTAlgorithm& matcher, FingerImage image, uint32_t positions,
                                            int imageType, int securityLevel, DuplicateResult& result)
{
    result = {};
    if (!IsSupportedImageType(imageType))
        return VXRA_ERR_NOT_SUPPORTED;
    if (securityLevel < kLowestLevel || securityLevel > kHighestLevel)
        return VXRA_ERR_INVALID_PARAMETER;
    const bool readable = image.pixels != nullptr && IsValidImageSize(image.width, image.height);
    MinutiaTemplate probe;
    if (!Extract(matcher, readable ? image.pixels : nullptr, image, probe))
        return VXRA_ERR_EXTRACTION;
    matcher.VXMT_SetSecurityLevel(securityLevel);
    result.threshold = matcher.Threshold();

    // Copied under the lock and compared without it, so that a long comparison stalls no other device.
    std::array<Slot, kPositions> slots;
    {
        std::lock_guard lock(m_lock);
        slots = m_slots;
    }
    for (int k = 0; k < kPositions; ++k) {
        if (((positions >> k) & 1) == 0)
            continue;
        // An empty slot holds an empty template, which matches nothing.
        matcher.VXMT_MatchingTemplate(&slots[size_t(k)].record.minutiae, &probe, &result.lastScore);
        if (result.lastScore >= result.threshold)
            result.matchedPositions |= 1u << k;
    }
    return 0;
}

} // namespace vx

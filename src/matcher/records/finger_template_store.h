#pragma once
// The store of finger templates behind the duplicate-finger check: one template per finger position (ten
// positions, bits 0x0001 to 0x0200), shared by every device of the process and kept for its whole life.
//
// Threads: the slots are guarded by a lock of the store's own, held only while slots are read or written,
// never across extraction or matching (a leaf lock: nothing else is taken under it). Extraction and matching
// use the caller's matcher, which has no lock: one matcher serves one call at a time.

#include "common/device_model.h"
#include "matcher/minutia_template.h"
#include "matcher/vxmt_algorithm.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace vx {

struct FingerTemplateRecord
{
    uint32_t headerWord = 16;
    uint32_t fingerPosition = 0; // the position bit given at storing
    uint32_t reserved = 0;
    uint32_t technology = 13;
    uint16_t vendorId = 0;    // the device's USB vendor id
    uint16_t productWord = 0; // the device's USB product id
    uint16_t resolutionX = 500;
    uint16_t resolutionY = 500;
    uint16_t width = 0;
    uint16_t height = 0;
    MinutiaTemplate minutiae;
    uint32_t trailer = 0;
};
static_assert(sizeof(FingerTemplateRecord) == 1060);

// An image as the caller hands it: width x height bytes, rows after each other, either row order.
struct FingerImage
{
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

struct DuplicateResult
{
    uint32_t matchedPositions = 0; // a bit for each stored position whose template reached the threshold
    int lastScore = 0;             // of the last comparison, for the trace
    int threshold = 0;
};

class FingerTemplateStore
{
public:
    static constexpr int kPositions = 10;
    static constexpr uint32_t kAllPositions = 0x03FF;

    // Stores the template of the inverted image under `position` (exactly one of the ten bits). Returns 0;
    // -3 for an image type other than 1 (rolled) and 2 (flat); -600 when no template can be extracted (fewer
    // than 9 minutiae, or a side outside the matcher's range); then -1 for a position that is not one bit;
    // -601 when the position holds a template and `overwrite` is 0. A failure leaves the slot as it was.
    // Throws std::bad_alloc for the inverted copy.
    int AddFingerImage(CVXMTAlgorithm& matcher, const DeviceModelInfo& model, FingerImage image, uint32_t position,
                       int imageType, int overwrite);

    // Clears every slot whose bit is set; bits above 0x0200 are ignored.
    void RemoveFingerImage(uint32_t positions);

    // Compares the image's template (extracted as given, without inversion) with the stored templates of the
    // positions in `positions`. Returns 0; -3 for an image type other than 1 and 2; -1 for a security level
    // outside 1..7 (threshold 1600 + 400 (level - 1)); -600 when no template can be extracted. `result` is
    // cleared first. Sets the matcher's security level.
    int IsFingerDuplicated(CVXMTAlgorithm& matcher, FingerImage image, uint32_t positions, int imageType,
                           int securityLevel, DuplicateResult& result);

    static bool IsSupportedImageType(int imageType) { return imageType == 1 || imageType == 2; }

private:
    struct Slot
    {
        uint32_t inUse = 0;
        uint32_t imageType = 0;
        FingerTemplateRecord record;
    };

    std::mutex m_lock; // guards m_slots
    std::array<Slot, kPositions> m_slots{};
};

} // namespace vx

// Caller's images, segmented as the finger-geometry check and the slap combination do it: the check answers
// a verdict of 0 or 1 or its refusal, the combination at most four segments inside their buffers, never a
// fault.
//
// Input: a control byte (low three bits all set: the combination, which costs some ten checks; otherwise the
// check; the next bits: the order of the halves, or the mask and image type of the check), a print byte, then one byte
// for each 10 x 10 cell of an 800 x 750 image (and of the second half): 0 to 127 leave the print as it is there, 128 to
// 255 paint the cell one grey. The prints are synthetic slaps, so that the segmentation meets fingers and not only
// noise.

#include "analysis/finger_geometry.h"
#include "analysis/image_combination.h"
#include "harness/fuzz_input.h"
#include "support/synthetic/synthetic_print.h"

#include "VexoriaStatus.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

using namespace vx;
using fuzz::Require;

constexpr int kWidth = kCombinedHalfWidth;
constexpr int kHeight = kCombinedHalfHeight;
constexpr int kCell = 10;

// The images of two, three and four fingers that the overlay starts from, drawn once.
const Plane& PrintOf(uint8_t choice)
{
    static const std::vector<Plane> prints = [] {
        std::vector<Plane> drawn;
        for (uint32_t seed = 1; seed <= 2; ++seed)
            for (int fingers = 2; fingers <= 4; ++fingers)
                drawn.push_back(synthetic::MakeSlapPrint(seed, fingers, kWidth, kHeight).image);
        return drawn;
    }();
    return prints[choice % prints.size()];
}

std::vector<uint8_t> MakeHalf(fuzz::FuzzInput& input, uint8_t choice)
{
    const Plane& print = PrintOf(choice);
    std::vector<uint8_t> pixels(print.Data(), print.Data() + std::size_t(kWidth) * kHeight);
    for (int cellY = 0; cellY < kHeight / kCell; ++cellY)
        for (int cellX = 0; cellX < kWidth / kCell; ++cellX) {
            const uint8_t paint = input.Byte();
            if (paint < 128)
                continue;
            for (int y = cellY * kCell; y < (cellY + 1) * kCell; ++y)
                std::fill_n(pixels.begin() + std::ptrdiff_t(y) * kWidth + cellX * kCell, kCell,
                            uint8_t((paint - 128) * 2));
        }
    return pixels;
}

// An 800 x 750 model reduced by 5, as the flat scanners of that size have.
DeviceModelInfo GeometryModel()
{
    DeviceModelInfo model;
    model.identity.deviceType = kDeviceTypeTarven;
    FrameGeometry& g = model.geometry;
    g.rawWidth = g.cropWidth = g.imageWidth = g.rollWidth = kWidth;
    g.rawHeight = g.cropHeight = g.imageHeight = g.rollHeight = kHeight;
    g.rawSize = g.cropSize = g.imageSize = g.rollSize = kWidth * kHeight;
    g.reductionDivisor = 5;
    return model;
}

void CheckGeometry(fuzz::FuzzInput& input, uint8_t control)
{
    static DeviceModelInfo model = GeometryModel();
    static CaptureProperties props;
    static CVxAlgorithm engine(&model, &props);
    // Every mask the check accepts, with its image type, and one it refuses.
    static constexpr std::array<std::pair<uint32_t, int>, 7> kMasks = {
        {{0x0003, 3}, {0x000C, 3}, {0x00C0, 3}, {0x0300, 3}, {0x000F, 4}, {0x03C0, 4}, {0x0006, 3}}};
    const auto [positions, imageType] = kMasks[(control >> 3) % kMasks.size()];
    const std::vector<uint8_t> pixels = MakeHalf(input, input.Byte());
    int valid = -1;
    const int status =
        IsValidFingerGeometry(engine, ConstImageView(pixels.data(), kWidth, kHeight), positions, imageType, valid);
    Require(status == VXRA_OK || status == VXRA_ERR_FINGER_GEOMETRY || status == VXRA_ERR_INVALID_PARAMETER);
    Require(valid == 0 || (status == VXRA_OK && valid == 1));
}

void CheckCombination(fuzz::FuzzInput& input, uint8_t control)
{
    static std::vector<uint8_t> combination(kCombinationBufferSize);
    static std::array<std::vector<uint8_t>, kMaxSegmentImages> segmentBuffers;
    const uint8_t choice = input.Byte();
    std::vector<uint8_t> first = MakeHalf(input, choice);
    std::vector<uint8_t> second = MakeHalf(input, uint8_t(choice >> 4));
    const auto half = [](std::vector<uint8_t>& pixels) {
        return ImageRecord{pixels.data(), kWidth, kHeight, 500.0, 500.0, 0.0, kWidth, 8, 0, 1, 0};
    };
    CombinedSegments segments;
    for (std::size_t i = 0; i < segmentBuffers.size(); ++i) {
        segmentBuffers[i].resize(kCombinedSegmentBufferSize);
        segments.buffers[i] = segmentBuffers[i];
    }
    ImageRecord out;
    const int status = CombineImageEx(half(first), half(second), (control >> 3) & 1, out, combination, segments);
    Require(status == VXRA_OK);
    Require(segments.count >= 0 && segments.count <= kMaxSegmentImages);
    for (int i = 0; i < segments.count; ++i) {
        const ImageRecord& image = segments.images[std::size_t(i)];
        Require(image.buffer == segmentBuffers[std::size_t(i)].data() && image.width > 0 && image.height > 0 &&
                std::size_t(image.width) * std::size_t(image.height) <= kCombinedSegmentBufferSize);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const uint8_t control = input.Byte();
    if ((control & 7) == 7)
        CheckCombination(input, control);
    else
        CheckGeometry(input, control);
    return 0;
}

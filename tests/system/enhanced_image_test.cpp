// The enhanced image of an image that the library delivered, through the loaded DLL behind the gate: a
// TARVEN preview and VALDORIN images of one, two and five fingers come back enhanced and segmented, and the
// calls that cannot be served answer without touching the outputs beyond clearing them.

#include "VexoriaReserved.h"
#include "support/capture_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vx::test {
namespace {

constexpr const char* kReservedCode = VX_TEST_RESERVED_CODE;
constexpr int kFinalWidth = 800;
constexpr int kFinalHeight = 750;
constexpr int kTouchOnFinger = 22;

struct Outputs
{
    ImageData image{};
    int count = -1;
    ImageData segments[4];
    SegmentPosition positions[4];

    Outputs()
    {
        std::memset(segments, 0x55, sizeof segments);
        std::memset(positions, 0x55, sizeof positions);
    }

    bool SegmentsCleared() const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(segments);
        return std::all_of(bytes, bytes + sizeof segments, [](unsigned char b) { return b == 0xFF; });
    }
};

// Box of a segment on the enhanced image, as the library reports it (y counted from the bottom).
struct Box
{
    int left = 1 << 20, right = -(1 << 20), low = 1 << 20, high = -(1 << 20);

    explicit Box(const SegmentPosition& p)
    {
        for (const auto& [x, y] : {std::pair{p.x1, p.y1}, {p.x2, p.y2}, {p.x3, p.y3}, {p.x4, p.y4}}) {
            left = std::min<int>(left, x), right = std::max<int>(right, x);
            low = std::min<int>(low, y), high = std::max<int>(high, y);
        }
    }
    int CentreX() const { return (left + right) / 2; }
};

// The previews of a capture as the library delivered them, the last one copied.
struct PreviewCopy
{
    std::mutex lock;
    std::atomic<int> count{0};
    ImageData image{};
    std::vector<uint8_t> pixels;
};

void __stdcall OnPreviewCopy(int, void* context, ImageData image)
{
    auto& copy = *static_cast<PreviewCopy*>(context);
    std::lock_guard<std::mutex> hold(copy.lock);
    copy.image = image;
    copy.pixels.assign(image.buffer, image.buffer + size_t(image.width) * size_t(image.height));
    copy.image.buffer = copy.pixels.data();
    ++copy.count;
}

class EnhancedImages : public Capture
{
protected:
    int Enhance(const ImageData& input, Outputs& out)
    {
        return VX_EXPORT(library, RESERVED_GetEnhancedImage)(handle, kReservedCode, input, &out.image, &out.count,
                                                             out.segments, out.positions);
    }

    // An image of the final size as the library delivers it: rows bottom-up, dark ridges on white.
    ImageData Delivered(const Plane& upright, int level)
    {
        pixels.assign(size_t(kFinalWidth) * kFinalHeight, 255);
        for (int y = 0; y < std::min(upright.Height(), kFinalHeight); ++y)
            std::memcpy(pixels.data() + size_t(kFinalHeight - 1 - y) * kFinalWidth, upright.Row(y),
                        size_t(std::min(upright.Width(), kFinalWidth)));
        ImageData image{};
        image.buffer = pixels.data();
        image.width = kFinalWidth;
        image.height = kFinalHeight;
        image.resolutionX = image.resolutionY = 500.0;
        image.pitch = -kFinalWidth;
        image.bitsPerPixel = 8;
        image.processingLevel = level;
        return image;
    }

    // Fingers side by side, each drawn in its own strip of the image, top row first.
    static Plane FingersSideBySide(int count)
    {
        Plane image(kFinalWidth, kFinalHeight);
        std::fill(image.Data(), image.Data() + size_t(kFinalWidth) * kFinalHeight, uint8_t{255});
        // A gap of 40 pixels between neighbours keeps them apart in the reduced mask.
        const int strip = kFinalWidth / count;
        constexpr int kGap = 40;
        for (int i = 0; i < count; ++i) {
            const Plane finger = synthetic::MakeFlatPrint(40 + uint32_t(i), strip - kGap, 500).image;
            for (int y = 0; y < finger.Height(); ++y)
                std::memcpy(image.Row(125 + y) + i * strip + kGap / 2, finger.Row(y), size_t(finger.Width()));
        }
        return image;
    }

    static void SaveForViewing(const LoadedLibrary& l, const char* name, const ImageData& image)
    {
        const char* folder = std::getenv("VX_TEST_IMAGE_DIR");
        if (folder == nullptr || *folder == '\0')
            return;
        const std::string path = std::string(folder) + "\\" + name + ".png";
        VX_EXPORT(l, VXRA_SavePngImage)
        (path.c_str(), image.buffer, image.width, image.height, image.pitch, image.resolutionX, image.resolutionY);
    }

    std::vector<uint8_t> pixels;
};

TEST_F(EnhancedImages, ATarvenPreviewOfOneFingerComesBackEnhancedWithItsSegment)
{
    OpenScanner(1);
    PreviewCopy previews;
    ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, kEventPreview, reinterpret_cast<void*>(&OnPreviewCopy),
                                                         &previews),
              0);
    const Plane print = synthetic::MakeFlatPrint(21).image;
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return previews.count > 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    const int pressedAt = previews.count;
    ASSERT_TRUE(WaitFor([&] { return previews.count > pressedAt + 4; }, std::chrono::seconds(10)));
    ASSERT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(handle), 0);
    std::lock_guard<std::mutex> hold(previews.lock);
    ImageData preview = previews.image;
    ASSERT_EQ(preview.width, kFinalWidth);
    ASSERT_EQ(preview.height, kFinalHeight);
    ASSERT_EQ(preview.processingLevel, 2);
    SaveForViewing(library, "tarven-preview", preview);

    Outputs out;
    ASSERT_EQ(Enhance(preview, out), 0);
    SaveForViewing(library, "enhanced-tarven-preview", out.image);
    EXPECT_EQ(out.image.processingLevel, 3);
    EXPECT_EQ(out.image.width, kFinalWidth);
    EXPECT_EQ(out.image.pitch, preview.pitch);
    EXPECT_NE(out.image.buffer, preview.buffer);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.segments[0].pitch, -out.segments[0].width);
    EXPECT_EQ(out.segments[0].processingLevel, 2);
    EXPECT_TRUE(std::all_of(reinterpret_cast<unsigned char*>(&out.segments[1]),
                            reinterpret_cast<unsigned char*>(out.segments + 4),
                            [](unsigned char b) { return b == 0xFF; }));
    // The print lies centred, rows 125..625 of the upright picture: buffer rows 124..624, so the box's y
    // (the height minus the buffer row) lies inside 126..626 and covers a fingertip's length of it.
    const Box box(out.positions[0]);
    EXPECT_GE(box.low, 110);
    EXPECT_LE(box.high, 640);
    EXPECT_GT(box.high - box.low, 150);
    EXPECT_GT(box.left, 150);
    EXPECT_LT(box.right, 650);
    // White away from the finger, dark ridges on it.
    EXPECT_EQ(out.image.buffer[0], 255);
    EXPECT_EQ(out.image.buffer[size_t(kFinalWidth) * kFinalHeight - 1], 255);
    const unsigned char* middleRow = out.image.buffer + size_t(kFinalHeight / 2) * kFinalWidth;
    const int dark = int(std::count_if(middleRow + 350, middleRow + 450, [](unsigned char v) { return v < 100; }));
    EXPECT_GT(dark, 15);

    // The enhanced image itself is already enhanced; the outputs stay as cleared.
    Outputs again;
    EXPECT_EQ(Enhance(out.image, again), VXRA_WRN_ALREADY_ENHANCED);
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(again.image.buffer, nullptr);
    EXPECT_TRUE(again.SegmentsCleared());
}

TEST_F(EnhancedImages, ImagesThatCannotBeEnhancedAreRefusedWithTheOutputsCleared)
{
    OpenScanner(2);
    const Plane fingers = FingersSideBySide(1);
    struct Case
    {
        const char* what;
        int level, width, height;
        bool nullBuffer;
        int status;
    };
    const Case cases[] = {
        {"level 4", 4, kFinalWidth, kFinalHeight, false, VXRA_ERR_INVALID_PARAMETER},
        {"level -1", -1, kFinalWidth, kFinalHeight, false, VXRA_ERR_INVALID_PARAMETER},
        {"a 400 x 500 record", 2, 400, 500, false, VXRA_ERR_INVALID_PARAMETER},
        {"no buffer", 2, kFinalWidth, kFinalHeight, true, VXRA_ERR_INVALID_POINTER},
        {"level 3", 3, kFinalWidth, kFinalHeight, true, VXRA_WRN_ALREADY_ENHANCED},
    };
    for (const Case& c : cases) {
        ImageData input = Delivered(fingers, c.level);
        input.width = c.width;
        input.height = c.height;
        if (c.nullBuffer)
            input.buffer = nullptr;
        Outputs out;
        EXPECT_EQ(Enhance(input, out), c.status) << c.what;
        EXPECT_EQ(out.count, 0) << c.what;
        EXPECT_TRUE(out.SegmentsCleared()) << c.what;
    }
    // Outputs that cannot be written are refused before anything else.
    const ImageData input = Delivered(fingers, 2);
    Outputs out;
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetEnhancedImage)(handle, kReservedCode, input, &out.image, &out.count,
                                                            out.segments, nullptr),
              VXRA_ERR_INVALID_POINTER);
}

TEST_F(EnhancedImages, TwoFingersAreSegmentedLeftToRightAndFiveGiveTheFirstFour)
{
    OpenScanner(2);
    Outputs two;
    ASSERT_EQ(Enhance(Delivered(FingersSideBySide(2), 2), two), 0);
    SaveForViewing(library, "enhanced-valdorin-two", two.image);
    ASSERT_EQ(two.count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(two.segments[i].pitch, -two.segments[i].width) << i;
        EXPECT_NEAR(Box(two.positions[i]).CentreX(), 200 + 400 * i, 60) << i;
    }
    EXPECT_EQ(two.image.buffer[0], 255);

    Outputs five;
    ASSERT_EQ(Enhance(Delivered(FingersSideBySide(5), 2), five), 0);
    SaveForViewing(library, "enhanced-valdorin-five", five.image);
    ASSERT_EQ(five.count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Box(five.positions[i]).CentreX(), 80 + 160 * i, 40) << i;
}

TEST_F(EnhancedImages, ATumarAndAnOrvelloWithItsTouchTriggerOnHaveNoEnhancedImageUntilTheTriggerIsOff)
{
    const Plane fingers = FingersSideBySide(1);
    for (const int deviceType : {11, 7}) {
        OpenScanner(deviceType);
        char value[VXRA_STRING_SIZE] = {};
        ASSERT_EQ(VX_EXPORT(library, VXRA_GetProperty)(handle, kTouchOnFinger, value), 0);
        EXPECT_STREQ(value, "TRUE");
        Outputs out;
        EXPECT_EQ(Enhance(Delivered(fingers, 2), out), VXRA_ERR_NO_HARDWARE_SUPPORT) << deviceType;
        EXPECT_TRUE(out.SegmentsCleared());
        if (deviceType == 7) {
            // With the trigger off ORVELLO has its enhanced image, of its own final size (400 x 500).
            ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, kTouchOnFinger, "FALSE"), 0);
            EXPECT_EQ(Enhance(Delivered(fingers, 2), out), VXRA_ERR_INVALID_PARAMETER);
            ImageData blank = Delivered(fingers, 2);
            std::fill(pixels.begin(), pixels.end(), uint8_t{255});
            blank.width = 400;
            blank.height = 500;
            ASSERT_EQ(Enhance(blank, out), VXRA_OK);
            EXPECT_EQ(out.count, 0);
            EXPECT_EQ(out.image.width, 400);
            EXPECT_TRUE(
                std::all_of(out.image.buffer, out.image.buffer + 400 * 500, [](uint8_t v) { return v == 255; }));
        }
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
        VXSIM_Unplug(scanner);
    }
}

} // namespace
} // namespace vx::test

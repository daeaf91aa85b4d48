// The spoof decision through the loaded DLL over a simulated TARVEN, with the stand-in liveness library that
// answers a prediction the test sets and keeps the image it was shown. A program of its own: the library
// keeps the liveness library loaded for the life of the process.

#include "VexoriaReserved.h"
#include "support/simulated_scanners.h"

#include <vector>

namespace vx::test {
namespace {

constexpr const char* kReservedCode = VX_TEST_RESERVED_CODE;
constexpr int kSpoofEnabled = 41;

class Spoof : public SimulatedScanners
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(::SetDllDirectoryW(BesideTestProgram(L"liveness").c_str()));
        SimulatedScanners::SetUp();
        Plug(1);
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0); // the first open loads the library
        HMODULE standIn = ::GetModuleHandleW(L"Vitalis2.dll");
        ASSERT_NE(standIn, nullptr);
        setPrediction = reinterpret_cast<void (*)(float)>(
            reinterpret_cast<void*>(::GetProcAddress(standIn, "vl_standin_set_prediction")));
        lastImage = reinterpret_cast<int (*)(int*, int*, unsigned char*, int)>(
            reinterpret_cast<void*>(::GetProcAddress(standIn, "vl_standin_last_image")));
        ASSERT_NE(setPrediction, nullptr);
        ASSERT_NE(lastImage, nullptr);
    }
    void TearDown() override
    {
        SimulatedScanners::TearDown();
        ::SetDllDirectoryW(nullptr);
    }

    int Decide(float prediction, int width, int* isSpoof)
    {
        setPrediction(prediction);
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * 480, 128);
        ImageData image{};
        image.buffer = pixels.data();
        image.width = width;
        image.height = 480;
        image.pitch = -width;
        return VX_EXPORT(library, VXRA_IsSpoofFingerDetected)(handle, image, isSpoof);
    }

    int handle = -1;
    void (*setPrediction)(float) = nullptr;
    int (*lastImage)(int*, int*, unsigned char*, int) = nullptr;
};

TEST_F(Spoof, TheScoreIsThePredictionOfTheImageCentredOnAWhiteCanvas)
{
    std::vector<unsigned char> image(320 * 480);
    for (int y = 0; y < 480; ++y)
        std::fill_n(image.begin() + y * 320, 320, static_cast<unsigned char>(y % 200));
    setPrediction(0.4564f);
    int score = -1;
    ASSERT_EQ(VX_EXPORT(library, RESERVED_GetSpoofScore)(kReservedCode, image.data(), 320, 480, -320, &score), 0);
    EXPECT_EQ(score, 456);
    int height = 0, width = 0;
    std::vector<unsigned char> canvas(400 * 537);
    ASSERT_EQ(lastImage(&height, &width, canvas.data(), static_cast<int>(canvas.size())), 400 * 537);
    EXPECT_EQ(height, 537);
    EXPECT_EQ(width, 400);
    const auto at = [&](int x, int y) { return canvas[static_cast<size_t>(y) * 400 + x]; };
    EXPECT_EQ(at(39, 100), 255);
    EXPECT_EQ(at(360, 100), 255);
    // Bottom-up rows: the whole canvas is turned over, so image row 0 lies at canvas row 536 - 28.
    EXPECT_EQ(at(40, 536 - 28), 0);
    EXPECT_EQ(at(40, 536 - 28 - 199), 199);
    EXPECT_EQ(at(100, 536 - 27), 255);

    int untouched = 77;
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetSpoofScore)(kReservedCode, image.data(), 2000, 1, 2000, &untouched), -1);
    EXPECT_EQ(VX_EXPORT(library, RESERVED_GetSpoofScore)("", image.data(), 320, 480, 320, &untouched), -3);
    EXPECT_EQ(untouched, 77);
}

TEST_F(Spoof, TheDecisionHoldsTheScoreAgainstTheThresholdOfTheLevel)
{
    int isSpoof = -1;
    EXPECT_EQ(Decide(1.0f, 320, &isSpoof), -700) << "detection is off";
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, kSpoofEnabled, "TRUE"), 0);
    ASSERT_EQ(Decide(0.781f, 320, &isSpoof), 0);
    EXPECT_EQ(isSpoof, 1);
    ASSERT_EQ(Decide(0.782f, 320, &isSpoof), 0);
    EXPECT_EQ(isSpoof, 0);
    EXPECT_EQ(Decide(1.0f, 2000, &isSpoof), -1) << "a failed scoring is reported";
    EXPECT_EQ(isSpoof, 1) << "and never as a live finger";
    EXPECT_EQ(Decide(1.0f, 320, &isSpoof), 0);
    EXPECT_EQ(isSpoof, 0);

    unsigned char pixel = 0;
    ImageData image{};
    image.buffer = &pixel;
    image.width = 1;
    image.height = 1;
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsSpoofFingerDetected)(handle + 1, image, &isSpoof), -204);
    image.buffer = nullptr;
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsSpoofFingerDetected)(handle, image, &isSpoof), -8);
    EXPECT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, kSpoofEnabled, "FALSE"), 0);
    EXPECT_EQ(Decide(1.0f, 320, &isSpoof), -700);
}

} // namespace
} // namespace vx::test

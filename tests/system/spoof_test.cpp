// The spoof decision through the loaded DLL over a simulated TARVEN, with the stand-in liveness library that
// answers a prediction the test sets and keeps the image it was shown. A program of its own: the library
// keeps the liveness library loaded for the life of the process.

#include "VexoriaReserved.h"
#include "support/simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"

#include <atomic>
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

// A TUMAR with the analog touch sensor: firmware 3.2.1 and a calibration block of the extended form
// (version 6, which switches the touch tests of the decision on).
struct TouchReadings
{
    int value = 0;
    int base = 0;
};

void __stdcall CountPreview(int, void* context, ImageData)
{
    ++*static_cast<std::atomic<int>*>(context);
}

class TumarSpoof : public Spoof
{
protected:
    static constexpr int kCalibrationAddress = 0x1FC0;
    static constexpr uint32_t kFirmware = 0x03020100;

    void OpenTumar()
    {
        tumar = Plug(11);
        VXSIM_SetNoise(tumar, 0);
        for (int i = 0; i < 4; ++i)
            VXSIM_WriteRegister(tumar, VXSIM_FPGA, 0xF0 + i, static_cast<int>(kFirmware >> (24 - 8 * i) & 0xFF));
        unsigned char block[32] = {0xF1, 0x00, 0x05, 0x01, 0xF4, 0x02, 0x26}; // min 500, max 550
        auto sum = [&](int first, int last) {
            unsigned total = 0;
            for (int i = first; i <= last; ++i)
                total += block[i];
            return static_cast<unsigned char>(total);
        };
        block[16] = sum(1, 15);
        block[17] = 0xF2;
        block[18] = 14; // the extension's length
        block[19] = 6;  // its version
        block[30] = sum(18, 29);
        block[31] = 0xF2;
        ASSERT_EQ(VXSIM_WriteMemory(tumar, kCalibrationAddress, block, sizeof block), VXSIM_OK);
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(1, &tumarHandle), 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(tumarHandle, 2, reinterpret_cast<void*>(&CountPreview),
                                                             &previews),
                  0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(tumarHandle, kSpoofEnabled, "TRUE"), 0);
    }

    void SetTouchReadings(TouchReadings readings)
    {
        const int registers[4][2] = {{0x60, readings.value >> 8},
                                     {0x61, readings.value & 0xFF},
                                     {0x66, readings.base >> 8},
                                     {0x67, readings.base & 0xFF}};
        for (const auto& [reg, value] : registers)
            VXSIM_WriteRegister(tumar, VXSIM_FPGA, reg, value);
    }

    // The decision on the print after a few frames of a capture with the finger on the platen.
    int DecideAfterFrames(const Plane& print, int* isSpoof)
    {
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(tumarHandle, 2, 500, 0), 0);
        const int before = previews;
        EXPECT_TRUE(WaitFor([&] { return previews > before + 4; }, std::chrono::seconds(20)));
        EXPECT_EQ(VX_EXPORT(library, VXRA_CancelCaptureImage)(tumarHandle), 0);
        setPrediction(1.0f);
        ImageData image{};
        image.buffer = const_cast<unsigned char*>(print.Data());
        image.width = print.Width();
        image.height = print.Height();
        image.pitch = print.Width();
        return VX_EXPORT(library, VXRA_IsSpoofFingerDetected)(tumarHandle, image, isSpoof);
    }

    int tumar = 0;
    int tumarHandle = -1;
    std::atomic<int> previews{0};
};

TEST_F(TumarSpoof, TheTouchReadingsOfTheLastFrameReachTheDecision)
{
    OpenTumar();
    const Plane print = synthetic::MakeFlatPrint(21).image;
    ASSERT_EQ(VXSIM_Press(tumar, print.Data(), print.Width(), print.Height()), VXSIM_OK);
    SetTouchReadings({25000, 24000});
    int isSpoof = -1;
    ASSERT_EQ(DecideAfterFrames(print, &isSpoof), 0);
    EXPECT_EQ(isSpoof, 0) << "a live finger with readings inside the bounds";
    // Readings outside 20001..29999 are not kept: the last kept ones stand.
    SetTouchReadings({25000, 31000});
    ASSERT_EQ(DecideAfterFrames(print, &isSpoof), 0);
    EXPECT_EQ(isSpoof, 0) << "a base reading outside the kept range leaves the last kept one";
}

} // namespace
} // namespace vx::test

// Three scanners of three families capture at once while other threads call the interface at random: on
// the open handles, on handles that do not exist, on the image utilities. Left out is what the interface
// asks the application to serialise (the matcher calls of one handle, the image combination, the decrypt
// conversion) and what would end the captures (close, unload, capture starts and stops). Every call
// returns, nothing crashes, and every capture brings its result. The calls are drawn from a seed, which a
// failure prints; VX_STRESS_SEED=N repeats a run, VX_LONG_TESTS=1 runs longer.

#include "support/simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {
namespace {

constexpr int kEventPreview = 2;
constexpr int kEventResultEx = 12;
constexpr int kImageTypeFlatSingle = 2;
constexpr unsigned kAutoCapture = 2;
constexpr int kCallerThreads = 4;

struct ScannerRecord
{
    std::atomic<int> previews{0};
    std::atomic<int> results{0};
    std::atomic<int> lastStatus{1};
};

void __stdcall OnPreview(int, void* context, ImageData)
{
    ++static_cast<ScannerRecord*>(context)->previews;
}

void __stdcall OnResult(int, void* context, int status, ImageData, int, int, int, ImageData*, SegmentPosition*)
{
    auto& record = *static_cast<ScannerRecord*>(context);
    record.lastStatus = status;
    ++record.results;
}

void __stdcall OnAnything(int, void*, int)
{
}

unsigned SeedOfThisRun()
{
    if (const char* given = std::getenv("VX_STRESS_SEED"))
        return unsigned(std::strtoul(given, nullptr, 10));
    return unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
}

class ConcurrentUse : public SimulatedScanners
{
protected:
    struct Scanner
    {
        int id = 0;
        int handle = -1;
        ScannerRecord record;
    };

    void OpenScanners()
    {
        const int types[] = {1, 2, 8}; // TARVEN, VALDORIN and FENDA (through its driver)
        for (int i = 0; i < 3; ++i) {
            Scanner& scanner = scanners[i];
            scanner.id = Plug(types[i]);
            VXSIM_SetNoise(scanner.id, 0);
            ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(i, &scanner.handle), 0) << types[i];
            auto reg = VX_EXPORT(library, VXRA_RegisterCallbacks);
            ASSERT_EQ(reg(scanner.handle, kEventPreview, reinterpret_cast<void*>(&OnPreview), &scanner.record), 0);
            ASSERT_EQ(reg(scanner.handle, kEventResultEx, reinterpret_cast<void*>(&OnResult), &scanner.record), 0);
        }
        spare = Plug(1);
    }

    // Captures of one flat finger in a row on one scanner; false at the first that brought no result.
    bool CaptureRounds(Scanner& scanner, int rounds, uint32_t printSeed)
    {
        const Plane print = synthetic::MakeFlatPrint(printSeed).image;
        for (int round = 0; round < rounds; ++round) {
            const int previews = scanner.record.previews;
            const int results = scanner.record.results;
            if (VX_EXPORT(library, VXRA_BeginCaptureImage)(scanner.handle, kImageTypeFlatSingle, 500, kAutoCapture) !=
                0)
                return false;
            if (!WaitFor([&] { return scanner.record.previews > previews; }, std::chrono::seconds(20)))
                return false;
            VXSIM_Press(scanner.id, print.Data(), print.Width(), print.Height());
            const bool delivered = WaitFor([&] { return scanner.record.results > results; }, std::chrono::seconds(40));
            VXSIM_Lift(scanner.id);
            if (!delivered)
                return false;
            int active = 1;
            WaitFor(
                [&] { return VX_EXPORT(library, VXRA_IsCaptureActive)(scanner.handle, &active) != 0 || active == 0; },
                std::chrono::seconds(20));
        }
        return true;
    }

    // One call of the interface, drawn at random.
    void RandomCall(std::mt19937& random)
    {
        auto pick = [&](int count) { return int(random() % unsigned(count)); };
        // An open handle, mostly; sometimes one that does not exist.
        const int handle = pick(8) == 0 ? 40 + pick(3) : scanners[pick(3)].handle;
        char text[VXRA_STRING_SIZE];
        int a = 0, b = 0, c = 0, d = 0, e = 0;
        switch (pick(14)) {
        case 0:
            VX_EXPORT(library, VXRA_GetDeviceCount)(&a);
            break;
        case 1: {
            VXRA_DeviceDesc desc{};
            VX_EXPORT(library, VXRA_GetDeviceDescription)(pick(4), &desc);
            break;
        }
        case 2:
            VX_EXPORT(library, VXRA_GetProperty)(handle, pick(46), text);
            break;
        case 3:
            VX_EXPORT(library, VXRA_IsDeviceOpened)(handle);
            VX_EXPORT(library, VXRA_IsCaptureActive)(handle, &a);
            VX_EXPORT(library, VXRA_IsCaptureAvailable)(handle, pick(6), 500, &b);
            break;
        case 4:
            VX_EXPORT(library, VXRA_GetContrast)(handle, &a);
            VX_EXPORT(library, VXRA_IsTouchedFinger)(handle, &b);
            break;
        case 5: {
            unsigned leds = 0;
            VX_EXPORT(library, VXRA_GetLEDs)(handle, &leds);
            VX_EXPORT(library, VXRA_GetOperableLEDs)(handle, &a, &b, &c);
            break;
        }
        case 6:
            VX_EXPORT(library, VXRA_GetErrorString)(-pick(1000), text);
            break;
        case 7: {
            VXRA_SdkVersion version{};
            VX_EXPORT(library, VXRA_GetSDKVersion)(&version);
            break;
        }
        case 8:
            VX_EXPORT(library, VXRA_BGetRollingInfoEx)(handle, &a, &b, &c, &d);
            break;
        case 9: {
            // The finger's own event ids that no capture here waits for.
            const int id = pick(2) == 0 ? 6 : 9;
            if (pick(2) == 0)
                VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, id, reinterpret_cast<void*>(&OnAnything), nullptr);
            else
                VX_EXPORT(library, VXRA_ReleaseCallbacks)(handle, id);
            break;
        }
        case 10: {
            unsigned char* compressed = nullptr;
            int length = 0;
            if (VX_EXPORT(library, VXRA_WSQEncodeMem)(image.Data(), image.Width(), image.Height(), image.Width(), 8,
                                                      500, 0.75, nullptr, &compressed, &length) != 0)
                break;
            unsigned char* decoded = nullptr;
            if (VX_EXPORT(library, VXRA_WSQDecodeMem)(compressed, length, &decoded, &a, &b, &c, &d, &e) == 0)
                VX_EXPORT(library, VXRA_FreeMemory)(decoded);
            VX_EXPORT(library, VXRA_FreeMemory)(compressed);
            break;
        }
        case 11: {
            ImageData in{};
            in.buffer = const_cast<unsigned char*>(image.Data());
            in.width = image.Width();
            in.height = image.Height();
            in.pitch = image.Width();
            in.bitsPerPixel = 8;
            in.resolutionX = in.resolutionY = 500.0;
            std::vector<unsigned char> zoomed(size_t(120) * 150);
            VX_EXPORT(library, VXRA_GenerateZoomOutImage)(in, zoomed.data(), 120, 150, 255);
            VX_EXPORT(library, VXRA_GetImageWidth)(handle, in, &a);
            break;
        }
        case 12: {
            // The fourth scanner opened and closed by whichever thread gets it (201: another has it open,
            // -206: another opens it, -6: a callback of it still runs).
            int opened = -1;
            if (VX_EXPORT(library, VXRA_OpenDevice)(3, &opened) == 0)
                VX_EXPORT(library, VXRA_CloseDevice)(opened);
            break;
        }
        default:
            VX_EXPORT(library, VXRA_GetNFIQScore)(handle, image.Data(), image.Width(), image.Height(), 8, &a);
            break;
        }
    }

    Scanner scanners[3];
    int spare = 0; // the fourth scanner, which the callers open and close
    const Plane image = synthetic::MakeFlatPrint(90).image;
};

TEST_F(ConcurrentUse, ThreeScannersCaptureWhileOtherThreadsCallAtRandom)
{
    const unsigned seed = SeedOfThisRun();
    SCOPED_TRACE("VX_STRESS_SEED=" + std::to_string(seed));
    OpenScanners();
    if (HasFatalFailure())
        return;
    const int rounds = std::getenv("VX_LONG_TESTS") != nullptr ? 12 : 2;

    std::atomic<bool> capturing{true};
    std::atomic<int> callsMade{0};
    std::atomic<int> callersDone{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallerThreads; ++t)
        callers.emplace_back([&, t] {
            std::mt19937 random(seed + unsigned(t));
            while (capturing) {
                RandomCall(random);
                ++callsMade;
            }
            ++callersDone;
        });
    std::atomic<int> capturesDone{0};
    std::vector<std::thread> capturers;
    bool delivered[3] = {};
    for (int i = 0; i < 3; ++i)
        capturers.emplace_back([&, i] {
            delivered[i] = CaptureRounds(scanners[i], rounds, 91 + uint32_t(i));
            ++capturesDone;
        });
    // A capture or a call that cannot end within this is a hang: the program ends with the seed that led to it.
    const bool capturesEnded = WaitFor([&] { return capturesDone == 3; }, std::chrono::seconds(120 * rounds));
    capturing = false;
    if (!capturesEnded || !WaitFor([&] { return callersDone == kCallerThreads; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "%s hung: VX_STRESS_SEED=%u\n", capturesEnded ? "a call" : "the captures", seed);
        std::fflush(stderr);
        ::TerminateProcess(::GetCurrentProcess(), 3);
    }
    for (std::thread& thread : capturers)
        thread.join();
    for (std::thread& thread : callers)
        thread.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(delivered[i]) << "scanner " << i;
        EXPECT_EQ(scanners[i].record.lastStatus, 0) << "scanner " << i;
    }
    EXPECT_GT(callsMade, 0);
    for (const Scanner& scanner : scanners)
        EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(scanner.handle), 0);
}

} // namespace
} // namespace vx::test

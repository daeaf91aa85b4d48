// Rounds of open, live view, capture and close on one simulated scanner, 200 in the long form and 12 in the
// short: afterwards the process holds as many threads, handles and GDI objects as after the first round, and
// its committed memory has not grown with the rounds.

#include "support/endurance.h"
#include "support/test_window.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace vx::test {
namespace {

constexpr int kTarven = 1;

struct ResourceCounts
{
    int threads = 0;
    int handles = 0;
    long gdiObjects = 0;
    double committed = 0.0;
};

ResourceCounts CountResources()
{
    return {ThreadCount(), HandleCount(), Counts().Live(), CommittedBytes()};
}

void Print(const char* when, const ResourceCounts& counts)
{
    std::printf("%-12s threads %d, handles %d, GDI objects %ld, committed %.1f MiB\n", when, counts.threads,
                counts.handles, counts.gdiObjects, counts.committed / (1024.0 * 1024.0));
}

// What the rounds' callbacks note, in atomics alone: a lock would add the kernel object that its first
// contention makes, at a round that chance decides.
struct RoundEvents
{
    std::atomic<int> previews{0};
    std::atomic<int> results{0};
    std::atomic<int> status{1};
};

void __stdcall OnRoundPreview(int, void* context, ImageData)
{
    ++static_cast<RoundEvents*>(context)->previews;
}

void __stdcall OnRoundResult(int, void* context, int status, ImageData, int, int, int, ImageData*, SegmentPosition*)
{
    auto& events = *static_cast<RoundEvents*>(context);
    events.status = status;
    ++events.results;
}

class Soak : public DeskCapture
{
protected:
    Soak() : DeskCapture("vx_soak") {}

    // Open with a cache folder and the live view in a window, as an application at a desk opens; one capture
    // of a flat finger, its result painted once more; close.
    void Round(const Plane& print)
    {
        VXSIM_ClearLog(); // the simulator's traffic log lives in this process and would grow with the rounds
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, folder.string().c_str(), 0, &handle), 0);
        auto reg = VX_EXPORT(library, VXRA_RegisterCallbacks);
        ASSERT_EQ(reg(handle, kEventPreview, reinterpret_cast<void*>(&OnRoundPreview), &events), 0);
        ASSERT_EQ(reg(handle, kEventResultEx, reinterpret_cast<void*>(&OnRoundResult), &events), 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CreateClientWindow)(handle, window.Handle(), 10, 20, 410, 420), 0);
        const int previews = events.previews;
        const int results = events.results;
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
        ASSERT_TRUE(WaitPumping([&] { return events.previews > previews; }, std::chrono::seconds(10)));
        ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
        ASSERT_TRUE(WaitPumping([&] { return events.results > results; }, std::chrono::seconds(30)));
        EXPECT_EQ(events.status, 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_RedrawClientWindow)(handle), 0);
        ASSERT_EQ(VXSIM_Lift(scanner), VXSIM_OK);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    }

    // The live view's paints are woken by the window's messages, which this thread dispatches while it waits.
    static bool WaitPumping(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
    {
        return WaitFor(
            [&] {
                PumpMessages();
                return condition();
            },
            deadline);
    }

    RoundEvents events;
    TestWindow window{640, 480};
};

// The threads of a close end a moment after it returns: the counts are taken once they hold still.
ResourceCounts SettledCounts()
{
    ResourceCounts counts = CountResources();
    for (int held = 0; held < 10;) {
        ::Sleep(50);
        const ResourceCounts again = CountResources();
        held = again.threads == counts.threads && again.handles == counts.handles ? held + 1 : 0;
        counts = again;
    }
    return counts;
}

TEST_F(Soak, RoundsOfOpenCaptureAndCloseEndWhereTheFirstRoundEnded)
{
    ASSERT_GE(CountGdiObjectsOf(library.Module()), 9);
    PlugScanner(kTarven);
    const Plane print = synthetic::MakeFlatPrint(61).image;
    const int rounds = LongForm() ? 200 : 12;
    const long paintedBefore = Counts().made;
    // A round before the counted ones makes what a process makes once: the scanner's files in the desk's
    // cache folder (later opens read two pages instead of the whole mask) and the simulator's clock thread
    // (it runs from its first timed event on: one reply of that open comes late to start it).
    VXSIM_FAULT late{};
    late.direction = VXSIM_IN;
    late.pipe = -1;
    late.command = -1;
    late.count = 1;
    late.action = VXSIM_FAULT_DELAY;
    late.value = 1;
    ASSERT_GE(VXSIM_AddFault(scanner, &late), 0);
    Round(print);
    VXSIM_ClearFaults(scanner);
    ASSERT_FALSE(HasFatalFailure());

    Round(print);
    ASSERT_FALSE(HasFatalFailure());
    const ResourceCounts first = SettledCounts();
    for (int round = 2; round <= rounds; ++round) {
        Round(print);
        ASSERT_FALSE(HasFatalFailure()) << "round " << round;
    }
    // Counted before any expectation: the test framework starts a thread of its own at the first failure.
    ThreadCountSettlesAt(first.threads);
    const ResourceCounts last = SettledCounts();
    Print("first round", first);
    std::printf("after %d rounds, in which the library made %ld GDI objects and contexts:\n", rounds,
                Counts().made - paintedBefore);
    Print("last round", last);

    EXPECT_EQ(last.threads, first.threads);
    // The library's locks are critical sections and the simulator's slim locks, neither of which makes a
    // kernel object when two threads first meet at it: a handle more is one that a round lost.
    EXPECT_EQ(last.handles, first.handles);
    EXPECT_EQ(last.gdiObjects, first.gdiObjects);
    EXPECT_GT(Counts().made - paintedBefore, 10 * rounds) << "the live view painted in every round";
    // The heap grows in steps of about a megabyte and keeps them; a frame buffer lost in every round passes
    // the slack within the short form, a kilobytes-sized loss within the long one.
    constexpr double kHeapSlackBytes = 2.0 * 1024.0 * 1024.0;
    EXPECT_LT(last.committed - first.committed, kHeapSlackBytes);
}

} // namespace
} // namespace vx::test

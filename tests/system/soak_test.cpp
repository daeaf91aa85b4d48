// Rounds of open, capture and close on one simulated scanner, 200 in the long form and 12 in the short:
// afterwards the process holds as many threads, handles and GDI objects as after the first round, and its
// committed memory has not grown with the rounds.

#include "support/endurance.h"
#include "support/temp_path.h"

#include <cstdio>
#include <filesystem>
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

class Soak : public Capture
{
protected:
    void SetUp() override
    {
        Capture::SetUp();
        std::filesystem::create_directories(folder);
    }

    void TearDown() override
    {
        Capture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Open with a cache folder, as an application at a desk opens, one capture of a flat finger, close.
    void Round(const Plane& print)
    {
        OpenPlugged(folder.string().c_str());
        ASSERT_FALSE(HasFatalFailure());
        const int previews = record.previews;
        const int results = record.results;
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
        ASSERT_TRUE(WaitFor([&] { return record.previews > previews; }, std::chrono::seconds(10)));
        ASSERT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
        ASSERT_TRUE(WaitFor([&] { return record.results > results; }, std::chrono::seconds(30)));
        EXPECT_EQ(record.status, 0);
        ASSERT_EQ(VXSIM_Lift(scanner), VXSIM_OK);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    }

    std::filesystem::path folder = UniqueTempPath("vx_soak", "");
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
    // A round before the counted ones makes what a process makes once: the scanner's files in the desk's
    // cache folder (later opens read two pages instead of the whole mask), the simulator's clock thread (it
    // runs from its first timed event on: one reply of that open comes late to start it), and the kernel
    // objects behind a lock or a condition the first time two threads meet at it.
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
    std::printf("after %d rounds:\n", rounds);
    Print("last round", last);

    EXPECT_EQ(last.threads, first.threads);
    EXPECT_EQ(last.handles, first.handles);
    EXPECT_EQ(last.gdiObjects, first.gdiObjects);
    // The heap keeps some slack of its own; a buffer lost in every round would pass it within a few rounds.
    constexpr double kHeapSlackBytes = 1024.0 * 1024.0;
    EXPECT_LT(last.committed - first.committed, kHeapSlackBytes);
}

} // namespace
} // namespace vx::test

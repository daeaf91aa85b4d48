// A scanner's life cut short in each of its states: while it opens asynchronously, idles, previews, rolls
// or has a callback of the application running, the scanner is pulled out, the system sleeps and wakes, or
// the application closes it, unloads the library or frees it; from inside a callback it tries to close and
// to unload. Every call returns within a deadline, nothing crashes, no callback of the device comes once a
// close (or unload, or FreeLibrary) has returned 0, and the library opens a scanner again afterwards.
// FreeLibrary is called as an application may call it: from its own thread, with no other thread inside
// an export.

#include "support/simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {
namespace {

constexpr int kEventCommunicationBreak = 1;
constexpr int kEventPreview = 2;
constexpr int kEventRollTaking = 3;
constexpr int kEventRollComplete = 4;
constexpr int kEventAsyncOpenDone = 10;
constexpr int kEventResultEx = 12;
constexpr int kImageTypeRolled = 1;
constexpr int kImageTypeFlatSingle = 2;
constexpr int kImageTypeFourFingers = 4;
constexpr unsigned kAutoCapture = 2;
constexpr int kLocked = -6;
constexpr int kHandleNotReady = -204;
constexpr auto kCallDeadline = std::chrono::seconds(20);

enum class State
{
    OpeningAsynchronously,
    Idle,
    Previewing,
    Rolling,
    InCallback // a preview callback of the application is running (and waits)
};

enum class Action
{
    Unplug,
    SuspendAndResume,
    Close,
    Unload,
    FreeLibrary,
    CloseFromCallback, // the running preview callback closes its own device
    UnloadFromCallback
};

const char* NameOf(State state)
{
    static const char* const names[] = {"OpeningAsynchronously", "Idle", "Previewing", "Rolling", "InCallback"};
    return names[static_cast<int>(state)];
}

const char* NameOf(Action action)
{
    static const char* const names[] = {
        "Unplug", "SuspendAndResume", "Close", "Unload", "FreeLibrary", "CloseFromCallback", "UnloadFromCallback"};
    return names[static_cast<int>(action)];
}

struct LifeCase
{
    int deviceType;
    int imageType; // of the flat capture that previews
    State state;
    Action action;
};

// What the application's callbacks saw. `ended` is set by the test thread as soon as the close, unload or
// FreeLibrary that ends the device has returned 0; a callback that starts after that is late.
struct Observed
{
    std::atomic<bool> ended{false};
    std::atomic<int> late{0};
    std::atomic<int> previews{0};
    std::atomic<int> rollTakings{0};
    std::atomic<int> results{0};
    std::atomic<int> breaks{0};
    std::atomic<int> opensDone{0};
    std::atomic<int> openHandle{-9};
    std::atomic<int> openResult{1};

    // The preview callback that is held: it waits for `release` (or acts, see below) the first time only.
    std::atomic<bool> holdPreview{false};
    std::atomic<bool> held{false};
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // What the held preview callback does instead of waiting, and what that answered.
    Action inCallback = Action::Unplug;
    int handle = -1;
    decltype(&VXRA_CloseDevice) close = nullptr;
    decltype(&VXRA_UnloadLibrary) unload = nullptr;
    std::atomic<int> inCallbackCode{1};

    ~Observed() { ::CloseHandle(release); }
};

Observed& Entered(void* context)
{
    auto& observed = *static_cast<Observed*>(context);
    if (observed.ended)
        ++observed.late;
    return observed;
}

void __stdcall OnPreview(int, void* context, ImageData)
{
    Observed& observed = Entered(context);
    ++observed.previews;
    if (!observed.holdPreview || observed.held.exchange(true))
        return;
    if (observed.inCallback == Action::CloseFromCallback)
        observed.inCallbackCode = observed.close(observed.handle);
    else if (observed.inCallback == Action::UnloadFromCallback)
        observed.inCallbackCode = observed.unload();
    else
        ::WaitForSingleObject(observed.release, 30000);
}

void __stdcall OnRollTaking(int, void* context, int)
{
    ++Entered(context).rollTakings;
}

void __stdcall OnRollComplete(int, void* context, int)
{
    Entered(context);
}

void __stdcall OnResult(int, void* context, int, ImageData, int, int, int, ImageData*, SegmentPosition*)
{
    ++Entered(context).results;
}

void __stdcall OnBreak(int, void* context)
{
    ++Entered(context).breaks;
}

void __stdcall OnOpenDone(int, void* context, int handle, int result)
{
    Observed& observed = Entered(context);
    observed.openHandle = handle;
    observed.openResult = result;
    ++observed.opensDone;
}

// Runs the call on a thread of its own and waits for it; a call that has not returned by the deadline is a
// hang, which ends the program (the call cannot be taken back, and what follows would wait for it too).
void Within(std::chrono::milliseconds deadline, const std::string& what, const std::function<void()>& call)
{
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        call();
        returned = true;
    });
    if (!WaitFor([&] { return returned.load(); }, deadline)) {
        std::fprintf(stderr, "%s did not return within %lld ms\n", what.c_str(),
                     static_cast<long long>(deadline.count()));
        std::fflush(stderr);
        ::TerminateProcess(::GetCurrentProcess(), 3);
    }
    caller.join();
}

class LifecycleMatrix : public SimulatedScanners, public ::testing::WithParamInterface<LifeCase>
{
protected:
    void SetUp() override
    {
        SimulatedScanners::SetUp();
        observed.close = VX_EXPORT(library, VXRA_CloseDevice);
        observed.unload = VX_EXPORT(library, VXRA_UnloadLibrary);
    }

    void TearDown() override
    {
        ::SetEvent(observed.release); // a held callback must not outlive the test
        SimulatedScanners::TearDown();
    }

    const LifeCase& Case() const { return GetParam(); }
    std::string Name() const
    {
        return std::string(NameOf(Case().action)) + " while " + NameOf(Case().state) + " on type " +
               std::to_string(Case().deviceType);
    }

    // Events 8 to 10 are global; the others belong to the handle.
    void Register(int id, auto* function)
    {
        const int owner = id < 8 || id > 10 ? handle : -1;
        ASSERT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(owner, id, reinterpret_cast<void*>(function), &observed),
                  0)
            << id;
    }

    void BringIntoState()
    {
        threadsBefore = ThreadCount();
        scanner = Plug(Case().deviceType, "LIFE-1");
        VXSIM_SetNoise(scanner, 0);
        if (Case().state == State::OpeningAsynchronously) {
            Register(kEventAsyncOpenDone, &OnOpenDone);
            ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, "", 1, &handle), 0);
            observed.handle = handle;
            return;
        }
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, "", 0, &handle), 0);
        observed.handle = handle;
        Register(kEventCommunicationBreak, &OnBreak);
        Register(kEventPreview, &OnPreview);
        Register(kEventRollTaking, &OnRollTaking);
        Register(kEventRollComplete, &OnRollComplete);
        Register(kEventResultEx, &OnResult);
        if (Case().state == State::Idle)
            return;
        observed.holdPreview = Case().state == State::InCallback;
        observed.inCallback = Case().action;
        const int imageType = Case().state == State::Rolling ? kImageTypeRolled : Case().imageType;
        ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, imageType, 500, kAutoCapture), 0);
        ASSERT_TRUE(WaitFor([&] { return observed.previews > 0; }, std::chrono::seconds(10)));
        if (Case().state == State::Rolling) {
            const Plane print = synthetic::MakeRolledPrint(71).image;
            ASSERT_EQ(VXSIM_Roll(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
            ASSERT_TRUE(WaitFor([&] { return observed.rollTakings > 0; }, std::chrono::seconds(10)));
        }
        if (Case().state == State::InCallback) {
            ASSERT_TRUE(WaitFor([&] { return observed.held.load(); }, std::chrono::seconds(10)));
        }
    }

    // Closes the handle from this thread, again while callbacks still run (-6), until it is closed; an
    // asynchronous open that failed leaves no handle to close (-204).
    void CloseUntilClosed()
    {
        auto close = VX_EXPORT(library, VXRA_CloseDevice);
        int code = 1;
        Within(kCallDeadline, Name() + ": the close", [&] {
            WaitFor(
                [&] {
                    code = close(handle);
                    return code != kLocked;
                },
                kCallDeadline - std::chrono::seconds(1));
        });
        observed.ended = code == 0;
        EXPECT_TRUE(code == 0 || (code == kHandleNotReady && observed.openResult != 0)) << code;
    }

    // Runs an ending call; a callback held in the application is released a second after the call began,
    // as a slow callback would end by itself.
    void EndWhileHeld(const std::string& what, const std::function<void()>& call)
    {
        std::atomic<bool> returned{false};
        std::thread releaser([&] {
            WaitFor([&] { return returned.load(); }, std::chrono::seconds(1));
            ::SetEvent(observed.release);
        });
        Within(kCallDeadline, Name() + ": " + what, [&] {
            call();
            returned = true;
        });
        releaser.join();
    }

    void Act()
    {
        switch (Case().action) {
        case Action::Unplug:
            Unplug(scanner);
            if (Case().state != State::OpeningAsynchronously) {
                EXPECT_TRUE(WaitFor([&] { return observed.breaks > 0; }, std::chrono::seconds(10)));
            }
            ::SetEvent(observed.release);
            CloseUntilClosed();
            EXPECT_LE(observed.breaks, 1);
            break;
        case Action::SuspendAndResume:
            SleepAndWake();
            EndWhileHeld("the close", [&] { CloseUntilClosed(); });
            break;
        case Action::Close:
            EndWhileHeld("the close", [&] { CloseUntilClosed(); });
            break;
        case Action::Unload:
            EndWhileHeld("the unload", [&] {
                const int code = VX_EXPORT(library, VXRA_UnloadLibrary)();
                observed.ended = code == 0;
                EXPECT_EQ(code, 0);
            });
            EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), kHandleNotReady);
            EXPECT_TRUE(ThreadCountSettlesAt(threadsBefore))
                << ThreadCount() << " threads, " << threadsBefore << " before";
            break;
        case Action::FreeLibrary:
            EndWhileHeld("FreeLibrary", [&] {
                const BOOL freed = ::FreeLibrary(library.Module());
                observed.ended = freed != FALSE;
                EXPECT_TRUE(freed);
            });
            library.Forget();
            EXPECT_EQ(::GetModuleHandleW(L"Vexoria.dll"), nullptr);
            EXPECT_TRUE(ThreadCountSettlesAt(threadsBefore))
                << ThreadCount() << " threads, " << threadsBefore << " before";
            break;
        case Action::CloseFromCallback:
        case Action::UnloadFromCallback:
            // A close of the callback's own device waits for the callback: it answers after half a second.
            EXPECT_TRUE(WaitFor([&] { return observed.inCallbackCode != 1; }, std::chrono::seconds(5)));
            EXPECT_EQ(observed.inCallbackCode, kLocked);
            EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), 0) << "the refused call changed nothing";
            CloseUntilClosed();
            break;
        }
    }

    // The system sleeps for a moment and wakes; the scanner goes on in its state.
    void SleepAndWake()
    {
        const int previews = observed.previews;
        ASSERT_EQ(VXSIM_Suspend(), 0);
        // Time passes while the system sleeps; nothing is expected to happen meanwhile.
        WaitFor([] { return false; }, std::chrono::milliseconds(300));
        ASSERT_EQ(VXSIM_Resume(), 0);
        switch (Case().state) {
        case State::OpeningAsynchronously:
            EXPECT_TRUE(WaitFor([&] { return observed.opensDone > 0; }, std::chrono::seconds(15)));
            EXPECT_EQ(observed.openResult, 0);
            break;
        case State::Previewing:
            EXPECT_TRUE(WaitFor([&] { return observed.previews > previews + 1; }, std::chrono::seconds(10)));
            break;
        case State::Idle:
            EXPECT_EQ(VX_EXPORT(library, VXRA_IsDeviceOpened)(handle), 0);
            break;
        default:
            break;
        }
    }

    // Once the device has ended, none of its callbacks comes any more; after an unplug, a sleep or an unload
    // the library opens a scanner again.
    void ExpectQuietAndUsable()
    {
        EXPECT_FALSE(WaitFor([&] { return observed.late > 0; }, std::chrono::milliseconds(300)))
            << observed.late << " callbacks after the end";
        const Action action = Case().action;
        if (action != Action::Unplug && action != Action::SuspendAndResume && action != Action::Unload)
            return;
        if (action == Action::Unplug)
            scanner = Plug(Case().deviceType, "LIFE-2");
        int again = -1;
        auto open = VX_EXPORT(library, VXRA_OpenDevice);
        Within(kCallDeadline, Name() + ": the open afterwards", [&] { EXPECT_EQ(open(0, &again), 0); });
        EXPECT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(again), 0);
    }

    Observed observed;
    int scanner = 0;
    int handle = -1;
    int threadsBefore = 0;
};

TEST_P(LifecycleMatrix, EndsWithinItsDeadlineAndNoCallbackComesAfterTheEnd)
{
    BringIntoState();
    if (HasFatalFailure())
        return;
    Act();
    ExpectQuietAndUsable();
    VXSIM_ClearProtocolErrors(); // a transfer cut by the unplug or the teardown is no fault of the model
}

std::vector<LifeCase> Cases()
{
    constexpr Action kEveryEnd[] = {Action::Unplug, Action::SuspendAndResume, Action::Close, Action::Unload,
                                    Action::FreeLibrary};
    constexpr State kEveryState[] = {State::OpeningAsynchronously, State::Idle, State::Previewing, State::Rolling,
                                     State::InCallback};
    std::vector<LifeCase> cases;
    for (State state : kEveryState)
        for (Action action : kEveryEnd)
            cases.push_back({1, kImageTypeFlatSingle, state, action});
    cases.push_back({1, kImageTypeFlatSingle, State::InCallback, Action::CloseFromCallback});
    cases.push_back({1, kImageTypeFlatSingle, State::InCallback, Action::UnloadFromCallback});
    // The other families preview through capture loops (and FENDA through a driver) of their own: the short
    // run ends their previews by the two ends that reach their own code, the long run (VX_LONG_TESTS=1)
    // by every end.
    const bool longRun = std::getenv("VX_LONG_TESTS") != nullptr;
    constexpr Action kShortEnds[] = {Action::Unplug, Action::FreeLibrary};
    struct Family
    {
        int deviceType;
        int imageType;
    };
    constexpr Family kOtherFamilies[] = {{2, kImageTypeFlatSingle},
                                         {7, kImageTypeFlatSingle},
                                         {8, kImageTypeFlatSingle},
                                         {11, kImageTypeFourFingers},
                                         {13, kImageTypeFlatSingle}};
    for (const Family& family : kOtherFamilies)
        for (Action action : longRun ? std::span<const Action>(kEveryEnd) : std::span<const Action>(kShortEnds))
            cases.push_back({family.deviceType, family.imageType, State::Previewing, action});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryState, LifecycleMatrix, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LifeCase>& param) {
                             return std::string(NameOf(param.param.action)) + "While" + NameOf(param.param.state) +
                                    "Type" + std::to_string(param.param.deviceType);
                         });

} // namespace
} // namespace vx::test

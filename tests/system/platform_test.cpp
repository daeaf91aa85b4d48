// The Windows layer under the library: pointer probes over page protections, the exception guard round
// application code, and the thread and event owners.

#include "platform/event.h"
#include "platform/exception_guard.h"
#include "platform/pointer_probe.h"
#include "platform/thread.h"
#include "support/loaded_library.h"

#include <intrin.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace vx::test {
namespace {

using platform::IsReadable;
using platform::IsReadableString;
using platform::IsWritable;

// Pages 0 to 4 are, in order, left as allocated, read-only, no access, guarded and decommitted,
// and the case table lists the answer expected for each. The guarded page counts as unreadable
// although its base protection is read-write.
TEST(PointerProbe, AnswersByTheProtectionOfEveryPageInTheRange)
{
    ProtectedPages pages(5);
    pages.Protect(1, PAGE_READONLY);
    pages.Protect(2, PAGE_NOACCESS);
    // The first touch of a guard page raises an exception and clears the guard flag, so a probe
    // that tested the page by reading it would disarm it. The query at the end of the test checks
    // for that.
    pages.Protect(3, PAGE_READWRITE | PAGE_GUARD);
    ::VirtualFree(pages.Page(4), pages.PageSize(), MEM_DECOMMIT);
    const std::size_t page = pages.PageSize();

    struct Case
    {
        int pageIndex;
        bool readable;
        bool writable;
    };
    for (const Case& expected : {Case{0, true, true}, Case{1, true, false}, Case{2, false, false},
                                 Case{3, false, false}, Case{4, false, false}}) {
        EXPECT_EQ(IsReadable(pages.Page(expected.pageIndex), page), expected.readable) << expected.pageIndex;
        EXPECT_EQ(IsWritable(pages.Page(expected.pageIndex), page), expected.writable) << expected.pageIndex;
    }
    // A range is only as good as its worst page.
    EXPECT_TRUE(IsReadable(pages.EndOfPage(0, 4), 8));
    // The range starts 4 bytes before the end of page 0 and takes 4 more from read-only page 1, so
    // it can be read but not written. The same range one page further on reaches the no-access
    // page and cannot be read either.
    EXPECT_FALSE(IsWritable(pages.EndOfPage(0, 4), 8));
    EXPECT_FALSE(IsReadable(pages.EndOfPage(1, 4), 8));
    EXPECT_TRUE(IsWritable(pages.Page(0), page));
    // One byte more than the page is the first byte of read-only page 1, which is enough to refuse
    // the write.
    EXPECT_FALSE(IsWritable(pages.Page(0), page + 1));
    // Asking left the guard page armed.
    MEMORY_BASIC_INFORMATION info{};
    ::VirtualQuery(pages.Page(3), &info, sizeof info);
    EXPECT_NE(info.Protect & PAGE_GUARD, 0u);
}

TEST(PointerProbe, RefusesNullAndRangesThatWrapAround)
{
    int value = 0;
    EXPECT_FALSE(IsReadable(nullptr, 1));
    // A null pointer is refused even for zero bytes, while a real address with zero bytes is
    // accepted.
    EXPECT_FALSE(IsWritable(nullptr, 0));
    EXPECT_TRUE(IsWritable(&value, 0));
    // The start plus SIZE_MAX wraps round to below the start, so an end computed without an
    // overflow check would make the range look tiny.
    EXPECT_FALSE(IsReadable(&value, SIZE_MAX));
    EXPECT_TRUE(IsWritable(&value, sizeof value));
    // Code is readable but not writable.
    EXPECT_TRUE(IsReadable(reinterpret_cast<const void*>(&::GetTickCount), 16));
    EXPECT_FALSE(IsWritable(reinterpret_cast<const void*>(&::GetTickCount), 16));
}

TEST(PointerProbe, ReadsAStringUpToItsZeroAcrossPages)
{
    ProtectedPages pages(3);
    pages.Protect(2, PAGE_NOACCESS);
    // Both readable pages are filled without a zero, so the scan runs on into the no-access page
    // and has to answer false instead of faulting.
    std::memset(pages.Page(0), 'a', 2 * pages.PageSize());
    char* lastByte = reinterpret_cast<char*>(pages.EndOfPage(1, 1));
    std::size_t length = 0;
    EXPECT_FALSE(IsReadableString(reinterpret_cast<char*>(pages.Page(0)), &length));
    *lastByte = '\0';
    // With the zero in the last byte of page 1 the scan must stop there and not look at page 2.
    // For pages of 4096 bytes the length is 8191.
    EXPECT_TRUE(IsReadableString(reinterpret_cast<char*>(pages.Page(0)), &length));
    EXPECT_EQ(length, 2 * pages.PageSize() - 1);
    EXPECT_TRUE(IsReadableString(lastByte, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(IsReadableString(nullptr));
}

// On 32-bit x86 Windows, fs:[0] holds the head of the thread's list of exception handler frames.
// Comparing it before and after a guarded call shows whether the guard took its own frame off the
// list again.
EXCEPTION_REGISTRATION_RECORD* ChainHead()
{
    return reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0));
}

TEST(ExceptionGuard, CatchesRaisedExceptionsAndAccessViolations)
{
    // A code of 0 marks the body that returns normally; the other rows give the code that the
    // guard has to report.
    struct Case
    {
        const char* name;
        void (*body)(void*);
        DWORD code;
    };
    // Faults made through memory that the system refuses, not through null: the checked build traps
    // null dereferences itself.
    ProtectedPages pages(1);
    pages.Protect(0, PAGE_NOACCESS);
    // The lambdas capture nothing, so they convert to the plain function pointer; the page reaches
    // them as the context argument. The volatile access keeps the compiler from dropping a read
    // whose value is not used.
    const Case cases[] = {
        {"returns", [](void*) {}, 0},
        {"raises", [](void*) { ::RaiseException(0xE0564531, 0, 0, nullptr); }, 0xE0564531},
        {"writes to a no-access page", [](void* page) { *static_cast<volatile int*>(page) = 1; },
         EXCEPTION_ACCESS_VIOLATION},
        {"reads a no-access page", [](void* page) { (void)*static_cast<volatile int*>(page); },
         EXCEPTION_ACCESS_VIOLATION},
    };
    for (const Case& expected : cases) {
        EXCEPTION_REGISTRATION_RECORD* before = ChainHead();
        DWORD code = 0xFFFFFFFF;
        const bool completed = platform::CallGuarded(expected.body, pages.Page(0), &code);
        EXPECT_EQ(completed, expected.code == 0) << expected.name;
        if (!completed) {
            EXPECT_EQ(code, expected.code) << expected.name;
        }
        EXPECT_EQ(ChainHead(), before) << expected.name;
    }
}

// A single caught fault would not show whether the guard leaves the thread fit for the next one,
// so the same write is repeated 200 times and each round that is caught adds one.
TEST(ExceptionGuard, KeepsWorkingAfterManyCaughtFaults)
{
    int caught = 0;
    ProtectedPages pages(1);
    pages.Protect(0, PAGE_NOACCESS);
    auto* forbidden = reinterpret_cast<volatile int*>(pages.Page(0));
    for (int round = 0; round < 200; ++round)
        caught += platform::CallGuarded([&] { *forbidden = 1; }) ? 0 : 1;
    EXPECT_EQ(caught, 200);
}

// A handler frame of the application's own (as another compiler's __try/__finally makes one).
struct RecordingFrame
{
    // The registration has to stay the first member: the system hands the handler the address of
    // the registration, and RecordUnwind casts it back to the whole frame.
    EXCEPTION_REGISTRATION_RECORD registration;
    bool* unwound;
};

EXCEPTION_DISPOSITION NTAPI RecordUnwind(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*)
{
    // The system calls a handler once while searching and again while unwinding; 0x2 is the
    // EXCEPTION_UNWINDING flag of the second pass. Continuing the search leaves the exception to
    // the guard further out.
    if ((record->ExceptionFlags & 0x2) != 0)
        *static_cast<RecordingFrame*>(frame)->unwound = true;
    return ExceptionContinueSearch;
}

// Registers a frame on its own stack, below the guard's, as application code would, and raises.
__attribute__((noinline)) void RaiseInsideOwnFrame(bool* unwound)
{
    // The frame is volatile because the system alone reads it, through fs:[0]; otherwise its
    // stores could be dropped. Its Next link takes the old head before the frame itself becomes
    // the head.
    volatile RecordingFrame inner{{ChainHead(), RecordUnwind}, unwound};
    __writefsdword(0, reinterpret_cast<DWORD>(&inner.registration));
    ::RaiseException(0xE0564532, 0, 0, nullptr);
    // Reached only if the raise returns. When the guard catches the exception, control leaves this
    // function at the raise, and the chain has to be put right by the guard.
    __writefsdword(0, reinterpret_cast<DWORD>(inner.registration.Next));
}

TEST(ExceptionGuard, UnwindsTheApplicationsFramesInsideIt)
{
    bool unwound = false;
    EXCEPTION_REGISTRATION_RECORD* before = ChainHead();
    EXPECT_FALSE(platform::CallGuarded([&] { RaiseInsideOwnFrame(&unwound); }));
    EXPECT_TRUE(unwound);
    EXPECT_EQ(ChainHead(), before);
}

TEST(ExceptionGuard, NestedGuardsCatchAtTheInnermost)
{
    // Starts as true so that only the inner guard's answer can turn it false. The inner guard ends
    // the exception, the outer body then returns normally, and the outer guard reports completion.
    bool innerCompleted = true;
    const bool outerCompleted = platform::CallGuarded(
        [&] { innerCompleted = platform::CallGuarded([] { ::RaiseException(0xE0564533, 0, 0, nullptr); }); });
    EXPECT_FALSE(innerCompleted);
    EXPECT_TRUE(outerCompleted);
}

TEST(ExceptionGuard, CatchesTheLibrarysOwnCxxExceptions)
{
    DWORD code = 0xFFFFFFFF;
    EXCEPTION_REGISTRATION_RECORD* before = ChainHead();
    EXPECT_FALSE(platform::CallGuarded([] { throw std::runtime_error("from the body"); }, &code));
    // A C++ exception is reported as not completed with code 0, in place of the starting
    // 0xFFFFFFFF. The returned bool, not the code, therefore tells whether the body finished.
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ChainHead(), before);
}

TEST(ThreadAndEvent, ThreadRunsItsBodyAndEventsWaitWithADeadline)
{
    platform::Event started(platform::Event::Reset::Manual);
    platform::Event release;
    ASSERT_TRUE(started.IsValid() && release.IsValid());
    EXPECT_FALSE(release.Wait(10));
    std::atomic<DWORD> bodyThread{0};
    platform::Thread thread;
    ASSERT_TRUE(thread.Start([&] {
        // The id is stored before the event is set, so it is in place once the wait on that event
        // returns in the test.
        bodyThread = ::GetCurrentThreadId();
        started.Set();
        release.Wait(INFINITE);
    }));
    EXPECT_FALSE(thread.Start([] {}));
    ASSERT_TRUE(started.Wait(5000));
    EXPECT_EQ(bodyThread.load(), thread.Id());
    // The body is still waiting for the release event, so this join runs out of time. The thread
    // stays joinable, and the join after the release succeeds and returns the owner to its
    // unstarted state.
    EXPECT_FALSE(thread.Join(10));
    release.Set();
    EXPECT_TRUE(thread.Join(5000));
    EXPECT_FALSE(thread.IsStarted());
}

} // namespace
} // namespace vx::test

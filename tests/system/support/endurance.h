#pragma once
// What the soak and the fault sweep share: the switch between their short form (continuous integration) and
// their long form, the process's own resource counts, and calls that must return within a deadline.

#include "capture_fixture.h"
#include "gdi_counter.h"
#include "support/temp_path.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace vx::test {

// VX_LONG_TESTS=1 (set by scripts/test --long) asks for the long forms.
inline bool LongForm()
{
    const char* value = std::getenv("VX_LONG_TESTS");
    return value != nullptr && value[0] == '1';
}

// Counts the open handles by asking for each handle value in turn (Wine answers GetProcessHandleCount with
// 0). Kernel handles are multiples of 4; 8 Ki values are far more than this process holds.
inline int HandleCount()
{
    int count = 0;
    for (std::uintptr_t value = 4; value < 4 * 8192; value += 4) {
        DWORD flags = 0;
        count += ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    }
    return count;
}

// Runs a call of the library on a thread of its own and waits for it at most `deadline`. A call that does
// not return has hung its caller: nothing after it can be trusted, so the program ends there, failed.
template <typename Call> int WithinDeadline(const char* what, std::chrono::milliseconds deadline, Call call)
{
    auto task = std::make_shared<std::packaged_task<int()>>(call);
    std::future<int> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(deadline) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld ms\n", what, static_cast<long long>(deadline.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }
    return result.get();
}

// Captures of a scanner opened as at an enrolment desk: with a cache folder of its own, removed afterwards.
class DeskCapture : public Capture
{
protected:
    explicit DeskCapture(const std::string& stem) : folder(UniqueTempPath(stem, "")) {}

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

    std::filesystem::path folder;
};

} // namespace vx::test

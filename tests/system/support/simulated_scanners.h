#pragma once
// The shipped DLL over simulated scanners: the library is loaded as an application loads it, then its
// imports are redirected to the simulator, so that its own SetupAPI and WinUSB calls reach the simulated
// bus. Each test starts with an empty bus and log and must leave no protocol error behind.

#include "Vexoria.h"
#include "VexoriaSim.h"
#include "loaded_library.h"

#include <windows.h>

#include <dbt.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

namespace vx::test {

// Polls until the condition holds or the deadline passes; true when it held.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Threads of this process now.
inline int ThreadCount()
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    ::CloseHandle(snapshot);
    return count;
}

// Waits until the thread count is back at `expected` (threads end a moment after they are released).
inline bool ThreadCountSettlesAt(int expected)
{
    return WaitFor([&] { return ThreadCount() == expected; }, std::chrono::seconds(5));
}

class SimulatedScanners : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(library.Module(), nullptr);
        ASSERT_GT(VXSIM_Redirect("Vexoria.dll"), 0);
        VXSIM_ClearLog();
        VXSIM_ClearProtocolErrors();
    }

    void TearDown() override
    {
        if (library.Module() != nullptr)
            VX_EXPORT(library, VXRA_UnloadLibrary)();
        for (int id : plugged)
            VXSIM_Unplug(id);
        char text[2048] = {};
        EXPECT_EQ(VXSIM_ProtocolErrors(text, sizeof text), 0) << text;
    }

    int Plug(int deviceType = 1, const char* serial = nullptr)
    {
        VXSIM_PLUG_OPTIONS options{};
        options.deviceType = deviceType;
        options.serial = serial;
        const int id = VXSIM_PlugWith(&options);
        EXPECT_GT(id, 0);
        plugged.push_back(id);
        return id;
    }

    void Unplug(int id)
    {
        VXSIM_Unplug(id);
        std::erase(plugged, id);
    }

    // The command bytes sent to a device, in order.
    static std::vector<int> CommandsSentTo(int id)
    {
        std::vector<int> commands;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == id && entry.direction == VXSIM_OUT && entry.pipe == 0 && entry.length > 0)
                commands.push_back(entry.data[0]);
        }
        return commands;
    }

    // Which of these commands (given by their first bytes) a device was sent last: its place in the list, or -1.
    static int LastSentOf(int id, std::initializer_list<std::vector<uint8_t>> commands)
    {
        int last = -1;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device != id || entry.direction != VXSIM_OUT || entry.pipe != 0)
                continue;
            int place = 0;
            for (const std::vector<uint8_t>& start : commands) {
                if (entry.length >= static_cast<int>(start.size()) &&
                    std::equal(start.begin(), start.end(), entry.data))
                    last = place;
                ++place;
            }
        }
        return last;
    }

    LoadedLibrary library;
    std::vector<int> plugged;
};

} // namespace vx::test

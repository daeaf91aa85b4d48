// Shared by the test programs that link the device layer: the program's own imports are redirected to the
// simulator, each test starts on an empty bus with an empty log and must leave no protocol error behind.
#pragma once

#include "VexoriaSim.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace vxsim_test {

class SimulatedBus : public testing::Test
{
protected:
    void SetUp() override
    {
        static const int redirected = VXSIM_Redirect(nullptr);
        ASSERT_GT(redirected, 0);
        VXSIM_ClearLog();
        VXSIM_ClearProtocolErrors();
    }

    void TearDown() override
    {
        for (int id : plugged_) {
            VXSIM_Unplug(id);
        }
        char text[2048] = {};
        EXPECT_EQ(VXSIM_ProtocolErrors(text, sizeof text), 0) << text;
    }

    int Plug(const VXSIM_PLUG_OPTIONS& options)
    {
        int id = VXSIM_PlugWith(&options);
        EXPECT_GT(id, 0);
        plugged_.push_back(id);
        return id;
    }

    int Plug(int deviceType, int productId = 0, int vendorId = 0)
    {
        VXSIM_PLUG_OPTIONS options{};
        options.deviceType = deviceType;
        options.productId = productId;
        options.vendorId = vendorId;
        return Plug(options);
    }

    int PlugForeign(const char* path)
    {
        int id = VXSIM_PlugForeign(path);
        EXPECT_GT(id, 0);
        plugged_.push_back(id);
        return id;
    }

    static std::vector<VXSIM_TRANSFER> Log(int direction)
    {
        std::vector<VXSIM_TRANSFER> entries;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.direction == direction) {
                entries.push_back(entry);
            }
        }
        return entries;
    }

    std::vector<int> plugged_;
};

// Polls until the condition holds or the deadline passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace vxsim_test

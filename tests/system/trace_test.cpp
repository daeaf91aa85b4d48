// Trace lines over the real named pipes, received by a test collector.

#include "Vexoria.h"
#include "support/loaded_library.h"
#include "support/trace_collector.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {
namespace {

// Calls the library's exports and checks the trace lines that reach the collector: message, level,
// code and connection. A test calls exports, waits until its thread's lines have come, then
// compares them with the texts the calls must give. Waiting ends at the time limit with whatever
// came, so the tests check the count before they index into the result. The Trace fixture offers
// both pipes from the start, TraceWithoutLogPipe holds the log pipe back so that lines queue in
// the library, and the last test runs with no collector of its own.
std::vector<std::string> Messages(const std::vector<TraceLine>& lines)
{
    std::vector<std::string> messages;
    for (const TraceLine& line : lines)
        messages.push_back(line.message);
    return messages;
}

// The collector runs before the library loads and outlives it.
class Trace : public ::testing::Test
{
protected:
    // GoogleTest builds the fixture without arguments, so plain Trace tests get the log pipe; the
    // parameter serves the derived fixture.
    explicit Trace(bool offerLogPipe = true) : collector(offerLogPipe) {}
    // A fatal failure here keeps GoogleTest from running the test body, so no export is looked up
    // in a module that did not load.
    void SetUp() override { ASSERT_NE(library.Module(), nullptr); }

    // Returns as soon as `count` lines are there, so a surplus line shows up in the size only if
    // it has already arrived.
    std::vector<TraceLine> Lines(std::size_t count) { return collector.WaitForLines(thread, count); }

    // Members are built in this order and destroyed in reverse; moving the collector below the
    // library would break the lifetime rule above.
    TraceCollector collector;
    LoadedLibrary library;
    // Taken while the fixture is built, on the same thread that runs the test body; calls made on
    // other threads need their own id.
    DWORD thread = ::GetCurrentThreadId();
};

TEST_F(Trace, CollectorGetsTheCommandThenEveryLineWithItsFields)
{
    char text[VXRA_STRING_SIZE];
    ASSERT_EQ(VX_EXPORT(library, VXRA_GetErrorString)(-201, text), VXRA_OK);
    const std::vector<TraceLine> lines = Lines(2);
    ASSERT_EQ(lines.size(), 2u);
    // Other processes of the prefix may ask too; every command reads the same.
    const std::vector<std::string> commands = collector.WaitForCommands(1);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(commands.empty());
    for (const std::string& command : commands)
        EXPECT_EQ(command, "createlog^Vexor");
    EXPECT_EQ(lines[0].message, "Enter  VXRA_GetErrorString (errorCode=-201)");
    EXPECT_EQ(lines[1].message, "Exit  VXRA_GetErrorString");
    for (const TraceLine& line : lines) {
        // The whole field must match, but only its shape is checked, not whether the time is
        // right.
        EXPECT_TRUE(std::regex_match(line.time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << line.time;
        EXPECT_EQ(line.tag, "Vexoria");
        EXPECT_EQ(line.level, 2);
        EXPECT_EQ(line.code, 0);
    }
}

// Three calls give six lines: Enter at the even indexes, Exit at the odd ones. Calls one and three
// fail, call two succeeds.
TEST_F(Trace, ExitLinesCarryTheCodeAndItsLevel)
{
    auto getVersion = VX_EXPORT(library, VXRA_GetSDKVersion);
    VXRA_SdkVersion version;
    EXPECT_EQ(getVersion(nullptr), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(getVersion(&version), VXRA_OK);
    // The address is that of a local variable, not of memory the library handed out, and the call
    // must refuse it.
    EXPECT_EQ(VX_EXPORT(library, VXRA_FreeMemory)(&version), VXRA_ERR_OUT_OF_MEMORY);
    const std::vector<TraceLine> lines = Lines(6);
    ASSERT_EQ(lines.size(), 6u);
    // Stands for both Product and File below, so the test also requires the two fields to be
    // equal.
    const std::string versionText = version.File;
    const std::string pointerText = "0x" + [&] {
        char hex[16];
        // The cast keeps the low 32 bits: at most eight lower-case digits without leading zeros,
        // which fit the buffer.
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&version)));
        return std::string(hex);
    }();
    EXPECT_EQ(Messages(lines), (std::vector<std::string>{
                                   "Enter VXRA_GetSDKVersion ()",
                                   "Exit  VXRA_GetSDKVersion ()",
                                   "Enter VXRA_GetSDKVersion ()",
                                   "Exit  VXRA_GetSDKVersion (pVerInfo->Product=" + versionText +
                                       ", pVerInfo->File=" + versionText + ")",
                                   "Enter VXRA_FreeMemory (memblock=" + pointerText + ")",
                                   "Exit  VXRA_FreeMemory (memblock=" + pointerText + ")",
                               }));
    EXPECT_EQ(lines[1].code, VXRA_ERR_INVALID_POINTER);
    // A failing call's Exit line has level 0, a successful one's level 2.
    EXPECT_EQ(lines[1].level, 0);
    EXPECT_EQ(lines[3].level, 2);
    EXPECT_EQ(lines[5].code, VXRA_ERR_OUT_OF_MEMORY);
}

TEST_F(Trace, AFailedLookupShowsInTheLinesThatReportIt)
{
    VXRA_DeviceDesc desc;
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetDeviceDescription)(0, &desc), VXRA_ERR_NO_DEVICE);
    // Zeroed, which is where w=0,h=0 in the expected Enter line comes from.
    ImageData image{};
    EXPECT_EQ(VX_EXPORT(library, VXRA_AddFingerImage)(7, image, 1, 2, 0), VXRA_ERR_NOT_INITIALIZED);
    const std::vector<TraceLine> lines = Lines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Messages(lines), (std::vector<std::string>{
                                   "Enter VXRA_GetDeviceDescription (deviceIndex=0)",
                                   "Exit  VXRA_GetDeviceDescription (deviceIndex=0)",
                                   "Enter  VXRA_AddFingerImage (handle=7), fIndex(0x0001), image(w=0,h=0)",
                                   "Exit  VXRA_AddFingerImage",
                               }));
    EXPECT_EQ(lines[1].code, VXRA_ERR_NO_DEVICE);
    // The finger store checks the handle before its Enter line, which carries that code.
    EXPECT_EQ(lines[2].code, VXRA_ERR_NOT_INITIALIZED);
    EXPECT_EQ(lines[3].code, VXRA_ERR_NOT_INITIALIZED);
}

TEST_F(Trace, SwitchedOffItSendsItsOwnEnterLineAndThenNothing)
{
    auto enableTrace = VX_EXPORT(library, VXRA_EnableTraceLog);
    char text[VXRA_STRING_SIZE];
    // Its Enter line goes out before tracing stops; its Exit line does not.
    EXPECT_EQ(enableTrace(0), VXRA_OK);
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetErrorString)(0, text), VXRA_OK);
    // Tracing is still off on entry, so this call sends just its Exit line: two lines in all.
    EXPECT_EQ(enableTrace(7), VXRA_OK);
    // Lines arrive in order: a line of the switched-off call would stand between these two.
    EXPECT_EQ(Messages(Lines(2)),
              (std::vector<std::string>{"Enter VXRA_EnableTraceLog (on=0)", "Exit  VXRA_EnableTraceLog (on-7)"}));
}

TEST_F(Trace, UnloadWritesOnlyItsEnterLineAndALaterLineConnectsAgain)
{
    char text[VXRA_STRING_SIZE];
    EXPECT_EQ(VX_EXPORT(library, VXRA_UnloadLibrary)(), VXRA_OK);
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetErrorString)(1, text), VXRA_OK);
    // One line from the unload and two from the call after it. The copy is not const because it is
    // sorted below; the sort must be stable to keep Enter before Exit within a connection.
    std::vector<TraceLine> lines = Lines(3);
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(Messages(lines));
    // Two connections may be read in any order; within each the order is the library's.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TraceLine& a, const TraceLine& b) { return a.connection < b.connection; });
    EXPECT_EQ(Messages(lines),
              (std::vector<std::string>{"Enter VXRA_UnloadLibrary ()", "Enter  VXRA_GetErrorString (errorCode=1)",
                                        "Exit  VXRA_GetErrorString"}));
    // Strictly less: the line after the unload must have come over a new connection.
    EXPECT_LT(lines[0].connection, lines[1].connection);
    EXPECT_EQ(lines[1].connection, lines[2].connection);
}

TEST_F(Trace, WritableDirectoryNamesItsTestFileOnTheExitLine)
{
    char folder[MAX_PATH];
    ::GetTempPathA(MAX_PATH, folder);
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsWritableDirectory)(folder, 0), VXRA_OK);
    const std::vector<TraceLine> lines = Lines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "Enter VXRA_IsWritableDirectory (needCreateSubFolder=0)");
    // Unescaped, the pattern wants a backslash, eight digits, a dash, six digits and ".txt - 0)";
    // the group takes everything before that backslash.
    const std::regex exitLine("Exit  VXRA_IsWritableDirectory \\((.*)\\\\\\d{8}-\\d{6}\\.txt - 0\\)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[1].message, match, exitLine)) << lines[1].message;
    EXPECT_EQ(match[1].str() + "\\", std::string(folder) + "\\");
}

TEST_F(Trace, LinesOfManyThreadsArriveWholeAndInEachThreadsOrder)
{
    auto getErrorString = VX_EXPORT(library, VXRA_GetErrorString);
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 50;
    // Sized before the threads start, so each worker writes its own element and the vector never
    // reallocates.
    std::vector<DWORD> threadIds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while workers run.
        threads.emplace_back([&, t] {
            threadIds[t] = ::GetCurrentThreadId();
            char text[VXRA_STRING_SIZE];
            for (int call = 0; call < kCallsEach; ++call)
                getErrorString(t * 1000 + call, text);
        });
    }
    // Joining first makes the thread ids safe to read.
    for (std::thread& worker : threads)
        worker.join();
    for (int t = 0; t < kThreads; ++t) {
        const std::vector<TraceLine> lines = collector.WaitForLines(threadIds[t], 2 * kCallsEach);
        ASSERT_EQ(lines.size(), 2u * kCallsEach) << "thread " << t;
        for (int call = 0; call < kCallsEach; ++call) {
            // Call 3 of thread 2 has code 2003 and its lines at indexes 6 and 7. With 50 calls
            // each, no two threads share a code.
            EXPECT_EQ(lines[2 * call].message,
                      "Enter  VXRA_GetErrorString (errorCode=" + std::to_string(t * 1000 + call) + ")");
            EXPECT_EQ(lines[2 * call + 1].message, "Exit  VXRA_GetErrorString");
        }
    }
}

class TraceWithoutLogPipe : public Trace
{
protected:
    TraceWithoutLogPipe() : Trace(false) {}
};

TEST_F(TraceWithoutLogPipe, LinesWaitUntilTheLogPipeIsOfferedAndGoOutOldestFirst)
{
    auto getErrorString = VX_EXPORT(library, VXRA_GetErrorString);
    char text[VXRA_STRING_SIZE];
    // Two calls make four lines, hence the four commands awaited below.
    EXPECT_EQ(getErrorString(1, text), VXRA_OK);
    EXPECT_EQ(getErrorString(2, text), VXRA_OK);
    // Each line asked again: the command came, the log pipe was not there.
    EXPECT_GE(collector.WaitForCommands(4).size(), 4u);
    collector.OfferLogPipe();
    EXPECT_EQ(getErrorString(3, text), VXRA_OK);
    EXPECT_EQ(Messages(Lines(6)), (std::vector<std::string>{
                                      "Enter  VXRA_GetErrorString (errorCode=1)",
                                      "Exit  VXRA_GetErrorString",
                                      "Enter  VXRA_GetErrorString (errorCode=2)",
                                      "Exit  VXRA_GetErrorString",
                                      "Enter  VXRA_GetErrorString (errorCode=3)",
                                      "Exit  VXRA_GetErrorString",
                                  }));
}

TEST_F(TraceWithoutLogPipe, TheQueueKeepsTheNewestThousandLines)
{
    auto getErrorString = VX_EXPORT(library, VXRA_GetErrorString);
    char text[VXRA_STRING_SIZE];
    // 510 calls make 1020 lines; then the Enter line of the next call pushes out one more.
    for (int code = 1; code <= 510; ++code)
        ASSERT_EQ(getErrorString(code, text), VXRA_OK);
    collector.OfferLogPipe();
    EXPECT_EQ(getErrorString(511, text), VXRA_OK);
    const std::vector<TraceLine> lines = Lines(1001);
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines.front().message, "Exit  VXRA_GetErrorString");
    EXPECT_EQ(lines[1].message, "Enter  VXRA_GetErrorString (errorCode=12)");
    EXPECT_EQ(lines.back().message, "Exit  VXRA_GetErrorString");
    EXPECT_EQ(lines[lines.size() - 2].message, "Enter  VXRA_GetErrorString (errorCode=511)");
}

TEST(TraceWithoutCollector, ExportsAnswerAsUsual)
{
    LoadedLibrary library;
    char text[VXRA_STRING_SIZE];
    // The unsigned difference taken below stays right even if the tick count wraps in between.
    const DWORD start = ::GetTickCount();
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(VX_EXPORT(library, VXRA_GetErrorString)(-1, text), VXRA_OK);
    EXPECT_STREQ(text, "Invalid parameter value.");
    // The missing collector is noticed at once, not after the 1000 ms pipe wait.
    EXPECT_LT(::GetTickCount() - start, 2000u);
}

} // namespace
} // namespace vx::test

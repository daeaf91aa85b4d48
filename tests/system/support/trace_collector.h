#pragma once
// A trace collector for tests: serves the command pipe \\.\pipe\VxTraceLogger and, when asked, the log
// pipe \\.\pipe\Vexor.log, as many clients at a time as connect. Pipes are common to every process of
// the Wine prefix, so lines of other processes may arrive too: tests pick their own by thread id, and
// test programs that run a collector hold a CTest resource lock.

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {

struct TraceLine
{
    std::string time;
    std::string tag;
    int level = -1;
    int code = 0;
    DWORD threadId = 0;
    std::string message;
    int connection = 0; // numbers the connections in the order they were made
};

// Splits "time^tag^level^code^thread^message" (the message may hold carets itself).
bool ParseTraceLine(const std::string& text, TraceLine* line);

class TraceCollector
{
public:
    // Serves the command pipe at once, the log pipe too when offerLogPipe is true.
    explicit TraceCollector(bool offerLogPipe = true);
    TraceCollector(const TraceCollector&) = delete;
    TraceCollector& operator=(const TraceCollector&) = delete;
    ~TraceCollector();

    void OfferLogPipe();

    // The commands received, once there are at least `count` of them or the time is up.
    std::vector<std::string> WaitForCommands(std::size_t count, DWORD milliseconds = 5000);

    // The lines of that thread once there are at least `count` of them, or what came within the time.
    std::vector<TraceLine> WaitForLines(DWORD threadId, std::size_t count, DWORD milliseconds = 5000);

    // True once a line with exactly this message came, from any thread, within the time.
    bool WaitForMessage(const std::string& message, DWORD milliseconds = 5000);

private:
    void StartServer(const char* pipeName, std::vector<std::string>* received);
    void Serve(const char* pipeName, std::vector<std::string>* received, HANDLE listening);
    void Read(HANDLE pipe, std::vector<std::string>* received, int connection);
    std::vector<TraceLine> LinesOf(DWORD threadId);

    HANDLE m_stop;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::string> m_commands;
    std::vector<std::string> m_lines;
    std::vector<int> m_lineConnections; // per line of m_lines
    int m_connections = 0;
    std::vector<std::thread> m_threads; // servers and readers; joined by the destructor
};

} // namespace vx::test

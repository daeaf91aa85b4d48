#include "api/trace_log.h"

#include "api/vexoria_app.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vx::api {

namespace {

constexpr const char* kCommandPipe = "\\\\.\\pipe\\VxTraceLogger";
constexpr const char* kLogPipe = "\\\\.\\pipe\\Vexor.log";
constexpr const char* kCreateLogCommand = "createlog^Vexor";
constexpr DWORD kPipeWaitMilliseconds = 1000;
constexpr std::size_t kLineSize = 4096; // 4095 characters and the zero

void CopyCut(char* destination, std::size_t size, const char* source)
{
    std::snprintf(destination, size, "%s", source);
}

void StampLocalTime(TraceRecord& record)
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    std::snprintf(record.time, sizeof record.time, "%4ld-%02ld-%02ld %02ld:%02ld:%02ld.%03ld", long{now.wYear},
                  long{now.wMonth}, long{now.wDay}, long{now.wHour}, long{now.wMinute}, long{now.wSecond},
                  long{now.wMilliseconds});
}

// One write of the whole text, without its zero. A pipe that takes no byte counts as broken.
bool WriteText(HANDLE pipe, const char* text)
{
    DWORD written = 0;
    const auto length = static_cast<DWORD>(std::strlen(text));
    return ::WriteFile(pipe, text, length, &written, nullptr) && written > 0;
}

// Waits up to 1000 ms for a free instance of the pipe and opens it. Other processes share the collector,
// so an instance can be taken between the wait and the open: then the wait goes on for the time left.
platform::UniqueHandle OpenPipeForWriting(const char* name)
{
    const ULONGLONG deadline = ::GetTickCount64() + kPipeWaitMilliseconds;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline || !::WaitNamedPipeA(name, static_cast<DWORD>(deadline - now)))
            return {};
        platform::UniqueHandle pipe(
            ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (pipe || ::GetLastError() != ERROR_PIPE_BUSY)
            return pipe;
    }
}

enum class Connection
{
    Connected,
    NoCollector,
    NoLogPipeYet
};

// Asks the collector for a log pipe. Without a collector the queued lines are lost; when it has not
// offered its log pipe yet they stay, and the next line tries again.
Connection ConnectToCollector(CVexoriaApp& app)
{
    platform::UniqueHandle command = OpenPipeForWriting(kCommandPipe);
    if (!command || !WriteText(command.Get(), kCreateLogCommand))
        return Connection::NoCollector;
    command.Reset();
    platform::UniqueHandle log = OpenPipeForWriting(kLogPipe);
    if (!log)
        return Connection::NoLogPipeYet;
    app.m_hTracePipe = std::move(log);
    return Connection::Connected;
}

void FormatLine(const TraceRecord& record, char (&line)[kLineSize])
{
    std::snprintf(line, sizeof line, "%s^%s^%d^%d^%d^%s", record.time, record.tag, record.level, record.code,
                  static_cast<int>(record.threadId), record.message);
}

void SendQueuedLines(CVexoriaApp& app)
{
    char line[kLineSize];
    while (!app.m_TraceQueue.empty()) {
        FormatLine(app.m_TraceQueue.front(), line);
        if (!WriteText(app.m_hTracePipe.Get(), line)) {
            app.m_hTracePipe.Reset();
            app.m_TraceQueue.clear();
            return;
        }
        app.m_TraceQueue.pop_front();
    }
}

} // namespace

void TraceLog(CVexoriaApp& app, const char* tag, int code, std::uint32_t threadId, const char* format, ...)
{
    ApiLock::Lock lock;
    if (!app.m_bTraceEnabled)
        return;
    TraceRecord record{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(record.message, sizeof record.message, format, arguments);
    va_end(arguments);
    CopyCut(record.tag, sizeof record.tag, tag);
    record.level = TraceLevelOf(code);
    record.code = code;
    record.threadId = threadId;
    StampLocalTime(record);
    try {
        if (app.m_TraceQueue.size() >= kTraceQueueLimit)
            app.m_TraceQueue.pop_front();
        app.m_TraceQueue.push_back(record);
    } catch (...) {
        return; // out of memory: the line is lost, the call goes on
    }
    FlushTraceQueue(app);
}

void FlushTraceQueue(CVexoriaApp& app)
{
    ApiLock::Lock lock;
    if (!app.m_hTracePipe) {
        const Connection connection = ConnectToCollector(app);
        if (connection == Connection::NoCollector)
            app.m_TraceQueue.clear();
        if (connection != Connection::Connected)
            return;
    }
    SendQueuedLines(app);
}

void CloseTracePipe(CVexoriaApp& app)
{
    ApiLock::Lock lock;
    app.m_hTracePipe.Reset();
}

} // namespace vx::api

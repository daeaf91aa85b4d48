#include "system/support/trace_collector.h"

#include <chrono>
#include <cstdlib>

namespace vx::test {

namespace {

constexpr const char* kCommandPipe = "\\\\.\\pipe\\VxTraceLogger";
constexpr const char* kLogPipe = "\\\\.\\pipe\\Vexor.log";

// One overlapped operation that the stop event can interrupt. True when it completed.
bool Complete(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop, DWORD* bytes)
{
    if (!started) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_CONNECTED)
            return true;
        if (error != ERROR_IO_PENDING)
            return false;
        const HANDLE waits[] = {stop, overlapped.hEvent};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            ::CancelIo(pipe);
            ::WaitForSingleObject(overlapped.hEvent, 1000);
            return false;
        }
    }
    DWORD transferred = 0;
    const bool completed = ::GetOverlappedResult(pipe, &overlapped, &transferred, FALSE) != FALSE;
    if (bytes != nullptr)
        *bytes = transferred;
    return completed;
}

HANDLE CreateInstance(const char* pipeName)
{
    return ::CreateNamedPipeA(pipeName, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 8192,
                              8192, 0, nullptr);
}

} // namespace

bool ParseTraceLine(const std::string& text, TraceLine* line)
{
    std::size_t fieldStart = 0;
    std::string fields[5];
    for (std::string& field : fields) {
        const std::size_t caret = text.find('^', fieldStart);
        if (caret == std::string::npos)
            return false;
        field = text.substr(fieldStart, caret - fieldStart);
        fieldStart = caret + 1;
    }
    line->time = fields[0];
    line->tag = fields[1];
    line->level = std::atoi(fields[2].c_str());
    line->code = std::atoi(fields[3].c_str());
    line->threadId = static_cast<DWORD>(std::strtoul(fields[4].c_str(), nullptr, 10));
    line->message = text.substr(fieldStart);
    return true;
}

TraceCollector::TraceCollector(bool offerLogPipe) : m_stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    StartServer(kCommandPipe, &m_commands);
    if (offerLogPipe)
        OfferLogPipe();
}

// Returns once the pipe's first instance listens.
void TraceCollector::StartServer(const char* pipeName, std::vector<std::string>* received)
{
    HANDLE listening = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back([=, this] { Serve(pipeName, received, listening); });
    }
    ::WaitForSingleObject(listening, 5000);
    ::CloseHandle(listening);
}

TraceCollector::~TraceCollector()
{
    ::SetEvent(m_stop);
    // A server may still add a reader until it has ended, so the list is emptied one thread at a time.
    for (;;) {
        std::thread next;
        {
            std::lock_guard lock(m_mutex);
            if (m_threads.empty())
                break;
            next = std::move(m_threads.back());
            m_threads.pop_back();
        }
        next.join();
    }
    ::CloseHandle(m_stop);
}

void TraceCollector::OfferLogPipe()
{
    StartServer(kLogPipe, &m_lines);
}

// Keeps an instance of the pipe listening. The next instance is made before the connected one is handed
// to its reader, so the pipe's name never vanishes: a client that finds it busy waits instead of failing.
void TraceCollector::Serve(const char* pipeName, std::vector<std::string>* received, HANDLE listening)
{
    HANDLE next = CreateInstance(pipeName);
    ::SetEvent(listening);
    while (next != INVALID_HANDLE_VALUE) {
        HANDLE pipe = next;
        OVERLAPPED overlapped{};
        overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Complete(pipe, overlapped, ::ConnectNamedPipe(pipe, &overlapped), m_stop, nullptr);
        ::CloseHandle(overlapped.hEvent);
        if (::WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0) {
            ::CloseHandle(pipe);
            return;
        }
        next = CreateInstance(pipeName);
        std::lock_guard lock(m_mutex);
        const int connection = ++m_connections;
        m_threads.emplace_back([this, pipe, received, connection] { Read(pipe, received, connection); });
    }
}

void TraceCollector::Read(HANDLE pipe, std::vector<std::string>* received, int connection)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[8192];
    for (;;) {
        ::ResetEvent(overlapped.hEvent);
        DWORD bytes = 0;
        if (!Complete(pipe, overlapped, ::ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped), m_stop, &bytes))
            break;
        std::lock_guard lock(m_mutex);
        received->emplace_back(buffer, bytes);
        if (received == &m_lines)
            m_lineConnections.push_back(connection);
        m_arrived.notify_all();
    }
    ::CloseHandle(overlapped.hEvent);
    ::CloseHandle(pipe);
}

std::vector<std::string> TraceCollector::WaitForCommands(std::size_t count, DWORD milliseconds)
{
    std::unique_lock lock(m_mutex);
    m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_commands.size() >= count; });
    return m_commands;
}

std::vector<TraceLine> TraceCollector::LinesOf(DWORD threadId)
{
    std::vector<TraceLine> lines;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        TraceLine line;
        line.connection = m_lineConnections[i];
        if (ParseTraceLine(m_lines[i], &line) && line.threadId == threadId)
            lines.push_back(line);
    }
    return lines;
}

std::vector<TraceLine> TraceCollector::WaitForLines(DWORD threadId, std::size_t count, DWORD milliseconds)
{
    std::unique_lock lock(m_mutex);
    std::vector<TraceLine> lines;
    m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        lines = LinesOf(threadId);
        return lines.size() >= count;
    });
    return lines;
}

bool TraceCollector::WaitForMessage(const std::string& message, DWORD milliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        for (const std::string& text : m_lines) {
            TraceLine line;
            if (ParseTraceLine(text, &line) && line.message == message)
                return true;
        }
        return false;
    });
}

} // namespace vx::test

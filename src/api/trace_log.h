#pragma once
// The trace logger. The library keeps no log of its own: each line goes over a named pipe to an external
// trace collector when one runs, and is dropped when none does. The collector is reached by writing
// "createlog^Vexor" to its command pipe \\.\pipe\VxTraceLogger; it then offers the log pipe
// \\.\pipe\Vexor.log, which gets one write per line: "time^tag^level^code^thread^message".

#include <cstdint>

namespace vx::api {

class CVexoriaApp;

// The tag of the lines of the exported functions and the library frame.
inline constexpr const char* kLibraryTraceTag = "Vexoria";

// Most records a queue keeps while a collector takes the command but offers no log pipe; the oldest go.
inline constexpr std::size_t kTraceQueueLimit = 1000;

struct TraceRecord
{
    char time[24]; // local time, "YYYY-MM-DD hh:mm:ss.mmm"
    char tag[64];  // kLibraryTraceTag, or "VXRA_Device_<model>()" for a device's lines
    int level;     // 0 error (code below 0), 1 warning (above 0), 2 information (0)
    int code;      // the result code that the line reports; 0 for an Enter line
    std::uint32_t threadId;
    char message[3968]; // the text, zero-terminated
};

// The level of a line that reports the code.
constexpr int TraceLevelOf(int code)
{
    return code < 0 ? 0 : (code > 0 ? 1 : 2);
}

// Formats a line and sends it, with every line still queued, when tracing is on. Takes the API lock; may
// wait up to twice 1000 ms for the collector's pipes while it holds it. A finished text is passed as the
// argument of "%s", never as the format. Never fails towards the caller.
void TraceLog(CVexoriaApp& app, const char* tag, int code, std::uint32_t threadId, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Sends what is queued, connecting to the collector first when no log pipe is open. Takes the API lock.
void FlushTraceQueue(CVexoriaApp& app);

// Closes the log pipe; the next line connects again. Takes the API lock.
void CloseTracePipe(CVexoriaApp& app);

} // namespace vx::api

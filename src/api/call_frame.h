#pragma once
// The one frame round every exported function. An export reads as its steps:
//
//     int VXRA_CALL VXRA_GetDeviceCount(int* pDeviceCount)
//     {
//         CallFrame frame("VXRA_GetDeviceCount", TraceText("()"));          // Enter line
//         if (!frame.PointersAllow({Writes(pDeviceCount)}))                    // probes, in argument order
//             return frame.Exit(VXRA_ERR_INVALID_POINTER);                     // short Exit line
//         *pDeviceCount = 0;                                                   // output defaults
//         return frame.Run([&] { return CountDevices(pDeviceCount); },         // the work
//                          [&] { return TraceText("(pDeviceCount=%d)", *pDeviceCount); });  // long Exit line
//     }
//
// Probe exactly the bytes that the export reads or writes: an output record over its size, an image over
// (height - 1) * |pitch| + width, a string up to its zero. The Enter arguments are values, never the
// contents of a caller's pointer (those are probed only after the Enter line). The work runs with no lock
// of the frame held; an exception that leaves it becomes a status: out of memory -2, anything else -10.
// Every path writes one Exit line (Run, Exit) unless the export is one of the few without.
//
// An export that takes a device index or a handle refreshes the count or looks the handle up at the
// start of its work, after the output defaults, so that the -201, -204 and -205 answers leave the outputs
// defined too.

#include "VexoriaStatus.h"
#include "api/vexoria_app.h"

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <new>

namespace vx::api {

// A pointer argument and the access that the export needs over how many bytes.
struct PointerCheck
{
    enum class Access
    {
        Read,
        Write,
        ReadString
    };
    Access access;
    const volatile void* address;
    std::size_t bytes;
};

inline PointerCheck Reads(const volatile void* address, std::size_t bytes)
{
    return {PointerCheck::Access::Read, address, bytes};
}
inline PointerCheck Writes(volatile void* address, std::size_t bytes)
{
    return {PointerCheck::Access::Write, address, bytes};
}
// A record output: its whole size is written.
template <typename Record> PointerCheck Writes(Record* record)
{
    return Writes(record, sizeof(Record));
}
// A zero-terminated input text, readable up to its zero.
inline PointerCheck ReadsString(const char* text)
{
    return {PointerCheck::Access::ReadString, text, 0};
}

bool Allows(const PointerCheck& check);

// A trace text formatted once, cut at its buffer's size; no allocation, so it never throws.
class TraceText
{
public:
    explicit TraceText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* c_str() const { return m_text; }
    bool empty() const { return m_text[0] == '\0'; }

private:
    char m_text[1024];
};

// The arguments of a line that has none: "Exit  NAME" without a blank at the end.
inline TraceText NoTraceArguments()
{
    return TraceText("%s", "");
}

// How an export's lines read, where they differ from "Enter NAME ARGS" and "Exit  NAME ARGS".
struct ExportLines
{
    const char* name;
    const char* enterPrefix = "Enter ";
    const char* exitPrefix = "Exit  ";
    const char* exitName = nullptr; // the name on the Exit line when it is not the export's own
    bool traced = true;             // false for the few exports that write no lines at all
};

class CallFrame
{
public:
    // Writes the Enter line. Empty arguments give a line without them. The code is the Enter line's own: 0,
    // or for the exports that look their handle up before it, the code of that lookup.
    CallFrame(const ExportLines& lines, const TraceText& arguments, int enterCode = VXRA_OK);
    CallFrame(const char* name, const TraceText& arguments) : CallFrame(ExportLines{name}, arguments) {}
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    // The pointer checks, in argument order; false at the first that fails (the caller then returns
    // Exit(VXRA_ERR_INVALID_POINTER)). Nothing has been written through any argument by then.
    bool PointersAllow(std::initializer_list<PointerCheck> checks) const;

    // Runs the work and writes the short Exit line (the Enter arguments) with its code.
    template <typename Work> int Run(Work&& work) { return Exit(Guarded(work)); }

    // Runs the work and writes the long Exit line, whose arguments exitArguments() formats afterwards.
    template <typename Work, typename ExitArguments> int Run(Work&& work, ExitArguments&& exitArguments)
    {
        const int code = Guarded(work);
        try {
            return Exit(code, exitArguments());
        } catch (...) {
            return Exit(code);
        }
    }

    // Runs the work of an export that writes its Enter line only.
    template <typename Work> int RunWithoutExitLine(Work&& work) { return Guarded(work); }

    // Writes the Exit line with the code and answers the code: the short form, or the given arguments.
    int Exit(int code) const;
    int Exit(int code, const TraceText& arguments) const;
    // The long Exit line under another name than the export's (a name that the trace readers know).
    int ExitNamed(const char* exitName, int code, const TraceText& arguments) const;

private:
    template <typename Work> static int Guarded(Work& work) noexcept
    {
        try {
            return work();
        } catch (const std::bad_alloc&) {
            return VXRA_ERR_OUT_OF_MEMORY;
        } catch (...) {
            return VXRA_ERR_COMMAND;
        }
    }

    void WriteLine(int code, const char* prefix, const char* name, const TraceText& arguments) const;

    ExportLines m_lines;
    TraceText m_arguments;
    DWORD m_threadId;
};

} // namespace vx::api

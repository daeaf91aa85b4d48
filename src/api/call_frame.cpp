#include "api/call_frame.h"

#include "platform/pointer_probe.h"

#include <cstdarg>
#include <cstdio>

namespace vx::api {

bool Allows(const PointerCheck& check)
{
    switch (check.access) {
    case PointerCheck::Access::Read:
        return platform::IsReadable(check.address, check.bytes);
    case PointerCheck::Access::Write:
        return platform::IsWritable(check.address, check.bytes);
    case PointerCheck::Access::ReadString:
        return platform::IsReadableString(static_cast<const char*>(const_cast<const void*>(check.address)));
    }
    return false;
}

TraceText::TraceText(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_text, sizeof m_text, format, arguments);
    va_end(arguments);
}

CallFrame::CallFrame(const ExportLines& lines, const TraceText& arguments, int enterCode)
    : m_lines(lines), m_arguments(arguments), m_threadId(::GetCurrentThreadId())
{
    WriteLine(enterCode, m_lines.enterPrefix, m_lines.name, m_arguments);
}

bool CallFrame::PointersAllow(std::initializer_list<PointerCheck> checks) const
{
    for (const PointerCheck& check : checks) {
        if (!Allows(check))
            return false;
    }
    return true;
}

int CallFrame::Exit(int code) const
{
    return Exit(code, m_arguments);
}

int CallFrame::Exit(int code, const TraceText& arguments) const
{
    WriteLine(code, m_lines.exitPrefix, m_lines.exitName != nullptr ? m_lines.exitName : m_lines.name, arguments);
    return code;
}

int CallFrame::ExitNamed(const char* exitName, int code, const TraceText& arguments) const
{
    WriteLine(code, m_lines.exitPrefix, exitName, arguments);
    return code;
}

void CallFrame::WriteLine(int code, const char* prefix, const char* name, const TraceText& arguments) const
{
    if (!m_lines.traced)
        return;
    const char* separator = arguments.empty() ? "" : " ";
    TraceLog(TheApp(), kLibraryTraceTag, code, m_threadId, "%s%s%s%s", prefix, name, separator, arguments.c_str());
}

} // namespace vx::api

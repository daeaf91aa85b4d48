// Exports of the library family: version, trace switch, error texts, unload, writable-directory test,
// freeing returned memory. Each export hands over to its worker, which runs the call frame.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "api/callback_pool.h"
#include "api/device_monitor.h"
#include "api/status_texts.h"
#include "api/version_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vx::api {

namespace {

void FormatVersion(char (&text)[VXRA_STRING_SIZE], DWORD mostSignificant, DWORD leastSignificant)
{
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", HIWORD(mostSignificant), LOWORD(mostSignificant),
                  HIWORD(leastSignificant), LOWORD(leastSignificant));
}

int ReadLibraryVersion(VXRA_SdkVersion& version)
{
    CFileVersionInfo info;
    if (!info.Create(TheApp().m_hModule))
        return VXRA_ERR_NOT_SUPPORTED;
    const VS_FIXEDFILEINFO& fixed = info.FixedInfo();
    FormatVersion(version.Product, fixed.dwProductVersionMS, fixed.dwProductVersionLS);
    FormatVersion(version.File, fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    return VXRA_OK;
}

void SetTraceEnabled(bool on)
{
    ApiLock::Lock lock;
    TheApp().m_bTraceEnabled = on ? 1 : 0;
}

bool NeedsCleanup()
{
    ApiLock::Lock lock;
    return TheApp().m_bNeedsCleanup != 0;
}

// "YYYYMMDD-hhmmss" of the local time: the name of the test folder and of the test file.
std::string LocalTimeStamp()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return stamp;
}

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // Only the directory bit counts: a compressed or non-indexed folder is a folder too.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CanCreateFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fclose(file);
    std::remove(path.c_str());
    return true;
}

// Makes the test sub-folder; false when it is not a folder afterwards. *created tells whether this call
// made it, so that only a folder of its own is removed again.
bool MakeTestFolder(std::string& folder, const std::string& stamp, bool* created)
{
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    folder += stamp;
    *created = ::CreateDirectoryA(folder.c_str(), nullptr) != FALSE;
    if (IsDirectory(folder))
        return true;
    if (*created)
        ::RemoveDirectoryA(folder.c_str());
    *created = false;
    return false;
}

int TestWritableDirectory(const char* dirPath, bool createSubFolder, std::string& testFile)
{
    const std::string stamp = LocalTimeStamp();
    std::string folder = dirPath;
    bool createdFolder = false;
    if (createSubFolder && !MakeTestFolder(folder, stamp, &createdFolder))
        return VXRA_ERR_IO_OUTPUT;
    testFile = folder + "\\" + stamp + ".txt";
    const int result = CanCreateFile(testFile) ? VXRA_OK : VXRA_ERR_IO_OUTPUT;
    if (createdFolder)
        ::RemoveDirectoryA(folder.c_str());
    return result;
}

int DLL_GetSDKVersion(VXRA_SdkVersion* pVerInfo)
{
    CallFrame frame("VXRA_GetSDKVersion", TraceText("()"));
    if (!frame.PointersAllow({Writes(pVerInfo)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    std::memset(pVerInfo, 0, sizeof *pVerInfo);
    return frame.Run(
        [&] { return ReadLibraryVersion(*pVerInfo); },
        [&] { return TraceText("(pVerInfo->Product=%s, pVerInfo->File=%s)", pVerInfo->Product, pVerInfo->File); });
}

int DLL_EnableTraceLog(int on)
{
    CallFrame frame("VXRA_EnableTraceLog", TraceText("(on=%d)", on));
    return frame.Run(
        [&] {
            SetTraceEnabled(on != 0);
            return VXRA_OK;
        },
        [&] { return TraceText("(on-%d)", on); });
}

int DLL_GetErrorString(int errorCode, char* errorString)
{
    CallFrame frame(ExportLines{.name = "VXRA_GetErrorString", .enterPrefix = "Enter  "},
                    TraceText("(errorCode=%d)", errorCode));
    char text[VXRA_STRING_SIZE];
    if (const char* registered = StatusText(errorCode))
        std::snprintf(text, sizeof text, "%s", registered);
    else
        std::snprintf(text, sizeof text, "The errorcode(%d) is not registered.", errorCode);
    const std::size_t bytes = std::strlen(text) + 1;
    if (!frame.PointersAllow({Writes(errorString, bytes)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER, NoTraceArguments());
    std::memcpy(errorString, text, bytes);
    return frame.Exit(VXRA_OK, NoTraceArguments());
}

int DLL_UnloadLibrary()
{
    CallFrame frame("VXRA_UnloadLibrary", TraceText("()"));
    return frame.RunWithoutExitLine([] {
        // The teardown waits for the callback threads and the monitor: never on one of them.
        if (CallbackPool::OnWorkerThread() || DeviceMonitor::OnEventThread())
            return VXRA_ERR_LOCKED;
        if (!NeedsCleanup())
            return VXRA_ERR_UNLOAD;
        TheApp().CleanupAll(0);
        return VXRA_OK;
    });
}

int DLL_IsWritableDirectory(const char* dirPath, int needCreateSubFolder)
{
    CallFrame frame("VXRA_IsWritableDirectory", TraceText("(needCreateSubFolder=%d)", needCreateSubFolder));
    if (!frame.PointersAllow({ReadsString(dirPath)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    std::string testFile;
    return frame.Run([&] { return TestWritableDirectory(dirPath, needCreateSubFolder != 0, testFile); },
                     [&] { return TraceText("(%s - %d)", testFile.c_str(), needCreateSubFolder); });
}

int DLL_FreeMemory(void* memblock)
{
    CallFrame frame("VXRA_FreeMemory",
                    TraceText("(memblock=0x%x)", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(memblock))));
    // Only null is refused as a pointer: a buffer freed before may be unmapped now, and the list tells.
    if (memblock == nullptr)
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] { return TheApp().FreeReturnedBuffer(memblock); });
}

} // namespace

} // namespace vx::api

using namespace vx::api;

int VXRA_CALL VXRA_GetSDKVersion(VXRA_SdkVersion* pVerInfo)
{
    return DLL_GetSDKVersion(pVerInfo);
}

int VXRA_CALL VXRA_EnableTraceLog(int on)
{
    return DLL_EnableTraceLog(on);
}

int VXRA_CALL VXRA_GetErrorString(int errorCode, char* errorString)
{
    return DLL_GetErrorString(errorCode, errorString);
}

int VXRA_CALL VXRA_UnloadLibrary(void)
{
    return DLL_UnloadLibrary();
}

int VXRA_CALL VXRA_IsWritableDirectory(const char* dirPath, int needCreateSubFolder)
{
    return DLL_IsWritableDirectory(dirPath, needCreateSubFolder);
}

int VXRA_CALL VXRA_FreeMemory(void* memblock)
{
    return DLL_FreeMemory(memblock);
}

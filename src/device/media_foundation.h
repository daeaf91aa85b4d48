// Media Foundation, bound at run time: the camera-type scanner reads its frames through it, and a Windows
// without it (an edition without the media pack) must still load the library and drive every USB scanner.
// Its three libraries are loaded by name beside the camera bridge and freed with it; when one of them or one
// of the calls is missing there are no cameras.
#pragma once

#include <windows.h>

#include <mfidl.h>
#include <mfreadwrite.h>

namespace vx {

// The calls the camera makes, in the form Windows exports them.
struct MediaFoundationCalls
{
    HRESULT(WINAPI* startup)(ULONG version, DWORD flags) = nullptr;
    HRESULT(WINAPI* shutdown)() = nullptr;
    HRESULT(WINAPI* createAttributes)(IMFAttributes** attributes, UINT32 initialSize) = nullptr;
    HRESULT(WINAPI* enumDeviceSources)(IMFAttributes* query, IMFActivate*** sources, UINT32* count) = nullptr;
    HRESULT(WINAPI* createSourceReaderFromMediaSource)
    (IMFMediaSource* source, IMFAttributes* settings, IMFSourceReader** reader) = nullptr;
};

class MediaFoundation
{
public:
    // Loads the libraries; Available() tells whether all of them and every call were found.
    MediaFoundation();
    MediaFoundation(const MediaFoundation&) = delete;
    MediaFoundation& operator=(const MediaFoundation&) = delete;

    bool Available() const { return m_available; }
    // Only to be called when Available().
    const MediaFoundationCalls& Calls() const { return m_calls; }

private:
    class Module
    {
    public:
        explicit Module(const wchar_t* name) : m_handle(::LoadLibraryW(name)) {}
        ~Module()
        {
            if (m_handle != nullptr)
                ::FreeLibrary(m_handle);
        }
        Module(const Module&) = delete;
        Module& operator=(const Module&) = delete;
        HMODULE Get() const { return m_handle; }

    private:
        HMODULE m_handle;
    };

    bool BindAll();

    Module m_platform{L"mfplat.dll"};
    Module m_media{L"mf.dll"};
    Module m_readWrite{L"mfreadwrite.dll"};
    MediaFoundationCalls m_calls;
    bool m_available = false;
};

} // namespace vx

// The DLL's entry point drives the application object's life in the order that the teardown needs:
// at attach the object, the API lock, then InitInstance; at detach ExitInstance, the object's destruction
// (which tears down what is left, and needs both locks), and only then the API lock. The engine lock is
// built with the DLL's static objects, before this runs, and goes with them after it.
// Nothing else happens at load: no thread, window, device or pipe.

#include "api/vexoria_app.h"

#include <windows.h>

#include <new>

// The thread library linked into the DLL keeps a record, with an event and a duplicated thread handle,
// for every thread that has used it, and releases a record only when its thread ends (through this TLS
// callback of its own), never when the DLL is unloaded. The unwinder's frame registration at load already
// uses it, so each FreeLibrary would leave two handles of the unloading thread behind. Detach hands that
// thread's record back the way a thread's end does.
extern "C" PIMAGE_TLS_CALLBACK __xl_f;

namespace vx::api {

namespace {

CVexoriaApp* g_app = nullptr;

BOOL Attach(HMODULE module)
{
    g_app = new (std::nothrow) CVexoriaApp(module);
    if (g_app == nullptr)
        return FALSE;
    ApiLock::CreateLock();
    g_app->InitInstance();
    return TRUE;
}

// Also runs after a failed attach, when there is no object.
void Detach(bool processExiting)
{
    if (g_app == nullptr)
        return;
    g_app->m_bProcessExiting = processExiting;
    g_app->ExitInstance();
    delete g_app;
    g_app = nullptr;
    ApiLock::DeleteLock();
}

void ReleaseThreadLibraryRecord(HMODULE module)
{
    if (__xl_f != nullptr)
        __xl_f(module, DLL_THREAD_DETACH, nullptr);
}

} // namespace

CVexoriaApp& TheApp()
{
    return *g_app;
}

} // namespace vx::api

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return vx::api::Attach(instance);
    case DLL_PROCESS_DETACH:
        // A non-null reserved argument: the process ends, rather than FreeLibrary.
        vx::api::Detach(reserved != nullptr);
        // Only FreeLibrary needs it: at process exit every handle goes anyway.
        if (reserved == nullptr)
            vx::api::ReleaseThreadLibraryRecord(instance);
        return TRUE;
    default:
        return TRUE;
    }
}

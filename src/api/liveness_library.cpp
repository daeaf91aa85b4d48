/*
 * Brings up the optional liveness DLL in stages: module, function addresses, then one instance.
 * Load() drives the stages and returns quietly when one fails, leaving trace lines as the main
 * sign. The destructor undoes them in reverse, unless Abandon() has cleared the handles first.
 */
#include "api/liveness_library.h"

#include "api/trace_log.h"
#include "api/vexoria_app.h"

#include "VexoriaStatus.h"

#include <cstdio>

namespace vx::api {

namespace {

template <typename Function> bool LookUp(HMODULE module, const char* name, Function& function)
{
    // The step through void* lets the generic address become any function pointer type without a
    // cast warning.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return function != nullptr;
}

void Trace(CVexoriaApp& app, int code, const char* text)
{
    // The text goes in as an argument, so a percent sign in it is not read as a conversion.
    TraceLog(app, kLibraryTraceTag, code, ::GetCurrentThreadId(), "%s", text);
}

} // namespace

LivenessLibrary::~LivenessLibrary()
{
    // The instance goes first, because deleteInstance is code inside the module freed below.
    if (m_instance != nullptr && m_functions.deleteInstance != nullptr)
        m_functions.deleteInstance(m_instance);
    if (m_module != nullptr)
        ::FreeLibrary(m_module);
}

void LivenessLibrary::Abandon()
{
    // With both pointers null the destructor's two tests fail, so it calls nothing.
    m_instance = nullptr;
    m_module = nullptr;
    m_loaded = 0;
}

void LivenessLibrary::Load(CVexoriaApp& app)
{
    if (Loaded())
        return;
    // A module kept from an earlier failed lookup is used again, so a single FreeLibrary still
    // balances the load.
    if (m_module == nullptr)
        m_module = ::LoadLibraryA(kLivenessLibraryName);
    if (m_module == nullptr) {
        Trace(app, VXRA_OK, "[PAD] Dynamic Lib not found, Failed to load");
        return;
    }
    // A module without all six functions counts as absent.
    if (!LookUpFunctions())
        return;
    // Set only after the addresses are stored, and before InitSpoof, so a failed instance is not
    // tried again by a later Load().
    m_loaded = 1;
    InitSpoof(app);
}

bool LivenessLibrary::LookUpFunctions()
{
    LivenessFunctions& f = m_functions;
    // Stops at the first missing name; the pointers after it stay null, deleteInstance being the
    // last.
    return LookUp(m_module, "vl_new", f.newInstance) && LookUp(m_module, "vl_predict_grayscale", f.predictGrayscale) &&
           LookUp(m_module, "vl_is_model_embedded", f.isModelEmbedded) &&
           LookUp(m_module, "vl_get_last_err", f.lastError) &&
           LookUp(m_module, "vl_get_last_err_str", f.lastErrorText) && LookUp(m_module, "vl_delete", f.deleteInstance);
}

// A failure here leaves spoof detection without a working instance; the open goes on.
void LivenessLibrary::InitSpoof(CVexoriaApp& app)
{
    Trace(app, VXRA_OK, "Enter RES_Init_Spoof ()");
    if (m_instance != nullptr) {
        Trace(app, VXRA_OK, "Already Spoof lib running, Exit RES_Init_Spoof ()");
        return;
    }
    m_instance = m_functions.newInstance();
    if (m_instance == nullptr || m_functions.isModelEmbedded() != 1) {
        Trace(app, VXRA_OK, "Already Spoof lib running, Exit RES_Init_Spoof ()");
        return;
    }
    m_lastError = m_functions.lastError(m_instance);
    if (m_lastError != 0) {
        char text[kLivenessErrorTextBytes] = {};
        m_functions.lastErrorText(m_instance, text, kLivenessErrorTextBytes);
        // Ends the text even if the library filled all 128 bytes.
        text[kLivenessErrorTextBytes - 1] = '\0';
        std::printf("%s\n", text);
        TraceLog(app, kLibraryTraceTag, VXRA_ERR_MISSING_RESOURCE, ::GetCurrentThreadId(),
                 "[Spoof] Failed to Load : - %s", text);
        return;
    }
    Trace(app, VXRA_OK, "[Spoof] Loaded successful");
    Trace(app, VXRA_OK, "Exit RES_Init_Spoof ()");
}

} // namespace vx::api

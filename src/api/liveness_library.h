#pragma once
// The liveness library: an optional companion DLL that scores how alive a print looks. The library loads it
// by name with the first thread pool and keeps it, with its one instance, until the application object goes;
// without it everything works except spoof detection. Its functions use the C calling convention.

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace vx::api {

class CVexoriaApp;

inline constexpr const char* kLivenessLibraryName = "Vitalis2.dll";
inline constexpr int kLivenessErrorTextBytes = 128;

// The six functions, in the order they are looked up.
struct LivenessFunctions
{
    void*(__cdecl* newInstance)() = nullptr;
    // The prediction of an 8-bit image, rows top first and without gaps, height before width: about 0 (fake)
    // to 1 (live).
    float(__cdecl* predictGrayscale)(void* instance, const uint8_t* pixels, int height, int width) = nullptr;
    int(__cdecl* isModelEmbedded)() = nullptr;
    int(__cdecl* lastError)(void* instance) = nullptr;
    int(__cdecl* lastErrorText)(void* instance, char* text, int size) = nullptr;
    void(__cdecl* deleteInstance)(void* instance) = nullptr;
};

class LivenessLibrary
{
public:
    LivenessLibrary() = default;
    LivenessLibrary(const LivenessLibrary&) = delete;
    LivenessLibrary& operator=(const LivenessLibrary&) = delete;
    // Deletes the instance and frees the module; Abandon() first at process exit.
    ~LivenessLibrary();

    // Loads the module and makes the instance unless that was done before; only trace lines on failure.
    // Called by the open road while it holds the pool lock, so never twice at once.
    void Load(CVexoriaApp& app);
    // At process exit the module may be gone before us: nothing of it is called any more.
    void Abandon();

    // True once all six functions were found (also when the instance could not be made).
    bool Loaded() const { return m_loaded.load() != 0; }
    // Null when no instance could be made: then nothing may be scored.
    void* Instance() const { return m_instance; }
    const LivenessFunctions& Functions() const { return m_functions; }
    int LastError() const { return m_lastError; }

private:
    bool LookUpFunctions();
    void InitSpoof(CVexoriaApp& app);

    HMODULE m_module = nullptr;
    LivenessFunctions m_functions;
    void* m_instance = nullptr;
    int m_lastError = 0;
    std::atomic<int> m_loaded{0};
};

} // namespace vx::api

#pragma once
// CVexoriaApp: the library's process-wide state, one object from process attach to detach (dll_main.cpp
// builds and destroys it). What the object holds is guarded by the API lock unless a member says
// otherwise.

#include "api/client_window_subclass.h"
#include "api/device_registry.h"
#include "api/liveness_library.h"
#include "api/trace_log.h"
#include "matcher/records/finger_template_store.h"
#include "platform/handle.h"
#include "platform/multi_thread_sync.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace vx::api {

class CVexoriaApp;

// The API lock: guards the registry, the trace queue and pipe, the image buffers and the list of
// returned buffers. Never held while a device command runs. Comes after the engine lock in the lock order.
using ApiLock = platform::CMultiThreadSync<CVexoriaApp>;

// The four process-wide image buffers of the image utilities, allocated at first use, freed at unload.
enum class ImageBufferKind
{
    FirstZoom,
    SecondZoom,
    Combination,
    Decrypt
};
inline constexpr std::size_t kImageBufferCount = 4;
inline constexpr std::size_t kImageBufferBytes = 4 * 1024 * 1024;

// The four segment images of the image combination, allocated with the object (null when memory was short).
inline constexpr std::size_t kCombinedSegmentCount = 4;
inline constexpr std::size_t kCombinedSegmentBytes = 600000;

// A buffer handed to the application, to be given back with VXRA_FreeMemory.
struct ReturnedBufferRecord
{
    void* pointer;
    std::size_t size;
};

// The named block through which processes that load the library see the descriptions of scanners that
// another process holds open: slot A (780 bytes) of index i at 780 i, slot B (1288 bytes) at 12480 + 1288 i.
inline constexpr const wchar_t* kSharedMemoryName = L"VXRA_MEMORY_MAPPED";
inline constexpr DWORD kSharedMemoryBytes = 33088;

class CVexoriaApp
{
public:
    explicit CVexoriaApp(HMODULE module);
    CVexoriaApp(const CVexoriaApp&) = delete;
    CVexoriaApp& operator=(const CVexoriaApp&) = delete;
    ~CVexoriaApp();

    // Process attach: maps the shared-memory block. Always true: the library works without the block.
    bool InitInstance();
    // Process detach, before destruction: releases the shared-memory view.
    void ExitInstance();

    // Tears down what exists, in a fixed order (see the definition), clears m_bNeedsCleanup and answers 1.
    // force 1 at detach: devices then get only their power-off commands.
    int CleanupAll(int force);

    // The image buffer of that kind, allocated on first use; null when memory is short. The caller holds
    // the API lock for as long as it uses the buffer.
    unsigned char* ImageBuffer(ImageBufferKind kind);

    // Allocates a buffer for the application and lists it for VXRA_FreeMemory; null when memory is short.
    void* HandOutBuffer(std::size_t size);
    // Frees a listed buffer: 0, or -2 when the pointer is not on the list. Takes the API lock.
    int FreeReturnedBuffer(void* pointer);

    HMODULE m_hModule;

    // Trace logger (trace_log.cpp). m_bTraceEnabled: 1 = lines are queued and sent; 1 at load.
    int m_bTraceEnabled = 1;
    std::deque<TraceRecord> m_TraceQueue;
    platform::UniqueHandle m_hTracePipe;

    std::array<std::unique_ptr<unsigned char[]>, kImageBufferCount> m_pImageBuffers;
    std::vector<ReturnedBufferRecord> m_ReturnedBuffers;
    // Not guarded: the combination runs without a lock, and a second one overwrites the first's images.
    std::array<std::unique_ptr<unsigned char[]>, kCombinedSegmentCount> m_pCombinedSegments;

    // 1 while anything may exist that VXRA_UnloadLibrary tears down; cleared by CleanupAll.
    int m_bNeedsCleanup = 1;

    // The device registry with its pool and monitor. Left to the system at process exit, where the threads
    // that could hold its locks are gone already.
    std::unique_ptr<DeviceRegistry> m_pRegistry;
    // Set when the library is being unloaded from the process (the loader lock is held from then on), and
    // whether the process itself ends.
    std::atomic<bool> m_bDetaching{false};
    bool m_bProcessExiting = false;

    // Loaded with the first pool and kept through unloads; released with the object.
    LivenessLibrary m_Liveness;

    // The shared-memory block; both null when the system refused it. Written and read as plain stores.
    platform::UniqueHandle m_hSharedMemory;
    void* m_pSharedView = nullptr;

    // The finger templates behind the duplicate check, shared by every device; kept across closes and
    // unloads for the life of the process. Guarded by a lock of its own (a leaf under every other lock).
    FingerTemplateStore m_FingerStore;
    // The application window subclassed for the live view (it has a lock of its own).
    ClientWindowSubclass m_Subclass;

private:
    void FreeImageBuffers();
    void FreeReturnedBuffers();
};

// The application object. Exists from process attach to detach; every export may use it.
CVexoriaApp& TheApp();

} // namespace vx::api

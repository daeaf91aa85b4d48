#pragma once
// What a capture engine needs from the library around it: the flags of its registry entry, a way to hand an
// event to the callback pool, the device trace, and whether the library is being unloaded from the process. The library
// frame implements EngineHost; the engine never includes the frame's headers.

#include <array>
#include <atomic>
#include <cstdint>

namespace vx {
class IVxDevice;
} // namespace vx

namespace vx::capture {

class CMainCapture;

inline constexpr int kEventKindCount = 64;

// Engine event kinds (the index of a callback slot).
namespace EventKind {
enum : int
{
    InitProgress = 1,
    CommunicationBreak = 2,
    PreviewImage = 3,
    FingerCountChanged = 4,
    FingerQualityChanged = 5,
    TakingAcquisition = 6,
    CompleteAcquisition = 7,
    ResultImage = 8,
    ClearPlaten = 9,
    AsyncOpenDone = 11,
    NotifyMessage = 12,
    ResultImageEx = 13,
    KeyButtons = 14,
};
} // namespace EventKind

// The flags of one registry entry that the engine reads and writes. Shared by API threads, the engine's
// threads, the pool's workers and the monitor, hence atomics.
struct EntryFlags
{
    EntryFlags()
    {
        for (auto& idle : callbackIdle)
            idle = 1;
    }
    std::array<std::atomic<int>, kEventKindCount> callbackIdle; // 1: no callback of this kind is delivered
    std::atomic<int> invalid{0};      // the device was removed or stopped answering; calls answer -205
    std::atomic<int> opened{0};       // the open succeeded
    std::atomic<int> openComplete{0}; // the open has ended, with or without success
    std::atomic<int> inCallback{0};   // a callback of this device runs now
};

// An application function and its context, replaced as one pair under the engine lock.
struct CallbackTarget
{
    void* function = nullptr;
    void* context = nullptr;
};

// The values an event carries, copied when it is posted so that a delivery never reads the engine's live
// state (which the next frame may change).
struct EventArguments
{
    int deviceIndex = -1;
    int handle = -1;
    int value = 0; // progress, notice code, key state or open result, by kind
};

class EngineHost
{
public:
    virtual ~EngineHost() = default;
    // Queues the delivery of one event of this engine's entry. Called with the engine lock held; false when
    // there is no pool to run it (the event is then dropped and its kind is idle again).
    virtual bool PostCallbackJob(CMainCapture& engine, int kind, CallbackTarget target, EventArguments arguments) = 0;
    // The global pair of kinds 1 and 11 (the application registers them once for every device).
    virtual CallbackTarget GlobalCallback(int kind) = 0;
    // One device trace line; `text` is used as it stands.
    virtual void Trace(const char* tag, int code, const char* text) = 0;
    // True once the library is being unloaded from the process: no thread may be started, and no wait may
    // rely on another thread ending by itself.
    virtual bool DetachBegun() = 0;
    // True while the liveness library is loaded with all its functions (spoof detection needs it). A host
    // that offers none answers false.
    virtual bool LivenessLoaded() { return false; }
    // The camera device object of the camera-type scanner at the device index, opened, with one reference
    // for the caller; null when there is none. A host without cameras answers null.
    virtual IVxDevice* FindCamera(int /*deviceIndex*/) { return nullptr; }
};

} // namespace vx::capture

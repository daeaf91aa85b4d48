#pragma once
// DeviceEntry (the registry entry): one per scanner that is open or being opened in this process. It owns the
// scanner's capture engine and is the engine's host. Entries are shared: the registry lists, a running
// export, a queued callback job and the monitor each hold a reference while they use one, and the entry (with
// its engine) goes when the last of them lets go.

#include "capture/engine_host.h"
#include "capture/main_capture.h"
#include "platform/event.h"

#include <memory>

namespace vx::api {

class DeviceEntry final : public capture::EngineHost, public std::enable_shared_from_this<DeviceEntry>
{
public:
    DeviceEntry();
    ~DeviceEntry() override;
    DeviceEntry(const DeviceEntry&) = delete;
    DeviceEntry& operator=(const DeviceEntry&) = delete;

    // EngineHost
    bool PostCallbackJob(capture::CMainCapture& engine, int kind, capture::CallbackTarget target,
                         capture::EventArguments arguments) override;
    capture::CallbackTarget GlobalCallback(int kind) override;
    void Trace(const char* tag, int code, const char* text) override;
    bool DetachBegun() override;
    bool LivenessLoaded() override;
    IVxDevice* FindCamera(int index) override;

    // Declared before the engine, so that it outlives it: the engine's threads use the flags to the end.
    capture::EntryFlags flags;
    std::unique_ptr<capture::CMainCapture> capture;

    // The fields below are guarded by the API lock.
    int handle = -1;
    int deviceIndex = -1;
    char devicePath[capture::kDevicePathBytes] = {};
    capture::DeviceDescription desc{};
    bool releasedForTeardown = false; // the unload's first pass released it already

    // Set once the open road has stored the handle: the asynchronous open reports only after it.
    platform::Event handleStored{platform::Event::Reset::Manual};
};

using EntryRef = std::shared_ptr<DeviceEntry>;

} // namespace vx::api

#include "device.h"

#include "bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vxsim {
namespace {

struct StatusPair
{
    DWORD error;
    ULONG_PTR status;
};
constexpr StatusPair kStatuses[] = {
    {0, 0},
    {ERROR_OPERATION_ABORTED, 0xC0000120},
    {ERROR_SEM_TIMEOUT, 0xC00000B5},
    {ERROR_DEVICE_NOT_CONNECTED, 0xC000009D},
    {ERROR_GEN_FAILURE, 0xC0000001},
};

HANDLE CompletionEvent(const OVERLAPPED* overlapped)
{
    // The low bit of hEvent only asks Windows not to queue a completion packet.
    return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR{1});
}

std::string Hex(uint8_t code)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", code);
    return text;
}

} // namespace

ULONG_PTR NtStatusOf(DWORD error)
{
    for (const StatusPair& pair : kStatuses) {
        if (pair.error == error) {
            return pair.status;
        }
    }
    return 0xC0000001;
}

DWORD ErrorOfNtStatus(ULONG_PTR status)
{
    for (const StatusPair& pair : kStatuses) {
        if (pair.status == status) {
            return pair.error;
        }
    }
    return ERROR_GEN_FAILURE;
}

Device::Device(int id, const Family& family, Identity identity)
    : id_(id), family_(family), identity_(std::move(identity))
{
    for (int i = 0; i < kPropertyCount; ++i) {
        properties[i] = std::string(family.properties[i]);
    }
    properties[1] = identity_.serial;
    for (const RegisterValue& value : family.fpgaDefaults) {
        fpga[value.reg & 0xFF] = static_cast<uint8_t>(value.value);
    }
    for (const RegisterValue& value : family.sensorDefaults) {
        sensor[value.reg] = value.value;
    }
    filmVoltage = family.powerOnFilmVoltage;
    std::copy(std::begin(family.firmware), std::end(family.firmware), fpga.begin() + 0xF0);
    std::copy(family.calibrationBlock.begin(), family.calibrationBlock.end(), eeprom.begin() + kCalibrationAddress);
    std::copy(family.eepromStart.begin(), family.eepromStart.end(), eeprom.begin());
}

void Device::Complete(Transfer& transfer, DWORD error)
{
    transfer.done = true;
    transfer.error = error;
    VXSIM_TRANSFER entry{};
    entry.device = id_;
    entry.direction = transfer.direction;
    entry.pipe = transfer.pipe;
    entry.error = static_cast<int>(error);
    entry.length = static_cast<int>(error == 0 ? transfer.filled : transfer.length);
    uint32_t shown = transfer.direction == VXSIM_OUT ? transfer.length : transfer.filled;
    std::memcpy(entry.data, transfer.buffer, std::min<uint32_t>(shown, VXSIM_LOG_DATA));
    Bus::Get().Log(entry);
    if (transfer.overlapped != nullptr) {
        transfer.overlapped->InternalHigh = transfer.filled;
        transfer.overlapped->Internal = NtStatusOf(error);
        if (HANDLE event = CompletionEvent(transfer.overlapped)) {
            SetEvent(event);
        }
    }
    Bus::Get().transferEnded.notify_all();
}

uint8_t Device::I2cValue(uint8_t slave, uint16_t reg, uint8_t otherwise) const
{
    auto it = i2c.find(static_cast<uint32_t>(slave) << 16 | reg);
    return it != i2c.end() ? it->second : otherwise;
}

uint32_t Device::FirmwareWord() const
{
    return fpga[0xF0] << 16 | fpga[0xF1] << 8 | fpga[0xF2];
}

size_t Device::StreamedFrameBytes() const
{
    constexpr uint8_t kConfigure = 0x00;
    constexpr uint8_t kStream = 0x01;
    constexpr uint8_t kFrameSize = 0x07;
    if (!sensorPowered || fpga[kConfigure] != 0 || fpga[kStream] != 1) {
        return 0;
    }
    return fpga[kFrameSize] | fpga[kFrameSize + 1] << 8 | fpga[kFrameSize + 2] << 16;
}

void Device::Detach()
{
    attached_ = false;
    for (int pipe = 0; pipe < kPipeCount; ++pipe) {
        for (auto& transfer : pending_[pipe]) {
            Complete(*transfer, ERROR_DEVICE_NOT_CONNECTED);
        }
        pending_[pipe].clear();
        queued_[pipe].clear();
    }
    for (auto& transfer : hung_) {
        Complete(*transfer, ERROR_DEVICE_NOT_CONNECTED);
    }
    hung_.clear();
}

Fault* Device::MatchFault(int direction, int pipe, int command)
{
    for (Fault& fault : faults_) {
        bool matches = fault.direction == direction && (fault.pipe < 0 || fault.pipe == pipe) &&
                       (fault.command < 0 || fault.command == command);
        if (!matches) {
            continue;
        }
        if (fault.seen++ < fault.skip || (fault.count > 0 && fault.used >= fault.count)) {
            continue;
        }
        ++fault.used;
        return &fault;
    }
    return nullptr;
}

void Device::StartWrite(const std::shared_ptr<Transfer>& transfer)
{
    if (!attached_) {
        Complete(*transfer, ERROR_DEVICE_NOT_CONNECTED);
        return;
    }
    if (Bus::Get().Suspended()) {
        transfer->held = true;
        hung_.push_back(transfer);
        return;
    }
    std::vector<uint8_t> frame(transfer->buffer, transfer->buffer + transfer->length);
    int command = frame.empty() ? -1 : frame[0];
    Fault* fault = MatchFault(VXSIM_OUT, transfer->pipe, command);
    int action = fault != nullptr ? fault->action : 0;
    if (action == VXSIM_FAULT_FAIL) {
        Complete(*transfer, ERROR_GEN_FAILURE);
        return;
    }
    if (action == VXSIM_FAULT_DROP) {
        hung_.push_back(transfer);
        return;
    }
    if (action == VXSIM_FAULT_SHORTEN) {
        frame.resize(std::min<size_t>(frame.size(), static_cast<size_t>(std::max(fault->value, 0))));
    }
    if (action == VXSIM_FAULT_CORRUPT && fault->offset >= 0 && static_cast<size_t>(fault->offset) < frame.size()) {
        frame[fault->offset] ^= static_cast<uint8_t>(fault->value);
    }
    if (action == VXSIM_FAULT_DELAY) {
        hung_.push_back(transfer);
        std::weak_ptr<Device> self = Bus::Get().Find(id_);
        Bus::Get().clock.After(static_cast<DWORD>(fault->value), [self, transfer, frame]() mutable {
            std::lock_guard lock(Bus::Get().mutex);
            auto device = self.lock();
            if (device && !transfer->done) {
                std::erase(device->hung_, transfer);
                device->Deliver(transfer, std::move(frame));
            }
        });
        return;
    }
    Deliver(transfer, std::move(frame));
}

void Device::Deliver(const std::shared_ptr<Transfer>& transfer, std::vector<uint8_t> frame)
{
    transfer->filled = static_cast<uint32_t>(frame.size());
    Complete(*transfer, 0);
    Receive(transfer->pipe, std::move(frame));
}

void Device::Receive(int pipe, std::vector<uint8_t> frame)
{
    Bus& bus = Bus::Get();
    std::string where = "device " + std::to_string(id_) + " (" + std::string(family_.name) + "): ";
    if (frame.empty()) {
        bus.ProtocolError(where + "empty frame on pipe " + std::to_string(pipe));
        return;
    }
    BlockResult block = family_.takeBlock != nullptr ? family_.takeBlock(*this, pipe, frame) : BlockResult::NotMine;
    if (block == BlockResult::Taken) {
        return;
    }
    if (block == BlockResult::Malformed) {
        bus.ProtocolError(where + "malformed block of " + std::to_string(frame.size()) + " bytes on pipe " +
                          std::to_string(pipe));
        return;
    }
    Command command{pipe, frame[0], std::span<const uint8_t>(frame).subspan(1)};
    auto find = [&](std::span<const CommandEntry> table) -> const CommandEntry* {
        auto it = std::find_if(table.begin(), table.end(), [&](const CommandEntry& entry) {
            return entry.code == command.code && entry.pipe == pipe;
        });
        return it == table.end() ? nullptr : &*it;
    };
    const CommandEntry* entry = find(family_.commands);
    if (entry == nullptr) {
        entry = find(SharedCommands());
    }
    if (entry == nullptr) {
        bus.ProtocolError(where + "unknown command " + Hex(command.code) + " on pipe " + std::to_string(pipe) + ", " +
                          std::to_string(frame.size()) + " bytes");
        return;
    }
    Replies replies;
    if (!entry->handler(*this, command, replies)) {
        bus.ProtocolError(where + "malformed command " + Hex(command.code) + ", " + std::to_string(frame.size()) +
                          " bytes");
        return;
    }
    lastCommand_ = command.code;
    for (auto& reply : replies.list) {
        Queue(reply.pipe, std::move(reply.bytes), command.code);
    }
}

void Device::Queue(int pipe, std::vector<uint8_t> bytes, int command)
{
    Message message{std::move(bytes), command};
    Fault* fault = MatchFault(VXSIM_IN, pipe, command);
    int action = fault != nullptr ? fault->action : 0;
    if (action == VXSIM_FAULT_DROP) {
        return;
    }
    if (action == VXSIM_FAULT_FAIL) {
        message.failsTransfer = true;
    }
    if (action == VXSIM_FAULT_SHORTEN) {
        message.bytes.resize(std::min<size_t>(message.bytes.size(), static_cast<size_t>(std::max(fault->value, 0))));
    }
    if (action == VXSIM_FAULT_CORRUPT && fault->offset >= 0 &&
        static_cast<size_t>(fault->offset) < message.bytes.size()) {
        message.bytes[fault->offset] ^= static_cast<uint8_t>(fault->value);
    }
    if (action == VXSIM_FAULT_DELAY) {
        std::weak_ptr<Device> self = Bus::Get().Find(id_);
        Bus::Get().clock.After(static_cast<DWORD>(fault->value), [self, pipe, message]() mutable {
            std::lock_guard lock(Bus::Get().mutex);
            if (auto device = self.lock(); device && device->attached_) {
                device->queued_[pipe].push_back(std::move(message));
                device->Pump(pipe);
            }
        });
        return;
    }
    queued_[pipe].push_back(std::move(message));
    Pump(pipe);
}

void Device::StartRead(const std::shared_ptr<Transfer>& transfer)
{
    if (!attached_) {
        Complete(*transfer, ERROR_DEVICE_NOT_CONNECTED);
        return;
    }
    pending_[transfer->pipe].push_back(transfer);
    Pump(transfer->pipe);
    if (transfer->pipe == kFramePipe && !transfer->done) {
        RequestFrame();
    }
}

// A read on the frame pipe gets the next frame, but no sooner than the sensor's frame interval after the last.
void Device::RequestFrame()
{
    if (family_.produceFrame == nullptr || frameScheduled_ || !queued_[kFramePipe].empty()) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= nextFrameDue_) {
        ProduceFrame();
        return;
    }
    frameScheduled_ = true;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextFrameDue_ - now).count() + 1;
    std::weak_ptr<Device> self = Bus::Get().Find(id_);
    Bus::Get().clock.After(static_cast<DWORD>(wait), [self] {
        std::lock_guard lock(Bus::Get().mutex);
        if (auto device = self.lock(); device && device->attached_) {
            device->frameScheduled_ = false;
            device->ProduceFrame();
        }
    });
}

// Nobody reading, or a sensor that streams nothing, sends nothing: the read then ends at its time-out.
void Device::ProduceFrame()
{
    if (pending_[kFramePipe].empty() || !queued_[kFramePipe].empty()) {
        return;
    }
    auto exposureStart = std::chrono::steady_clock::now();
    std::vector<uint8_t> frame = family_.produceFrame(*this);
    if (frame.empty()) {
        return;
    }
    nextFrameDue_ = exposureStart + std::chrono::milliseconds(family_.frameIntervalMs);
    Queue(kFramePipe, std::move(frame), -1);
    // A read that waits for more than one frame (short packets ignored) gets the next ones as they come.
    if (!pending_[kFramePipe].empty() && queued_[kFramePipe].empty()) {
        RequestFrame();
    }
}

void Device::Pump(int pipe)
{
    auto& pending = pending_[pipe];
    auto& queued = queued_[pipe];
    while (!Bus::Get().Suspended() && !pending.empty() && !queued.empty()) {
        Transfer& transfer = *pending.front();
        Message& message = queued.front();
        if (message.failsTransfer) {
            queued.pop_front();
            Complete(transfer, ERROR_GEN_FAILURE);
            pending.pop_front();
            continue;
        }
        size_t count = std::min<size_t>(transfer.length - transfer.filled, message.bytes.size() - message.consumed);
        std::memcpy(transfer.buffer + transfer.filled, message.bytes.data() + message.consumed, count);
        transfer.filled += static_cast<uint32_t>(count);
        message.consumed += count;
        bool messageEnded = message.consumed == message.bytes.size();
        if (messageEnded) {
            queued.pop_front();
        }
        if (transfer.filled == transfer.length || (messageEnded && !transfer.waitForFullLength)) {
            Complete(transfer, 0);
            pending.pop_front();
        }
    }
}

void Device::TimeOut(const std::shared_ptr<Transfer>& transfer)
{
    if (transfer->done) {
        return;
    }
    std::erase(pending_[transfer->pipe], transfer);
    std::erase(hung_, transfer);
    Complete(*transfer, ERROR_SEM_TIMEOUT);
}

void Device::AbortPipe(int pipe)
{
    for (auto& transfer : pending_[pipe]) {
        Complete(*transfer, ERROR_OPERATION_ABORTED);
    }
    pending_[pipe].clear();
    std::erase_if(hung_, [&](const std::shared_ptr<Transfer>& transfer) {
        if (transfer->pipe != pipe) {
            return false;
        }
        Complete(*transfer, ERROR_OPERATION_ABORTED);
        return true;
    });
}

void Device::AbortAll()
{
    for (int pipe = 0; pipe < kPipeCount; ++pipe) {
        AbortPipe(pipe);
    }
}

void Device::ReleaseHeld()
{
    std::vector<std::shared_ptr<Transfer>> held;
    std::erase_if(hung_, [&](const std::shared_ptr<Transfer>& transfer) {
        if (transfer->held) {
            held.push_back(transfer);
        }
        return transfer->held;
    });
    for (auto& transfer : held) {
        transfer->held = false;
        StartWrite(transfer);
    }
    for (int pipe = 0; pipe < kPipeCount; ++pipe) {
        Pump(pipe);
    }
}

void Device::LogExchange(int direction, int pipe, DWORD error, const std::vector<uint8_t>& bytes) const
{
    VXSIM_TRANSFER entry{};
    entry.device = id_;
    entry.direction = direction;
    entry.pipe = pipe;
    entry.error = static_cast<int>(error);
    entry.length = static_cast<int>(bytes.size());
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), VXSIM_LOG_DATA), entry.data);
    Bus::Get().Log(entry);
}

// Shortened or corrupted bytes go on as they are; a delay is not played (the bridge's calls are answered at
// once, and a late sample is VXSIM_CameraDelaySamples).
Device::Exchange Device::CameraExchange(int direction, int pipe, int code, std::vector<uint8_t>& bytes)
{
    const Fault* fault = attached_ ? MatchFault(direction, pipe, code) : nullptr;
    const int action = fault != nullptr ? fault->action : 0;
    if (action == VXSIM_FAULT_SHORTEN) {
        bytes.resize(std::min<size_t>(bytes.size(), static_cast<size_t>(std::max(fault->value, 0))));
    }
    if (action == VXSIM_FAULT_CORRUPT && fault->offset >= 0 && static_cast<size_t>(fault->offset) < bytes.size()) {
        bytes[static_cast<size_t>(fault->offset)] ^= static_cast<uint8_t>(fault->value);
    }
    const Exchange result = !attached_ || action == VXSIM_FAULT_FAIL ? Exchange::Failed
                            : action == VXSIM_FAULT_DROP             ? Exchange::Dropped
                                                                     : Exchange::Done;
    LogExchange(direction, pipe, result == Exchange::Done ? 0 : ERROR_GEN_FAILURE, bytes);
    return result;
}

} // namespace vxsim

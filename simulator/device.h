// One simulated scanner: its state (registers, EEPROM, property strings, platen) and its six pipes.
// Everything here is guarded by the bus lock (bus.h); no member takes a lock of its own.
#pragma once

#include "cipher.h"
#include "family.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vxsim {

constexpr int kPipeCount = 6;
// Pipe index to endpoint address: 0 commands out, 1 replies in, 2 flash and key out, 3 spare out,
// 4 frames in, 5 flash and mask in.
constexpr std::array<uint8_t, kPipeCount> kEndpoints = {0x01, 0x81, 0x02, 0x04, 0x86, 0x88};
constexpr int kCommandPipe = 0;
constexpr int kReplyPipe = 1;
constexpr int kFlashOutPipe = 2;
constexpr int kFramePipe = 4;
constexpr int kFlashInPipe = 5;
constexpr int kEepromSize = 8192;
// A rolled finger lies still on its first nail edge for a while, as a user waits for the roll to be taken,
// then rolls across to the other edge, and lifts.
constexpr int kRollHoldMs = 1000;
constexpr int kRollDurationMs = 2000;

struct SensorCache;

inline std::array<uint8_t, 256> BlankByteMemory()
{
    std::array<uint8_t, 256> memory;
    memory.fill(0xFF);
    return memory;
}

// One transfer the host has started and that has not ended yet.
struct Transfer
{
    int direction = 0; // VXSIM_OUT or VXSIM_IN
    int pipe = 0;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t filled = 0;
    bool waitForFullLength = false;   // IGNORE_SHORT_PACKETS: a short reply does not end the transfer
    OVERLAPPED* overlapped = nullptr; // null: a blocking call waits on `done`
    bool held = false;                // a write that waits for the system resume
    bool done = false;
    DWORD error = 0;
};

// A reply the device has queued on an IN pipe, tagged with the command byte it answers.
struct Message
{
    std::vector<uint8_t> bytes;
    int command = -1;
    bool failsTransfer = false;
    size_t consumed = 0;
};

// Replies produced by one command, queued by the caller after fault injection.
struct Replies
{
    struct Reply
    {
        int pipe;
        std::vector<uint8_t> bytes;
    };
    std::vector<Reply> list;
    void Add(int pipe, std::vector<uint8_t> bytes) { list.push_back({pipe, std::move(bytes)}); }
};

struct Fault
{
    int direction, pipe, command, skip, count, action, value, offset;
    int seen = 0;
    int used = 0;
};

// OVERLAPPED.Internal holds the NTSTATUS of a transfer, as Windows keeps it.
constexpr ULONG_PTR kStatusPending = 0x103;
ULONG_PTR NtStatusOf(DWORD error);
DWORD ErrorOfNtStatus(ULONG_PTR status);

// How a device shows on the bus.
struct Identity
{
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;
    std::wstring interfacePath; // of the USB device interface class
    std::wstring videoPath;     // of the video-capture class; empty unless the family has one
    std::wstring holdName;      // the named object that an open handle holds, so that a second open is refused
    bool fullSpeed = false;     // on a full-speed link rather than a high-speed one
};

class Device
{
public:
    Device(int id, const Family& family, Identity identity);

    int Id() const { return id_; }
    const Family& Model() const { return family_; }
    uint16_t VendorId() const { return identity_.vendorId; }
    uint16_t ProductId() const { return identity_.productId; }
    const std::wstring& InterfacePath() const { return identity_.interfacePath; }
    const std::wstring& VideoPath() const { return identity_.videoPath; }
    const std::wstring& HoldName() const { return identity_.holdName; }
    bool Attached() const { return attached_; }
    bool OnFullSpeedLink() const { return identity_.fullSpeed; }
    void Detach();

    // Host side: a transfer ends now or later through Complete (the overlapped event, or `done`).
    void StartWrite(const std::shared_ptr<Transfer>& transfer);
    void StartRead(const std::shared_ptr<Transfer>& transfer);
    void TimeOut(const std::shared_ptr<Transfer>& transfer);
    void AbortPipe(int pipe);
    void AbortAll();
    void Flush(int pipe) { queued_[pipe].clear(); }
    void ReleaseHeld(); // after a system resume

    void AddFault(const Fault& fault) { faults_.push_back(fault); }
    void ClearFaults() { faults_.clear(); }

    // The camera-type scanner's bridge calls and video samples are no USB transfers, but they go into the
    // traffic log and meet the faults as transfers do: a request goes out with its code first, an answer
    // comes in for the request of that code, and the bytes are left as the fault leaves them.
    enum class Exchange
    {
        Done,
        Failed,
        Dropped, // never answered
    };
    Exchange CameraExchange(int direction, int pipe, int code, std::vector<uint8_t>& bytes);

    // State, for the command handlers and the test exports.
    std::array<uint8_t, 256> fpga{};
    std::vector<uint16_t> sensor = std::vector<uint16_t>(65536); // 16-bit register numbers
    std::array<uint8_t, kEepromSize> eeprom{};
    std::array<std::string, kPropertyCount> properties;
    bool eepromWritable = false;
    bool powered = false;
    bool sensorPowered = false;
    bool filmOn = false;
    int filmMode = 0;
    int filmVoltage = 0;
    int ledMask = 0;
    int keyButtons = 0; // bit 0 first key, bit 1 second key
    // The finger on the platen: a print pressed until lifted, or rolled from left to right.
    struct Finger
    {
        std::vector<uint8_t> pixels; // empty when no finger is on the platen
        int width = 0;
        int height = 0;
        bool rolling = false;
        int slip = 0; // print pixels the print slides to the right over a roll (0: it rolls cleanly)
        std::chrono::steady_clock::time_point rollStart;
        uint32_t rollStartFrame = 0; // the device's frame count when the roll began
        int generation = 0;          // counts every placement, so that a roll's end lifts only its own finger
    };
    Finger finger;
    bool FingerOnPlaten() const { return !finger.pixels.empty(); }
    int FrameIntervalMs() const { return family_.frameIntervalMs; }
    // The sensor and its image cipher. The lens offsets are where the factory found the lens off its nominal
    // place, in sensor pixels; the calibration block records them as pos_row and pos_col.
    int lensRowOffset = 0;
    int lensColumnOffset = 0;
    bool noise = true;
    uint32_t framesSent = 0;
    std::chrono::steady_clock::time_point lastFrameAt; // when the sensor last rendered a frame
    // Counts a frame the sensor renders now; returns its number, which seeds the frame's noise.
    uint32_t NextFrame()
    {
        lastFrameAt = std::chrono::steady_clock::now();
        return framesSent++;
    }
    std::shared_ptr<SensorCache> sensorCache; // what the current window sees
    ImageCipher cipher;
    std::vector<uint8_t> lastPlainFrame; // the last frame sent, as it was before any encryption
    std::vector<uint8_t> keyBlock;       // received since the key transfer began
    // The camera-type scanner behind its bridge: the serial flash (blank until written) and the last bytes
    // written to each I2C slave register (slave << 8 | register).
    std::vector<uint8_t> cameraFlash;
    std::map<int, std::vector<uint8_t>> i2cWrites;
    int flashReadFailures = 0; // the next flash reads and writes through the bridge that fail
    int flashWriteFailures = 0;
    int sampleDelayMs = 0; // how long each video sample is held back
    int sampleBytes = 0;   // how many bytes of a frame each video sample carries; 0: all of them
    // Devices behind the FPGA's I2C bridge (command 21): slave << 16 | register to value.
    std::map<uint32_t, uint8_t> i2c;
    uint8_t I2cValue(uint8_t slave, uint16_t reg, uint8_t otherwise) const;
    // The firmware version of the FPGA models, registers F0..F2 as one word (1.2.3 is 0x10203).
    uint32_t FirmwareWord() const;
    // The bytes of a frame that the FPGA's size registers (07..09, low byte first) ask for while frames flow
    // (capture control 00 off, streaming 01 on, the sensor powered); 0 otherwise.
    size_t StreamedFrameBytes() const;
    uint8_t gainCode = 170; // command C0
    // The byte memory that a ZEPH-7 reads with command 25 (its register patch table); blank is 0xFF.
    std::array<uint8_t, 256> byteMemory = BlankByteMemory();
    std::vector<uint8_t> heldFrameHalf; // ZEPH-7's half-frame protocol: the right halves not yet asked for
    // The film driver level from which each half of a VALDORIN sensor is biased as it should be.
    int filmDriveNeeded[2] = {15, 15};

private:
    void Deliver(const std::shared_ptr<Transfer>& transfer, std::vector<uint8_t> frame);
    void Receive(int pipe, std::vector<uint8_t> frame);
    void Queue(int pipe, std::vector<uint8_t> bytes, int command);
    void Pump(int pipe);
    void RequestFrame();
    void ProduceFrame();
    Fault* MatchFault(int direction, int pipe, int command);
    void Complete(Transfer& transfer, DWORD error);
    void LogExchange(int direction, int pipe, DWORD error, const std::vector<uint8_t>& bytes) const;

    int id_;
    const Family& family_;
    Identity identity_;
    bool attached_ = true;
    int lastCommand_ = -1;
    std::array<std::deque<Message>, kPipeCount> queued_;
    std::array<std::deque<std::shared_ptr<Transfer>>, kPipeCount> pending_;
    std::vector<std::shared_ptr<Transfer>> hung_; // dropped or delayed writes, and writes held in sleep
    std::vector<Fault> faults_;
    std::chrono::steady_clock::time_point nextFrameDue_{};
    bool frameScheduled_ = false;
};

} // namespace vxsim

/*
 * Plays the bridge chip between the library and a simulated camera: enumeration, flash, I2C and
 * sensor registers. A bridge call takes the bus lock, turns its device index into a camera through
 * the list made by the last enumeration, checks its arguments, and passes a request through
 * CameraExchange, where faults can strike, before it touches the device's state.
 * VXSIM_BridgeEnumDevs therefore has to run before any call that takes an index. The calls that
 * take an id instead serve tests: they find the device on the bus directly and set up failures or
 * read back what was written.
 */
#include "camera_bridge.h"

#include "VexoriaSim.h"
#include "bus.h"
#include "camera.h"
#include "device.h"

#include <algorithm>
#include <cwctype>

using namespace vxsim;

namespace {

// Bridge calls answer 1 for success and 0 for failure. The test calls at the end of the file
// differ: they return 0 or a byte count, or VXSIM_ERR_NO_DEVICE.
constexpr int kOk = 1;
constexpr int kFailed = 0;
constexpr size_t kFlashBytes = kCameraFlashBytes;
constexpr uint32_t kSectorBytes = 0x1000;
constexpr int kMaxTransfer = 4096;
// Path buffer size in wide characters, terminator included.
constexpr int kPathUnits = 260;
constexpr wchar_t kBridgeInterface[] = L"{8c30d8a7-3c5e-4b2a-9e41-6f1d2b7a0c55}";

// The cameras the bridge listed at its last enumeration (bus lock held).
std::vector<std::weak_ptr<Device>>& Listed()
{
    // Weak references, so being listed does not keep an unplugged camera alive. A position in this
    // vector is the device index that callers pass.
    static std::vector<std::weak_ptr<Device>> listed;
    return listed;
}

// Turns a bridge index into a camera, or null when the index is out of range or the camera has
// been unplugged since the enumeration. Needs the bus lock. The factory flash is built on first
// use, because rendering its mask is work that only a camera reached through the bridge needs;
// after that, writes and erases persist in it.
std::shared_ptr<Device> Camera(int device)
{
    auto& listed = Listed();
    if (device < 0 || static_cast<size_t>(device) >= listed.size()) {
        return nullptr;
    }
    std::shared_ptr<Device> camera = listed[static_cast<size_t>(device)].lock();
    if (camera == nullptr || !camera->Attached()) {
        return nullptr;
    }
    if (camera->cameraFlash.empty()) {
        camera->cameraFlash = FactoryCameraFlash(*camera);
    }
    return camera;
}

// A failure the test asked for, counted down.
bool TakeFailure(int& failures)
{
    if (failures <= 0) {
        return false;
    }
    --failures;
    return true;
}

// The bridge call as the traffic log shows it: out on the command pipe, its code and then its address (four
// bytes, low first) or its slave and register, then the bytes written, or the count read; false when a fault
// failed or dropped it, or cut it short of what the bridge must know.
bool Request(Device& camera, std::vector<uint8_t>& request)
{
    // Taken before the exchange, which gets the request by reference and may shorten it. Callers
    // go on to use the request as the exchange left it.
    const size_t sent = request.size();
    return camera.CameraExchange(VXSIM_OUT, kCommandPipe, request[0], request) == Device::Exchange::Done &&
           request.size() == sent;
}

// A read's answer, in on the reply pipe: copied as it came, whole or not; false unless whole.
bool Answer(Device& camera, uint8_t code, std::vector<uint8_t> answer, uint8_t* out)
{
    const size_t asked = answer.size();
    const bool done = camera.CameraExchange(VXSIM_IN, kReplyPipe, code, answer) == Device::Exchange::Done;
    std::copy(answer.begin(), answer.end(), out);
    return done && answer.size() == asked;
}

std::vector<uint8_t> AddressedRequest(uint8_t code, uint32_t address)
{
    // Low byte first: address 0x11000 becomes 0x00, 0x10, 0x01, 0x00 after the code.
    return {code, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24)};
}

// A request's head, then the bytes it writes.
std::vector<uint8_t> Carrying(std::vector<uint8_t> head, const uint8_t* data, int length)
{
    const size_t headBytes = head.size();
    // The length must already be checked, since a negative one would turn into a huge size here.
    head.resize(headBytes + static_cast<size_t>(length));
    std::copy_n(data, length, head.begin() + static_cast<std::ptrdiff_t>(headBytes));
    return head;
}

bool InFlash(uint32_t address, int length)
{
    // Added in 64 bits, so an address near 0xFFFFFFFF cannot wrap round to a small sum. With
    // 0x200000 bytes of flash, 4096 bytes at 0x1FF000 just fit and at 0x1FF001 are refused. A
    // length of 0 passes.
    return length >= 0 && length <= kMaxTransfer && uint64_t(address) + uint64_t(length) <= kFlashBytes;
}

// The bridge's path names the camera's first USB function, in lower case, under the bridge's interface.
std::wstring BridgePath(const Device& camera)
{
    std::wstring video = camera.VideoPath();
    // Keeps what comes before the interface class in braces; the bridge's own class is appended in
    // its place.
    std::wstring path = video.substr(0, video.find(L'{'));
    std::transform(path.begin(), path.end(), path.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return path + kBridgeInterface;
}

} // namespace

extern "C" {

int VXSIM_BridgeEnumDevs(void)
{
    std::lock_guard lock(Bus::Get().mutex);
    // Starting afresh means that indexes from an earlier enumeration may now name another camera
    // or none.
    Listed().clear();
    for (const auto& device : Bus::Get().Present()) {
        if (device->Attached() && device->Model().videoCapture) {
            Listed().push_back(device);
        }
    }
    return kOk;
}

int VXSIM_BridgeGetDevCount(uint8_t* count)
{
    // The count covers every listed entry, also one unplugged since the enumeration, for which
    // Camera() then returns null.
    std::lock_guard lock(Bus::Get().mutex);
    if (count == nullptr) {
        return kFailed;
    }
    *count = static_cast<uint8_t>(Listed().size());
    return kOk;
}

int VXSIM_BridgeGetDevPath(wchar_t* path, int index)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> camera = Camera(index);
    if (camera == nullptr || path == nullptr) {
        return kFailed;
    }
    const std::wstring text = BridgePath(*camera);
    // Cuts the path to 259 characters plus the terminator, so the caller's buffer must have room
    // for 260.
    const size_t units = std::min(text.size(), size_t(kPathUnits - 1));
    std::copy_n(text.begin(), units, path);
    path[units] = L'\0';
    return kOk;
}

int VXSIM_BridgeExtRomRead(uint32_t address, int length, uint8_t* out, int device)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> camera = Camera(device);
    // TakeFailure stands last so that only a call that is otherwise valid uses up a requested
    // failure. With two failures set, the next two valid reads fail before any exchange, and the
    // third goes through.
    if (camera == nullptr || out == nullptr || !InFlash(address, length) || TakeFailure(camera->flashReadFailures)) {
        return kFailed;
    }
    // The byte count travels low byte first: 4096 is sent as 0x00, 0x10.
    const uint8_t count[] = {uint8_t(length), uint8_t(length >> 8)};
    std::vector<uint8_t> request = Carrying(AddressedRequest(VXSIM_BRIDGE_FLASH_READ, address), count, 2);
    if (!Request(*camera, request)) {
        return kFailed;
    }
    const auto first = camera->cameraFlash.begin() + address;
    return Answer(*camera, VXSIM_BRIDGE_FLASH_READ, {first, first + length}, out) ? kOk : kFailed;
}

// Like a serial flash, a write can only clear bits: a sector must be erased before it takes new bytes.
int VXSIM_BridgeExtRomWrite(uint32_t address, int length, const uint8_t* data, int device)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> camera = Camera(device);
    if (camera == nullptr || data == nullptr || !InFlash(address, length) || TakeFailure(camera->flashWriteFailures)) {
        return kFailed;
    }
    // One code byte and four address bytes come before the data.
    constexpr size_t kHead = 5;
    std::vector<uint8_t> request = Carrying(AddressedRequest(VXSIM_BRIDGE_FLASH_WRITE, address), data, length);
    if (!Request(*camera, request)) {
        return kFailed;
    }
    // The bytes come from the request after its exchange, not from the caller's data. ANDing keeps
    // cleared bits cleared: 0x5A over an erased 0xFF gives 0x5A, but 0x0F over 0xF0 gives 0x00.
    for (size_t i = kHead; i < request.size(); ++i) {
        camera->cameraFlash[address + i - kHead] &= request[i];
    }
    return kOk;
}

int VXSIM_BridgeSectorErase(uint32_t address, int device)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> camera = Camera(device);
    std::vector<uint8_t> request = AddressedRequest(VXSIM_BRIDGE_SECTOR_ERASE, address);
    if (camera == nullptr || address >= kFlashBytes || !Request(*camera, request)) {
        return kFailed;
    }
    // Rounds down to the start of the sector, so any address within it erases the whole: 0x11234
    // clears 0x11000 to 0x11FFF.
    std::fill_n(camera->cameraFlash.begin() + (address & ~(kSectorBytes - 1)), kSectorBytes, uint8_t{0xFF});
    return kOk;
}

int VXSIM_BridgeI2CWrite(uint8_t slave, uint8_t reg, int length, const uint8_t* data, int device)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> camera = Camera(device);
    if (camera == nullptr || data == nullptr || length < 1 || length > 16) {
        return kFailed;
    }
    constexpr size_t kHead = 3;
    std::vector<uint8_t> request = Carrying({VXSIM_BRIDGE_I2C_WRITE, slave, reg}, data, length);
    if (!Request(*camera, request)) {
        return kFailed;
    }
    // Keyed by slave and register together, so slave 0xC0 with register 0 is 0xC000, the entry
    // from which the camera's brightness takes its film voltage. Each write replaces the whole
    // entry; bytes of an earlier, longer write do not remain.
    camera->i2cWrites[slave << 8 | reg].assign(request.begin() + kHead, request.end());
    return kOk;
}

// Reads what was last written there (zeros for a register never written).
int VXSIM_BridgeI2CRead(uint8_t slave, uint8_t reg, int length, uint8_t* out, int device)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> camera = Camera(device);
    std::vector<uint8_t> request = {VXSIM_BRIDGE_I2C_READ, slave, reg, uint8_t(length)};
    if (camera == nullptr || out == nullptr || length < 1 || length > 16 || !Request(*camera, request)) {
        return kFailed;
    }
    // Works on a copy, so fitting it to the asked length leaves the stored bytes alone. If two
    // bytes were written and four are asked for, the answer is those two and then two zeros.
    std::vector<uint8_t> written = camera->i2cWrites[slave << 8 | reg];
    written.resize(static_cast<size_t>(length), 0);
    return Answer(*camera, VXSIM_BRIDGE_I2C_READ, std::move(written), out) ? kOk : kFailed;
}

// Register 0xFE selects the page; the others are kept by page.
int VXSIM_BridgeSensorRegWrite(uint8_t reg, int length, const uint8_t* data, int device)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> camera = Camera(device);
    if (camera == nullptr || data == nullptr || length != 1) {
        return kFailed;
    }
    std::vector<uint8_t> request = {VXSIM_BRIDGE_SENSOR_WRITE, reg, data[0]};
    if (!Request(*camera, request)) {
        return kFailed;
    }
    constexpr uint8_t kPageSelect = 0xFE;
    // The page selector itself is always stored on page 0, whichever page is current. After 0xFE
    // is set to 1, register 0x03 lands at index 259, while the exposure is read from indexes 3 and
    // 4, so it changes only with page 0 selected.
    const int page = reg == kPageSelect ? 0 : camera->sensor[kPageSelect];
    camera->sensor[page * 256 + reg] = request[2];
    return kOk;
}

// The bridge forgets a path until it enumerates again.
int VXSIM_BridgeDeletePath(const wchar_t* path)
{
    std::lock_guard lock(Bus::Get().mutex);
    if (path == nullptr) {
        return kFailed;
    }
    auto& listed = Listed();
    // Removal shifts later entries down: with two cameras listed, deleting the first makes the
    // second index 0. Entries whose device is gone are dropped too, and a path that matches
    // nothing still succeeds. The comparison is exact, case included.
    std::erase_if(listed, [&](const std::weak_ptr<Device>& entry) {
        std::shared_ptr<Device> camera = entry.lock();
        return camera == nullptr || BridgePath(*camera) == path;
    });
    return kOk;
}

// Sets how many of the coming flash reads and writes fail, replacing earlier counts; 0 ends the
// failures. It takes the bus id, not the bridge's index, so it works before any enumeration.
int VXSIM_BridgeFailFlash(int id, int reads, int writes)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> device = Bus::Get().Find(id);
    if (device == nullptr) {
        return VXSIM_ERR_NO_DEVICE;
    }
    device->flashReadFailures = reads;
    device->flashWriteFailures = writes;
    return 0;
}

int VXSIM_CameraDelaySamples(int id, int ms)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> device = Bus::Get().Find(id);
    if (device == nullptr) {
        return VXSIM_ERR_NO_DEVICE;
    }
    device->sampleDelayMs = ms;
    return 0;
}

int VXSIM_CameraShortenSamples(int id, int bytes)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> device = Bus::Get().Find(id);
    if (device == nullptr) {
        return VXSIM_ERR_NO_DEVICE;
    }
    device->sampleBytes = bytes;
    return 0;
}

// Lets a test see the last bytes written to a register without an exchange on the simulated bus.
// Copies at most size bytes and returns how many; 0 means that nothing was written there or that
// out is null.
int VXSIM_BridgeI2CWritten(int id, int slave, int reg, uint8_t* out, int size)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> device = Bus::Get().Find(id);
    if (device == nullptr) {
        return VXSIM_ERR_NO_DEVICE;
    }
    const auto it = device->i2cWrites.find(slave << 8 | reg);
    if (it == device->i2cWrites.end() || out == nullptr) {
        return 0;
    }
    const int count = std::min(size, static_cast<int>(it->second.size()));
    std::copy_n(it->second.begin(), count, out);
    return count;
}

} // extern "C"

// The simulator's C interface (VexoriaSim.h).
#include "VexoriaSim.h"
#include "bus.h"
#include "family.h"
#include "hooks.h"
#include "sensor.h"

#include "vx_build_settings.h"

#include <dbt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <numeric>

using namespace vxsim;

namespace {

constexpr int kMaxSerialLength = 31;
constexpr int kMaxPlatenSide = 4096;

// A listed device that is no scanner: no type, no commands.
const Family kForeign = [] {
    Family family;
    family.name = "foreign";
    return family;
}();

void KeepLoaded()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&KeepLoaded), &self);
}

// The library may have been loaded (or loaded again) since the last call.
void RedirectLibrary()
{
    KeepLoaded();
    if (HMODULE library = GetModuleHandleW(L"Vexoria.dll")) {
        RedirectModuleImports(library);
    }
}

constexpr size_t kMaxInstanceLength = 31;

bool IsInstance(const char* instance)
{
    size_t length = std::strlen(instance);
    return length > 0 && length <= kMaxInstanceLength &&
           std::all_of(instance, instance + length, [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::wstring LowerCase(std::wstring path)
{
    for (wchar_t& c : path) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return path;
}

std::wstring InterfacePath(int vendorId, int productId, const std::string& instance)
{
    wchar_t text[128];
    swprintf(text, 128, L"\\\\?\\USB#VID_%04X&PID_%04X#%hs#{A5DCBF10-6530-11D2-901F-00C04FB951ED}", vendorId, productId,
             instance.c_str());
    return text;
}

// The video-capture interface of the device's first function.
std::wstring VideoPath(int vendorId, int productId, const std::string& instance)
{
    wchar_t text[160];
    swprintf(text, 160, L"\\\\?\\USB#VID_%04X&PID_%04X&MI_00#%hs&0&0000#{6994AD05-93EF-11D0-A3CC-00A0C9223196}\\GLOBAL",
             vendorId, productId, instance.c_str());
    return text;
}

std::vector<Notification> NotificationTargets()
{
    std::vector<Notification> targets;
    for (const auto& [token, notification] : Bus::Get().notifications) {
        targets.push_back(notification);
    }
    return targets;
}

// Named objects are common to the processes of a session: a scanner of this process alone carries its id.
std::wstring HoldName(const std::wstring& path, bool shared)
{
    std::wstring name = L"Local\\VexoriaSim.Hold.";
    if (!shared) {
        name += std::to_wstring(GetCurrentProcessId()) + L".";
    }
    for (wchar_t c : path) {
        name += c == L'\\' ? L'_' : static_cast<wchar_t>(std::towupper(c));
    }
    return name;
}

int AttachAndAnnounce(std::shared_ptr<Device> device)
{
    std::vector<Notification> targets;
    int id = 0;
    {
        std::lock_guard lock(Bus::Get().mutex);
        id = Bus::Get().Attach(device);
        targets = NotificationTargets();
    }
    if (id > 0) {
        NotifyDeviceChange(targets, device->InterfacePath(), kUsbDeviceInterface, DBT_DEVICEARRIVAL);
        if (!device->VideoPath().empty()) {
            NotifyDeviceChange(targets, device->VideoPath(), kVideoCaptureInterface, DBT_DEVICEARRIVAL);
        }
        BroadcastDeviceTreeChange();
    }
    return id;
}

bool IsPrint(const unsigned char* pixels, int width, int height)
{
    return pixels != nullptr && width > 0 && height > 0 && width <= kMaxPlatenSide && height <= kMaxPlatenSide;
}

Device::Finger NoFinger(int generation)
{
    Device::Finger none;
    none.generation = generation;
    return none;
}

// Returns the placement's generation.
int PlaceFinger(Device& device, const unsigned char* pixels, int width, int height, bool rolling)
{
    Device::Finger finger;
    finger.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
    finger.width = width;
    finger.height = height;
    finger.rolling = rolling;
    finger.rollStart = std::chrono::steady_clock::now();
    finger.rollStartFrame = device.framesSent;
    finger.generation = device.finger.generation + 1;
    device.finger = std::move(finger);
    return device.finger.generation;
}

// While frames are read, however slowly, a rolled finger lifts once its roll is over in the roll's own time (see
// RollElapsedMs), so that the sensor sees the whole roll; when nobody has read a frame for a while (longer than a
// busy host pauses between two frames), it lifts on time.
constexpr auto kFramesStoppedAfter = std::chrono::milliseconds(4000);

void LiftAtRollEnd(std::weak_ptr<Device> self, int generation, int afterMs)
{
    Bus::Get().clock.After(static_cast<DWORD>(afterMs), [self, generation] {
        std::lock_guard lock(Bus::Get().mutex);
        auto rolled = self.lock();
        if (!rolled || rolled->finger.generation != generation) {
            return;
        }
        double left = kRollHoldMs + kRollDurationMs - RollElapsedMs(*rolled);
        bool framesFlow = std::chrono::steady_clock::now() - rolled->lastFrameAt < kFramesStoppedAfter;
        if (left > 0.0 && framesFlow) {
            LiftAtRollEnd(self, generation, std::max(static_cast<int>(left) + 1, rolled->FrameIntervalMs()));
            return;
        }
        rolled->finger = NoFinger(generation);
    });
}

bool IsLensOffset(int offset)
{
    return offset >= -128 && offset <= 127;
}

// The calibration block (version 4) keeps pos_row and pos_col in bytes 7 and 8 and its byte sum of bytes 1 to
// 11 in byte 12.
constexpr int kPosRowByte = 7;
constexpr int kPosColumnByte = 8;
constexpr int kChecksumByte = 12;

void RecordLensOffsets(Device& device, int row, int column)
{
    device.lensRowOffset = row;
    device.lensColumnOffset = column;
    if (device.Model().calibrationBlock.empty()) {
        return;
    }
    uint8_t* block = device.eeprom.data() + kCalibrationAddress;
    block[kPosRowByte] = static_cast<uint8_t>(row);
    block[kPosColumnByte] = static_cast<uint8_t>(column);
    block[kChecksumByte] = static_cast<uint8_t>(std::accumulate(block + 1, block + kChecksumByte, 0));
}

template <typename Action> int WithDevice(int id, Action action)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> device = Bus::Get().Find(id);
    return device == nullptr ? VXSIM_ERR_NO_DEVICE : action(*device);
}

} // namespace

extern "C" {

int VXSIM_PlugWith(const VXSIM_PLUG_OPTIONS* options)
{
    if (options == nullptr || (options->serial != nullptr && std::strlen(options->serial) > kMaxSerialLength) ||
        (options->instance != nullptr && !IsInstance(options->instance)) || !IsLensOffset(options->lensRowOffset) ||
        !IsLensOffset(options->lensColumnOffset)) {
        return VXSIM_ERR_ARGUMENT;
    }
    const Family* family = FindFamily(options->deviceType);
    if (family == nullptr) {
        return options->deviceType >= 1 && options->deviceType <= 14 ? VXSIM_ERR_UNSUPPORTED : VXSIM_ERR_ARGUMENT;
    }
    RedirectLibrary();
    int vendorId = options->vendorId != 0 ? options->vendorId : VX_USB_VENDOR_ID_1;
    int productId = options->productId != 0 ? options->productId : family->productId;
    int id = 0;
    {
        std::lock_guard lock(Bus::Get().mutex);
        id = Bus::Get().NextId();
    }
    char serial[16];
    std::snprintf(serial, sizeof serial, "SIM%04d", id);
    std::string instance = options->instance != nullptr ? options->instance : serial;
    bool lowerCase = options->lowerCasePath != 0;
    Identity identity;
    identity.vendorId = static_cast<uint16_t>(vendorId);
    identity.productId = static_cast<uint16_t>(productId);
    identity.serial = options->serial != nullptr ? options->serial : serial;
    identity.interfacePath = InterfacePath(vendorId, productId, instance);
    identity.interfacePath = lowerCase ? LowerCase(identity.interfacePath) : identity.interfacePath;
    if (family->videoCapture) {
        identity.videoPath = VideoPath(vendorId, productId, instance);
        identity.videoPath = lowerCase ? LowerCase(identity.videoPath) : identity.videoPath;
    }
    identity.holdName = HoldName(identity.interfacePath, options->instance != nullptr);
    identity.fullSpeed = options->fullSpeed != 0;
    auto device = std::make_shared<Device>(id, *family, std::move(identity));
    RecordLensOffsets(*device, options->lensRowOffset, options->lensColumnOffset);
    return AttachAndAnnounce(device);
}

int VXSIM_Plug(int deviceType)
{
    VXSIM_PLUG_OPTIONS options{};
    options.deviceType = deviceType;
    return VXSIM_PlugWith(&options);
}

int VXSIM_PlugForeign(const char* interfacePath)
{
    if (interfacePath == nullptr || std::strlen(interfacePath) == 0 || std::strlen(interfacePath) > 250) {
        return VXSIM_ERR_ARGUMENT;
    }
    RedirectLibrary();
    int id = 0;
    {
        std::lock_guard lock(Bus::Get().mutex);
        id = Bus::Get().NextId();
    }
    Identity identity;
    identity.interfacePath.assign(interfacePath, interfacePath + std::strlen(interfacePath));
    identity.holdName = HoldName(identity.interfacePath, false);
    return AttachAndAnnounce(std::make_shared<Device>(id, kForeign, std::move(identity)));
}

int VXSIM_Unplug(int id)
{
    std::shared_ptr<Device> device;
    std::vector<Notification> targets;
    {
        std::lock_guard lock(Bus::Get().mutex);
        device = Bus::Get().Remove(id);
        targets = NotificationTargets();
    }
    if (device == nullptr) {
        return VXSIM_ERR_NO_DEVICE;
    }
    // The function's video interface goes before the device, as Windows removes them.
    if (!device->VideoPath().empty()) {
        NotifyDeviceChange(targets, device->VideoPath(), kVideoCaptureInterface, DBT_DEVICEREMOVECOMPLETE);
    }
    NotifyDeviceChange(targets, device->InterfacePath(), kUsbDeviceInterface, DBT_DEVICEREMOVECOMPLETE);
    BroadcastDeviceTreeChange();
    return VXSIM_OK;
}

int VXSIM_Press(int id, const unsigned char* pixels, int width, int height)
{
    if (!IsPrint(pixels, width, height)) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        PlaceFinger(device, pixels, width, height, false);
        return VXSIM_OK;
    });
}

int VXSIM_Roll(int id, const unsigned char* pixels, int width, int height)
{
    return VXSIM_RollSlipping(id, pixels, width, height, 0);
}

int VXSIM_RollSlipping(int id, const unsigned char* pixels, int width, int height, int slip)
{
    if (!IsPrint(pixels, width, height) || slip < 0 || slip > width) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        int generation = PlaceFinger(device, pixels, width, height, true);
        device.finger.slip = slip;
        LiftAtRollEnd(Bus::Get().Find(id), generation, kRollHoldMs + kRollDurationMs);
        return VXSIM_OK;
    });
}

int VXSIM_Lift(int id)
{
    return WithDevice(id, [](Device& device) {
        device.finger = NoFinger(device.finger.generation + 1);
        return VXSIM_OK;
    });
}

int VXSIM_SetKeys(int id, int keys)
{
    if (keys < 0 || keys > 3) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        device.keyButtons = keys;
        return VXSIM_OK;
    });
}

int VXSIM_SetNoise(int id, int enabled)
{
    if (enabled != 0 && enabled != 1) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        device.noise = enabled == 1;
        return VXSIM_OK;
    });
}

int VXSIM_Suspend(void)
{
    BroadcastPower(PBT_APMSUSPEND);
    std::lock_guard lock(Bus::Get().mutex);
    Bus::Get().SetSuspended(true);
    return VXSIM_OK;
}

int VXSIM_Resume(void)
{
    {
        std::lock_guard lock(Bus::Get().mutex);
        Bus::Get().SetSuspended(false);
        for (const auto& device : Bus::Get().Present()) {
            device->ReleaseHeld();
        }
    }
    BroadcastPower(PBT_APMRESUMEAUTOMATIC);
    return VXSIM_OK;
}

int VXSIM_Redirect(const char* moduleName)
{
    KeepLoaded();
    HMODULE module = GetModuleHandleA(moduleName);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&VXSIM_Redirect), &self);
    if (module == nullptr || module == self) {
        return VXSIM_ERR_NO_MODULE;
    }
    return RedirectModuleImports(module);
}

int VXSIM_LogCount(void)
{
    std::lock_guard lock(Bus::Get().mutex);
    return static_cast<int>(Bus::Get().TrafficLog().size());
}

int VXSIM_LogEntry(int index, VXSIM_TRANSFER* entry)
{
    std::lock_guard lock(Bus::Get().mutex);
    const auto& log = Bus::Get().TrafficLog();
    if (entry == nullptr || index < 0 || static_cast<size_t>(index) >= log.size()) {
        return VXSIM_ERR_ARGUMENT;
    }
    *entry = log[index];
    return VXSIM_OK;
}

void VXSIM_ClearLog(void)
{
    std::lock_guard lock(Bus::Get().mutex);
    Bus::Get().ClearLog();
}

int VXSIM_LogToFile(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        return VXSIM_ERR_ARGUMENT;
    }
    std::lock_guard lock(Bus::Get().mutex);
    Bus::Get().SetLogFile(path);
    return VXSIM_OK;
}

int VXSIM_ProtocolErrors(char* text, int size)
{
    std::lock_guard lock(Bus::Get().mutex);
    const auto& errors = Bus::Get().ProtocolErrors();
    if (text != nullptr && size > 0) {
        std::string joined;
        for (const std::string& error : errors) {
            joined += error + "\n";
        }
        std::snprintf(text, static_cast<size_t>(size), "%s", joined.c_str());
    }
    return static_cast<int>(errors.size());
}

void VXSIM_ClearProtocolErrors(void)
{
    std::lock_guard lock(Bus::Get().mutex);
    Bus::Get().ClearProtocolErrors();
}

int VXSIM_AddFault(int id, const VXSIM_FAULT* fault)
{
    if (fault == nullptr || fault->action < VXSIM_FAULT_FAIL || fault->action > VXSIM_FAULT_DROP ||
        (fault->direction != VXSIM_OUT && fault->direction != VXSIM_IN) || fault->skip < 0 || fault->count < 0) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        device.AddFault(Fault{fault->direction, fault->pipe, fault->command, fault->skip, fault->count, fault->action,
                              fault->value, fault->offset});
        return VXSIM_OK;
    });
}

int VXSIM_ClearFaults(int id)
{
    return WithDevice(id, [](Device& device) {
        device.ClearFaults();
        return VXSIM_OK;
    });
}

int VXSIM_ReadRegister(int id, int space, int reg)
{
    return WithDevice(id, [&](Device& device) {
        if (space == VXSIM_FPGA && reg >= 0 && reg < 256) {
            return static_cast<int>(device.fpga[reg]);
        }
        if (space == VXSIM_SENSOR && reg >= 0 && reg < 65536) {
            return static_cast<int>(device.sensor[reg]);
        }
        if (space == VXSIM_I2C && reg >= 0 && reg < (1 << 24)) {
            auto it = device.i2c.find(static_cast<uint32_t>(reg));
            return it != device.i2c.end() ? static_cast<int>(it->second) : 0;
        }
        if (space == VXSIM_MEMORY && reg >= 0 && reg < static_cast<int>(device.byteMemory.size())) {
            return static_cast<int>(device.byteMemory[reg]);
        }
        return VXSIM_ERR_ARGUMENT;
    });
}

int VXSIM_WriteRegister(int id, int space, int reg, int value)
{
    return WithDevice(id, [&](Device& device) {
        if (space == VXSIM_FPGA && reg >= 0 && reg < 256 && value >= 0 && value < 256) {
            device.fpga[reg] = static_cast<uint8_t>(value);
            return VXSIM_OK;
        }
        if (space == VXSIM_SENSOR && reg >= 0 && reg < 65536 && value >= 0 && value < 65536) {
            device.sensor[reg] = static_cast<uint16_t>(value);
            return VXSIM_OK;
        }
        if (space == VXSIM_I2C && reg >= 0 && reg < (1 << 24) && value >= 0 && value < 256) {
            device.i2c[static_cast<uint32_t>(reg)] = static_cast<uint8_t>(value);
            return VXSIM_OK;
        }
        if (space == VXSIM_MEMORY && reg >= 0 && reg < static_cast<int>(device.byteMemory.size()) && value >= 0 &&
            value < 256) {
            device.byteMemory[reg] = static_cast<uint8_t>(value);
            return VXSIM_OK;
        }
        return VXSIM_ERR_ARGUMENT;
    });
}

int VXSIM_SetFilmDrive(int id, int upperLevel, int lowerLevel)
{
    if (upperLevel < 0 || upperLevel > 256 || lowerLevel < 0 || lowerLevel > 256) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        device.filmDriveNeeded[0] = upperLevel;
        device.filmDriveNeeded[1] = lowerLevel;
        return VXSIM_OK;
    });
}

int VXSIM_SetPropertyString(int id, int propertyId, const char* text)
{
    if (text == nullptr || propertyId < 0 || propertyId >= kPropertyCount || std::strlen(text) > 32) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        device.properties[propertyId] = text;
        return VXSIM_OK;
    });
}

int VXSIM_WriteMemory(int id, int address, const unsigned char* data, int length)
{
    if (data == nullptr || address < 0 || length < 0 || address + length > kEepromSize) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        std::memcpy(device.eeprom.data() + address, data, static_cast<size_t>(length));
        return VXSIM_OK;
    });
}

int VXSIM_ReadMemory(int id, int address, unsigned char* data, int length)
{
    if (data == nullptr || address < 0 || length < 0 || address + length > kEepromSize) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        std::memcpy(data, device.eeprom.data() + address, static_cast<size_t>(length));
        return VXSIM_OK;
    });
}

int VXSIM_LastPlainFrame(int id, unsigned char* data, int size)
{
    if (data == nullptr || size < 0) {
        return VXSIM_ERR_ARGUMENT;
    }
    return WithDevice(id, [&](Device& device) {
        const size_t copied = std::min(device.lastPlainFrame.size(), static_cast<size_t>(size));
        std::memcpy(data, device.lastPlainFrame.data(), copied);
        return static_cast<int>(copied);
    });
}

} // extern "C"

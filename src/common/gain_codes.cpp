#include "common/gain_codes.h"

#include "common/device_model.h"

#include <algorithm>
#include <array>

namespace vx {

namespace {

// The measured curves: VALDORIN on its second product id from level 12, RIMBA, and the camera-type
// scanner from level 12. Below level 12 the first two curves hold their first value.
constexpr int kFlatTop = 11;
constexpr std::array<int, 23> kType4Codes = {201, 196, 192, 189, 187, 184, 181, 178, 175, 172, 169, 167,
                                             162, 160, 156, 153, 150, 147, 144, 141, 137, 134, 131};
constexpr std::array<int, kContrastLevelCount> kRimbaCodes = {
    223, 219, 216, 213, 209, 206, 203, 200, 196, 193, 190, 186, 183, 180, 177, 174, 170, 167,
    164, 160, 157, 153, 150, 147, 144, 141, 137, 134, 131, 128, 125, 121, 118, 115, 112};
constexpr std::array<int, 23> kCameraCodes = {169, 166, 164, 161, 159, 156, 154, 151, 149, 146, 144, 141,
                                              139, 136, 134, 131, 129, 126, 124, 121, 119, 116, 114};
constexpr int kType4FlatCode = 202;
constexpr int kCameraFlatCode = 172;

// TARVEN: a linear gain up to level 27, then whole steps of the coarse gain bits.
constexpr int kTarvenLinearTop = 27;
constexpr int kValdorinNewTableFirmware = 0x10005;
constexpr int kTumarNewFirmware = 0x2000000;
constexpr int kZeph7NewFirmware = 0x1000000;

int Above(const std::array<int, 23>& codes, int flatCode, int level)
{
    return level <= kFlatTop ? flatCode : codes[static_cast<std::size_t>(level - kFlatTop - 1)];
}

int Tarven(int level)
{
    return level <= kTarvenLinearTop ? 73 + 2 * level : 127 + 256 * (level - kTarvenLinearTop);
}

GainCode Valdorin(const GainModel& model, int level)
{
    if (!model.gainTableSelector)
        return {static_cast<int>((200 - 2 * level) * 0.8), false};
    if (model.firmwareVersion >= kValdorinNewTableFirmware)
        return {260 - 3 * level, true};
    return {level <= 11 ? 182 - level : 171 - 3 * (level - 11), true};
}

int ValdorinRoic(int level, bool alternate)
{
    if (alternate)
        return 200 - 2 * level;
    return level <= 25 ? 200 - level : 175;
}

int NewerFirmwareCode(int level, int firmware, int newFirmware)
{
    return firmware >= newFirmware ? 240 - 2 * level : 236 - 2 * level;
}

} // namespace

GainCode GainCodeOf(const GainModel& model, int level, bool alternate)
{
    level = std::clamp(level, 0, kMaxContrastLevel);
    switch (model.deviceType) {
    case kDeviceTypeTarven:
    case kDeviceTypeTarvenMini:
    case kDeviceTypeTarvenMini2:
        return {Tarven(level), false};
    case kDeviceTypeValdorin:
        return Valdorin(model, level);
    case kDeviceTypeValdorinRoic:
        return {ValdorinRoic(level, alternate), false};
    case kDeviceTypeValdorin2:
        return {Above(kType4Codes, kType4FlatCode, level), true};
    case kDeviceTypeOrvello:
        return {3 + (73 * level) / 34, false};
    case kDeviceTypeFenda:
    case kDeviceTypeVornak:
        return {17 + 7 * level, false};
    case kDeviceTypeFenda2:
        return {(7 * level) / 2, false};
    case kDeviceTypeTumar:
        return {NewerFirmwareCode(level, model.firmwareVersion, kTumarNewFirmware), true};
    case kDeviceTypeZeph7:
        return {NewerFirmwareCode(level, model.firmwareVersion, kZeph7NewFirmware), true};
    case kDeviceTypeRimba:
        return {kRimbaCodes[static_cast<std::size_t>(level)], true};
    case kDeviceTypeCamera:
        return {Above(kCameraCodes, kCameraFlatCode, level), true};
    default:
        return {};
    }
}

} // namespace vx

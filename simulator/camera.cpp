#include "camera.h"

#include "device.h"
#include "sensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vxsim {
namespace {

// How the library reads the camera: raw row r, column 1023 - c is camera row 86 + c, column 140 + r. The
// raw frame is 1024 x 1216 pixels at about 1160 ppi; its half-size frame is what the lens map samples.
constexpr int kRawWidth = 1024;
constexpr int kRawHeight = 1216;
constexpr int kRowOrigin = 86;
constexpr int kColumnOrigin = 140;

// The calibration block of the record: version 4, the distortion centre offsets ppi_hor and ppi_ver that
// make the factory's map spread 2.32 raw pixels over a 500-ppi pixel, and its check byte.
constexpr int kPpiHorizontal = 95;
constexpr int kPpiVertical = 55;
constexpr uint32_t kRecordAddress = 0x10000;
constexpr uint32_t kMaskAddress = 0x11000;
constexpr int kTextBytes = 32;
constexpr int kVendorOffset = 480;
constexpr int kCalibrationOffset = 484;

// The lens: the map's radius in raw pixels is the platen radius plus a distortion that the table gives over
// the rim-relative radius (the factory's numbers), centred half a pixel past the raw frame's middle.
constexpr double kDistortion[11] = {0.0, -0.2, -0.2, -0.2, -0.4, -0.4, -0.6, -0.8, -0.8, -1.0, -2.0};
constexpr double kCentreX = 513.5;
constexpr double kCentreY = 609.5;
constexpr double kRawPerPlatenX = 464.0 / 200.0;
constexpr double kRawPerPlatenY = 580.0 / 250.0;
const double kRimRadius = std::hypot(464.0, 580.0);
const double kRho = std::sqrt(213444.0 + 311364.0);

// Full contact at the library's start point (exposure 1260, film voltage 152) in grey levels; a lower film
// voltage lights the film more.
constexpr double kRidgeSignal = 95.0;
constexpr double kReferenceExposure = 1260.0;
constexpr double kReferenceFilmDrop = 255.0 - 152.0;

double Distortion(double t)
{
    for (int k = 0; k < 10; ++k) {
        if (t >= k / 10.0 && t < (k + 1) / 10.0) {
            const double w = ((k + 1) / 10.0 - t) / 0.1;
            return w * kDistortion[k] + (1.0 - w) * kDistortion[k + 1];
        }
    }
    return kDistortion[10];
}

// The platen position that camera pixel (x, y) sees, 500-ppi pixels from the platen centre.
bool CameraPlaten(int x, int y, float* platenX, float* platenY)
{
    const int rawRow = x - kColumnOrigin;
    const int rawColumn = kRawWidth - 1 - (y - kRowOrigin);
    if (rawRow < 0 || rawRow >= kRawHeight || rawColumn < 0 || rawColumn >= kRawWidth) {
        return false;
    }
    const double ux = rawColumn - kCentreX;
    const double uy = rawRow - kCentreY;
    const double bent = std::hypot(ux, uy);
    double radius = bent;
    for (int i = 0; i < 6; ++i) {
        radius = bent - Distortion(radius / kRho) * kRimRadius / 145.0;
    }
    const double scale = bent > 0.0 ? radius / bent : 1.0;
    *platenX = static_cast<float>(ux * scale / kRawPerPlatenX);
    *platenY = static_cast<float>(uy * scale / kRawPerPlatenY);
    return true;
}

int SensorWord(const Device& device, int high)
{
    return (device.sensor[high] & 0xFF) << 8 | (device.sensor[high + 1] & 0xFF);
}

double CameraSignal(const Device& device)
{
    const auto film = device.i2cWrites.find(0xC0 << 8 | 0);
    if (film == device.i2cWrites.end() || film->second.size() < 2 || film->second[1] != 1) {
        return 0.0;
    }
    const double exposure = SensorWord(device, 0x03) / kReferenceExposure;
    const double light = std::max(255 - int(film->second[0]), 0) / kReferenceFilmDrop;
    return kRidgeSignal * exposure * light;
}

constexpr SensorModel kCameraSensor = {
    .arrayWidth = kCameraWidth,
    .arrayHeight = kCameraHeight,
    .nominalRow = 0,
    .nominalColumn = 0,
    .windowWidth = kCameraWidth,
    .windowHeight = kCameraHeight,
    .rowSign = 1,
    .columnSign = 1,
    .lens = {},
    .signalLevel = CameraSignal,
    .platenOf = CameraPlaten,
};

void PutText(std::vector<uint8_t>& flash, int field, const std::string& text)
{
    uint8_t* at = flash.data() + kRecordAddress + size_t(field) * kTextBytes;
    std::fill_n(at, kTextBytes, uint8_t{0});
    std::memcpy(at, text.data(), std::min<size_t>(text.size(), kTextBytes - 1));
}

// The mask of the half-size frame: each pixel the mean of the four camera pixels behind it.
uint8_t HalfMaskAt(int halfX, int halfY)
{
    const FactoryWindow factory{0, 0};
    int sum = 0;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const int rawColumn = 2 * halfX + dx;
            const int rawRow = 2 * halfY + dy;
            sum += UniformityMaskAt(kCameraSensor, factory, rawRow + kColumnOrigin,
                                    kRowOrigin + kRawWidth - 1 - rawColumn);
        }
    }
    return static_cast<uint8_t>((sum + 2) / 4);
}

} // namespace

std::vector<uint8_t> RenderCameraFrame(Device& device)
{
    return RenderFrame(device, kCameraSensor, SensorWindow{0, 0, kCameraHeight, kCameraWidth});
}

std::vector<uint8_t> FactoryCameraFlash(const Device& device)
{
    std::vector<uint8_t> flash(kCameraFlashBytes, 0xFF);
    std::fill_n(flash.begin() + kRecordAddress, 548, uint8_t{0});
    const std::string texts[] = {"ORVELLO 2.0", device.properties[1], "", "", "", "", "1.0.0", "A"};
    for (int field = 0; field < 8; ++field) {
        PutText(flash, field, texts[field]);
    }
    const uint8_t ids[] = {0x8F, 0x05, 0x00, 0x71};
    std::copy(std::begin(ids), std::end(ids), flash.begin() + kRecordAddress + kVendorOffset);
    uint8_t block[14] = {0xF1, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, kPpiHorizontal, kPpiVertical, 0x00};
    unsigned sum = 0;
    for (int i = 1; i < 12; ++i) {
        sum += block[i];
    }
    block[12] = static_cast<uint8_t>(sum);
    block[13] = 0xF2;
    std::copy(std::begin(block), std::end(block), flash.begin() + kRecordAddress + kCalibrationOffset);
    for (int y = 0; y < kRawHeight / 2; ++y) {
        for (int x = 0; x < kRawWidth / 2; ++x) {
            flash[kMaskAddress + size_t(y) * (kRawWidth / 2) + x] = HalfMaskAt(x, y);
        }
    }
    return flash;
}

} // namespace vxsim

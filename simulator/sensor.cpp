#include "sensor.h"

#include "device.h"

#include <algorithm>
#include <cmath>

namespace vxsim {

// What a window sees, worked out once per window: the platen position of each pixel (in print pixels from the
// platen centre, NaN where the lens shows nothing), its illumination and its dark level.
struct SensorCache
{
    const SensorModel* model = nullptr;
    SensorWindow window{};
    std::vector<float> platenX, platenY, light;
    std::vector<uint8_t> dark;
};

namespace {

constexpr double kMaskWhite = 240.0; // the white target's level at full illumination
constexpr int kDarkLevel = 7;
constexpr int kNoiseAmplitude = 2;
constexpr double kRollBandFraction = 1.0 / 3.0; // the part of a rolled print in contact at a time
constexpr double kRollBandEdge = 0.15;          // of the band: where contact fades at its sides

// Relative illumination of an array pixel: falls off from the optical axis, rises from left to right, and
// varies a little from pixel to pixel.
double Illumination(const SensorModel& sensor, const FactoryWindow& factory, int column, int row)
{
    double centreX = factory.column + sensor.windowWidth / 2.0;
    double centreY = factory.row + sensor.windowHeight / 2.0;
    double dx = (column - centreX) / (sensor.windowWidth / 2.0);
    double dy = (row - centreY) / (sensor.windowHeight / 2.0);
    double vignetting = 1.0 - 0.11 * (dx * dx + dy * dy);
    double leftToRight = 0.95 + 0.05 * std::clamp(dx, -1.0, 1.0);
    uint32_t hash = Hash(static_cast<uint32_t>(row) * 4099u + static_cast<uint32_t>(column));
    double response = 1.0 + ((hash & 0xFF) / 255.0 - 0.5) * 0.03;
    return std::max(vignetting, 0.0) * leftToRight * response;
}

// Inverts s = r (c0 - c4 r^4); false beyond the largest s the lens produces.
bool PlatenRadius(const Lens& lens, double s, double* r)
{
    double peakFourth = lens.c0 / (5.0 * lens.c4); // where the lens stops spreading the platen out
    if (s > std::pow(peakFourth, 0.25) * (lens.c0 - lens.c4 * peakFourth)) {
        return false;
    }
    double radius = s / lens.c0;
    for (int i = 0; i < 8; ++i) {
        double fourth = radius * radius * radius * radius;
        radius -= (radius * (lens.c0 - lens.c4 * fourth) - s) / (lens.c0 - 5.0 * lens.c4 * fourth);
    }
    *r = radius;
    return true;
}

// The platen position, in 500-ppi pixels from the platen centre, that an array pixel sees.
bool PlatenPosition(const SensorModel& sensor, const FactoryWindow& factory, int column, int row, float* x, float* y)
{
    const Lens& lens = sensor.lens;
    double u = (column - factory.column - lens.ox - 0.5) / lens.ax - 1.0;
    double w = (row - factory.row - lens.oy - 0.5) / lens.ay - 1.0;
    double s = std::hypot(u, w);
    double r = 0.0;
    if (!PlatenRadius(lens, s, &r)) {
        return false;
    }
    double scale = s > 0.0 ? r / s : 1.0 / lens.c0;
    *x = static_cast<float>(u * scale * (lens.finalWidth / 2));
    *y = static_cast<float>(w * scale * (lens.finalHeight / 2));
    return true;
}

std::shared_ptr<SensorCache> BuildCache(const SensorModel& sensor, const FactoryWindow& factory,
                                        const SensorWindow& window)
{
    auto cache = std::make_shared<SensorCache>();
    cache->model = &sensor;
    cache->window = window;
    size_t count = static_cast<size_t>(window.width) * window.height;
    cache->platenX.assign(count, NAN);
    cache->platenY.assign(count, NAN);
    cache->light.assign(count, 0.0f);
    cache->dark.assign(count, 0);
    for (int y = 0; y < window.height; ++y) {
        int row = window.row + y * window.step;
        for (int x = 0; x < window.width; ++x) {
            int column = window.column + x * window.step;
            size_t index = static_cast<size_t>(y) * window.width + x;
            bool inArray = row >= 0 && row < sensor.arrayHeight && column >= 0 && column < sensor.arrayWidth;
            if (!inArray) {
                continue;
            }
            cache->dark[index] = static_cast<uint8_t>(kDarkLevel + Hash(static_cast<uint32_t>(column)) % 3);
            float* platenX = &cache->platenX[index];
            float* platenY = &cache->platenY[index];
            bool seen = sensor.platenOf != nullptr
                            ? sensor.platenOf(column - factory.column, row - factory.row, platenX, platenY)
                            : PlatenPosition(sensor, factory, column, row, platenX, platenY);
            if (seen) {
                cache->light[index] =
                    sensor.evenlyLit ? 1.0f : static_cast<float>(Illumination(sensor, factory, column, row));
            }
        }
    }
    return cache;
}

const SensorCache& CacheFor(Device& device, const SensorModel& sensor, const SensorWindow& window)
{
    const auto& cache = device.sensorCache;
    bool same = cache && cache->model == &sensor && cache->window.row == window.row &&
                cache->window.column == window.column && cache->window.width == window.width &&
                cache->window.height == window.height && cache->window.step == window.step;
    if (!same) {
        device.sensorCache = BuildCache(sensor, FactoryWindowOf(device, sensor), window);
    }
    return *device.sensorCache;
}

} // namespace

double RollElapsedMs(const Device& device)
{
    const Device::Finger& finger = device.finger;
    double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - finger.rollStart).count();
    if (device.FrameIntervalMs() <= 0) {
        return wall;
    }
    double framed = static_cast<double>(device.framesSent - finger.rollStartFrame) * device.FrameIntervalMs();
    return std::min(wall, framed);
}

PlatenContact ContactOf(const Device& device)
{
    const Device::Finger& finger = device.finger;
    PlatenContact contact;
    if (!finger.rolling) {
        return contact;
    }
    double progress = std::clamp((RollElapsedMs(device) - kRollHoldMs) / kRollDurationMs, 0.0, 1.0);
    double band = finger.width * kRollBandFraction;
    contact.rolling = true;
    contact.halfWidth = band / 2.0;
    contact.centre = band / 2.0 + progress * (finger.width - band);
    contact.edge = std::max(band * kRollBandEdge, 1.0);
    contact.slide = progress >= 0.5 ? finger.slip : 0.0; // the finger slips at once, half way
    return contact;
}

namespace {

// Ridge contact (0 none, 1 full) of the print at a position in print pixels: the print's darkness, bilinear.
inline float PrintContact(const Device::Finger& finger, float x, float y)
{
    if (!(x >= 0.0f && y >= 0.0f && x < finger.width - 1 && y < finger.height - 1)) {
        return 0.0f;
    }
    int x0 = static_cast<int>(x);
    int y0 = static_cast<int>(y);
    float fx = x - x0;
    float fy = y - y0;
    const uint8_t* p = finger.pixels.data() + static_cast<size_t>(y0) * finger.width + x0;
    float top = p[0] + (p[1] - p[0]) * fx;
    float bottom = p[finger.width] + (p[finger.width + 1] - p[finger.width]) * fx;
    return (255.0f - (top + (bottom - top) * fy)) * (1.0f / 255.0f);
}

class Noise
{
public:
    Noise(int device, uint32_t frame) : state_(Hash(static_cast<uint32_t>(device) * 0x9E3779B9u ^ Hash(frame)) | 1) {}
    int Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<int>(state_ % (2 * kNoiseAmplitude + 1)) - kNoiseAmplitude;
    }

private:
    uint32_t state_;
};

} // namespace

uint32_t Hash(uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352D;
    value ^= value >> 15;
    value *= 0x846CA68B;
    return value ^ (value >> 16);
}

FactoryWindow FactoryWindowOf(const Device& device, const SensorModel& sensor)
{
    return {sensor.nominalRow + sensor.rowSign * device.lensRowOffset,
            sensor.nominalColumn + sensor.columnSign * device.lensColumnOffset};
}

uint8_t UniformityMaskAt(const SensorModel& sensor, const FactoryWindow& factory, int x, int y)
{
    double level = kMaskWhite * Illumination(sensor, factory, factory.column + x, factory.row + y);
    return static_cast<uint8_t>(std::clamp(std::lround(level), 0L, 255L));
}

std::vector<uint8_t> RenderFrame(Device& device, const SensorModel& sensor, const SensorWindow& window)
{
    const SensorCache& cache = CacheFor(device, sensor, window);
    const Device::Finger& finger = device.finger;
    bool touched = device.FingerOnPlaten();
    PlatenContact contact = ContactOf(device);
    float signal = static_cast<float>(sensor.signalLevel(device));
    float centreX = finger.width / 2.0f;
    float centreY = finger.height / 2.0f;
    Noise noise(device.Id(), device.NextFrame());
    std::vector<uint8_t> frame(cache.dark.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        float level = cache.dark[i] + 0.5f; // rounds on the truncation below
        if (touched && cache.light[i] > 0.0f) {
            float printX = cache.platenX[i] + centreX - static_cast<float>(contact.slide);
            float ridge = PrintContact(finger, printX, cache.platenY[i] + centreY);
            if (ridge > 0.0f) {
                level += ridge * static_cast<float>(contact.At(printX)) * cache.light[i] * signal;
            }
        }
        int value = static_cast<int>(level) + (device.noise ? noise.Next() : 0);
        frame[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
    return frame;
}

} // namespace vxsim

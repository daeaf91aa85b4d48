#include "contact_sensor.h"

#include "device.h"
#include "sensor.h"

#include <algorithm>
#include <cmath>

namespace vxsim {
namespace {

constexpr double kWhiteTarget = 240.0;
constexpr int kDarkLevel = 7;
constexpr int kNoiseAmplitude = 2;
constexpr int kPatternColumnPeriod = 16;
constexpr int kPatternRowPeriod = 32;
constexpr int kPatternColumnLevel = 24;
constexpr int kPatternRowLevel = 12;

// Ridge contact (0 none, 1 full) at a print position: the print's darkness.
float Contact(const Device::Finger& finger, int x, int y)
{
    if (x < 0 || y < 0 || x >= finger.width || y >= finger.height) {
        return 0.0f;
    }
    return (255.0f - finger.pixels[static_cast<size_t>(y) * finger.width + x]) * (1.0f / 255.0f);
}

} // namespace

double ContactIllumination(const ContactSensor& sensor, int x, int y)
{
    double across = static_cast<double>(x) / std::max(sensor.width - 1, 1);
    double dx = 2.0 * across - 1.0;
    double dy = 2.0 * y / std::max(sensor.height - 1, 1) - 1.0;
    double leftToRight = sensor.leftEdgeLight + (1.0 - sensor.leftEdgeLight) * across;
    return leftToRight * (1.0 - 0.12 * (dx * dx + dy * dy));
}

uint8_t ContactUniformityAt(const ContactSensor& sensor, int x, int y)
{
    return static_cast<uint8_t>(std::lround(kWhiteTarget * ContactIllumination(sensor, x, y)));
}

int ContactFixedPattern(int x, int y)
{
    return (x % kPatternColumnPeriod == 3 ? kPatternColumnLevel : 0) +
           (y % kPatternRowPeriod == 7 ? kPatternRowLevel : 0);
}

bool IsStuckLit(const ContactSensor& sensor, int x, int y)
{
    return std::any_of(sensor.stuckLit.begin(), sensor.stuckLit.end(),
                       [&](const ColumnRun& run) { return run.x == x && y >= run.y && y < run.y + run.length; });
}

std::vector<uint8_t> RenderContactFrame(Device& device, const ContactSensor& sensor, bool lit, double ridgeSignal)
{
    const Device::Finger& finger = device.finger;
    bool touched = lit && device.FingerOnPlaten();
    const PlatenContact contact = ContactOf(device);
    int left = finger.width / 2 - sensor.width / 2;
    int centreRow = finger.rolling && sensor.rollCentreRow > 0 ? sensor.rollCentreRow : sensor.height / 2;
    int top = finger.height / 2 - centreRow;
    uint32_t noise = Hash(static_cast<uint32_t>(device.Id()) * 0x9E3779B9u ^ Hash(device.NextFrame())) | 1;
    std::vector<uint8_t> frame(static_cast<size_t>(sensor.width) * sensor.height);
    for (int y = 0; y < sensor.height; ++y) {
        for (int x = 0; x < sensor.width; ++x) {
            double level = kDarkLevel + sensor.patternShare * ContactFixedPattern(x, y) + 0.5;
            if (touched) {
                level += Contact(finger, left + x, top + y) * contact.At(left + x) * ContactIllumination(sensor, x, y) *
                         ridgeSignal;
            }
            int value = static_cast<int>(level);
            if (device.noise) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                value += static_cast<int>(noise % (2 * kNoiseAmplitude + 1)) - kNoiseAmplitude;
            }
            frame[static_cast<size_t>(y) * sensor.width + x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
    }
    if (lit) {
        for (const ColumnRun& run : sensor.stuckLit) {
            for (int y = run.y; y < run.y + run.length; ++y) {
                frame[static_cast<size_t>(y) * sensor.width + run.x] = 255;
            }
        }
    }
    return frame;
}

std::vector<uint8_t> ContactMaskStream(const ContactSensor& sensor, const MaskPages& pages, size_t length)
{
    const size_t pixels = static_cast<size_t>(sensor.width) * sensor.height;
    std::vector<uint8_t> data(pixels * 9 / 8, 0);
    for (int y = 0; y < sensor.height; ++y) {
        for (int x = 0; x < sensor.width; ++x) {
            size_t pixel = static_cast<size_t>(y) * sensor.width + x;
            data[pixel] = ContactUniformityAt(sensor, x, y);
            if (IsStuckLit(sensor, x, y)) {
                data[pixels + pixel / 8] |= static_cast<uint8_t>(0x80 >> (pixel % 8));
            }
        }
    }
    std::vector<uint8_t> stream(length, 0);
    for (size_t page = 0; pages.lead + (page + 1) * pages.pageBytes <= length; ++page) {
        uint8_t* out = stream.data() + pages.lead + page * pages.pageBytes;
        uint8_t sum = 0;
        for (size_t i = 0; i < pages.pageData; ++i) {
            size_t index = page * pages.pageData + i;
            out[i] = index < data.size() ? data[index] : 0;
            sum = static_cast<uint8_t>(sum + out[i]);
        }
        out[pages.pageData] = sum;
    }
    return stream;
}

bool WriteFilmRegister(Device& device, const Command& command, Replies& replies, const FilmRegisters& registers)
{
    if (!RunSharedCommand(device, command, replies)) {
        return false;
    }
    uint8_t reg = command.payload[0];
    uint8_t value = command.payload[2];
    if (reg == registers.filmOff && value == 0) {
        device.filmOn = false;
    }
    if (reg == registers.maskStart && value == 1) {
        replies.Add(kFlashInPipe, ContactMaskStream(*registers.sensor, registers.pages, registers.maskLength(device)));
    }
    return true;
}

} // namespace vxsim

// The analog touch-on-finger sensor of a TUMAR: each analysed frame reads its analog value and base (FPGA
// registers) and the touch value, a count. The spoof decision reads what the last frame measured.

#include "capture/main_capture.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <algorithm>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandTouchCount = 0x29;
constexpr uint32_t kCountTimeoutMs = 1000;
constexpr uint8_t kAnalogRegisters[] = {0x60, 0x61, 0x66, 0x67}; // value high, low; base high, low
constexpr uint32_t kRegisterTimeoutMs = 5000;
constexpr int kFirmwareAnalogValue = 0x03000000;     // from here flat captures read the analog registers
constexpr int kFirmwareUnaveragedValue = 0x03020000; // from here the touch value is taken as read
constexpr int kLargestTouchValue = 10000;            // a larger count is no reading
constexpr int kLowestReading = 20001;                // analog readings outside this range are not kept
constexpr int kHighestReading = 29999;

bool IsKeptReading(int reading)
{
    return reading >= kLowestReading && reading <= kHighestReading;
}

// The count of command 0x29, two bytes little-endian; 0 when the exchange fails.
int ReadTouchCount(CMainCapture& engine)
{
    uint8_t reply[2] = {};
    engine._UsbBulkOutIn(kCommandTouchCount, nullptr, 0, reply, sizeof reply, kCountTimeoutMs);
    return reply[0] | reply[1] << 8;
}

struct AnalogReading
{
    int value = 0;
    int base = 0;
    bool complete = false;
};

// The four registers in order; a failed read leaves its byte and those after it 0.
AnalogReading ReadAnalog(CMainCapture& engine)
{
    uint8_t bytes[4] = {};
    size_t read = 0;
    while (read < 4 && engine._ReadFpgaRegister(kAnalogRegisters[read], &bytes[read], kRegisterTimeoutMs) == VXRA_OK)
        ++read;
    return {bytes[0] << 8 | bytes[1], bytes[2] << 8 | bytes[3], read == 4};
}

} // namespace

void CMainCapture::_MeasureTOF_Tumar()
{
    AtofState& atof = m_Atof;
    atof.lastReading = atof.lastBaseReading = atof.touchValue = 0;
    const int firmware = m_DeviceInfo.identity.firmwareVersion;
    int value = 0;
    if (m_CaptureProps.request.imageType == 1 || firmware < kFirmwareAnalogValue) {
        value = ReadTouchCount(*this);
    } else {
        const AnalogReading analog = ReadAnalog(*this);
        if (analog.complete)
            value = ReadTouchCount(*this);
        if (IsKeptReading(analog.value))
            atof.lastReading = analog.value;
        if (IsKeptReading(analog.base))
            atof.lastBaseReading = analog.base;
    }
    if (value > kLargestTouchValue)
        value = 0;
    // Older firmware reads noisily: the value is the mean of the last three positive ones.
    if (firmware < kFirmwareUnaveragedValue && value != 0) {
        atof.touchHistory[atof.touchHistoryIndex] = value;
        atof.touchHistoryIndex = (atof.touchHistoryIndex + 1) % 3;
        int sum = 0, counted = 0;
        for (const int earlier : atof.touchHistory)
            if (earlier > 0)
                sum += earlier, ++counted;
        value = sum / counted;
    }
    atof.touchValue = value;
    m_pAlgorithm->m_nTouchValue = value;
}

} // namespace vx::capture

#pragma once
// The writer of the sensor set-ups: named register sequences played in order, each write checked, the first
// failure ending the chain. Pauses are steps of the sequence.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <span>

namespace vx::capture {

// One step of a sensor sequence: a 16-bit register write, or a pause (register kPause, value in ms).
struct SensorStep
{
    uint16_t reg;
    uint16_t value;
};
inline constexpr uint16_t kPause = 0xFFFF;

struct FpgaWrite
{
    uint8_t reg;
    uint8_t value;
};

class SetupWriter
{
public:
    explicit SetupWriter(CMainCapture& engine) : m_engine(engine) {}

    bool Fpga(uint8_t reg, uint8_t value) { return Ok(m_engine._WriteFpgaRegister(reg, value)); }
    bool Fpga(std::span<const FpgaWrite> writes)
    {
        for (const FpgaWrite& w : writes)
            if (!Fpga(w.reg, w.value))
                return false;
        return true;
    }
    bool Command(uint8_t code) { return Ok(m_engine._UsbBulkOutIn(code, nullptr, 0, nullptr, 0)); }
    bool Sensor(uint16_t reg, uint16_t value) { return Ok(m_engine._WriteSensorRegister(reg, value)); }
    bool Play(std::span<const SensorStep> steps)
    {
        for (const SensorStep& step : steps) {
            if (step.reg == kPause)
                ::Sleep(step.value);
            else if (!Sensor(step.reg, step.value))
                return false;
        }
        return true;
    }
    bool Reset() { return Ok(m_engine._SendResetCommand()); }
    // The frame size registers between a held capture control and the reset.
    bool PrepareFrame(int frameBytes)
    {
        return Fpga(kCaptureControl, 1) && Fpga(kStreamEnable, 0) && Pause(100) && Reset() &&
               Fpga(kFrameBytes, static_cast<uint8_t>(frameBytes)) &&
               Fpga(kFrameBytes + 1, static_cast<uint8_t>(frameBytes >> 8)) &&
               Fpga(kFrameBytes + 2, static_cast<uint8_t>(frameBytes >> 16)) && Fpga(kCaptureControl, 0);
    }
    // The framing of the film scanners, whose FPGA wants 50 ms after each switch: capture control on,
    // streaming off, reset, the frame size and the model's `timing` registers, capture control off.
    bool PacedFrame(int frameBytes, std::span<const FpgaWrite> timing = {})
    {
        return Fpga(kCaptureControl, 1) && Pause(50) && Fpga(kStreamEnable, 0) && Pause(50) && Reset() &&
               Fpga(kFrameBytes, static_cast<uint8_t>(frameBytes)) &&
               Fpga(kFrameBytes + 1, static_cast<uint8_t>(frameBytes >> 8)) &&
               Fpga(kFrameBytes + 2, static_cast<uint8_t>(frameBytes >> 16)) && Fpga(timing) && Pause(50) &&
               Fpga(kCaptureControl, 0) && Pause(50);
    }
    bool StartStream() { return Fpga(kStreamEnable, 1); }
    // Sensor registers 1 to 4: first row, first column, last row and last column offsets.
    bool Window(int row, int column, int width, int height)
    {
        return Sensor(1, static_cast<uint16_t>(row)) && Sensor(2, static_cast<uint16_t>(column)) &&
               Sensor(3, static_cast<uint16_t>(height - 1)) && Sensor(4, static_cast<uint16_t>(width - 1));
    }
    bool Pause(DWORD milliseconds)
    {
        ::Sleep(milliseconds);
        return true;
    }
    static bool Ok(int status) { return status == VXRA_OK; }

private:
    static constexpr uint8_t kCaptureControl = 0x00;
    static constexpr uint8_t kStreamEnable = 0x01;
    static constexpr uint8_t kFrameBytes = 0x07; // 0x07..0x09, low byte first
    CMainCapture& m_engine;
};

} // namespace vx::capture

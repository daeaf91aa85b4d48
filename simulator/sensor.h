// The optical sensor of the scanners that see the platen through a lens: a frame is the print on the platen,
// bent by the lens and seen at the sensor's resolution, times an uneven illumination, over a dark level with a
// fixed column pattern and seeded noise. Ridges in contact light up, so frames show bright ridges on near
// black. The factory's uniformity mask is the same illumination over a white target, so a library that
// corrects a frame with it gets an even image, and one that does not shows the shading.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vxsim {

class Device;

// The lens maps a platen position to the sensor radially: with (nx, ny) the position over the half-sizes of
// the final image, r = |(nx, ny)| becomes s = r (c0 - c4 r^4), and the sensor sees it at column
// ax (1 + s cos a) + ox + 0.5 and row ay (1 + s sin a) + oy + 0.5 of the factory window.
struct Lens
{
    double ax, ay, ox, oy;
    double c0, c4;
    int finalWidth, finalHeight; // the platen area at 500 ppi that the lens is made for
};

struct SensorModel
{
    int arrayWidth, arrayHeight;   // the pixel array that the window registers select from
    int nominalRow, nominalColumn; // the window that centres a lens sitting where it should
    int windowWidth, windowHeight; // its size
    // How the calibration's pos_row and pos_col move the factory window from the nominal one (+1 or -1).
    int rowSign, columnSign;
    Lens lens;
    // The signal of a ridge in full contact at full illumination, in grey levels, from the device's gain,
    // exposure and film settings; 0 while the film is dark.
    double (*signalLevel)(const Device& device);
    // Lit the same everywhere, for the sensors whose results no uniformity mask corrects.
    bool evenlyLit = false;
    // Optics of another form than the radial lens above: the platen position (500-ppi pixels from the platen
    // centre) that the pixel (x, y) of the factory window sees; false where it sees none.
    bool (*platenOf)(int x, int y, float* platenX, float* platenY) = nullptr;
};

// The window the sensor registers select: rows and columns of the pixel array.
struct SensorWindow
{
    int row, column, height, width;
    int step = 1; // 2: every second pixel of every second row (a quarter-size readout)
};

// The window of the factory calibration: centred on this device's lens. The mask covers it.
struct FactoryWindow
{
    int row, column;
};
FactoryWindow FactoryWindowOf(const Device& device, const SensorModel& sensor);

// How much of the print is in contact at a print column: all of it for a pressed finger; for a rolled one,
// after it has lain still for a moment, a band that travels from its left edge to its right.
struct PlatenContact
{
    bool rolling = false;
    double centre = 0.0;
    double halfWidth = 0.0;
    double edge = 1.0;
    double slide = 0.0; // how far a slipping print has slid on the platen, print pixels

    double At(double printX) const
    {
        if (!rolling) {
            return 1.0;
        }
        return std::clamp((halfWidth - std::abs(printX - centre)) / edge, 0.0, 1.0);
    }
};
PlatenContact ContactOf(const Device& device);
// How far a roll has gone, in milliseconds: the time since it began, but no more than the frames the sensor has
// rendered since then would take at its frame interval. A host too busy to read frames at the sensor's pace so
// sees the same roll, only slower, instead of a roll that jumps from frame to frame and ends half seen.
double RollElapsedMs(const Device& device);

// A well-mixed 32-bit hash: the seed of the sensors' noise and per-pixel variations.
uint32_t Hash(uint32_t value);

// The uniformity mask byte of a pixel of the factory window.
uint8_t UniformityMaskAt(const SensorModel& sensor, const FactoryWindow& factory, int x, int y);

// One frame of `window`, row-major, 8 bits a pixel, as the platen and the device settings are now.
std::vector<uint8_t> RenderFrame(Device& device, const SensorModel& sensor, const SensorWindow& window);

} // namespace vxsim

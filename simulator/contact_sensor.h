// The sensors that the finger touches directly (the film scanners): each pixel sees the platen right above
// it at 500 ppi, so a frame is the print, centred, at full size. What lights the ridges is uneven: the
// illumination falls from the right edge to the left one and towards the corners, as the factory's
// uniformity image records it. Underneath lies a dark level with a fixed pattern (bright columns and rows
// that every frame shows, lit or not), a few short runs of pixels that read full scale
// whenever the film is lit (a column line of the sensor that fails for some rows), and
// seeded noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vxsim {

class Device;
struct Command;
struct Replies;

// A run of pixels down one column, from (x, y).
struct ColumnRun
{
    int x, y, length;
};

struct ContactSensor
{
    int width, height;
    double leftEdgeLight;                // illumination at the left edge, relative to the right edge
    std::span<const ColumnRun> stuckLit; // pixels that read 255 while the film is lit
    int rollCentreRow = 0;               // where a rolled finger's centre lies; 0: centred like a pressed one
    double patternShare = 1.0;           // the strength of the fixed pattern, relative to ContactFixedPattern
};

// Relative illumination of a pixel, 0..1.
double ContactIllumination(const ContactSensor& sensor, int x, int y);
// The factory's uniformity image: a white target under that illumination.
uint8_t ContactUniformityAt(const ContactSensor& sensor, int x, int y);
// The fixed pattern's offset of a pixel, in grey levels.
int ContactFixedPattern(int x, int y);
bool IsStuckLit(const ContactSensor& sensor, int x, int y);

// One upright frame (top row first): dark level, fixed pattern and noise; while the film is lit the ridges of
// the finger on the platen add `ridgeSignal` grey levels at full contact and full light.
std::vector<uint8_t> RenderContactFrame(Device& device, const ContactSensor& sensor, bool lit, double ridgeSignal);

// How a mask stream lays out its pages: a header of `lead` bytes, then pages of `pageBytes` that each hold
// `pageData` bytes of the mask and their 8-bit sum behind them.
struct MaskPages
{
    size_t lead;
    size_t pageData;
    size_t pageBytes;
};

// The uniformity image, then a bit a pixel (most significant first) for the pixels stuck lit, in as many
// pages as fit whole into `length` bytes. Pages past the data, and what no page covers, are zero.
std::vector<uint8_t> ContactMaskStream(const ContactSensor& sensor, const MaskPages& pages, size_t length);

// The FPGA registers that a film scanner adds to the shared register write (command 06).
struct FilmRegisters
{
    uint8_t filmOff;                            // := 0 puts the film out
    uint8_t maskStart;                          // := 1 sends the mask stream on the flash pipe
    size_t (*maskLength)(const Device& device); // the stream's length as the length registers give it
    const ContactSensor* sensor;
    MaskPages pages;
};

// The shared register write, then what the film scanner's own registers do; false where the shared write
// refused the command.
bool WriteFilmRegister(Device& device, const Command& command, Replies& replies, const FilmRegisters& registers);

} // namespace vxsim

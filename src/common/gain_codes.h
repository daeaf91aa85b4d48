#pragma once
// The sensor gain (or film voltage) code of each contrast level, by model. Contrast levels run from 0 (light)
// to 34 (dark); the engine sends the code through the model's own register or command.

namespace vx {

inline constexpr int kContrastLevelCount = 35;
inline constexpr int kMaxContrastLevel = kContrastLevelCount - 1;

// What the code of a model depends on besides the level.
struct GainModel
{
    int deviceType = 0;
    int firmwareVersion = 0;   // packed as the family packs it
    int gainTableSelector = 0; // device type 2: which of its two tables
};

struct GainCode
{
    int code = 0;
    // The code is also the drive value that the preview trace of the model shows (the last DAC value).
    bool isDacValue = false;
};

// The code of `level` (levels outside 0..34 take the nearest end of the tables); `alternate` selects the
// second table of device type 3. Models without gain codes get 0.
GainCode GainCodeOf(const GainModel& model, int level, bool alternate);

} // namespace vx

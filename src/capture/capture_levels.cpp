#include "capture/capture_levels.h"

#include <algorithm>

namespace vx::capture {

namespace {

constexpr int kSettlingSamples = 5;
constexpr int kLevelCentre = 12;
constexpr int kLevelTop = 47;
constexpr int kBrightnessCentre = 80;
constexpr int kFullStepWord = 60;
constexpr int kStepReduction = 5;
constexpr int kUpperRows = 384;
constexpr int kRightMargin = 10;

double MeanOfRows(const uint8_t* frame, int width, int firstRow, int endRow)
{
    const int columns = width - kRightMargin;
    double sum = 0.0;
    for (int y = firstRow; y < endRow; ++y)
        for (int x = 0; x < columns; ++x)
            sum += frame[static_cast<long>(y) * width + x];
    return sum / (static_cast<double>(columns) * (endRow - firstRow));
}

} // namespace

int AverageKeptSamples(std::span<const int> samples, int current)
{
    long sum = 0;
    long settled = 0;
    int kept = 0;
    for (int sample : samples) {
        if (sample <= 0)
            continue;
        sum += sample;
        if (kept >= kSettlingSamples)
            settled += sample;
        ++kept;
    }
    if (kept == 0)
        return current;
    if (kept <= kSettlingSamples)
        return static_cast<int>(sum / kept);
    return static_cast<int>(settled / (kept - kSettlingSamples));
}

int NextEnhancementLevel(int level, int fingerBrightness, int property13, int contrast, int threshold, int stepWord)
{
    int target = kLevelCentre;
    if (fingerBrightness >= 1)
        target = 2 * property13 + kLevelCentre - (fingerBrightness - kBrightnessCentre) / 3;
    if (contrast >= threshold && stepWord == kFullStepWord)
        target -= kStepReduction;
    target = std::clamp(target, 0, kLevelTop);
    return (level + 1 + target) / 2;
}

void MeanHalfBrightness(const uint8_t* frame, int width, int height, double out[2])
{
    out[0] = MeanOfRows(frame, width, 0, kUpperRows);
    out[1] = MeanOfRows(frame, width, kUpperRows, height);
}

} // namespace vx::capture

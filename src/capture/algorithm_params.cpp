/*
 * Two spoof-parameter records are built here as compile-time constants, and one of them is copied
 * out by device type. Each builder sets its score thresholds, and TumarRecord also enables tests
 * through On. A test that no builder touches keeps the defaults of AlgorithmParamRecord.
 */
#include "capture/algorithm_params.h"

#include "common/device_model.h"

#include <array>

namespace vx::capture {

namespace {

// The same index in both arrays is one level: for the TUMAR power density, level 4 gets the bounds
// 100 and 55000.
constexpr SpoofTestBounds On(std::array<int, 5> lower, std::array<int, 5> upper)
{
    SpoofTestBounds bounds;
    bounds.enabled = 1;
    for (int level = 0; level < 5; ++level) {
        bounds.lower[level] = lower[level];
        bounds.upper[level] = upper[level];
    }
    return bounds;
}

constexpr AlgorithmParamRecord TumarRecord()
{
    AlgorithmParamRecord record;
    // Six values are listed, so kSpoofLevelCount must be at least 6; a larger count would leave
    // zero thresholds at the end.
    const int thresholds[kSpoofLevelCount] = {457, 641, 826, 911, 997, 997};
    for (int level = 0; level < kSpoofLevelCount; ++level)
        record.scoreThreshold[level] = thresholds[level];
    record.tests[0] = On({0, 0, 0, 10, 100}, {70000, 70000, 70000, 58300, 55000});                  // power density
    record.tests[1] = On({20, 20, 20, 28, 35}, {130, 130, 130, 103, 96});                           // minutiae
    // Index 2 is skipped, so that test stays at the record's defaults.
    record.tests[3] = On({20000, 20000, 20000, 23000, 25000}, {30000, 30000, 30000, 29000, 28000}); // AT1
    record.tests[4] = On({20000, 20000, 20000, 22500, 23000}, {30000, 30000, 30000, 25100, 24900}); // AT2
    // The third upper bound of the capacitance area is 10000 in the devices' own tables; kept so.
    record.tests[5] = On({0, 0, 0, 10, 100}, {100000, 100000, 10000, 8000, 6000});
    return record;
}

constexpr AlgorithmParamRecord Zeph7Record()
{
    AlgorithmParamRecord record;
    const int thresholds[kSpoofLevelCount] = {457, 619, 782, 857, 933, 997};
    for (int level = 0; level < kSpoofLevelCount; ++level)
        record.scoreThreshold[level] = thresholds[level];
    return record;
}

constexpr AlgorithmParamRecord kTumarRecord = TumarRecord();
constexpr AlgorithmParamRecord kZeph7Record = Zeph7Record();

} // namespace

void GetAlgorithmParams(int deviceType, AlgorithmParamRecord& out)
{
    out = deviceType == kDeviceTypeTumar ? kTumarRecord : kZeph7Record;
}

} // namespace vx::capture

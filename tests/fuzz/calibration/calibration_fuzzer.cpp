// Any 61 bytes as the calibration block, in both forms: the decoders fill the record or refuse it, never read
// past the block, and always leave the version text terminated.

#include "capture/calibration_parse.h"
#include "harness/fuzz_input.h"

#include <cstring>
#include <memory>

namespace {

using namespace vx;
using namespace vx::capture;
using fuzz::Require;

int16_t Big16(const uint8_t* bytes)
{
    return static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
}

bool IsTerminated(const CalibrationInfo& info)
{
    return std::memchr(info.minimumLibraryVersion, 0, sizeof info.minimumLibraryVersion) != nullptr;
}

void CheckNewForm(const uint8_t* block)
{
    CalibrationInfo info;
    const NewCalibration parsed = ParseNewCalibration(block, info);
    Require(IsTerminated(info));
    // An intact block is never refused as a whole; only its extension can be wrong.
    if (IsIntactNewCalibration(block))
        Require(parsed.parse == CalibrationParse::Valid || parsed.hasExtension);
    if (parsed.parse == CalibrationParse::NotValid)
        Require(info.version == 0 && info.min == 0 && info.max == 0);
    else if (parsed.parse == CalibrationParse::Valid && !parsed.hasExtension)
        Require(info.version == Big16(block + 1) && info.min == Big16(block + 3));
}

void CheckOldForm(const uint8_t* block)
{
    CalibrationInfo info;
    const CalibrationParse parse = ParseOldCalibration(block, info);
    Require(IsTerminated(info));
    if (parse == CalibrationParse::Valid && info.version != 0)
        Require(info.version == Big16(block) && info.min == Big16(block + 2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the block's size on the heap, so that any read past it shows.
    const auto block = std::make_unique<uint8_t[]>(kRawCalibrationSize);
    std::memcpy(block.get(), data, std::min<size_t>(size, kRawCalibrationSize));
    CheckNewForm(block.get());
    CheckOldForm(block.get());
    return 0;
}

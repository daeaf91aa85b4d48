// Any file in the place of a uniformity mask cache: the reader gives the payload of a sound file, which
// written again is the same file, or nothing; the payload, whatever its values, makes gain tables and a
// defect table without a fault.
//
// Input: a control byte, then the file. Bit 0 of the control byte has the file written by the library's
// own writer (sized and with its check word), so that the fuzzer also reaches what follows a sound file;
// the next bits choose the scanner.

#include "cache_files/small_models.h"
#include "capture/defect_table.h"
#include "capture/mask_cache_file.h"
#include "harness/fuzz_input.h"

#include <cstring>
#include <vector>

namespace {

using namespace vx;
using namespace vx::capture;
using fuzz::Require;

constexpr std::size_t kCheckWordBytes = 4;

std::vector<uint8_t> ReadBack(std::size_t size)
{
    std::vector<uint8_t> bytes(size);
    FILE* file = std::fopen(fuzz::ScratchPath().c_str(), "rb");
    Require(file != nullptr && std::fread(bytes.data(), 1, size, file) == size);
    std::fclose(file);
    return bytes;
}

// The RIMBA form: mask bytes, then one defect bit a pixel.
void UseAsMaskWithDefects(fuzz::SmallScanner& scanner, const std::vector<uint8_t>& payload)
{
    const int n = scanner.model.geometry.rawSize;
    CVxAlgorithm& engine = *scanner.engine;
    engine.Calib_BuildGainTables(payload.data());
    Require(UnpackMaskBits(payload.data() + n, engine.m_pDefectMask.data(), n) == 1);
    const auto table = BuildDefectTable(engine.m_pDefectMask.data(), scanner.model.geometry.rawWidth,
                                        scanner.model.geometry.rawHeight);
    Require(table.size() <= std::size_t(n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const uint8_t control = input.Byte();
    auto& scanners = fuzz::SmallScanners();
    fuzz::SmallScanner& scanner = scanners[(control >> 1) % scanners.size()];
    const int n = scanner.model.geometry.rawSize;
    const bool withDefects = scanner.model.identity.deviceType == kDeviceTypeRimba;
    const std::size_t payloadSize = std::size_t(n) + (withDefects ? std::size_t(n) / 8 : 0);
    const std::size_t fileSize = payloadSize + kCheckWordBytes;

    std::vector<uint8_t> written(input.Rest().begin(), input.Rest().end());
    const bool shaped = (control & 1) != 0;
    if (shaped) {
        written.resize(payloadSize);
        Require(WriteMaskCacheFile(fuzz::ScratchPath().c_str(), written.data(), payloadSize, 0));
    } else {
        fuzz::WriteScratch(written);
    }
    const std::vector<uint8_t> payload = ReadMaskCacheFile(fuzz::ScratchPath().c_str(), fileSize);
    if (shaped)
        Require(payload == written);
    if (payload.empty())
        return 0;
    Require(payload.size() == payloadSize);
    // A payload read is a file the writer would write: the same bytes again.
    const std::vector<uint8_t> file = ReadBack(fileSize);
    Require(WriteMaskCacheFile(fuzz::ScratchPath().c_str(), payload.data(), payload.size(), 0));
    Require(ReadBack(fileSize) == file);

    if (withDefects)
        UseAsMaskWithDefects(scanner, payload);
    else
        scanner.engine->Calib_BuildGainTables(payload.data());
    return 0;
}

// Any file in the place of a map cache: the reader takes a file of the table's length with a right check
// word; the engine keeps a table only when every word is sound for its frame, and every remap that reads a
// kept table stays inside its frame and its output.
//
// Input: a control byte, then the file. Bit 0 of the control byte has the file written by the library's
// own writer (sized, with its check word), so that the fuzzer also reaches what follows a sound file; bit 1
// then also folds every word into the frame, so that the remaps run on tables of any positions and weights
// (a table of random words is never sound); the next bits choose the scanner.

#include "cache_files/small_models.h"
#include "capture/mask_cache_file.h"
#include "capture/whole_frame_remap.h"
#include "harness/fuzz_input.h"

#include <cstring>
#include <vector>

namespace {

using namespace vx;
using namespace vx::capture;
using fuzz::Require;

// The map of the scanner's type, as the engine holds it.
Buffer<uint32_t>& MapOf(fuzz::SmallScanner& scanner)
{
    CVxAlgorithm& engine = *scanner.engine;
    switch (scanner.model.identity.deviceType) {
    case kDeviceTypeTarvenMini2:
        return engine.m_pUndistortMap6;
    case kDeviceTypeOrvello:
        return engine.m_pOrvelloMap;
    default:
        return engine.m_pUndistortMap;
    }
}

// The engine's test of a table read from a file, family by family.
bool IsSound(const fuzz::SmallScanner& scanner, const uint32_t* map, std::size_t words)
{
    const FrameGeometry& g = scanner.model.geometry;
    switch (scanner.model.identity.deviceType) {
    case kDeviceTypeTarvenMini2:
        return IsRemapTableSound(map, words - 1, RemapWordForm::Index, g.rawWidth, g.rawHeight);
    case kDeviceTypeOrvello: {
        const std::size_t half = std::size_t(g.imageSize);
        return IsRemapTableSound(map, half, RemapWordForm::Coordinates, g.rawWidth, g.rawHeight) &&
               IsRemapTableSound(map + half, half, RemapWordForm::Coordinates, g.rawWidth / 2, g.rawHeight / 2);
    }
    default:
        return IsRemapTableSound(map, words - 1, RemapWordForm::Coordinates, g.rawWidth, g.rawHeight);
    }
}

// Every remap of the family over a frame, with the finger region over the whole frame and at each binning.
void RunRemaps(fuzz::SmallScanner& scanner, uint8_t pixelSeed)
{
    CVxAlgorithm& engine = *scanner.engine;
    const FrameGeometry& g = scanner.model.geometry;
    std::vector<uint8_t> frame(std::size_t(g.rawSize));
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 37 + pixelSeed);
    std::vector<uint8_t> image(std::size_t(g.imageSize));
    engine.Calib_BuildGainTables(frame.data());
    engine.m_frameInfo.roiLeft = 0;
    engine.m_frameInfo.roiRight = g.rawWidth - 1;
    engine.m_frameInfo.roiTop = 0;
    engine.m_frameInfo.roiBottom = g.rawHeight - 1;
    switch (scanner.model.identity.deviceType) {
    case kDeviceTypeTarvenMini2:
        engine.Image_UndistortType6(frame.data(), image.data());
        RemapWholeFrameType6(MapOf(scanner).data(), frame.data(), g.rawWidth, g.rawHeight,
                             {0, g.rawWidth - 1, 0, g.rawHeight - 1}, image.data(), g.imageWidth, g.imageHeight);
        break;
    case kDeviceTypeOrvello:
        engine.Orvello_Undistort(frame.data(), image.data());
        engine.Orvello_UndistortWholeFrame(frame.data(), image.data());
        for (const int binning : {0, 1, 2}) {
            scanner.model.state.tofLevel = binning;
            engine.Orvello_UndistortBinned(frame.data(), image.data());
            engine.Orvello_UndistortWholeFrameB(frame.data(), image.data());
        }
        break;
    default:
        engine.Image_Undistort(frame.data(), image.data());
        engine.Image_UndistortWholeFrame(frame.data(), image.data());
        break;
    }
}

// Each word moved to a pixel of its frame, its weights kept; words of all ones stay.
void FoldIntoFrame(const fuzz::SmallScanner& scanner, std::vector<uint32_t>& words)
{
    const FrameGeometry& g = scanner.model.geometry;
    const bool indexForm = scanner.model.identity.deviceType == kDeviceTypeTarvenMini2;
    const std::size_t half = std::size_t(g.imageSize);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        uint32_t& word = words[i];
        if (word == 0xFFFFFFFFu)
            continue;
        const bool binned = scanner.model.identity.deviceType == kDeviceTypeOrvello && i >= half;
        const uint32_t width = uint32_t(binned ? g.rawWidth / 2 : g.rawWidth);
        const uint32_t height = uint32_t(binned ? g.rawHeight / 2 : g.rawHeight);
        const uint32_t weights = word & 0x3FFu;
        if (indexForm)
            word = (word >> 10) % (width * height) << 10 | weights;
        else
            word = (word >> 21) % width << 21 | ((word >> 10) & 0x7FFu) % height << 10 | weights;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const uint8_t control = input.Byte();
    auto& scanners = fuzz::SmallScanners();
    fuzz::SmallScanner& scanner = scanners[(control >> 2) % 3]; // the three families with a map
    Buffer<uint32_t>& map = MapOf(scanner);
    const std::size_t words = map.size();

    std::vector<uint32_t> written((input.Rest().size() + 3) / 4);
    if (!written.empty())
        std::memcpy(written.data(), input.Rest().data(), input.Rest().size());
    const bool shaped = (control & 1) != 0;
    if (shaped) {
        written.resize(words);
        if ((control & 2) != 0)
            FoldIntoFrame(scanner, written);
        Require(WriteDataCacheFile(fuzz::ScratchPath().c_str(), written.data(), words));
    } else {
        fuzz::WriteScratch(input.Rest());
    }
    const bool read = ReadDataCacheFile(fuzz::ScratchPath().c_str(), map.data(), words);
    if (shaped)
        Require(read && std::memcmp(map.data(), written.data(), words * 4) == 0);
    const bool sound = read && IsSound(scanner, map.data(), words);
    if (shaped && (control & 2) != 0)
        Require(sound);
    if (sound)
        RunRemaps(scanner, control);
    fuzz::BuildMaps(*scanner.engine); // what the engine does with a table it does not keep
    return 0;
}

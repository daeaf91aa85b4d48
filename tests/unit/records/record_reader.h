#pragma once
// An independent reader of the six finger record layouts, written from the standards for the tests. It
// shares nothing with the writers: every field is read by offset, and every length is checked against the
// bytes that really follow.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vx::test {

struct ReadMinutia
{
    int type = 0; // 1 ridge ending, 2 bifurcation
    int x = 0;
    int y = 0;     // from the top row
    int angle = 0; // in the record's own units
    int quality = 0;
};

struct ReadMinutiaView
{
    int position = 0;
    int viewNumber = 0;
    int impression = 0;
    int fingerQuality = 0;
    int width = 0; // 2011 only
    int height = 0;
    int resolutionX = 0; // 2011 only
    int resolutionY = 0;
    std::vector<ReadMinutia> minutiae;
};

struct ReadMinutiaeRecord
{
    uint64_t recordLength = 0;
    int headerSize = 0;
    int deviceField = 0; // ISO 2005: certification and device type; ANSI: compliance and equipment id
    int cbeffOwner = 0;  // ANSI
    int imageWidth = 0;  // 2005, ANSI
    int imageHeight = 0;
    int resolutionX = 0;
    int resolutionY = 0;
    int viewCount = 0;
    std::vector<ReadMinutiaView> views;
};

struct ReadFingerImage
{
    int position = 0;
    int viewCount = 0;  // 2005, ANSI
    int viewNumber = 0; // representation number in 2011
    int quality = 0;
    int impression = 0;
    int width = 0;
    int height = 0;
    int compression = 0;     // 2011: per representation
    int scaleUnits = 0;      // 2011
    int resolutions[4] = {}; // 2011: scan x, y, image x, y
    std::vector<uint8_t> data;
};

struct ReadImageRecord
{
    uint64_t recordLength = 0;
    int headerSize = 0;
    int deviceId = 0;
    int cbeffOwner = 0;
    int acquisitionLevel = 0;
    int fingerCount = 0;
    int scaleUnits = 0;
    int resolutions[4] = {}; // scan x, y, image x, y
    int depth = 0;
    int compression = 0;
    int distinctPositions = 0; // 2011
    std::vector<ReadFingerImage> images;
};

// format: 0 ISO 19794-2:2005, 2 ISO 19794-2:2011, 4 ANSI 378-2004. Nothing when a length does not add up,
// an identifier is wrong or bytes are left over.
std::optional<ReadMinutiaeRecord> ReadMinutiae(std::span<const uint8_t> bytes, int format, std::string& why);
// format: 1 ISO 19794-4:2005, 3 ISO 19794-4:2011, 5 ANSI 381-2004.
std::optional<ReadImageRecord> ReadImages(std::span<const uint8_t> bytes, int format, std::string& why);

} // namespace vx::test

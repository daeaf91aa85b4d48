/*
 * A folder, a product and a serial become two complete file paths, or two empty strings when
 * either path cannot be built. The device's strings are cleaned before they are joined; the folder
 * is used as given.
 */
#include "capture/cache_paths.h"

#include <cstdio>
#include <cstring>

namespace vx::capture {

std::string SafeFileNamePart(const char* text)
{
    std::string safe(text);
    // The cast matters: as a signed char, a byte from 0x80 up would be negative and would count as
    // a control byte. "A/B:1" becomes "A_B_1".
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr)
            c = '_';
    return safe;
}

bool BuildCachePaths(const char* folder, const char* product, const char* serial, bool revisionNames,
                     char (&maskPath)[kCachePathCapacity], char (&dataPath)[kCachePathCapacity])
{
    maskPath[0] = dataPath[0] = '\0';
    const std::size_t folderLength = std::strlen(folder);
    if (folderLength == 0)
        return false;
    // Reading the last character relies on the empty-folder check above.
    const char* separator = folder[folderLength - 1] == '\\' ? "" : "\\";
    const std::string productPart = SafeFileNamePart(product);
    const std::string serialPart = SafeFileNamePart(serial);
    const char* revision = revisionNames ? "_Rev" : "";
    const int maskLength = std::snprintf(maskPath, kCachePathCapacity, "%s%s%s%s_%s.um", folder, separator,
                                         productPart.c_str(), revision, serialPart.c_str());
    const int dataLength =
        std::snprintf(dataPath, kCachePathCapacity, "%s%s%s%s.dt", folder, separator, productPart.c_str(), revision);
    // snprintf returns the untruncated length without the terminator, so 1024 already means a cut
    // path and 1023 is the longest that fits.
    if (maskLength < 0 || dataLength < 0 || static_cast<std::size_t>(maskLength) >= kCachePathCapacity ||
        static_cast<std::size_t>(dataLength) >= kCachePathCapacity) {
        maskPath[0] = dataPath[0] = '\0';
        return false;
    }
    return true;
}

} // namespace vx::capture

#pragma once
// The names of a scanner's two cache files in the caller's folder: the uniformity mask
// ("<folder>\<product>_<serial>.um") and the data cache ("<folder>\<product>.dt"); device type 6 inserts "_Rev".

#include <cstddef>
#include <string>

namespace vx::capture {

inline constexpr std::size_t kCachePathCapacity = 1024;

// Product and serial strings come from the device: characters that would name another folder or file
// (\ / : * ? " < > | and control bytes) become '_'.
std::string SafeFileNamePart(const char* text);

// False (both outputs empty) for an empty folder or a path that does not fit kCachePathCapacity bytes.
bool BuildCachePaths(const char* folder, const char* product, const char* serial, bool revisionNames,
                     char (&maskPath)[kCachePathCapacity], char (&dataPath)[kCachePathCapacity]);

} // namespace vx::capture

#pragma once
// Writing a finished byte stream to a file, with every failure reported.

#include <cstdint>
#include <span>
#include <string>

namespace vx::image_kit {

// Creates or truncates the file in binary mode and writes all bytes. False when the file cannot be created,
// a write is short or the close fails; the incomplete file is then removed.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace vx::image_kit

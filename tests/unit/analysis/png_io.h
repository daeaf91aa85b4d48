#pragma once
// Grey PNG files for the tests that use real prints, through the system's libpng.

#include "common/image_view.h"

#include <filesystem>
#include <optional>

namespace vx::test {

// An 8-bit grey image, top row first; nothing when the file cannot be read as one.
std::optional<Plane> ReadGreyPng(const std::filesystem::path& path);

// Writes the image when VX_TEST_IMAGE_DIR names a folder, for looking at results; returns the path written.
std::optional<std::filesystem::path> WriteGreyPngForViewing(const std::string& name, ConstImageView image);

} // namespace vx::test

#pragma once
// Reads an 8-bit grey PNG of the reference data into a plane whose rows run bottom-up, as the library's
// images do.

#include "common/image_view.h"

#include <filesystem>
#include <optional>

namespace vx::test {

std::optional<Plane> ReadGrayPngBottomUp(const std::filesystem::path& file);

} // namespace vx::test

#pragma once
// Reads the reference prints: any PNG as 8-bit grey, rows top-down.

#include "common/image_view.h"

#include <filesystem>
#include <optional>

namespace vx::test {

std::optional<Plane> ReadGreyPng(const std::filesystem::path& path);

} // namespace vx::test

#pragma once
// Reads an 8-bit grey PNG (the reference prints) for the tests.

#include "common/image_view.h"

#include <filesystem>
#include <optional>

namespace vx::test {

std::optional<Plane> ReadGreyPng(const std::filesystem::path& path);

} // namespace vx::test

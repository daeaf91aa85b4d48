#pragma once
// Access to the real prints and reference results. Their folder comes from VEXORIA_REFERENCE_DATA;
// a test that needs them calls RequireReferenceData() and is reported skipped without it.

#include <filesystem>
#include <optional>
#include <utility>

namespace vx::test {

// The folder, when the variable names one that exists.
std::optional<std::filesystem::path> ReferenceDataFolder();

} // namespace vx::test

#define VX_REQUIRE_REFERENCE_DATA(folderVariable)                                                                      \
    auto folderVariable##Optional = ::vx::test::ReferenceDataFolder();                                                 \
    if (!folderVariable##Optional)                                                                                     \
        GTEST_SKIP() << "VEXORIA_REFERENCE_DATA is not set";                                                           \
    const std::filesystem::path folderVariable = std::move(*folderVariable##Optional)

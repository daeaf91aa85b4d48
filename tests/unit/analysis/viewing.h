#pragma once
// Results written out to look at: only when VX_TEST_IMAGE_DIR names a folder.

#include "support/synthetic/synthetic_print.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vx::test {

inline void WriteForViewing(const std::string& name, ConstImageView image)
{
    const char* folder = std::getenv("VX_TEST_IMAGE_DIR");
    if (folder != nullptr && *folder != '\0')
        synthetic::WritePgm((std::filesystem::path(folder) / (name + ".pgm")).string(), image);
}

} // namespace vx::test

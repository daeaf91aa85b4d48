/*
 * Looks the variable up afresh on each call.
 */
#include "support/reference_data.h"

#include <cstdlib>

namespace vx::test {

std::optional<std::filesystem::path> ReferenceDataFolder()
{
    const char* folder = std::getenv("VEXORIA_REFERENCE_DATA");
    if (folder == nullptr || *folder == '\0')
        return std::nullopt;
    // With an error code, a failed lookup gives false instead of throwing, and so nullopt.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return std::filesystem::path(folder);
}

} // namespace vx::test

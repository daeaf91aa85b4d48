#pragma once
// A file name in the temporary folder that no other test process uses at the same time: CTest runs the
// tests of one program as separate processes, side by side.

#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <process.h>
#define VX_TEST_PROCESS_ID _getpid
#else
#include <unistd.h>
#define VX_TEST_PROCESS_ID getpid
#endif

namespace vx::test {

inline std::filesystem::path UniqueTempPath(const std::string& stem, const std::string& extension)
{
    return std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(VX_TEST_PROCESS_ID()) + extension);
}

} // namespace vx::test

#pragma once
// The folder of the simulator's stand-in camera bridge, beside the test program: a test that puts it on the
// library search path has the bridge installed; every other test runs as on a machine without it.

#include <windows.h>

#include <filesystem>

namespace vx::test {

inline std::filesystem::path CameraBridgeFolder()
{
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    return std::filesystem::path(program).parent_path() / "camera_bridge";
}

} // namespace vx::test

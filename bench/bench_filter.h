#pragma once
// Which figures a benchmark run prints: all of them, or those whose name contains one of its arguments.

#include <string_view>

namespace vx::bench {

inline bool Wanted(int argc, char** argv, std::string_view name)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (name.find(argv[i]) != std::string_view::npos)
            return true;
    return false;
}

} // namespace vx::bench

#include "kits/image/file_output.h"

#include <cstdio>
#include <sys/stat.h>

namespace vx::image_kit {
namespace {

// Only an ordinary file is taken away again; a device or a pipe that the caller named stays.
void RemoveIncompleteFile(const std::string& path)
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        std::remove(path.c_str());
}

} // namespace

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // A full disk often shows only when the buffered bytes are flushed at the close.
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return true;
    RemoveIncompleteFile(path);
    return false;
}

} // namespace vx::image_kit

#pragma once
// What the fuzz targets share: a cursor over the fuzzer's bytes, the scratch file through which the cache
// readers get them, and the check that ends a run on a broken promise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include <unistd.h>

namespace vx::fuzz {

// Takes leading bytes as control values; what is left is the payload. Past the end it reads zeros.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, std::size_t size) : m_bytes(data, size) {}

    uint8_t Byte()
    {
        if (m_bytes.empty())
            return 0;
        const uint8_t value = m_bytes.front();
        m_bytes = m_bytes.subspan(1);
        return value;
    }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
    std::span<const uint8_t> Rest() const { return m_bytes; }

private:
    std::span<const uint8_t> m_bytes;
};

// A file of this process's own in the temporary folder; the readers under test take a path.
inline const std::string& ScratchPath()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vx_fuzz_" + std::to_string(::getpid()) + ".bin")).string();
    return path;
}

inline void WriteScratch(std::span<const uint8_t> bytes)
{
    FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (file == nullptr)
        std::abort();
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written)
        std::abort();
}

// The fuzzer reports an abort as a finding, with the input that caused it.
inline void Require(bool promise)
{
    if (!promise)
        std::abort();
}

} // namespace vx::fuzz

/*
 * Stores and reloads two kinds of cache file, each carrying a byte sum in its last whole word that
 * exposes damage. Mask files are built in a private buffer, summed and then XOR-ed, and reading
 * undoes these steps in reverse; data files pass between the caller's words and the disk with the
 * sum alone. Both readers insist on the exact length before they test the sum. A matching sum does
 * not show that table entries point inside the source frame, so IsRemapTableSound tests that
 * separately.
 */
#include "capture/mask_cache_file.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vx::capture {

namespace {

constexpr std::size_t kWordBytes = 4;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t SumOfBytes(const uint8_t* bytes, std::size_t count)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

} // namespace

// The XOR is its own inverse, so the same call encodes and decodes: at offset 300 the byte is
// XOR-ed with 44 both ways.
void Cache_XorWithIndex(const uint8_t* src, uint8_t* dst, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = static_cast<uint8_t>(src[i] ^ (i & 0xFF));
}

// Needs a wordCount of at least 1, because wordCount - 1 is unsigned. With 3 words the check word
// starts at offset 8 and covers bytes 0 to 7; a sum of 0x1234 is stored as 34 12 00 00.
void Cache_AppendChecksum(uint8_t* words, std::size_t wordCount)
{
    const std::size_t checkOffset = (wordCount - 1) * kWordBytes;
    const uint32_t sum = SumOfBytes(words, checkOffset);
    for (std::size_t i = 0; i < kWordBytes; ++i)
        words[checkOffset + i] = static_cast<uint8_t>(sum >> (8 * i));
}

bool Cache_VerifyChecksum(const uint8_t* words, std::size_t wordCount)
{
    const std::size_t checkOffset = (wordCount - 1) * kWordBytes;
    uint32_t stored = 0;
    for (std::size_t i = 0; i < kWordBytes; ++i)
        stored |= static_cast<uint32_t>(words[checkOffset + i]) << (8 * i);
    return stored == SumOfBytes(words, checkOffset);
}

uint8_t ByteSum(const uint8_t* bytes, std::size_t count)
{
    return static_cast<uint8_t>(SumOfBytes(bytes, count));
}

std::vector<uint8_t> ReadMaskCacheFile(const char* path, std::size_t fileSize)
{
    if (path[0] == '\0' || fileSize < kWordBytes)
        return {};
    File file(std::fopen(path, "rb"));
    if (!file)
        return {};
    std::vector<uint8_t> bytes(fileSize + 1);
    // One byte more than the file should hold tells a longer file from a valid one.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != fileSize)
        return {};
    bytes.resize(fileSize);
    Cache_XorWithIndex(bytes.data(), bytes.data(), fileSize);
    if (!Cache_VerifyChecksum(bytes.data(), fileSize / kWordBytes))
        return {};
    bytes.resize(fileSize - kWordBytes);
    return bytes;
}

bool WriteMaskCacheFile(const char* path, const uint8_t* payload, std::size_t payloadSize, std::size_t zeroPadding)
{
    if (path[0] == '\0')
        return false;
    const std::size_t fileSize = payloadSize + zeroPadding + kWordBytes;
    std::vector<uint8_t> bytes(fileSize, 0);
    std::memcpy(bytes.data(), payload, payloadSize);
    Cache_AppendChecksum(bytes.data(), fileSize / kWordBytes);
    Cache_XorWithIndex(bytes.data(), bytes.data(), fileSize);
    File file(std::fopen(path, "wb"));
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, fileSize, file.get()) == fileSize;
    // release() gives up ownership so that FileCloser does not close the handle a second time, and
    // the explicit fclose reports buffered data that could not be written out.
    const bool closed = std::fclose(file.release()) == 0;
    if (!(written && closed))
        std::remove(path); // a half-written file would only cost the next open a device read
    return written && closed;
}

static_assert(std::endian::native == std::endian::little, "the data cache file holds little-endian words as they lie");

bool ReadDataCacheFile(const char* path, uint32_t* words, std::size_t wordCount)
{
    if (path[0] == '\0' || wordCount == 0)
        return false;
    File file(std::fopen(path, "rb"));
    if (!file)
        return false;
    if (std::fread(words, kWordBytes, wordCount, file.get()) != wordCount)
        return false;
    uint8_t beyond = 0; // a longer file is another table
    if (std::fread(&beyond, 1, 1, file.get()) != 0)
        return false;
    return Cache_VerifyChecksum(reinterpret_cast<const uint8_t*>(words), wordCount);
}

bool WriteDataCacheFile(const char* path, uint32_t* words, std::size_t wordCount)
{
    if (path[0] == '\0' || wordCount == 0)
        return false;
    // Overwrites the caller's last word even if the file then cannot be opened, so that slot must
    // not hold a table entry.
    Cache_AppendChecksum(reinterpret_cast<uint8_t*>(words), wordCount);
    File file(std::fopen(path, "wb"));
    if (!file)
        return false;
    const bool written = std::fwrite(words, kWordBytes, wordCount, file.get()) == wordCount;
    const bool closed = std::fclose(file.release()) == 0;
    if (!(written && closed))
        std::remove(path);
    return written && closed;
}

bool IsRemapTableSound(const uint32_t* words, std::size_t count, RemapWordForm form, int sourceWidth, int sourceHeight)
{
    constexpr uint32_t kNoSource = 0xFFFFFFFFu;
    const uint64_t pixels = static_cast<uint64_t>(sourceWidth) * static_cast<uint64_t>(sourceHeight);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t word = words[i];
        // Tested first, because all ones would otherwise decode as x 2047, y 2047 and fail on any
        // smaller frame.
        if (word == kNoSource)
            continue;
        // The shift by 10 drops the weights. In Coordinates form 0x0C80C800 gives x 100, y 50: it
        // passes for a 640 by 480 frame and fails for a width of 100, since valid positions end at
        // width - 1.
        const bool inside = form == RemapWordForm::Index ? (word >> 10) < pixels
                                                         : static_cast<int>(word >> 21) < sourceWidth &&
                                                               static_cast<int>((word >> 10) & 0x7FFu) < sourceHeight;
        if (!inside)
            return false;
    }
    return true;
}

} // namespace vx::capture

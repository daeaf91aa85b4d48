#pragma once
// The uniformity mask cache file: the payload, a 32-bit little-endian check word in the last whole word (the
// sum of every byte of the words before it), and then every byte XOR-ed with the low 8 bits of its offset.
// The XOR and the sum are the file's format, shared with files that earlier installations wrote; they detect
// a damaged file, they protect nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::capture {

// dst[i] = src[i] ^ (i mod 256); src and dst may be the same buffer.
void Cache_XorWithIndex(const uint8_t* src, uint8_t* dst, std::size_t count);
// Writes the check word into word wordCount - 1 (little-endian): the sum of the bytes of the words before it.
void Cache_AppendChecksum(uint8_t* words, std::size_t wordCount);
// True when word wordCount - 1 holds that sum.
bool Cache_VerifyChecksum(const uint8_t* words, std::size_t wordCount);
// The 8-bit sum of the bytes.
uint8_t ByteSum(const uint8_t* bytes, std::size_t count);

// Reads a file of exactly `fileSize` bytes, undoes the XOR and checks the word. The payload (the first
// fileSize - 4 bytes) on success; empty when the file is missing, of another length or damaged.
std::vector<uint8_t> ReadMaskCacheFile(const char* path, std::size_t fileSize);
// Writes `payload`, zeroPadding zero bytes, the check word, XOR-ed, into a new file. The payload is copied;
// the caller's buffer is left as it is. False when the file cannot be created or written (it is then removed).
bool WriteMaskCacheFile(const char* path, const uint8_t* payload, std::size_t payloadSize, std::size_t zeroPadding);

} // namespace vx::capture

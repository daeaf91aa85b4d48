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

// The data cache file (.dt) keeps a computed remapping table: wordCount little-endian 32-bit words, the last
// the check word of Cache_AppendChecksum, with no other transformation.
// Reads exactly wordCount words into `words`; false when the file is missing, of another length or its check
// word is wrong (`words` is then undefined).
bool ReadDataCacheFile(const char* path, uint32_t* words, std::size_t wordCount);
// Writes the check word into the last word, then the file. False when it cannot be created or written.
bool WriteDataCacheFile(const char* path, uint32_t* words, std::size_t wordCount);

// The two forms of a remapping table word: the source pixel as x << 21 | y << 10, or as its index
// (y * width + x) << 10; the low 10 bits are the two 5-bit weights. All ones: no source.
enum class RemapWordForm
{
    Coordinates,
    Index,
};
// True when every one of the `count` words is all ones or names a pixel inside the source frame. Tables
// read from a file are outside input: a word that points elsewhere would be read as a source position.
bool IsRemapTableSound(const uint32_t* words, std::size_t count, RemapWordForm form, int sourceWidth, int sourceHeight);

} // namespace vx::capture

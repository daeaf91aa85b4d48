// The image cipher of the scanners that encrypt their frames: the 512-byte key block arrives wrapped, the
// device unwraps it with the key-wrap constants it shares with the library, takes the first 240 bytes as the
// 15 round keys of AES-256 and encrypts each 16-byte block of a frame on its own (no chaining).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vxsim {

constexpr size_t kKeyBlockSize = 512;
constexpr size_t kRoundKeyBytes = 240;
constexpr size_t kAesBlock = 16;

class ImageCipher
{
public:
    // Each wrapped pair is c = b^e mod n, high byte first. False when a pair is no wrap of a byte: the key
    // is then not installed and the cipher stays as it was.
    bool InstallWrappedKey(std::span<const uint8_t, kKeyBlockSize> block);
    bool HasKey() const { return hasKey_; }

    // Encrypts the whole blocks of `bytes` in place; a tail shorter than a block stays as it is.
    void EncryptBlocks(std::span<uint8_t> bytes) const;

private:
    void EncryptBlock(uint8_t* block) const;

    std::array<uint8_t, kRoundKeyBytes> roundKeys_{};
    bool hasKey_ = false;
};

} // namespace vxsim

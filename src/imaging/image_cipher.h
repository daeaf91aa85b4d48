#pragma once
// CImageCipher: the image-stream decryptor of the scanners that encrypt their frames. The scanner
// encrypts each 16-byte block of a frame on its own with AES-256 (no chaining: that is what the scanners
// speak); the library chooses the key, sends its expanded round keys wrapped into 512 bytes, and decrypts
// every frame before any other processing. Decryption uses AES-NI when the processor has it (checked
// once at run time), else a table-driven portable path; both give the same bytes.
//
// No lock: the capture thread decrypts, and a new key must not be set while the device captures.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vx {

class CImageCipher
{
public:
    static constexpr size_t kKeySize = 32;
    static constexpr size_t kKeyBlockSize = 256; // 64 expansion words of 4 bytes
    static constexpr size_t kWrappedSize = 512;  // two bytes per round-key byte
    using KeyBlock = std::array<uint8_t, kKeyBlockSize>;

    // Fills out with count bytes from a cryptographic random source; false when the source failed.
    using RandomSource = bool (*)(void* context, uint8_t* out, size_t count);

    // The key is the block's first 32 bytes; the round keys are expanded from it.
    explicit CImageCipher(const uint8_t* keyBlock);
    ~CImageCipher();

    // The build's default key block: its key is a setting of the maker (32 ASCII digits), the rest zeros.
    static KeyBlock DefaultKeyBlock();

    // Replaces the key (32 bytes) and recomputes the round-key block and its copy.
    void SetKey(const uint8_t* key);
    // A new key from the random source; on failure the cipher keeps its key and false is returned, so
    // that the caller sends no key.
    bool SetRandomKey(RandomSource source, void* context);

    // Decrypts count bytes, block by block. A tail shorter than 16 bytes is decrypted from a zero-padded
    // copy; exactly count bytes are written. The input is left unchanged; in and out may be the same.
    void Decrypt(const uint8_t* in, size_t count, uint8_t* out) const;
    // The same on the portable path alone (for tests and the benchmark).
    void DecryptPortable(const uint8_t* in, size_t count, uint8_t* out) const;
    // True when Decrypt runs on AES-NI.
    static bool HasHardwareAes();

    // Wraps 256 bytes into 512: each byte b becomes b^e mod n, 16 bits, high byte first, with the
    // key-wrap exponent e and modulus n of the build settings. The scanners undo it with their own key.
    void WrapKeySchedule(const uint8_t* in, uint8_t* out) const;

    const uint8_t* Key() const { return m_key.data(); }
    // The 64 expansion words (words 0..59 the 15 round keys, 60..63 the rule carried on), byte order of
    // the standard: the block the capture engine wraps and sends.
    const uint8_t* RoundKeyBlock() const { return m_roundKeys.data(); }
    const uint8_t* RoundKeyBlockCopy() const { return m_roundKeysCopy.data(); }

    // The wrap's modular exponentiation, exposed for tests: base^exponent mod modulus.
    static uint32_t ModPow(uint32_t base, uint32_t exponent, uint32_t modulus);

private:
    void ExpandKey();

    std::array<uint8_t, kKeySize> m_key{};
    KeyBlock m_roundKeys{};
    KeyBlock m_roundKeysCopy{};
    // Round keys of the equivalent inverse cipher for the hardware path, 15 x 16 bytes.
    alignas(16) std::array<uint8_t, 15 * 16> m_decryptKeys{};
    uint32_t m_wrapExponent = 0;
    uint32_t m_wrapModulus = 0;
};

} // namespace vx

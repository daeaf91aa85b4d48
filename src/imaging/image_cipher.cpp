#include "imaging/image_cipher.h"

#include "vx_build_settings.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <wmmintrin.h>
#define VX_HAVE_AESNI 1
#endif

namespace vx {

namespace {

constexpr uint8_t kSBox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

constexpr uint8_t Multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1)
            product ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return product;
}

struct InverseTables
{
    uint8_t inverseSBox[256] = {};
    uint32_t td[4][256] = {}; // inverse SubBytes and MixColumns of one byte, for each row position
};

constexpr InverseTables MakeInverseTables()
{
    InverseTables t;
    for (int i = 0; i < 256; ++i)
        t.inverseSBox[kSBox[i]] = uint8_t(i);
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = t.inverseSBox[i];
        const uint32_t word = uint32_t(Multiply(s, 0x0e)) << 24 | uint32_t(Multiply(s, 0x09)) << 16 |
                              uint32_t(Multiply(s, 0x0d)) << 8 | uint32_t(Multiply(s, 0x0b));
        t.td[0][i] = word;
        t.td[1][i] = (word >> 8) | (word << 24);
        t.td[2][i] = (word >> 16) | (word << 16);
        t.td[3][i] = (word >> 24) | (word << 8);
    }
    return t;
}

constexpr InverseTables kInverse = MakeInverseTables();

uint32_t LoadWord(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void StoreWord(uint8_t* p, uint32_t w)
{
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
}

uint32_t SubWord(uint32_t w)
{
    return uint32_t(kSBox[w >> 24]) << 24 | uint32_t(kSBox[(w >> 16) & 0xff]) << 16 |
           uint32_t(kSBox[(w >> 8) & 0xff]) << 8 | kSBox[w & 0xff];
}

// FIPS-197 InvMixColumns of one 4-byte column.
void InvMixColumn(uint8_t* c)
{
    const uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
    c[0] = Multiply(a0, 0x0e) ^ Multiply(a1, 0x0b) ^ Multiply(a2, 0x0d) ^ Multiply(a3, 0x09);
    c[1] = Multiply(a0, 0x09) ^ Multiply(a1, 0x0e) ^ Multiply(a2, 0x0b) ^ Multiply(a3, 0x0d);
    c[2] = Multiply(a0, 0x0d) ^ Multiply(a1, 0x09) ^ Multiply(a2, 0x0e) ^ Multiply(a3, 0x0b);
    c[3] = Multiply(a0, 0x0b) ^ Multiply(a1, 0x0d) ^ Multiply(a2, 0x09) ^ Multiply(a3, 0x0e);
}

constexpr int kRounds = 14;

// The round keys as words, loaded once per frame rather than once per block.
struct WordKeys
{
    uint32_t w[4 * (kRounds + 1)];
};

WordKeys LoadKeys(const uint8_t* keys)
{
    WordKeys k;
    for (int i = 0; i < 4 * (kRounds + 1); ++i)
        k.w[i] = LoadWord(keys + 4 * i);
    return k;
}

void DecryptBlockPortable(const WordKeys& keys, const uint8_t* in, uint8_t* out)
{
    const auto& td = kInverse.td;
    const uint32_t* k = keys.w;
    uint32_t s0 = LoadWord(in) ^ k[0];
    uint32_t s1 = LoadWord(in + 4) ^ k[1];
    uint32_t s2 = LoadWord(in + 8) ^ k[2];
    uint32_t s3 = LoadWord(in + 12) ^ k[3];
#pragma GCC unroll 13
    for (int round = 1; round < kRounds; ++round) {
        k += 4;
        const uint32_t t0 =
            td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xff] ^ td[2][(s2 >> 8) & 0xff] ^ td[3][s1 & 0xff] ^ k[0];
        const uint32_t t1 =
            td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xff] ^ td[2][(s3 >> 8) & 0xff] ^ td[3][s2 & 0xff] ^ k[1];
        const uint32_t t2 =
            td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xff] ^ td[2][(s0 >> 8) & 0xff] ^ td[3][s3 & 0xff] ^ k[2];
        const uint32_t t3 =
            td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xff] ^ td[2][(s1 >> 8) & 0xff] ^ td[3][s0 & 0xff] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    k += 4;
    const uint8_t* si = kInverse.inverseSBox;
    auto last = [si](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(si[a >> 24]) << 24 | uint32_t(si[(b >> 16) & 0xff]) << 16 | uint32_t(si[(c >> 8) & 0xff]) << 8 |
               si[d & 0xff];
    };
    StoreWord(out, last(s0, s3, s2, s1) ^ k[0]);
    StoreWord(out + 4, last(s1, s0, s3, s2) ^ k[1]);
    StoreWord(out + 8, last(s2, s1, s0, s3) ^ k[2]);
    StoreWord(out + 12, last(s3, s2, s1, s0) ^ k[3]);
}

void DecryptBlocksPortable(const uint8_t* keys, const uint8_t* in, size_t blocks, uint8_t* out)
{
    const WordKeys words = LoadKeys(keys);
    for (size_t i = 0; i < blocks; ++i)
        DecryptBlockPortable(words, in + 16 * i, out + 16 * i);
}

#ifdef VX_HAVE_AESNI
__attribute__((target("aes,sse2"))) void DecryptBlocksHardware(const uint8_t* keys, const uint8_t* in, size_t blocks,
                                                               uint8_t* out)
{
    __m128i k[kRounds + 1];
    for (int r = 0; r <= kRounds; ++r)
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(keys + 16 * r));
    size_t i = 0;
    // Four blocks at a time keep the decryption unit busy while each round waits for the one before.
    for (; i + 4 <= blocks; i += 4) {
        const __m128i* src = reinterpret_cast<const __m128i*>(in + 16 * i);
        __m128i b0 = _mm_xor_si128(_mm_loadu_si128(src), k[0]);
        __m128i b1 = _mm_xor_si128(_mm_loadu_si128(src + 1), k[0]);
        __m128i b2 = _mm_xor_si128(_mm_loadu_si128(src + 2), k[0]);
        __m128i b3 = _mm_xor_si128(_mm_loadu_si128(src + 3), k[0]);
        for (int r = 1; r < kRounds; ++r) {
            b0 = _mm_aesdec_si128(b0, k[r]);
            b1 = _mm_aesdec_si128(b1, k[r]);
            b2 = _mm_aesdec_si128(b2, k[r]);
            b3 = _mm_aesdec_si128(b3, k[r]);
        }
        __m128i* dst = reinterpret_cast<__m128i*>(out + 16 * i);
        _mm_storeu_si128(dst, _mm_aesdeclast_si128(b0, k[kRounds]));
        _mm_storeu_si128(dst + 1, _mm_aesdeclast_si128(b1, k[kRounds]));
        _mm_storeu_si128(dst + 2, _mm_aesdeclast_si128(b2, k[kRounds]));
        _mm_storeu_si128(dst + 3, _mm_aesdeclast_si128(b3, k[kRounds]));
    }
    for (; i < blocks; ++i) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k[0]);
        for (int r = 1; r < kRounds; ++r)
            b = _mm_aesdec_si128(b, k[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_aesdeclast_si128(b, k[kRounds]));
    }
}

bool DetectHardwareAes()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (ecx & bit_AES) != 0 && (edx & bit_SSE2) != 0;
}
#endif

using BlockDecryptor = void (*)(const uint8_t*, const uint8_t*, size_t, uint8_t*);

BlockDecryptor ChooseDecryptor()
{
#ifdef VX_HAVE_AESNI
    if (DetectHardwareAes())
        return DecryptBlocksHardware;
#endif
    return DecryptBlocksPortable;
}

void DecryptWith(BlockDecryptor decrypt, const uint8_t* keys, const uint8_t* in, size_t count, uint8_t* out)
{
    const size_t whole = count / 16;
    decrypt(keys, in, whole, out);
    const size_t tail = count % 16;
    if (tail == 0)
        return;
    // A frame whose size is not a multiple of 16: its last block is decrypted from a zero-padded copy,
    // and only the bytes that belong to the frame are written.
    uint8_t padded[16] = {};
    std::memcpy(padded, in + 16 * whole, tail);
    uint8_t plain[16];
    decrypt(keys, padded, 1, plain);
    std::memcpy(out + 16 * whole, plain, tail);
}

} // namespace

CImageCipher::CImageCipher(const uint8_t* keyBlock)
    : m_wrapExponent(VX_KEY_WRAP_EXPONENT), m_wrapModulus(uint32_t(VX_KEY_WRAP_FACTOR_P) * VX_KEY_WRAP_FACTOR_Q)
{
    SetKey(keyBlock);
}

CImageCipher::~CImageCipher()
{
    // The key and its schedule do not outlive the cipher.
    volatile uint8_t* wipe = m_key.data();
    for (size_t i = 0; i < m_key.size(); ++i)
        wipe[i] = 0;
}

CImageCipher::KeyBlock CImageCipher::DefaultKeyBlock()
{
    KeyBlock block{};
    const char* key = VX_DEFAULT_KEY_BLOCK;
    std::memcpy(block.data(), key, std::min(std::strlen(key), kKeySize));
    return block;
}

bool CImageCipher::HasHardwareAes()
{
    static const bool hardware = ChooseDecryptor() != DecryptBlocksPortable;
    return hardware;
}

void CImageCipher::SetKey(const uint8_t* key)
{
    std::memmove(m_key.data(), key, kKeySize);
    ExpandKey();
}

bool CImageCipher::SetRandomKey(RandomSource source, void* context)
{
    std::array<uint8_t, kKeySize> key{};
    if (source == nullptr || !source(context, key.data(), key.size()))
        return false;
    SetKey(key.data());
    return true;
}

void CImageCipher::ExpandKey()
{
    // FIPS-197 key expansion for Nk = 8, carried on to 64 words: words 60..63 follow the same rule.
    uint32_t w[64];
    for (int i = 0; i < 8; ++i)
        w[i] = LoadWord(m_key.data() + 4 * i);
    uint8_t rcon = 1;
    for (int i = 8; i < 64; ++i) {
        uint32_t temp = w[i - 1];
        if (i % 8 == 0) {
            temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t(rcon) << 24);
            rcon = Multiply(rcon, 2);
        } else if (i % 8 == 4) {
            temp = SubWord(temp);
        }
        w[i] = w[i - 8] ^ temp;
    }
    for (int i = 0; i < 64; ++i)
        StoreWord(m_roundKeys.data() + 4 * i, w[i]);
    m_roundKeysCopy = m_roundKeys;

    // The equivalent inverse cipher: round keys in reverse order, the inner ones through InvMixColumns.
    for (int r = 0; r <= kRounds; ++r) {
        uint8_t* key = m_decryptKeys.data() + 16 * r;
        std::memcpy(key, m_roundKeys.data() + 16 * (kRounds - r), 16);
        if (r != 0 && r != kRounds)
            for (int c = 0; c < 4; ++c)
                InvMixColumn(key + 4 * c);
    }
}

void CImageCipher::Decrypt(const uint8_t* in, size_t count, uint8_t* out) const
{
    static const BlockDecryptor decrypt = ChooseDecryptor();
    DecryptWith(decrypt, m_decryptKeys.data(), in, count, out);
}

void CImageCipher::DecryptPortable(const uint8_t* in, size_t count, uint8_t* out) const
{
    DecryptWith(DecryptBlocksPortable, m_decryptKeys.data(), in, count, out);
}

uint32_t CImageCipher::ModPow(uint32_t base, uint32_t exponent, uint32_t modulus)
{
    if (modulus == 0)
        return 0;
    // Bits from the least significant; x is squared after each bit but the last.
    uint64_t result = 1 % modulus;
    uint64_t x = base % modulus;
    while (exponent != 0) {
        if (exponent & 1)
            result = result * x % modulus;
        exponent >>= 1;
        if (exponent != 0)
            x = x * x % modulus;
    }
    return uint32_t(result);
}

void CImageCipher::WrapKeySchedule(const uint8_t* in, uint8_t* out) const
{
    for (size_t i = 0; i < kKeyBlockSize; ++i) {
        const uint32_t wrapped = ModPow(in[i], m_wrapExponent, m_wrapModulus) & 0xFFFFu;
        out[2 * i] = uint8_t(wrapped >> 8);
        out[2 * i + 1] = uint8_t(wrapped);
    }
}

} // namespace vx

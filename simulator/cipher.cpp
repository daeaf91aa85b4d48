#include "cipher.h"

#include "vx_build_settings.h"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <utility>

namespace vxsim {
namespace {

constexpr int kRounds = 14;

uint8_t Times2(uint8_t value)
{
    return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) != 0 ? 0x1B : 0));
}

uint8_t Multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (; b != 0; b >>= 1, a = Times2(a)) {
        if ((b & 1) != 0) {
            product ^= a;
        }
    }
    return product;
}

// The S-box from its definition: the inverse in GF(2^8), then the affine map with 0x63.
std::array<uint8_t, 256> BuildSubstitution()
{
    std::array<uint8_t, 256> box{};
    for (int value = 0; value < 256; ++value) {
        uint8_t inverse = 0;
        for (int candidate = 1; candidate < 256 && value != 0; ++candidate) {
            if (Multiply(static_cast<uint8_t>(value), static_cast<uint8_t>(candidate)) == 1) {
                inverse = static_cast<uint8_t>(candidate);
                break;
            }
        }
        uint8_t mapped = 0x63;
        for (int shift = 0; shift < 5; ++shift) {
            mapped ^= static_cast<uint8_t>((inverse << shift) | (inverse >> (8 - shift)));
        }
        box[value] = mapped;
    }
    return box;
}

const std::array<uint8_t, 256>& Substitution()
{
    static const std::array<uint8_t, 256> box = BuildSubstitution();
    return box;
}

void AddRoundKey(uint8_t* state, const uint8_t* roundKey)
{
    for (size_t i = 0; i < kAesBlock; ++i) {
        state[i] ^= roundKey[i];
    }
}

// Bytes are column-major: state[4 * column + row].
void SubBytesShiftRows(uint8_t* state)
{
    const auto& box = Substitution();
    uint8_t shifted[kAesBlock];
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            shifted[4 * column + row] = box[state[4 * ((column + row) % 4) + row]];
        }
    }
    std::copy(std::begin(shifted), std::end(shifted), state);
}

void MixColumns(uint8_t* state)
{
    for (int column = 0; column < 4; ++column) {
        uint8_t* c = state + 4 * column;
        uint8_t all = c[0] ^ c[1] ^ c[2] ^ c[3];
        uint8_t first = c[0];
        c[0] ^= all ^ Times2(c[0] ^ c[1]);
        c[1] ^= all ^ Times2(c[1] ^ c[2]);
        c[2] ^= all ^ Times2(c[2] ^ c[3]);
        c[3] ^= all ^ Times2(c[3] ^ first);
    }
}

// The wrap is c = b^e mod n with n = p q; the device undoes it with d, the inverse of e modulo (p-1)(q-1).
struct WrapKey
{
    uint32_t modulus;
    uint32_t privateExponent;
};

uint32_t InverseModulo(uint32_t value, uint32_t modulus)
{
    int64_t r0 = modulus, r1 = value, t0 = 0, t1 = 1;
    while (r1 != 0) {
        int64_t quotient = r0 / r1;
        std::tie(r0, r1) = std::make_pair(r1, r0 - quotient * r1);
        std::tie(t0, t1) = std::make_pair(t1, t0 - quotient * t1);
    }
    return static_cast<uint32_t>((t0 % modulus + modulus) % modulus);
}

WrapKey DeviceWrapKey()
{
    constexpr uint32_t p = VX_KEY_WRAP_FACTOR_P;
    constexpr uint32_t q = VX_KEY_WRAP_FACTOR_Q;
    constexpr uint32_t e = VX_KEY_WRAP_EXPONENT;
    static_assert(p * q >= 256 && p * q <= 65536, "a wrapped byte travels as 16 bits");
    static_assert(std::gcd(e, (p - 1) * (q - 1)) == 1, "the wrap exponent must be invertible");
    return {p * q, InverseModulo(e, (p - 1) * (q - 1))};
}

uint32_t PowerModulo(uint32_t base, uint32_t exponent, uint32_t modulus)
{
    uint64_t result = 1;
    uint64_t square = base % modulus;
    for (; exponent != 0; exponent >>= 1, square = square * square % modulus) {
        if ((exponent & 1) != 0) {
            result = result * square % modulus;
        }
    }
    return static_cast<uint32_t>(result);
}

} // namespace

bool ImageCipher::InstallWrappedKey(std::span<const uint8_t, kKeyBlockSize> block)
{
    static const WrapKey key = DeviceWrapKey();
    std::array<uint8_t, kRoundKeyBytes> unwrapped{};
    for (size_t i = 0; i < kRoundKeyBytes; ++i) {
        uint32_t wrapped = block[2 * i] << 8 | block[2 * i + 1];
        uint32_t plain = wrapped < key.modulus ? PowerModulo(wrapped, key.privateExponent, key.modulus) : 256;
        if (plain > 255) {
            return false;
        }
        unwrapped[i] = static_cast<uint8_t>(plain);
    }
    roundKeys_ = unwrapped;
    hasKey_ = true;
    return true;
}

void ImageCipher::EncryptBlock(uint8_t* state) const
{
    AddRoundKey(state, roundKeys_.data());
    for (int round = 1; round < kRounds; ++round) {
        SubBytesShiftRows(state);
        MixColumns(state);
        AddRoundKey(state, roundKeys_.data() + round * kAesBlock);
    }
    SubBytesShiftRows(state);
    AddRoundKey(state, roundKeys_.data() + kRounds * kAesBlock);
}

void ImageCipher::EncryptBlocks(std::span<uint8_t> bytes) const
{
    for (size_t offset = 0; offset + kAesBlock <= bytes.size(); offset += kAesBlock) {
        EncryptBlock(bytes.data() + offset);
    }
}

} // namespace vxsim

/*
 * Checks CImageCipher against a published AES-256 example and against OpenSSL, which encrypts in
 * ECB mode as the independent reference. Keys enter either as a full key block in the constructor
 * or later through SetKey and SetRandomKey, and the tests read them back from the round key block
 * to see that the schedule followed. Decrypt and DecryptPortable must give the same bytes for the
 * same input. The remaining tests cover short tails, a failing random source, the default key
 * block and the two-for-one byte wrapping.
 */
#include "imaging/image_cipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

namespace vx {
namespace {

// Reads two digits at a time, so an odd digit at the end is dropped: "abc" gives the single byte
// 0xab. An empty text gives an empty vector.
std::vector<uint8_t> Hex(const char* text)
{
    std::vector<uint8_t> bytes;
    for (const char* p = text; p[0] && p[1]; p += 2)
        bytes.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> KeyBlock(const std::vector<uint8_t>& key)
{
    // The constructor receives a bare pointer with no length, so the buffer must have the full
    // kKeyBlockSize even when the key fills just its first 32 bytes. The copy below has no bounds
    // check: a key must not be longer than the block.
    std::vector<uint8_t> block(CImageCipher::kKeyBlockSize, 0);
    std::copy(key.begin(), key.end(), block.begin());
    return block;
}

std::vector<uint8_t> OpenSslEncrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& plain)
{
    // The length of plain must be a multiple of 16. No final call follows the update, so a shorter
    // rest would stay in the context and be missing from the result. The 16 spare bytes give the
    // update the room OpenSSL asks for, and the resize at the end cuts them off.
    std::vector<uint8_t> out(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int written = 0;
    EVP_EncryptUpdate(ctx, out.data(), &written, plain.data(), int(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(written));
    return out;
}

const std::vector<uint8_t> kStandardKey = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

TEST(ImageCipher, DecryptsTheStandardExampleBlock)
{
    // The block is a temporary that is gone after this statement, so the cipher must keep its own
    // copy of what it needs.
    const CImageCipher cipher(KeyBlock(kStandardKey).data());
    const std::vector<uint8_t> encrypted = Hex("8ea2b7ca516745bfeafc49904b496089");
    uint8_t plain[16];
    cipher.Decrypt(encrypted.data(), 16, plain);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + 16), Hex("00112233445566778899aabbccddeeff"));
    cipher.DecryptPortable(encrypted.data(), 16, plain);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + 16), Hex("00112233445566778899aabbccddeeff"));
}

TEST(ImageCipher, RoundKeyBlockCarriesTheExpansionOnToWord63)
{
    const CImageCipher cipher(KeyBlock(kStandardKey).data());
    // AES-256 uses 15 round keys of 16 bytes, 240 in all, but the block holds 256. Bytes 224 to
    // 239 are the last round key, words 56 to 59, and bytes 240 to 255 continue the same
    // recurrence through words 60 to 63.
    const std::vector<uint8_t> tail(cipher.RoundKeyBlock() + 224, cipher.RoundKeyBlock() + 256);
    EXPECT_EQ(tail, Hex("24fc79ccbf0979e9371ac23c6d68de36721f7b9cdbed347ca5ba1fd66842d23c"));
    EXPECT_TRUE(std::equal(cipher.RoundKeyBlock(), cipher.RoundKeyBlock() + 256, cipher.RoundKeyBlockCopy()));
    EXPECT_TRUE(std::equal(kStandardKey.begin(), kStandardKey.end(), cipher.RoundKeyBlock()));
}

TEST(ImageCipher, EqualsOpenSslOnRandomFramesOnBothPaths)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 4; ++trial) {
        // 4099 blocks is 4096 + 3, so code that takes four or eight blocks at a time would also
        // have to handle a remainder.
        std::vector<uint8_t> key(32), plain(16 * 4099);
        for (auto& b : key)
            b = uint8_t(random());
        for (auto& b : plain)
            b = uint8_t(random());
        const std::vector<uint8_t> encrypted = OpenSslEncrypt(key, plain);
        CImageCipher cipher(KeyBlock(std::vector<uint8_t>(32, 0)).data());
        // The key under test arrives after construction, so a match also needs SetKey to replace
        // the round keys that the constructor derived.
        cipher.SetKey(key.data());
        std::vector<uint8_t> fast(plain.size()), portable(plain.size());
        const std::vector<uint8_t> input(encrypted.begin(), encrypted.end());
        cipher.Decrypt(encrypted.data(), encrypted.size(), fast.data());
        cipher.DecryptPortable(encrypted.data(), encrypted.size(), portable.data());
        EXPECT_EQ(fast, plain);
        EXPECT_EQ(portable, plain);
        EXPECT_EQ(encrypted, input) << "the input is left unchanged";
    }
}

TEST(ImageCipher, TailShorterThanABlockIsDecryptedFromAPaddedCopyWithoutOverrun)
{
    // 200000 bytes are 12500 whole blocks, as OpenSslEncrypt needs. Cutting the encrypted data to
    // 199998 leaves 12499 blocks and a tail of 14 bytes.
    std::vector<uint8_t> plain(199998 + 2, 0x5A);
    const std::vector<uint8_t> encrypted = OpenSslEncrypt(kStandardKey, plain);
    const CImageCipher cipher(KeyBlock(kStandardKey).data());
    // Exactly n bytes in and out: the sanitizers see any read or write past either buffer.
    const size_t n = 199998;
    std::vector<uint8_t> in(encrypted.begin(), encrypted.begin() + n);
    std::vector<uint8_t> out(n);
    cipher.Decrypt(in.data(), n, out.data());
    // Just the 12499 * 16 = 199984 bytes of whole blocks can be compared: the last block lacks two
    // encrypted bytes, so its plain text cannot be recovered.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 199984, plain.begin()));
    cipher.Decrypt(in.data(), 0, out.data());
}

TEST(ImageCipher, IdenticalBlocksDecryptAlike)
{
    const CImageCipher cipher(KeyBlock(kStandardKey).data());
    std::vector<uint8_t> in(32, 0x33), out(32);
    cipher.Decrypt(in.data(), in.size(), out.data());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, out.begin() + 16));
}

TEST(ImageCipher, WrapsEachByteIntoTwoWithTheDevelopmentConstants)
{
    const CImageCipher cipher(CImageCipher::DefaultKeyBlock().data());
    uint8_t in[256] = {};
    const uint8_t probes[5] = {0, 1, 2, 3, 255};
    std::copy(probes, probes + 5, in);
    uint8_t out[512];
    cipher.WrapKeySchedule(in, out);
    // Each pair is stored high byte first: byte 2 at index 2 must give out[4] = 0x46 and out[5] =
    // 0x9D.
    const uint16_t expected[5] = {0x0000, 0x0001, 0x469D, 0x25BC, 0x140A};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(uint16_t(out[2 * i] << 8 | out[2 * i + 1]), expected[i]) << "byte " << int(probes[i]);
    // Input bytes 5 and 6 both keep the zero from the initialisation, and their pairs lie at
    // out[10..11] and out[12..13].
    EXPECT_EQ(out[10], out[12]) << "equal bytes give equal pairs";
    EXPECT_EQ(out[11], out[13]);
}

TEST(ImageCipher, RandomKeyReportsAFailedSourceAndKeepsTheKey)
{
    CImageCipher cipher(KeyBlock(kStandardKey).data());
    auto failing = [](void*, uint8_t*, size_t) { return false; };
    EXPECT_FALSE(cipher.SetRandomKey(failing, nullptr));
    EXPECT_TRUE(std::equal(kStandardKey.begin(), kStandardKey.end(), cipher.Key()));

    // The counter lives behind the context pointer, so the values run on even if the source is
    // called more than once. From 100, a 32-byte key ends in 131, and finding that in the round
    // key block shows that the schedule was rebuilt too.
    auto counting = [](void* context, uint8_t* out, size_t count) {
        auto* next = static_cast<uint8_t*>(context);
        for (size_t i = 0; i < count; ++i)
            out[i] = (*next)++;
        return true;
    };
    uint8_t next = 100;
    ASSERT_TRUE(cipher.SetRandomKey(counting, &next));
    EXPECT_EQ(cipher.Key()[0], 100);
    EXPECT_EQ(cipher.RoundKeyBlock()[31], 131);
}

TEST(ImageCipher, DefaultKeyBlockIsTheSettingPaddedWithZeros)
{
    const CImageCipher::KeyBlock block = CImageCipher::DefaultKeyBlock();
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(block[size_t(i)] >= '0' && block[size_t(i)] <= '9');
    EXPECT_TRUE(std::all_of(block.begin() + 32, block.end(), [](uint8_t b) { return b == 0; }));
}

} // namespace
} // namespace vx

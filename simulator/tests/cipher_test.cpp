// The image cipher of the simulated TARVEN MINI (type 5): the key block is unwrapped with the build's key-wrap
// constants and frames come out AES-256 encrypted, block by block, behind their first two bytes. Checked
// against a small AES of this test's own, itself checked against the standard's example.
#include "tarven_session.h"

#include "vx_build_settings.h"

#include <array>
#include <cstring>

namespace {

using Block = std::array<uint8_t, 16>;

// AES-256 encryption from the standard's definitions, the S-box built from logarithms to the base 3.
class ReferenceAes
{
public:
    // The 64-word schedule the library sends: the 15 round keys and four words more by the same rule.
    static std::array<uint8_t, 256> Schedule(const uint8_t key[32])
    {
        std::array<uint8_t, 256> words{};
        std::memcpy(words.data(), key, 32);
        uint8_t rcon = 1;
        for (int i = 8; i < 64; ++i) {
            uint8_t t[4];
            std::memcpy(t, &words[4 * (i - 1)], 4);
            if (i % 8 == 0) {
                uint8_t first = t[0];
                t[0] = static_cast<uint8_t>(Box()[t[1]] ^ rcon);
                t[1] = Box()[t[2]];
                t[2] = Box()[t[3]];
                t[3] = Box()[first];
                rcon = Double(rcon);
            } else if (i % 8 == 4) {
                for (uint8_t& byte : t) {
                    byte = Box()[byte];
                }
            }
            for (int j = 0; j < 4; ++j) {
                words[4 * i + j] = static_cast<uint8_t>(words[4 * (i - 8) + j] ^ t[j]);
            }
        }
        return words;
    }

    static Block Encrypt(const std::array<uint8_t, 256>& schedule, Block state)
    {
        AddKey(state, schedule, 0);
        for (int round = 1; round <= 14; ++round) {
            Block next{};
            for (int column = 0; column < 4; ++column) {
                for (int row = 0; row < 4; ++row) {
                    next[4 * column + row] = Box()[state[4 * ((column + row) % 4) + row]];
                }
            }
            state = round < 14 ? Mix(next) : next;
            AddKey(state, schedule, round);
        }
        return state;
    }

private:
    static uint8_t Double(uint8_t v) { return static_cast<uint8_t>(v << 1 ^ (v & 0x80 ? 0x1B : 0)); }

    static const std::array<uint8_t, 256>& Box()
    {
        static const std::array<uint8_t, 256> box = [] {
            std::array<uint8_t, 256> power{}, logarithm{}, result{};
            uint8_t value = 1;
            for (int i = 0; i < 255; ++i) {
                power[i] = value;
                logarithm[value] = static_cast<uint8_t>(i);
                value = static_cast<uint8_t>(value ^ Double(value));
            }
            for (int v = 0; v < 256; ++v) {
                uint8_t inverse = v == 0 ? 0 : power[(255 - logarithm[v]) % 255];
                uint8_t out = 0x63;
                for (int bit = 0; bit < 8; ++bit) {
                    int sum = 0;
                    for (int k : {0, 4, 5, 6, 7}) {
                        sum ^= inverse >> ((bit + k) % 8) & 1;
                    }
                    out ^= static_cast<uint8_t>(sum << bit);
                }
                result[v] = out;
            }
            return result;
        }();
        return box;
    }

    static Block Mix(const Block& s)
    {
        Block out{};
        for (int c = 0; c < 4; ++c) {
            const uint8_t* a = &s[4 * c];
            for (int r = 0; r < 4; ++r) {
                uint8_t x = a[r], y = a[(r + 1) % 4];
                out[4 * c + r] = static_cast<uint8_t>(Double(x) ^ Double(y) ^ y ^ a[(r + 2) % 4] ^ a[(r + 3) % 4]);
            }
        }
        return out;
    }

    static void AddKey(Block& state, const std::array<uint8_t, 256>& schedule, int round)
    {
        for (int i = 0; i < 16; ++i) {
            state[i] ^= schedule[16 * round + i];
        }
    }
};

// The library's wrap: each byte b becomes b^e mod n, high byte first.
std::vector<uint8_t> Wrap(const std::array<uint8_t, 256>& schedule)
{
    constexpr uint64_t n = uint64_t{VX_KEY_WRAP_FACTOR_P} * VX_KEY_WRAP_FACTOR_Q;
    std::vector<uint8_t> block;
    for (uint8_t b : schedule) {
        uint64_t c = 1;
        for (int i = 0; i < VX_KEY_WRAP_EXPONENT; ++i) {
            c = c * b % n;
        }
        block.push_back(static_cast<uint8_t>(c >> 8));
        block.push_back(static_cast<uint8_t>(c));
    }
    return block;
}

constexpr uint8_t kStandardKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

TEST(ReferenceAes, MatchesTheStandardsExample)
{
    Block plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    Block expected = {0x8E, 0xA2, 0xB7, 0xCA, 0x51, 0x67, 0x45, 0xBF, 0xEA, 0xFC, 0x49, 0x90, 0x4B, 0x49, 0x60, 0x89};
    EXPECT_EQ(ReferenceAes::Encrypt(ReferenceAes::Schedule(kStandardKey), plain), expected);
}

class TarvenMiniCipher : public vxsim_test::TarvenSession
{
protected:
    void SetUp() override
    {
        TarvenSession::SetUp();
        Open(5);
        VXSIM_SetNoise(id_, 0);
    }

    // The key transfer as the encryption set-up makes it; returns the ready register afterwards.
    int SendKeyBlock(const std::vector<uint8_t>& block)
    {
        WriteFpga(0x30, 1);
        EXPECT_EQ(transport_.BulkOut(kFlashOutPipe, block[0], block.data() + 1, 511, 1000), VXRA_OK);
        WriteFpga(0x31, 1);
        WriteFpga(0x31, 0);
        int ready = ReadFpga(0x32);
        WriteFpga(0x30, 0);
        return ready;
    }

    void PressStripes()
    {
        std::vector<uint8_t> print(800 * 750);
        for (size_t i = 0; i < print.size(); ++i) {
            print[i] = (i % 800) % 10 < 4 ? 0 : 255;
        }
        ASSERT_EQ(VXSIM_Press(id_, print.data(), 800, 750), VXSIM_OK);
    }
};

TEST_F(TarvenMiniCipher, FramesAreEncryptedBlockByBlockUnderTheUnwrappedKeyFromTheThirdByte)
{
    std::array<uint8_t, 256> schedule = ReferenceAes::Schedule(kStandardKey);
    ASSERT_EQ(SendKeyBlock(Wrap(schedule)), 1);
    StartStream();
    PressStripes();
    WriteFpga(0x33, 1);
    std::vector<uint8_t> encrypted = Frame();
    WriteFpga(0x33, 0);
    std::vector<uint8_t> plain = Frame();
    ASSERT_EQ(encrypted.size(), 1111936u);
    ASSERT_EQ(plain.size(), 1111936u);
    EXPECT_EQ(encrypted[0], plain[0]);
    EXPECT_EQ(encrypted[1], plain[1]);
    size_t offset = 2;
    int wrong = 0;
    for (; offset + 16 <= plain.size(); offset += 16) {
        Block block;
        std::memcpy(block.data(), plain.data() + offset, 16);
        Block cipher = ReferenceAes::Encrypt(schedule, block);
        wrong += std::memcmp(cipher.data(), encrypted.data() + offset, 16) != 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(plain.size() - offset, 14u);
    EXPECT_TRUE(std::equal(plain.begin() + offset, plain.end(), encrypted.begin() + offset)) << "the tail is plain";
}

TEST_F(TarvenMiniCipher, ABlockThatIsNoWrapLeavesTheScannerUnreadyAndItsFramesPlain)
{
    EXPECT_EQ(ReadFpga(0x32), 0) << "no key yet";
    std::vector<uint8_t> block = Wrap(ReferenceAes::Schedule(kStandardKey));
    block[100] = 0xFF; // a pair above the modulus
    block[101] = 0xFF;
    EXPECT_EQ(SendKeyBlock(block), 0);
    StartStream();
    PressStripes();
    WriteFpga(0x33, 1);
    std::vector<uint8_t> sent = Frame();
    WriteFpga(0x33, 0);
    EXPECT_EQ(sent, Frame());
}

} // namespace

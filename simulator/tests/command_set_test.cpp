// The command set that every simulated scanner shares, and the TARVEN flash, driven through the library's
// own transport: what a scanner must answer for an open to get through.
#include "tarven_session.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

class CommandSet : public vxsim_test::TarvenSession
{
protected:
    void SetUp() override
    {
        TarvenSession::SetUp();
        Open(1);
    }

    // True when nothing is left on the reply pipe.
    bool ReplyPipeEmpty()
    {
        uint8_t stray[64];
        return transport_.BulkOutIn(-1, 0, nullptr, 0, kReplyPipe, stray, 64, nullptr, 100) ==
               VXRA_ERR_IO_INPUT_TIMEOUT;
    }
};

TEST_F(CommandSet, PropertyStringsAnswer32BytesAndTheProductBeginsWithFourAlphanumerics)
{
    for (uint8_t property : {0, 1, 2, 6, 7, 8, 9}) {
        EXPECT_EQ(Exchange(0x0F, {property}, 32).size(), 32u) << int(property);
    }
    std::vector<uint8_t> product = Exchange(0x0F, {0}, 32);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isalnum(product[i])) << i;
    }
    std::vector<uint8_t> text(32, 0);
    std::memcpy(text.data(), "RENAMED", 7);
    text.insert(text.begin(), {7, 0x20});
    Exchange(0x10, text, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(Exchange(0x0F, {7}, 32).data()), "RENAMED");
}

TEST_F(CommandSet, CalibrationBlockIsTheSimplestValidOne)
{
    std::vector<uint8_t> block = Exchange(0x03, {0xC0, 0x1F, 0x3D}, 61);
    ASSERT_EQ(block.size(), 61u);
    const uint8_t expected[] = {0xF1, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xF2};
    EXPECT_EQ(std::memcmp(block.data(), expected, sizeof expected), 0);
}

TEST_F(CommandSet, RegistersHoldWhatWasWrittenAndFirmwareIsReadOnly)
{
    EXPECT_EQ(Exchange(0x05, {0xF0, 1}, 1), (std::vector<uint8_t>{1}));
    EXPECT_EQ(Exchange(0x05, {0xF1, 1}, 1), (std::vector<uint8_t>{2}));
    EXPECT_EQ(Exchange(0x05, {0x32, 1}, 1), (std::vector<uint8_t>{1})) << "the image cipher is ready at once";
    Exchange(0x06, {0x41, 1, 0x5C}, 0);
    Exchange(0x06, {0xF0, 1, 9}, 0);
    EXPECT_EQ(Exchange(0x05, {0x41, 1}, 1), (std::vector<uint8_t>{0x5C}));
    EXPECT_EQ(Exchange(0x05, {0xF0, 1}, 1), (std::vector<uint8_t>{1}));
    Exchange(0x08, {0x9F, 0x00, 2, 0x30, 0x70}, 0);
    EXPECT_EQ(Exchange(0x07, {0x9F, 0x00, 2}, 2), (std::vector<uint8_t>{0x30, 0x70}));
    EXPECT_EQ(VXSIM_ReadRegister(id_, VXSIM_SENSOR, 0x9F), 0x3070);
}

TEST_F(CommandSet, PlainCommandsLeaveNoReply)
{
    Exchange(0x0B, {}, 0);
    Exchange(0x0C, {}, 0);
    Exchange(0x0D, {}, 0);
    Exchange(0x0E, {}, 0);
    Exchange(0x02, {}, 0);
    Exchange(0x12, {4, '0', '0', '0', '5'}, 0);
    Exchange(0x14, {2}, 0);
    Exchange(0x16, {7}, 0);
    Exchange(0x17, {}, 0);
    EXPECT_TRUE(ReplyPipeEmpty());
    EXPECT_EQ(Exchange(0x18, {}, 1), (std::vector<uint8_t>{7})) << "the film voltage reads back";
}

TEST_F(CommandSet, EepromTakesWritesOnlyBetweenEnableAndProtect)
{
    Exchange(0x04, {0x34, 0x12, 2, 0xAB, 0xCD}, 0);
    EXPECT_EQ(Exchange(0x03, {0x34, 0x12, 2}, 2), (std::vector<uint8_t>{0, 0}));
    Exchange(0xFA, {0}, 0);
    Exchange(0x04, {0x34, 0x12, 2, 0xAB, 0xCD}, 0);
    Exchange(0xFA, {1}, 0);
    Exchange(0x04, {0x34, 0x12, 2, 0x11, 0x22}, 0);
    EXPECT_EQ(Exchange(0x03, {0x34, 0x12, 2}, 2), (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST_F(CommandSet, TouchStateFollowsTheFinger)
{
    EXPECT_EQ(Exchange(0x15, {}, 1), (std::vector<uint8_t>{0}));
    std::vector<uint8_t> print(40 * 40, 128);
    ASSERT_EQ(VXSIM_Press(id_, print.data(), 40, 40), VXSIM_OK);
    EXPECT_EQ(Exchange(0x15, {}, 1), (std::vector<uint8_t>{1}));
    VXSIM_Lift(id_);
    EXPECT_EQ(Exchange(0x15, {}, 1), (std::vector<uint8_t>{0}));

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(VXSIM_Roll(id_, print.data(), 40, 40), VXSIM_OK);
    EXPECT_EQ(Exchange(0x15, {}, 1), (std::vector<uint8_t>{1}));
    ASSERT_TRUE(vxsim_test::WaitUntil([&] { return Exchange(0x15, {}, 1) == std::vector<uint8_t>{0}; },
                                      std::chrono::seconds(10)))
        << "a rolled finger lifts at the end of the roll";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(VXSIM_Roll(id_, nullptr, 40, 40), VXSIM_ERR_ARGUMENT);
}

TEST_F(CommandSet, UnknownAndMalformedCommandsAreReportedNotGuessed)
{
    uint8_t reply[1];
    const uint8_t shortRead[] = {0x32};
    EXPECT_EQ(transport_.BulkOutIn(kCommandPipe, 0x99, nullptr, 0, kReplyPipe, reply, 1, nullptr, 300),
              VXRA_ERR_IO_INPUT_TIMEOUT);
    EXPECT_EQ(transport_.BulkOutIn(kCommandPipe, 0x05, shortRead, 1, kReplyPipe, reply, 1, nullptr, 300),
              VXRA_ERR_IO_INPUT_TIMEOUT);
    char text[512] = {};
    EXPECT_EQ(VXSIM_ProtocolErrors(text, sizeof text), 2);
    EXPECT_NE(std::string(text).find("unknown command 99"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("malformed command 05"), std::string::npos) << text;
    VXSIM_ClearProtocolErrors();
}

using TarvenFlash = CommandSet;

TEST_F(TarvenFlash, StatusIsReadyAndPagesHoldTheMaskWithTheirSums)
{
    ArmFlash(2, 2);
    std::vector<uint8_t> status = FlashExchange(0xD7, {0}, 2);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_TRUE(status[0] & 0x80);
    for (int number : {0, 1000, 2175}) {
        std::vector<uint8_t> page = Page(number);
        ASSERT_EQ(page.size(), 528u) << number;
        uint8_t sum = 0;
        for (int i = 0; i < 511; ++i) {
            sum = static_cast<uint8_t>(sum + page[i]);
        }
        EXPECT_EQ(sum, page[511]) << number;
    }
    // 1088 x 1022 bytes fill exactly 2176 pages: the next one was never written.
    std::vector<uint8_t> blank = Page(2176);
    ASSERT_EQ(blank.size(), 528u);
    EXPECT_EQ(blank[0], 0xFF);
    // The mask is brighter near the middle (page 1089 lies on row 511) than in the corner.
    EXPECT_GT(Page(1089)[32], Page(0)[0]);
}

TEST_F(TarvenFlash, ACommandWithoutArmedTransferIsAProtocolError)
{
    FlashExchange(0xD7, {0}, 2);
    char text[256] = {};
    EXPECT_EQ(VXSIM_ProtocolErrors(text, sizeof text), 1);
    EXPECT_NE(std::string(text).find("malformed command D7"), std::string::npos) << text;
    VXSIM_ClearProtocolErrors();
}

} // namespace

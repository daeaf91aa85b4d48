#include "common/access_codes.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

const AccessCodeSet kCodes{"abcdefg1234!", "#hijklmn5678!", "#opqrstu9012!"};

TEST(AccessCodes, EachCodeOpensItsOwnLevelOnlyOnAFullCaseSensitiveMatch)
{
    const struct
    {
        const char* given;
        AccessLevel level;
    } cases[] = {
        {"abcdefg1234!", AccessLevel::Reserved},
        {"#hijklmn5678!", AccessLevel::FirstPartner},
        {"#opqrstu9012!", AccessLevel::SecondPartner},
        {"", AccessLevel::None},
        {"abcdefg1234", AccessLevel::None},   // shorter
        {"abcdefg1234!x", AccessLevel::None}, // one character more
        {"ABCDEFG1234!", AccessLevel::None},
        {"#hijklmn5678", AccessLevel::None},
        {nullptr, AccessLevel::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessLevelOf(c.given, kCodes), c.level) << (c.given ? c.given : "(null)");
}

TEST(AccessCodes, UnsetCodesMatchNothingNotEvenTheEmptyString)
{
    for (const AccessCodeSet& unset : {AccessCodeSet{"", "", ""}, AccessCodeSet{nullptr, nullptr, nullptr}})
        for (const char* given : {"", "abcdefg1234!", "#hijklmn5678!"})
            EXPECT_EQ(AccessLevelOf(given, unset), AccessLevel::None) << given;
}

} // namespace
} // namespace vx

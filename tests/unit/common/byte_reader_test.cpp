#include "common/byte_reader.h"
#include "common/byte_writer.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(ByteReader, ReadsBothByteOrders)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    ByteReader reader(bytes, sizeof bytes);
    EXPECT_EQ(reader.U16BE(), 0x1234);
    EXPECT_EQ(reader.U16LE(), 0x7856);
    EXPECT_EQ(reader.U8(), 0x9A);
    EXPECT_TRUE(reader.Ok());
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteReader, ReadPastTheEndFailsAndStaysFailed)
{
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader reader(bytes, sizeof bytes);
    EXPECT_EQ(reader.U32BE(), 0u);
    EXPECT_FALSE(reader.Ok());
    EXPECT_EQ(reader.U8(), 0);
    EXPECT_TRUE(reader.Bytes(1).empty());
}

TEST(ByteReader, HugeLengthDoesNotWrapTheBoundsCheck)
{
    const uint8_t bytes[] = {1, 2, 3, 4};
    ByteReader reader(bytes, sizeof bytes);
    reader.U8();
    EXPECT_TRUE(reader.Bytes(SIZE_MAX).empty());
    EXPECT_FALSE(reader.Ok());
}

TEST(ByteWriter, WritesAndPatchesBigEndianFields)
{
    ByteWriter writer;
    writer.U32BE(0);
    writer.U24BE(0x010203);
    writer.U16LE(0xBEEF);
    writer.PatchU32BE(0, uint32_t(writer.Size()));
    const std::vector<uint8_t> expected = {0, 0, 0, 9, 1, 2, 3, 0xEF, 0xBE};
    EXPECT_EQ(writer.Bytes(), expected);
}

} // namespace
} // namespace vx

#include <gtest/gtest.h>

#include "io/RBuff.h"
#include "io/WBuff.h"
#include "support/TempDir.h"

TEST(RBuff, ReadBitsSpansBytes)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("a"), {0x00, 0xAB, 0xCD, 0xEF});
    TRBuff R(3);
    ASSERT_EQ(R.Open(Dir.File("a")), 0);
    EXPECT_EQ(R.ReadByte(), 0x00);
    EXPECT_EQ(R.ReadBits(12), 0xABCu);
    EXPECT_EQ(R.ReadByte(), 0xEF);
    EXPECT_THROW(R.ReadByte(), EAbort);
}

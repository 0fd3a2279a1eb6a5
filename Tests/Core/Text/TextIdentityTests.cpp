#include "TarnwickCore/Text/TextIdentity.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(TextIdentity, ComparesEveryCodeUnitExactly) {
    EXPECT_TRUE(identicalText(u"", u""));
    EXPECT_TRUE(identicalText(u"caf\u00E9", u"caf\u00E9"));
    EXPECT_FALSE(identicalText(u"caf\u00E9", u"cafe\u0301"));  // canonically equal, not identical
    EXPECT_FALSE(identicalText(u"ab", u"abc"));
    EXPECT_FALSE(identicalText(u"\U0001F600", u"\U0001F601"));  // differ only in the low surrogate
}

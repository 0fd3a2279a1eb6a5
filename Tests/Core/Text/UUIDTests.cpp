/*
 * Checks that fresh UUIDs are distinct version-4 values that round-trip through their upper-case
 * text, and that parsing refuses malformed text.
 */
#include "TarnwickCore/Text/UUID.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace tarnwick;

TEST(UUIDTests, FreshValuesAreDistinctVersion4AndRoundTripThroughTheirText) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        UUID uuid;
        auto text = uuid.uuidString();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 is the first digit of the third group, the version digit.
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
        EXPECT_EQ(UUID::parse(text), uuid);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

TEST(UUIDTests, ParseRefusesMalformedTextAndAcceptsLowerCase) {
    // One digit short, a wrong separator and a non-hex "G" are each refused; lower case is
    // accepted and printed back in upper case.
    EXPECT_FALSE(UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5").has_value());
    EXPECT_FALSE(UUID::parse("E621E1F8xC36C-495A-93FC-0C247A3E6E5F").has_value());
    EXPECT_FALSE(UUID::parse("G621E1F8-C36C-495A-93FC-0C247A3E6E5F").has_value());
    EXPECT_EQ(UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tarnwick::test {

// `values` differ from one another in one field each; `copies` are built apart but equal them,
// one for one (possibly through another representation, such as -0.0 for 0). Equal values must
// hash alike; values that differ are expected to hash apart, which catches a field left out.
template <typename T>
void expectHashFollowsEquality(const std::vector<T>& values, const std::vector<T>& copies) {
    ASSERT_EQ(values.size(), copies.size());
    std::hash<T> hash;
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(values[i] == copies[i]) << "value " << i;
        EXPECT_EQ(hash(values[i]), hash(copies[i])) << "value " << i;
        for (size_t j = i + 1; j < values.size(); ++j) {
            EXPECT_FALSE(values[i] == values[j]) << "values " << i << " and " << j;
            EXPECT_NE(hash(values[i]), hash(values[j])) << "values " << i << " and " << j;
        }
    }
}

} // namespace tarnwick::test

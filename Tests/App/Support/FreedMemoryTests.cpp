#include "TarnwickApp/Support/FreedMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tarnwick;

namespace {

// Whether the page that holds `address` is in memory.
bool isResident(const void* address) {
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(pageSize - 1));
    unsigned char state = 0;
    EXPECT_EQ(::mincore(page, pageSize, &state), 0);
    return state & 1;
}

} // namespace

// Memory freed while the user types stays for the next key's work until the process has grown
// past the margin since it last gave memory back; then every free page goes back at once.
TEST(FreedMemory, FreedPagesStayForReuseUntilTheProcessGrowsPastTheMargin) {
    FreedMemory::giveBack();
    const size_t before = FreedMemory::resident();
    ASSERT_GT(before, 0u);

    // 32 MB in blocks small enough to come from the heap, written so their pages are in memory,
    // and one block after them that stays, so the heap's end cannot shrink when they are freed.
    constexpr size_t blockSize = size_t(16) << 10, count = 2048;
    std::vector<char*> blocks;
    for (size_t i = 0; i < count; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(blockSize)));
        std::memset(blocks.back(), 1, blockSize);
    }
    void* kept = std::malloc(64);
    // A page well inside a block, so inside the free space once the blocks are freed.
    const char* watched = blocks[count / 2] + blockSize / 2;
    for (char* block : blocks) std::free(block);
    ASSERT_TRUE(isResident(watched));
    ASSERT_GT(FreedMemory::resident(), before + (size_t(16) << 20));

    EXPECT_FALSE(FreedMemory::giveBackOnceGrownBy(size_t(1) << 30)) << "grown by less than the margin";
    EXPECT_TRUE(isResident(watched)) << "freed pages stay for reuse";

    EXPECT_TRUE(FreedMemory::giveBackOnceGrownBy(size_t(8) << 20)) << "grown by more than the margin";
    EXPECT_FALSE(isResident(watched)) << "freed pages are given back";
    EXPECT_FALSE(FreedMemory::giveBackOnceGrownBy(size_t(8) << 20)) << "measured again from what was given back";
    std::free(kept);
}

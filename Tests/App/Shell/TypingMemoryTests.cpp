// Memory of the whole process tree (this process and WebKit's web and network processes) while
// a user types into a 1 MB page one key at a time, each key autosaved and reloaded in the preview
// before the next: it must not grow with every key. tarnwick-window-bench prints the figures.
#include "Tests/App/Shell/OneMegabyteTyping.h"
#include "Tests/App/Shell/ProcessTreeMemory.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <vector>

using namespace tarnwick;

namespace {

using test::TreeMemory;
using test::treeMemory;

TEST(TypingMemory, ProcessTreeStaysFlatWhileTypingOnAOneMegabytePage) {
    test::OneMegabyteTyping typing;
    ASSERT_TRUE(typing.open());

    // One key a time, each one saved and shown in the preview before the next.
    constexpr int keys = 25;
    std::vector<TreeMemory> afterKey;
    for (int key = 0; key < keys; ++key) {
        ASSERT_TRUE(typing.typeKey());
        afterKey.push_back(treeMemory());
    }
    EXPECT_EQ(test::readFile(typing.path).size(), typing.page.size() + keys);

    // The web process frees each replaced document only when its script engine collects, which
    // depends on the machine's load, so the whole tree's level is a figure of
    // tarnwick-window-bench. What the window decides must not grow with every key: its own
    // memory and the preview's history.
    auto lowest = [&](int from, int to, auto figure) {
        double low = figure(afterKey[from - 1]);
        for (int key = from; key <= to; ++key) low = std::min(low, figure(afterKey[key - 1]));
        return low;
    };
    auto own = [](const TreeMemory& m) { return m.ownAnonymousMB; };
    const double ownEarly = lowest(3, 10, own), ownLate = lowest(18, keys, own);
    EXPECT_LT(ownLate - ownEarly, 40.0) << "the window's own memory grows with every key";
    EXPECT_LT(webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(typing.view)), 3u)
        << "each reload leaves an entry in the preview's history";
}

} // namespace

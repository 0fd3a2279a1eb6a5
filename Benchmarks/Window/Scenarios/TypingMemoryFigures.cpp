// Memory of the whole process tree (this process and WebKit's web and network processes) while
// a user types into a 1 MB page one key at a time, each key autosaved and reloaded in the preview
// before the next. Run alone: the web process frees replaced pages only when its collector gets
// the processor.
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Tests/App/Shell/OneMegabyteTyping.h"
#include "Tests/App/Shell/ProcessTreeMemory.h"
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

using test::TreeMemory;
using test::treeMemory;

TEST(TypingMemoryFigures, ProcessTreeWhileTypingOnAOneMegabytePage) {
    test::OneMegabyteTyping typing;
    ASSERT_TRUE(typing.open());
    test::runMainLoopFor(500ms);
    const TreeMemory loaded = treeMemory();

    // One key a time, each one saved and shown in the preview before the next.
    constexpr int keys = 25;
    std::vector<TreeMemory> afterKey;
    for (int key = 0; key < keys; ++key) {
        ASSERT_TRUE(typing.typeKey());
        test::runMainLoopFor(150ms);
        afterKey.push_back(treeMemory());
    }
    EXPECT_EQ(test::readFile(typing.path).size(), typing.page.size() + keys);

    std::cout << fmt::format("[figures] process tree after the 1 MB page loaded: RSS {:.0f} MB, PSS {:.0f} MB ({} processes: {})\n",
                             loaded.rssMB, loaded.pssMB, loaded.processes, loaded.perProcess);
    std::string series;
    for (size_t i = 0; i < afterKey.size(); ++i) series += fmt::format("{}{:.0f}", i ? " " : "", afterKey[i].pssMB);
    std::cout << fmt::format("[figures] process tree PSS after each of {} keys (MB): {}\n", keys, series);
    const TreeMemory& fifth = afterKey[4];
    const TreeMemory& last = afterKey.back();
    std::cout << fmt::format("[figures] process tree after key 5: RSS {:.0f} MB, PSS {:.0f} MB; after key {}: RSS {:.0f} MB, PSS {:.0f} MB "
                             "({}); growth from key 5: PSS {:+.0f} MB\n",
                             fifth.rssMB, fifth.pssMB, keys, last.rssMB, last.pssMB, last.perProcess, last.pssMB - fifth.pssMB);
    std::cout << fmt::format("[figures] preview's back-forward list after {} reloads: {} entries\n", keys,
                             webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(typing.view)));

    // The web process frees each replaced document only when its script engine collects, so the
    // tree's figure rises and falls by a hundred megabytes and more between collections: what
    // must not rise is the level it falls back to, nor this process's own share.
    auto lowest = [&](int from, int to, auto figure) {
        double low = figure(afterKey[from - 1]);
        for (int key = from; key <= to; ++key) low = std::min(low, figure(afterKey[key - 1]));
        return low;
    };
    auto tree = [](const TreeMemory& m) { return m.pssMB; };
    auto own = [](const TreeMemory& m) { return m.ownPssMB; };
    const double treeEarly = lowest(3, 10, tree), treeLate = lowest(18, keys, tree);
    const double ownEarly = lowest(3, 10, own), ownLate = lowest(18, keys, own);
    std::cout << fmt::format("[figures] lowest PSS over keys 3-10 / 18-{}: process tree {:.0f} / {:.0f} MB, this process {:.0f} / {:.0f} MB\n",
                             keys, treeEarly, treeLate, ownEarly, ownLate);
    bench::figure("typing on a 1 MB page: rise of the process tree's lowest PSS from keys 3-10 to keys 18-25", treeLate - treeEarly,
                  "MB", 50);
    // Anonymous memory does not move with other programs that map the same libraries, as PSS
    // does: its rise over the keys is what the web process still holds of replaced pages.
    std::vector<double> treeAnonymous;
    for (const auto& m : afterKey) treeAnonymous.push_back(m.anonymousMB);
    bench::context("typing on a 1 MB page: the process tree's anonymous memory after the page loaded", loaded.anonymousMB, "MB");
    bench::context("typing on a 1 MB page: the process tree's anonymous memory over the keys, median above after load",
                   bench::median(treeAnonymous) - loaded.anonymousMB, "MB");
    bench::context("typing on a 1 MB page: the process tree's anonymous memory over the keys, highest above after load",
                   bench::maximum(treeAnonymous) - loaded.anonymousMB, "MB");
    const double anonymousEarly = lowest(3, 10, [](const TreeMemory& m) { return m.ownAnonymousMB; });
    const double anonymousLate = lowest(18, keys, [](const TreeMemory& m) { return m.ownAnonymousMB; });
    bench::figure("typing on a 1 MB page: rise of this process's lowest private memory from keys 3-10 to keys 18-25",
                  anonymousLate - anonymousEarly, "MB", 10);
    bench::figure("typing on a 1 MB page: rise of this process's lowest PSS from keys 3-10 to keys 18-25", ownLate - ownEarly, "MB",
                  10);
}

} // namespace

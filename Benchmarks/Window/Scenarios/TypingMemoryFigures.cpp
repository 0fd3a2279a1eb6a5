// Memory of the whole process tree (this process and WebKit's web and network processes) while
// a user types into a 1 MB page one key at a time, each key autosaved and reloaded in the preview
// before the next. Run alone: the web process frees replaced pages only when its collector gets
// the processor.
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/EditorPreviewView.h"
#include "TarnwickApp/Views/Preview/PreviewPane.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ProcessTreeMemory.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using test::application;

using test::TreeMemory;
using test::treeMemory;

TEST(TypingMemoryFigures, ProcessTreeWhileTypingOnAOneMegabytePage) {
    // Measured with GTK's Cairo renderer, as the peers were: the virtual display's only GL is a
    // software one whose buffers would swamp the figures.
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    test::TemporaryFolder site;
    const std::string page = test::oneMegabyteCatalogue();
    const auto path = site.write("index.html", page);
    ContentView& window = application().openWindow(site.path());
    WebKitWebView* view = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            auto* preview = window.detail().previewPane();
            return (view = preview ? preview->webPreview().webView() : nullptr) != nullptr;
        },
        10s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }, 30s));
    ASSERT_NE(window.detail().editorPane(), nullptr);

    std::vector<Clock::time_point> finishedLoads;
    const gulong loadHandler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                                    if (event == WEBKIT_LOAD_FINISHED)
                                                        static_cast<std::vector<Clock::time_point>*>(data)->push_back(Clock::now());
                                                }),
                                                &finishedLoads);
    test::runMainLoopFor(500ms);
    const TreeMemory loaded = treeMemory();

    // One key a time into the text of the first item, each one saved and shown in the preview
    // before the next, as a user's typing with pauses.
    constexpr int keys = 25;
    const int where = static_cast<int>(page.find("Text of item 0")) + 4;
    std::vector<TreeMemory> afterKey;
    for (int key = 0; key < keys; ++key) {
        auto& buffer = window.detail().editorPane()->editor().buffer();
        const std::string before = test::readFile(path);
        buffer.begin_user_action();
        buffer.insert_interactive(buffer.get_iter_at_offset(where + key), "x", true);
        buffer.end_user_action();
        std::optional<Clock::time_point> saved;
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                if (!saved && test::readFile(path) != before) saved = Clock::now();
                return saved && !finishedLoads.empty() && finishedLoads.back() >= *saved && !webkit_web_view_is_loading(view);
            },
            20s))
            << "key " << key + 1;
        test::runMainLoopFor(150ms);
        afterKey.push_back(treeMemory());
    }
    g_signal_handler_disconnect(view, loadHandler);
    EXPECT_EQ(test::readFile(path).size(), page.size() + keys);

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
                             webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(view)));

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
    const double anonymousEarly = lowest(3, 10, [](const TreeMemory& m) { return m.ownAnonymousMB; });
    const double anonymousLate = lowest(18, keys, [](const TreeMemory& m) { return m.ownAnonymousMB; });
    bench::figure("typing on a 1 MB page: rise of this process's lowest private memory from keys 3-10 to keys 18-25",
                  anonymousLate - anonymousEarly, "MB", 10);
    bench::figure("typing on a 1 MB page: rise of this process's lowest PSS from keys 3-10 to keys 18-25", ownLate - ownEarly, "MB",
                  10);
    test::closeWindow(window);
}

} // namespace

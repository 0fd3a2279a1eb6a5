#include "TarnwickApp/LiveFetch/LiveFetchStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A live fetch store with a plain host that records what it is asked, in order.
struct PlainHost {
    bool saves = true;
    std::vector<std::string> calls;
    std::optional<std::u16string> error;

    LiveFetchStore::Host host() {
        return LiveFetchStore::Host{
            .saveCurrentPage =
                [this] {
                    calls.push_back("save");
                    return saves;
                },
            .setErrorMessage =
                [this](std::optional<std::u16string> message) {
                    calls.push_back(message ? "error" : "no error");
                    error = std::move(message);
                },
            .openSite = [this](const fs::path& folder) { calls.push_back("open " + folder.parent_path().filename().string()); },
        };
    }
};

// The store fetches on its own: it asks its host to save first and to open the snapshot, and
// the summary, the loading flag and the completion follow the opening in that order.
TEST(LiveFetchStore, SavesFirstThenOpensTheSnapshotBeforeItsSummaryAndTheEnd) {
    test::LiveFetchTestServer server;
    server.page("/", "<html><head><title>Live</title></head><body><h1>Live</h1></body></html>");
    test::TemporaryFolder folder;
    PlainHost plain;
    LiveFetchStore store(plain.host());
    store.setParentFolder(folder.path() / "snapshots");
    store.signal_summary_changed().connect([&] { plain.calls.push_back(store.summary() ? "summary" : "no summary"); });
    store.signal_isLoading_changed().connect([&] { plain.calls.push_back(store.isLoading() ? "loading" : "loaded"); });

    bool completed = false;
    store.fetch(u16(server.url("/")), [&] {
        plain.calls.push_back("completion");
        completed = true;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return completed; }, 60s));
    EXPECT_EQ(plain.calls, (std::vector<std::string>{"save", "loading", "no error", "open snapshots", "summary",
                                                     "loaded", "completion"}));

    // A save that fails ends the operation at once, before anything is asked of the network.
    plain.calls.clear();
    plain.saves = false;
    completed = false;
    store.fetch(u16(server.url("/")), [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(plain.calls, std::vector<std::string>{"save"});
    EXPECT_EQ(server.hits("/"), 1);
}

} // namespace

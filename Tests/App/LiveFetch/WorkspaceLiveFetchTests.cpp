#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"
#include "Tests/App/Workspace/WorkspaceStoreFixture.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class WorkspaceLiveFetchTest : public test::WorkspaceStoreTest {
protected:
    // Runs the operation to its end, serving the test server meanwhile.
    void fetch(std::u16string_view text) {
        bool completed = false;
        store->fetchLiveSite(text, [&] { completed = true; });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return completed; }, 60s));
    }
};

TEST_F(WorkspaceLiveFetchTest, SavesThePageFetchesAndOpensTheSnapshotAsTheSite) {
    test::LiveFetchTestServer server;
    server.page("/", R"(<html><head><title>Live Harbour</title><link rel="stylesheet" href="site.css"></head>)"
                     R"(<body><h1>Live Harbour</h1><img src="gone.png"></body></html>)");
    server.route("/site.css", {200, "h1 { color: teal; }", "text/css"});
    write("index.html", test::page("Home"));
    store->loadWorkspace(site());
    type(u"<p>typed, not yet saved</p>");
    ASSERT_TRUE(store->hasPendingAutosave());

    int loadingChanges = 0;
    store->signal_liveFetchIsLoading_changed().connect([&] { ++loadingChanges; });
    bool completed = false;
    const auto address = u16(server.url("/"));
    store->fetchLiveSite(u"  " + address + u"\n", [&] { completed = true; });
    // The page was saved first, and the fetch runs while the window goes on.
    EXPECT_EQ(read("index.html"), "<p>typed, not yet saved</p>");
    EXPECT_FALSE(store->hasPendingAutosave());
    EXPECT_TRUE(store->liveFetchIsLoading());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // Return in the field and the button both ask: a second fetch does not start.
    bool secondCompleted = false;
    store->fetchLiveSite(address, [&] { secondCompleted = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return completed; }, 60s));
    EXPECT_FALSE(secondCompleted);
    EXPECT_EQ(server.hits("/"), 1);

    EXPECT_FALSE(store->liveFetchIsLoading());
    EXPECT_EQ(loadingChanges, 2);
    EXPECT_EQ(store->errorMessage(), std::nullopt) << u8(error());
    ASSERT_TRUE(store->rootURL());
    const fs::path snapshot = *store->rootURL();
    EXPECT_EQ(snapshot.parent_path(), WorkspaceStore::liveFetchParentFolder());
    EXPECT_EQ(WorkspaceStore::liveFetchParentFolder(),
              fs::path(g_get_user_data_dir()) / "tarnwick" / "Playgrounds" / "fetched-live");
    EXPECT_EQ(snapshot.filename().string().rfind("127-0-0-1-", 0), 0u);
    EXPECT_EQ(store->liveFetchSummary(), u"Fetched " + address + u" into " + u16(snapshot.filename().string()) +
                                             u" with 1 asset and 1 skipped resource.");
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    EXPECT_NE(store->editorText().find(u"Live Harbour"), std::u16string::npos);
    EXPECT_EQ(test::readFile(snapshot / "site.css"), "h1 { color: teal; }");
}

TEST_F(WorkspaceLiveFetchTest, AnUnusableTextOrAFailedFetchLeavesTheOpenSiteAndSaysWhy) {
    test::LiveFetchTestServer server;
    write("index.html", test::page("Home"));
    store->loadWorkspace(site());
    struct Case {
        std::u16string text;
        std::u16string message;
        bool fetches; // the loading flag is raised and lowered
    };
    const std::vector<Case> cases{
        {u"", u"Enter a live website URL.", false},
        {u" \n\t ", u"Enter a live website URL.", false},
        {u"exa mple.com", u"Enter a valid live website URL.", false},
        {u"ftp://127.0.0.1/file", u"Enter an http or https URL.", true},
        // The only "://" comes after a "/": no prefix, so no scheme.
        {u"/go?to=http://127.0.0.1/", u"Enter an http or https URL.", true},
        {u"http:///index.html", u"The live site URL does not include a host.", true},
        {u16(server.url("/missing")), u"The live site returned HTTP 404.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.text));
        int loadingChanges = 0;
        auto connection = store->signal_liveFetchIsLoading_changed().connect([&] { ++loadingChanges; });
        fetch(c.text);
        connection.disconnect();
        EXPECT_EQ(store->errorMessage(), c.message);
        EXPECT_EQ(loadingChanges, c.fetches ? 2 : 0);
        EXPECT_FALSE(store->liveFetchIsLoading());
        EXPECT_EQ(store->liveFetchSummary(), std::nullopt);
        EXPECT_EQ(store->rootURL(), site());
    }
}

TEST(WorkspaceLiveFetchSummary, CountsInSingularAndPlural) {
    const auto summary = [](size_t downloaded, size_t skipped) {
        LiveSiteFetchResult result{"/data/fetched-live/example-com-20260305-070809", {}};
        result.manifest.sourceURL = u"https://example.com/";
        result.manifest.downloadedAssets.resize(downloaded, {u"a"});
        result.manifest.skippedResources.resize(skipped, {u"b"});
        return WorkspaceStore::liveFetchSummary(result);
    };
    const std::u16string start = u"Fetched https://example.com/ into example-com-20260305-070809 with ";
    EXPECT_EQ(summary(0, 0), start + u"0 assets and 0 skipped resources.");
    EXPECT_EQ(summary(1, 1), start + u"1 asset and 1 skipped resource.");
    EXPECT_EQ(summary(3, 1), start + u"3 assets and 1 skipped resource.");
}

} // namespace

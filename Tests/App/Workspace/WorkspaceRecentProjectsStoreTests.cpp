/*
 * Tests a store of recently opened project folders that keeps its list in UserDefaults. Opening a
 * folder puts it at the front; the list holds at most eight entries, and paths are tidied before
 * they are compared, but letter case still matters. Removals and dates survive a restart, because
 * a second store over the same file reads the same list back. The stored form is compact JSON, and
 * any malformed stored value loads as an empty list without the file being rewritten.
 */
#include "TarnwickApp/Workspace/WorkspaceRecentProjectsStore.h"

#include "TarnwickApp/Settings/UserDefaults.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Lists the paths in the store's own order, so index 0 is the newest entry.
std::vector<std::u16string> paths(const WorkspaceRecentProjectsStore& store) {
    std::vector<std::u16string> out;
    for (const auto& p : store.projects()) out.push_back(p.path);
    return out;
}

// Counts exact path matches: 1 shows that a reopened path was not added twice, and 0 shows that a
// removed path is gone.
long countOf(const WorkspaceRecentProjectsStore& store, std::u16string_view path) {
    auto list = paths(store);
    return std::count(list.begin(), list.end(), path);
}

} // namespace

TEST(WorkspaceRecentProjectsStore, KeepsTheLastEightNewestFirstAndPersistsThem) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "defaults.json";
    UserDefaults defaults(file);
    WorkspaceRecentProjectsStore store(defaults);
    EXPECT_TRUE(store.projects().empty());

    // Nine opens against a cap of eight drop site-1, the oldest, leaving site-9 down to site-2.
    for (int i = 1; i <= 9; ++i) store.recordOpenedProject("/sites/site-" + std::to_string(i));
    ASSERT_EQ(store.projects().size(), 8u);
    EXPECT_EQ(store.projects().front().path, u"/sites/site-9");
    EXPECT_EQ(store.projects().front().name, u"site-9");
    EXPECT_EQ(store.projects().back().path, u"/sites/site-2");

    // Re-opening moves to the front with a fresh date; a path differing in case is another entry.
    auto before = store.projects()[3].lastOpenedAt;
    // This path tidies to /sites/site-6, which sat at index 3, so it moves to the front. SITE-6
    // then becomes a new entry, which pushes site-2 out and keeps the size at 8.
    store.recordOpenedProject("/sites/./x/../site-6/");
    store.recordOpenedProject("/sites/SITE-6");
    EXPECT_EQ(paths(store)[0], u"/sites/SITE-6");
    EXPECT_EQ(paths(store)[1], u"/sites/site-6");
    EXPECT_GE(store.projects()[1].lastOpenedAt, before);
    EXPECT_EQ(countOf(store, u"/sites/site-6"), 1);
    EXPECT_EQ(store.projects().size(), 8u);

    store.removeProject(u"/sites/site-9");
    // A fresh UserDefaults on the same file shows that removeProject's change reached the disk.
    UserDefaults reread(file);
    WorkspaceRecentProjectsStore restarted(reread);
    EXPECT_EQ(restarted.projects(), store.projects()) << "paths, names and dates read back unchanged";
    EXPECT_EQ(countOf(restarted, u"/sites/site-9"), 0);
}

TEST(WorkspaceRecentProjectsStore, StoredFormIsCompactJSONWithEscapedSolidus) {
    WorkspaceRecentProject project{u"/home/ana/my site", u"my site",
                                   std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 10)) +
                                       std::chrono::milliseconds(500)};
    // The keys come out sorted and slashes escaped. The reordered, unescaped input below decodes
    // to the same project, so decoding depends on neither.
    std::string text = WorkspaceRecentProjectsStore::encode({project});
    EXPECT_EQ(text, R"([{"lastOpenedAt":10.5,"name":"my site","path":"\/home\/ana\/my site"}])");
    EXPECT_EQ(WorkspaceRecentProjectsStore::decode(text), std::vector<WorkspaceRecentProject>{project});
    EXPECT_EQ(WorkspaceRecentProjectsStore::decode(
                  R"([{"path":"/home/ana/my site","lastOpenedAt":10.5,"name":"my site"}])"),
              std::vector<WorkspaceRecentProject>{project});
}

TEST(WorkspaceRecentProjectsStore, AnyMalformedStoredValueLoadsAsAnEmptyList) {
    const char* values[] = {
        R"([{"path":"\/a","name":"a","lastOpenedAt":1},{"path":"\/b","name":"b"}])",
        R"([{"path":"\/a","name":"a","lastOpenedAt":"yesterday"}])",
        R"({"path":"\/a","name":"a","lastOpenedAt":1})",
        R"([{"path":"\/a","name":"a","lastOpenedAt":1e300}])",
        "not json",
    };
    for (const char* value : values) {
        TemporaryFolder folder;
        fs::path file = folder.path() / "defaults.json";
        {
            UserDefaults defaults(file);
            defaults.setData(WorkspaceRecentProjectsStore::defaultsKey, value);
        }
        std::string before = readFile(file);
        UserDefaults defaults(file);
        WorkspaceRecentProjectsStore store(defaults);
        EXPECT_TRUE(store.projects().empty()) << value;
        EXPECT_EQ(readFile(file), before) << "loading never writes";
        // Recording over a malformed value replaces it with a one-entry list that decodes.
        store.recordOpenedProject("/sites/new");
        EXPECT_EQ(WorkspaceRecentProjectsStore::decode(*defaults.data(WorkspaceRecentProjectsStore::defaultsKey)).size(), 1u);
    }

    TemporaryFolder folder;
    // A number stored under the key, rather than data, also loads as empty.
    UserDefaults numbers(folder.write("defaults.json", R"({"workspace.recentProjects": 3})"));
    EXPECT_TRUE(WorkspaceRecentProjectsStore(numbers).projects().empty());
}

#include "TarnwickApp/Git/GitStore.h"

#include "Tests/Support/GitCommandLog.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/TestSupport.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// A host that records what the Git store asks of the page's editing.
struct RecordingHost {
    std::optional<fs::path> root;
    std::optional<GitStore::File> selected;
    std::optional<std::u16string> error;
    int saves = 0, droppedSaves = 0;
    std::vector<std::pair<std::u16string, std::u16string>> restoredTexts;

    GitStore::Host host() {
        return {
            .root = [this] { return root; },
            .selectedFile = [this] { return selected; },
            .setErrorMessage = [this](std::optional<std::u16string> message) { error = std::move(message); },
            .saveSelectedFile = [this] { return ++saves, true; },
            .dropPendingSave = [this] { ++droppedSaves; },
            .selectedFileDiskRecord = {},
            .showRestoredText = [this](const std::u16string& path,
                                       std::u16string text) { restoredTexts.emplace_back(path, std::move(text)); },
        };
    }
};

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A repository with index.html committed, and a Git store whose host has it open with `file` selected.
class GitStoreTest : public ::testing::Test {
protected:
    GitStore& open(std::u16string file) {
        writeFile(repo.path() / "index.html", "committed\n");
        repo.commitAll("first");
        recording.root = repo.path();
        recording.selected = GitStore::File{repo.path() / u8(file), file};
        store.emplace(recording.host());
        return *store;
    }
    TemporaryFolder folder;
    GitTestRepository repo{folder.path() / "site"};
    RecordingHost recording;
    std::optional<GitStore> store;
};

} // namespace

TEST_F(GitStoreTest, RestoreHandsTheCommittedTextToTheHostAndShowsTheFilesNewState) {
    auto& store = open(u"index.html");
    writeFile(repo.path() / "index.html", "changed\n");
    recording.error = u"an older error";

    bool finished = false, succeeded = false;
    store.restoreSelectedFileInBackground([&](bool outcome) { finished = true, succeeded = outcome; });
    EXPECT_TRUE(store.fileOperationIsRunning());
    EXPECT_EQ(recording.droppedSaves, 1);
    EXPECT_EQ(recording.saves, 0);  // a restore gives unsaved text up, never writes it first
    ASSERT_TRUE(runMainLoopUntil([&] { return finished; }));
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(store.fileOperationIsRunning());
    using Restored = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(recording.restoredTexts, (Restored{{u"index.html", u"committed\n"}}));
    EXPECT_EQ(recording.error, std::nullopt);
    EXPECT_EQ(store.selectedFileSnapshot().workspaceRelativePath, "index.html");
    EXPECT_EQ(store.selectedFileSnapshot().currentFileStatus.kind, FileGitSnapshot::FileState::Kind::clean);
    ASSERT_TRUE(runMainLoopUntil([&] { return !store.isStatusRefreshRunning(); }));
    EXPECT_EQ(store.status(), GitStatusSnapshot::clean());
}

TEST_F(GitStoreTest, WorkThatEndsAfterTheHostOpenedAnotherSiteChangesNothing) {
    auto& store = open(u"new.html");
    writeFile(repo.path() / "new.html", "new\n");

    bool finished = false, succeeded = true;
    store.trackSelectedFileInBackground([&](bool outcome) { finished = true, succeeded = outcome; });
    store.refreshSelectedFileSnapshot();
    EXPECT_EQ(recording.saves, 1);  // the page's text is written before git adds it
    // Another site opens while git runs.
    recording.root = folder.path() / "other";
    recording.selected = std::nullopt;
    ASSERT_TRUE(runMainLoopUntil([&] { return finished && !store.isSelectedFileSnapshotRunning(); }));
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(store.selectedFileSnapshot(), FileGitSnapshot::noSelection());
    EXPECT_EQ(store.status(), GitStatusSnapshot::noWorkspace());
    EXPECT_FALSE(store.isSelectedFileSnapshotLoading());
}

// After a save the site's status is the one git gave for the saved page's snapshot whenever that
// run was in the site folder itself: git's status runs once per save. For a site inside a larger
// repository the status is asked for on its own; either way its paths are the repository's.
TEST_F(GitStoreTest, AfterASaveTheStatusRunsOnceWhenThePagesRunCanStandForIt) {
    struct Case {
        const char* what;
        const char* site;  // below the repository
        const char* page;  // as changed since the commit, when it is
        bool slow;         // git answers the page's snapshot after the status's pause
        const char* commands;
        GitStatusSnapshot status;
    } cases[] = {
        {"the page changed", "", "changed\n", false, "rev-parse\nstatus\nlog\n", GitStatusSnapshot::dirty({" M index.html"})},
        {"git slower than the pause", "", "changed\n", true, "rev-parse\nstatus\nlog\n",
         GitStatusSnapshot::dirty({" M index.html"})},
        {"the page as committed", "", nullptr, false, "rev-parse\nstatus\nstatus\nlog\n",
         GitStatusSnapshot::dirty({"?? other.html"})},
        {"a site in a subfolder", "sub", "changed\n", false, "rev-parse\nstatus\nlog\nstatus\n",
         GitStatusSnapshot::dirty({" M sub/index.html"})},
        {"a subfolder, git slow", "sub", "changed\n", true, "rev-parse\nstatus\nlog\nstatus\n",
         GitStatusSnapshot::dirty({" M sub/index.html"})},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GitTestRepository repository(folder.path() / ("repository" + std::to_string(++round)));
        const fs::path site = repository.path() / c.site;
        fs::create_directories(site);
        writeFile(site / "index.html", "committed\n");
        repository.commitAll("first");
        if (c.page) writeFile(site / "index.html", c.page);
        else writeFile(site / "other.html", "other\n");
        recording.root = site;
        recording.selected = GitStore::File{site / "index.html", u"index.html"};
        GitStore store(recording.host());
        GitCommandLog commands(folder.path() / ("tools" + std::to_string(round)), c.slow);

        store.refreshAfterSave();
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return !store.isStatusRefreshRunning() && !store.isSelectedFileSnapshotRunning(); }));
        EXPECT_EQ(commands.taken(), c.commands);
        EXPECT_EQ(store.status(), c.status);
        EXPECT_EQ(store.selectedFileSnapshot().workspaceRelativePath, "index.html");
    }
}

/*
 * Drives GitStatusService's per-file operations against real repositories that GitTestRepository
 * builds inside a fresh TemporaryFolder. Covered are fileSnapshot (status kind, the file's own
 * entry, the other entries, history), trackedFolderStatus, addFileToTracking and
 * restoreFileFromHEAD, plus the helpers fileState and pathInsideRepository. Most tests commit
 * first, then edit the working tree, then query the service and check its answer against git's own
 * view, mainly through the staged helper. Several tests end by writing garbage over .git/index to
 * reach the failure paths, so those checks have to stay last in their test.
 */
#include "TarnwickApp/Git/GitCommandRunner.h"
#include "TarnwickApp/Git/GitStatusService.h"
#include "TarnwickApp/Support/FileDiskRecord.h"
#include "TarnwickApp/Support/FileStamp.h"

#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using Kind = FileGitSnapshot::FileState::Kind;
using Tracked = GitStatusService::TrackedFolderStatus;

namespace {

class FileGitTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    GitStatusService service;

    // Lists the paths staged in the index that differ from HEAD, one per line with a trailing line
    // feed, relative to the repository's top level. Comparing the result with "site/index.html\n"
    // therefore proves that this one path was staged and no other.
    std::string staged(const GitTestRepository& repo) const {
        return repo.git({"diff", "--cached", "--name-only"});
    }
};

} // namespace

// The first column of an entry is the index and the second is the work tree. Any U makes a
// conflict, but AA and DD count as added and deleted here. An A in the first column wins over the
// second, so "AD a" is added. Renames and type changes count as modified, and a one-letter entry
// "M" still maps to modified.
TEST(FileGitState, StatusLettersDecideTheState) {
    struct Case {
        const char* entry;
        Kind kind;
    } cases[] = {
        {"UU a", Kind::conflicted}, {"AU a", Kind::conflicted}, {"DU a", Kind::conflicted}, {"UD a", Kind::conflicted},
        {"?? a", Kind::untracked},  {"A  a", Kind::added},      {"AM a", Kind::added},      {"AD a", Kind::added},
        {"AA a", Kind::added},      {" D a", Kind::deleted},    {"D  a", Kind::deleted},    {"DD a", Kind::deleted},
        {" M a", Kind::modified},   {"M  a", Kind::modified},   {"MM a", Kind::modified},   {"R  a -> b", Kind::modified},
        {"RM a -> b", Kind::modified}, {" T a", Kind::modified}, {"M", Kind::modified},
        {"!! a", Kind::ignored},
    };
    // The whole FileState is compared, not only its kind. Streaming the entry makes a failing row
    // name itself.
    for (const auto& c : cases) {
        EXPECT_EQ(GitStatusService::fileState(c.entry), FileGitSnapshot::FileState::of(c.kind)) << c.entry;
    }
    // With no page, the status carries its own message and the relative path is empty.
    EXPECT_EQ(FileGitSnapshot::noSelection().currentFileStatus, FileGitSnapshot::FileState::unavailable("No page selected."));
    EXPECT_EQ(FileGitSnapshot::noSelection().workspaceRelativePath, "");
}

// The site is a subfolder of the repository. The service has to map the site-relative "index.html"
// to "site/index.html", keep only the commits that touched the file, and split the repository's
// status into this file's line and the rest.
TEST_F(FileGitTest, SnapshotOfASiteInsideALargerRepository) {
    GitTestRepository repo(folder.path() / "repo");
    fs::path site = repo.path() / "site";
    folder.write("repo/site/index.html", "v1");
    folder.write("repo/site/about.html", "about");
    folder.write("repo/README.md", "readme");
    repo.commitAll("First");
    folder.write("repo/site/index.html", "v2");
    // A tab inside a subject has to survive the way history output is parsed.
    repo.commitAll("Second\tpart");
    // This commit changes nothing and has an empty message, so it must not show up in index.html's
    // history.
    repo.git({"commit", "-q", "--allow-empty", "--allow-empty-message", "-m", ""});
    folder.write("repo/site/index.html", "v3");
    repo.commitAll("Third");
    folder.write("repo/README.md", "changed");
    folder.write("repo/site/new.html", "new");

    // index.html was committed at v3 and not edited since, so it is clean with no entry of its
    // own. The other entries keep git's order: the modified README, then the untracked page.
    FileGitSnapshot clean = service.fileSnapshot(site, site / "index.html", "index.html");
    EXPECT_EQ(clean.workspaceRelativePath, "index.html");
    EXPECT_EQ(clean.repoRelativePath, "site/index.html");
    EXPECT_EQ(clean.currentFileStatus.kind, Kind::clean);
    EXPECT_EQ(clean.currentStatusEntry, std::nullopt);
    EXPECT_EQ(clean.otherStatusEntries, (std::vector<std::string>{" M README.md", "?? site/new.html"}));
    // The three commits that touched the file come newest first.
    ASSERT_EQ(clean.history.size(), 3u) << "the empty-subject commit did not touch the file";
    EXPECT_EQ(clean.history[0].subject, "Third");
    EXPECT_EQ(clean.history[1].subject, "Second\tpart");
    EXPECT_EQ(clean.history[2].subject, "First");
    // id() is the hash followed directly by the subject.
    EXPECT_EQ(clean.history[0].id(), clean.history[0].hash + "Third");

    FileGitSnapshot untracked = service.fileSnapshot(site, site / "new.html", "new.html");
    EXPECT_EQ(untracked.currentFileStatus.kind, Kind::untracked);
    EXPECT_EQ(untracked.currentStatusEntry, "?? site/new.html");
    EXPECT_EQ(untracked.otherStatusEntries, (std::vector<std::string>{" M README.md"}));
    EXPECT_TRUE(untracked.history.empty());

    // Dropped subjects, and the cap of eight.
    for (int i = 0; i < 10; ++i) {
        // Worked count: about.html already has "First", and these ten edits make eleven commits.
        // The newest eight are the empty-message commit and Edits 8 down to 2. Dropping the empty
        // subject leaves 7, with "Edit 8" first. So the cap of eight applies before empty subjects
        // are dropped.
        folder.write("repo/site/about.html", "about " + std::to_string(i));
        repo.git({"commit", "-qam", i == 9 ? "" : "Edit " + std::to_string(i), "--allow-empty-message"});
    }
    FileGitSnapshot about = service.fileSnapshot(site, site / "about.html", "about.html");
    ASSERT_EQ(about.history.size(), 7u);
    EXPECT_EQ(about.history[0].subject, "Edit 8");
}

TEST_F(FileGitTest, SnapshotAtTheRepositoryRootAndItsFailures) {
    // No repository exists yet. The repository path falls back to the site-relative name, the
    // status is unavailable with a fixed message, and there are no other entries.
    FileGitSnapshot outside = service.fileSnapshot(folder.path(), folder.path() / "a.html", "a.html");
    EXPECT_EQ(outside.repoRelativePath, "a.html");
    EXPECT_EQ(outside.currentFileStatus,
              FileGitSnapshot::FileState::unavailable("The opened site is not inside a Git repository."));
    EXPECT_TRUE(outside.otherStatusEntries.empty());

    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/a.html", "a");
    folder.write("repo/b.html", "b");
    folder.write("repo/x.html", "x");
    folder.write("repo/blog/post.html", "post");
    repo.commitAll("First");
    // Two staged renames, plus an unstaged edit of b.html, give three lines for the
    // own-versus-other split to work on.
    repo.git({"mv", "a.html", "moved.html"});
    repo.git({"mv", "x.html", "y.html"});
    folder.write("repo/b.html", "changed");

    // Both sides of a rename name the file; a rename between two other paths stays.
    for (std::string path : {"moved.html", "a.html"}) {
        FileGitSnapshot renamed = service.fileSnapshot(repo.path(), repo.path() / path, path);
        EXPECT_EQ(renamed.repoRelativePath, path);
        EXPECT_EQ(renamed.otherStatusEntries, (std::vector<std::string>{" M b.html", "R  x.html -> y.html"})) << path;
    }
    FileGitSnapshot modified = service.fileSnapshot(repo.path(), repo.path() / "b.html", "b.html");
    EXPECT_EQ(modified.currentFileStatus.kind, Kind::modified);
    EXPECT_EQ(modified.currentStatusEntry, " M b.html");
    // b.html was committed once, in "First".
    EXPECT_EQ(modified.history.size(), 1u);

    // An ignored file is not clean: git keeps nothing of it. A file in an ignored folder too.
    folder.write("repo/.gitignore", "drafts/\nscratch.html\n");
    folder.write("repo/scratch.html", "s");
    folder.write("repo/drafts/one.html", "d");
    // Both the listed file and the file inside an ignored folder get an own "!! " line. The other
    // entries never contain ignored lines, so that line has to come from a separate query.
    for (std::string path : {"scratch.html", "drafts/one.html"}) {
        FileGitSnapshot ignored = service.fileSnapshot(repo.path(), repo.path() / path, path);
        EXPECT_EQ(ignored.currentFileStatus.kind, Kind::ignored) << path;
        ASSERT_TRUE(ignored.currentStatusEntry.has_value()) << path;
        EXPECT_EQ(ignored.currentStatusEntry->substr(0, 3), "!! ");
        EXPECT_EQ(ignored.otherStatusEntries,
                  (std::vector<std::string>{" M b.html", "R  a.html -> moved.html", "R  x.html -> y.html", "?? .gitignore"}))
            << "the repository's own list leaves ignored files out";
    }
    // Removing the ignore file keeps it from affecting the damaged-index check below.
    std::filesystem::remove(repo.path() / ".gitignore");

    // After the index is overwritten with garbage, the snapshot still fills in the repository
    // path. It reports unavailable with a non-empty message and an empty history.
    std::ofstream(repo.path() / ".git" / "index", std::ios::trunc) << "garbage";
    FileGitSnapshot damaged = service.fileSnapshot(repo.path(), repo.path() / "blog/post.html", "blog/post.html");
    EXPECT_EQ(damaged.repoRelativePath, "blog/post.html");
    EXPECT_EQ(damaged.currentFileStatus.kind, Kind::unavailable);
    EXPECT_FALSE(damaged.currentFileStatus.message.empty());
    EXPECT_TRUE(damaged.history.empty());
}

// Pathspecs are literal: "[id].html" is that one file, not a pattern matching "i.html".
TEST_F(FileGitTest, PathsWithPatternCharactersNameOnlyThemselves) {
    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/i.html", "i");
    // This is a folder literally named "*". As a glob it would match every folder.
    folder.write("repo/*/page.html", "star");
    folder.write("repo/docs/page.html", "docs");
    repo.commitAll("First");
    folder.write("repo/i.html", "changed");
    folder.write("repo/[id].html", "dynamic");
    folder.write("repo/*.html", "star page");

    // If the name were read as a glob it would also match "i.html", whose line is " M i.html".
    // Only the untracked "[id].html" entry may come back.
    FileGitSnapshot dynamic = service.fileSnapshot(repo.path(), repo.path() / "[id].html", "[id].html");
    EXPECT_EQ(dynamic.currentStatusEntry, "?? [id].html");
    EXPECT_EQ(dynamic.currentFileStatus.kind, Kind::untracked);

    // Staging "*.html" must stage that one file, not the modified i.html or the untracked
    // "[id].html".
    ASSERT_TRUE(service.addFileToTracking(repo.path(), repo.path() / "*.html").has_value());
    EXPECT_EQ(staged(repo), "*.html\n");

    // "?" is an empty folder, which git cannot track, so it is untracked even though as a glob it
    // would match the tracked folder "*". The "*" folder is tracked through its page.html.
    fs::create_directories(repo.path() / "?");
    EXPECT_EQ(service.trackedFolderStatus(repo.path(), "?").status, Tracked::untracked);
    EXPECT_EQ(service.trackedFolderStatus(repo.path(), "*").status, Tracked::tracked);
}

// git prints the top level followed by a line feed; a blank that ends the folder's name is
// part of the path. Trimming it would run git in another folder, or in none.
TEST_F(FileGitTest, ARepositoryFolderEndingInABlankIsUsedAsItIs) {
    // The repository folder is "repo" followed by a blank.
    GitTestRepository repo(folder.path() / "repo ");
    folder.write("repo /index.html", "committed");
    repo.commitAll("First");
    folder.write("repo /index.html", "edited");

    FileGitSnapshot snapshot = service.fileSnapshot(repo.path(), repo.path() / "index.html", "index.html");
    EXPECT_EQ(snapshot.repoRelativePath, "index.html");
    EXPECT_EQ(snapshot.currentStatusEntry, " M index.html");
    EXPECT_EQ(snapshot.history.size(), 1u);

    // Restore returns the committed text and writes it back over the edited file.
    auto restored = service.restoreFileFromHEAD(repo.path(), repo.path() / "index.html");
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    EXPECT_EQ(readFile(repo.path() / "index.html"), "committed");
    folder.write("repo /new.html", "new");
    ASSERT_TRUE(service.addFileToTracking(repo.path(), repo.path() / "new.html").has_value());
    EXPECT_EQ(staged(repo), "new.html\n");
}

TEST_F(FileGitTest, TrackedFolderStatus) {
    // An empty folder argument in a folder with no repository gives notRepository.
    EXPECT_EQ(service.trackedFolderStatus(folder.path(), "").status, Tracked::notRepository);

    GitTestRepository repo(folder.path() / "repo");
    fs::path site = repo.path() / "site";
    folder.write("repo/site/index.html", "home");
    folder.write("repo/site/a/b/page.html", "deep");
    folder.write("repo/site/blog/post.html", "post");
    folder.write("repo/site/drafts/draft.html", "draft");
    folder.write("repo/site/blogger/x.html", "x");
    // Only three files are committed. drafts and blogger stay untracked.
    repo.git({"add", "site/index.html", "site/a/b/page.html", "site/blog/post.html"});
    repo.git({"commit", "-qm", "First"});

    // A folder counts as tracked when a tracked file lies beneath it. Empty, slash-only, leading,
    // trailing and doubled slashes all reduce to the site folder or a subfolder. "blo" and
    // "blogger" share a prefix with "blog" but are untracked, so the match runs over whole path
    // components, not string prefixes.
    struct Case {
        std::string folder;
        Tracked status;
    } cases[] = {
        {"", Tracked::tracked},       {"/", Tracked::tracked},         {"//", Tracked::tracked},
        {"blog", Tracked::tracked},   {"/blog//", Tracked::tracked},   {"a//b", Tracked::tracked},
        {"drafts", Tracked::untracked}, {"blogger", Tracked::untracked}, {"missing", Tracked::untracked},
        {"blo", Tracked::untracked},
    };
    for (const auto& c : cases) EXPECT_EQ(service.trackedFolderStatus(site, c.folder).status, c.status) << c.folder;

    // With the index unreadable, the status is failure with a message rather than untracked.
    std::ofstream(repo.path() / ".git" / "index", std::ios::trunc) << "garbage";
    auto failure = service.trackedFolderStatus(site, "blog");
    EXPECT_EQ(failure.status, Tracked::failure);
    EXPECT_FALSE(failure.message.empty());
}

TEST_F(FileGitTest, AddStagesExactlyTheFile) {
    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/site/index.html", "home");
    folder.write("repo/site/other.html", "other");
    // Nothing is committed in this repository, so adding works before the first commit.
    folder.write("repo/.gitignore", "ignored.html\n");
    folder.write("repo/site/ignored.html", "ignored");
    fs::path site = repo.path() / "site";

    // Only site/index.html gets staged, although other.html and .gitignore are untracked too.
    ASSERT_TRUE(service.addFileToTracking(site, site / "index.html").has_value());
    EXPECT_EQ(staged(repo), "site/index.html\n");

    // Adding an ignored file is refused. The message mentions "ignored" and carries no surrounding
    // whitespace, since trimming it changes nothing.
    auto refused = service.addFileToTracking(site, site / "ignored.html");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("ignored"), std::string::npos) << refused.error().message;
    EXPECT_EQ(refused.error().message, GitOutput::trimmed(refused.error().message));

    auto outside = service.addFileToTracking(folder.path(), folder.path() / "x.html");
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().message, "The opened site is not inside a Git repository.");
}

// A site opened through a symbolic link: its paths do not begin with the top level git
// reports. The file name alone would name the repository's own index.html.
TEST_F(FileGitTest, ASiteOpenedThroughALinkAddsAndRestoresItsOwnFile) {
    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/index.html", "root page");
    folder.write("repo/site/index.html", "site page");
    repo.commitAll("First");
    fs::path link = folder.path() / "link";
    // The link points at repo/site, so link paths do not begin with the top level git reports.
    fs::create_directory_symlink(repo.path() / "site", link);
    folder.write("repo/index.html", "root edited");
    folder.write("repo/site/index.html", "site edited");

    // The path is resolved through the link to "site/index.html", not to the root's index.html.
    FileGitSnapshot snapshot = service.fileSnapshot(link, link / "index.html", "index.html");
    EXPECT_EQ(snapshot.repoRelativePath, "site/index.html");

    ASSERT_TRUE(service.addFileToTracking(link, link / "index.html").has_value());
    EXPECT_EQ(staged(repo), "site/index.html\n");

    // The returned text is the committed content as UTF-16. Only the site's file is rewritten, and
    // the root page keeps its edit.
    auto restored = service.restoreFileFromHEAD(link, link / "index.html");
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    EXPECT_EQ(*restored, u"site page");
    EXPECT_EQ(readFile(repo.path() / "site/index.html"), "site page");
    EXPECT_EQ(readFile(repo.path() / "index.html"), "root edited");

    // A folder inside the site that leads out of the repository: refused, nothing touched.
    folder.write("elsewhere/index.html", "elsewhere");
    // "out" is a folder inside the site that leads to a folder outside the repository.
    fs::create_directory_symlink(folder.path() / "elsewhere", repo.path() / "site" / "out");
    fs::path escaped = link / "out" / "index.html";
    // Both add and restore refuse the escaped path. Afterwards the outside file, the root page and
    // the index are exactly as they were.
    auto add = service.addFileToTracking(link, escaped);
    ASSERT_FALSE(add.has_value());
    EXPECT_EQ(add.error().message, GitStatusService::outsideRepositoryMessage);
    auto restore = service.restoreFileFromHEAD(link, escaped);
    ASSERT_FALSE(restore.has_value());
    EXPECT_EQ(readFile(folder.path() / "elsewhere/index.html"), "elsewhere");
    EXPECT_EQ(readFile(repo.path() / "index.html"), "root edited");
    EXPECT_EQ(staged(repo), "site/index.html\n");
}

TEST_F(FileGitTest, RestoreWritesTheCommittedBytes) {
    GitTestRepository repo(folder.path() / "repo");
    // The committed bytes start with a byte-order mark, hold a non-ASCII letter and end lines with
    // CR LF. The file must come back byte for byte, and the returned text keeps the leading U+FEFF
    // and the CR LF pairs.
    const std::string committed = "\xEF\xBB\xBF<p>caf\xC3\xA9</p>\r\n<p>two</p>\r\n";
    folder.write("repo/page one.html", committed);
    folder.write("repo/gone.html", "gone\n");
    folder.write("repo/latin1.html", "caf\xE9");
    repo.commitAll("First");
    folder.write("repo/page one.html", "edited");
    // The window read gone.html before another program deleted it, and has not seen it go.
    auto goneRecord = std::make_shared<FileDiskRecord>(
        FileDiskRecord::State{FileStamp::ofPath(repo.path() / "gone.html"), SharedText(std::u16string(u"gone\n"))});
    fs::remove(repo.path() / "gone.html");
    folder.write("repo/latin1.html", "edited latin1");
    folder.write("repo/new.html", "never committed");

    auto restored = service.restoreFileFromHEAD(repo.path(), repo.path() / "page one.html");
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    EXPECT_EQ(readFile(repo.path() / "page one.html"), committed);
    EXPECT_EQ(*restored, u"\uFEFF<p>caf\u00E9</p>\r\n<p>two</p>\r\n");

    auto recreated = service.restoreFileFromHEAD(repo.path(), repo.path() / "gone.html", goneRecord);
    ASSERT_TRUE(recreated.has_value()) << recreated.error().message;
    EXPECT_EQ(readFile(repo.path() / "gone.html"), "gone\n");

    // latin1.html's committed bytes are not UTF-8. Restore refuses with notUTF8Message and leaves
    // the edited file untouched, so the check happens before anything is written.
    auto latin1 = service.restoreFileFromHEAD(repo.path(), repo.path() / "latin1.html");
    ASSERT_FALSE(latin1.has_value());
    EXPECT_EQ(latin1.error().message, GitStatusService::notUTF8Message);
    EXPECT_EQ(readFile(repo.path() / "latin1.html"), "edited latin1");

    // A file with no committed version fails with a message naming it, and its content stays.
    auto uncommitted = service.restoreFileFromHEAD(repo.path(), repo.path() / "new.html");
    ASSERT_FALSE(uncommitted.has_value());
    EXPECT_NE(uncommitted.error().message.find("new.html"), std::string::npos) << uncommitted.error().message;
    EXPECT_EQ(readFile(repo.path() / "new.html"), "never committed");

    // None of the restores above staged anything.
    EXPECT_EQ(staged(repo), "") << "restore leaves the index alone";
    auto outside = service.restoreFileFromHEAD(folder.path(), folder.path() / "x.html");
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().message, "The opened site is not inside a Git repository.");
}

// The file path is normalised lexically, so "." and ".." go and a trailing slash on the root is
// ignored. "/repo2" is not inside "/repo" because the prefix must end at a component. A file equal
// to the root gives nullopt.
TEST(FileGitPaths, PathInsideRepository) {
    struct Case {
        const char* file;
        const char* root;
        std::optional<std::string> expected;
    } cases[] = {
        {"/r/site/index.html", "/r", "site/index.html"},
        {"/r/site/./blog/../index.html", "/r/", "site/index.html"},
        {"/r/index.html", "/r", "index.html"},
        {"/repo2/index.html", "/repo", std::nullopt},
        {"/r", "/r", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GitStatusService::pathInsideRepository(c.file, c.root), c.expected) << c.file;
    }
}

/*
 * Tests repository-wide status and the pieces beneath it. GitStatusSnapshot turns a state into a
 * title and detail. GitOutput splits and trims command text. GitStatusEntry reads git's
 * NUL-separated status and shows each name on one line. GitCommandRunner reports exit status,
 * output and whether the output was UTF-8. The service tests run real repositories whose names
 * hold blanks, quotes, accents, line breaks and non-UTF-8 bytes. The later tests use GitCommandLog
 * to pin down which git subcommands each call runs, and so what the service reuses between calls.
 * Others check that runs from several threads never overlap and that a repository's config does
 * not get a program started.
 */
#include "TarnwickApp/Git/GitCommandRunner.h"
#include "TarnwickApp/Git/GitStatusEntry.h"
#include "TarnwickApp/Git/GitStatusService.h"

#include "Tests/Support/GitCommandLog.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using Kind = FileGitSnapshot::FileState::Kind;

namespace {

// Replacing the index with text git cannot read makes status fail with an error about the index.
void corruptIndex(const GitTestRepository& repo) {
    std::ofstream(repo.path() / ".git" / "index", std::ios::trunc) << "this is no index";
}

} // namespace

// The title counts lines, singular for one and plural otherwise. The detail joins at most three
// lines, so five lines show "1\n2\n3". An unavailable state with an empty message has an empty
// detail.
TEST(GitStatusSnapshot, TitleAndDetailOfEveryState) {
    struct Case {
        GitStatusSnapshot snapshot;
        std::string title, detail;
    } cases[] = {
        {GitStatusSnapshot::dirty({" M a.html"}), "1 Git change", " M a.html"},
        {GitStatusSnapshot::dirty({" M a.html", "?? b.html"}), "2 Git changes", " M a.html\n?? b.html"},
        {GitStatusSnapshot::dirty({"1", "2", "3", "4", "5"}), "5 Git changes", "1\n2\n3"},
        {GitStatusSnapshot::unavailable(""), "Git unavailable", ""},
        {GitStatusSnapshot::unavailable("fatal: index file corrupt"), "Git unavailable", "fatal: index file corrupt"},
        {GitStatusSnapshot::noWorkspace(), "No workspace", "Open a local site folder."},
        {GitStatusSnapshot::loading(), "Checking Git", "Reading repository status."},
        {GitStatusSnapshot::notRepository(), "Not a Git repo", "The selected folder is not inside a Git repository."},
        {GitStatusSnapshot::clean(), "Git clean", "No tracked or untracked changes."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.snapshot.title(), c.title);
        EXPECT_EQ(c.snapshot.detail(), c.detail);
    }
    // A default-constructed snapshot is the no-workspace state.
    EXPECT_EQ(GitStatusSnapshot(), GitStatusSnapshot::noWorkspace());
}

// Apart from LF and CR LF, vertical tab, form feed, lone CR and the multibyte breaks of the fifth
// case all split a line. Empty pieces are dropped, so text made only of breaks gives no lines. The
// last case shows multibyte letters are not cut.
TEST(GitOutput, SplitsAtEveryLineBreakAndDropsEmptyLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n\r\n\n", {}},
        {" M a.html\n?? b.html\n", {" M a.html", "?? b.html"}},
        {" M a.html\r\n?? b.html\r\n", {" M a.html", "?? b.html"}},
        {"a\vb\fc\rd\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9g", {"a", "b", "c", "d", "e", "f", "g"}},
        {"caf\xC3\xA9\n\xE2\x80\xA6", {"caf\xC3\xA9", "\xE2\x80\xA6"}},
    };
    for (const auto& c : cases) EXPECT_EQ(GitOutput::lines(c.text), c.lines) << c.text;
    // Trimming removes ASCII whitespace and, at the end, the multibyte blank and separator too.
    EXPECT_EQ(GitOutput::trimmed(" \t\n fatal: no\xC2\xA0\xE2\x80\xA8\n"), "fatal: no");
}

// Git's status for programs: NUL after each path; a rename or copy, in either column, is
// followed by the path it came from. Each name is shown on one line as the file is named.
TEST(GitStatusEntry, ReadsGitsEntriesAndShowsEachNameOnOneLine) {
    using namespace std::string_literals;
    // Each field ends in NUL, and a rename or copy in either column takes the next field as its
    // source. The "XY" field is too short to hold a path and yields no entry. The final "!! cut"
    // is still read without a trailing NUL.
    const std::string output = " M a b.html\0R  new.html\0old.html\0 R moved.html\0was.html\0C  copy.html\0orig.html\0"
                               "?? tab\there.html\0?? line\xE2\x80\xA8sep\xC2\x85.html\0?? del\x7F.html\0XY\0!! cut"s;
    const std::vector<GitStatusEntry> entries = GitStatusEntry::parse(output);
    // Sources come before targets, joined by " -> ". Control characters in names become visible
    // symbols, so a tab becomes U+2409, line breaks U+2424 and DEL U+2421, which keeps each entry
    // on one line.
    const std::vector<std::string> lines{
        " M a b.html",
        "R  old.html -> new.html",
        " R was.html -> moved.html",
        "C  orig.html -> copy.html",
        "?? tab\u2409here.html",
        "?? line\u2424sep\u2424.html",
        "?? del\u2421.html",
        "!! cut",
    };
    EXPECT_EQ(statusLines(entries), lines);
    ASSERT_EQ(entries.size(), lines.size());
    // names() matches either side of a rename, but only a whole name: "old" and a name with a
    // trailing line feed both fail.
    EXPECT_TRUE(entries[1].names("new.html"));
    EXPECT_TRUE(entries[1].names("old.html"));
    EXPECT_FALSE(entries[1].names("old"));
    EXPECT_FALSE(entries[0].names("a b.html\n"));
    // A rename cut off before the path it came from is still the entry it is.
    EXPECT_EQ(statusLines(GitStatusEntry::parse("R  new.html\0"s)), std::vector<std::string>{"R  new.html"});
    // Valid UTF-8 passes through unchanged, and each byte that cannot be decoded becomes a
    // backslash and three octal digits. Byte 0xE9 is 233, which is octal 351, giving "\351". The
    // last three bytes are rejected together and each one is escaped.
    EXPECT_EQ(GitStatusEntry::shownPath("caf\xE9 \xC3\xA4\xF0\x9F\x99\x82\xED\xA0\x80.html"),
              "caf\\351 \u00E4\U0001F642\\355\\240\\200.html");
}

class GitStatusServiceTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    GitStatusService service;
};

TEST_F(GitStatusServiceTest, SnapshotOfAFolderWithBlanksAndAccents) {
    // The folder name has a blank and an accent, neither of which may disturb the run.
    GitTestRepository repo(folder.path() / "my site \u00E9");
    folder.write("my site \u00E9/index.html", "<h1>Home</h1>");
    repo.commitAll("First");
    EXPECT_EQ(service.snapshot(repo.path()), GitStatusSnapshot::clean());

    folder.write("my site \u00E9/index.html", "<h1>Changed</h1>");
    folder.write("my site \u00E9/new page.html", "new");
    // A name with a blank is listed as it is, with no quotes.
    EXPECT_EQ(service.snapshot(repo.path()),
              GitStatusSnapshot::dirty({" M index.html", "?? new page.html"}));
}

// Git's short status quotes a name with a blank, a quote or a letter beyond ASCII
// ("\303\244lter.html") and adds a branch line when the user's settings ask for one. The
// status and each file's snapshot show the names the files have, and each page finds its own
// entry by its name.
TEST_F(GitStatusServiceTest, PathsAreTheNamesTheFilesHave) {
    GitTestRepository repo(folder.path() / "repo");
    // This setting would make short status add a branch line. The expected lines show none.
    repo.git({"config", "status.branch", "true"});
    folder.write("repo/\u00DCber uns/Team & Geschichte.html", "v1");
    folder.write("repo/blog/2023/\u00E4lter.html", "v1");
    folder.write("repo/alt.html", "old");
    repo.commitAll("First");
    folder.write("repo/\u00DCber uns/Team & Geschichte.html", "v2");
    folder.write("repo/blog/2023/\u00E4lter.html", "v2");
    fs::create_directories(repo.path() / "blog/2024");
    repo.git({"mv", "alt.html", "blog/2024/neue seite.html"});
    folder.write("repo/say \"hi\".html", "quote");
    folder.write("repo/zwei\nzeilen.html", "line break");
    folder.write("repo/caf\xE9.html", "a Latin-1 name");

    // Lines are in git's path order. The staged rename is shown source first, the Latin-1 name
    // with an octal escape, and the line feed in a name as U+240A.
    const std::vector<std::string> lines{
        " M blog/2023/\u00E4lter.html",
        "R  alt.html -> blog/2024/neue seite.html",
        " M \u00DCber uns/Team & Geschichte.html",
        "?? caf\\351.html",
        "?? say \"hi\".html",
        "?? zwei\u240Azeilen.html",
    };
    EXPECT_EQ(service.snapshot(repo.path()), GitStatusSnapshot::dirty(lines));

    // Each page must find its own line by its real name. The renamed target gets "A
    // blog/2024/neue seite.html" as its own entry, and the "R" line drops out of its others.
    struct Case {
        std::string page;
        std::string entry;
        Kind kind;
        std::vector<size_t> others; // indexes into `lines`
    } cases[] = {
        {"blog/2023/\u00E4lter.html", lines[0], Kind::modified, {1, 2, 3, 4, 5}},
        {"\u00DCber uns/Team & Geschichte.html", lines[2], Kind::modified, {0, 1, 3, 4, 5}},
        {"blog/2024/neue seite.html", "A  blog/2024/neue seite.html", Kind::added, {0, 2, 3, 4, 5}},
        {"say \"hi\".html", lines[4], Kind::untracked, {0, 1, 2, 3, 5}},
        {"zwei\nzeilen.html", lines[5], Kind::untracked, {0, 1, 2, 3, 4}},
        {"caf\xE9.html", lines[3], Kind::untracked, {0, 1, 2, 4, 5}},
    };
    for (const auto& c : cases) {
        // The repository path echoes the raw name, line feed and non-UTF-8 byte included, while
        // the entries use the shown form.
        FileGitSnapshot snapshot = service.fileSnapshot(repo.path(), repo.path() / c.page, c.page);
        EXPECT_EQ(snapshot.repoRelativePath, c.page);
        EXPECT_EQ(snapshot.currentStatusEntry, c.entry) << c.page;
        EXPECT_EQ(snapshot.currentFileStatus.kind, c.kind) << c.page;
        std::vector<std::string> others;
        for (size_t index : c.others) others.push_back(lines[index]);
        EXPECT_EQ(snapshot.otherStatusEntries, others) << c.page;
    }

    // A repository in a folder whose name is not UTF-8 is a repository all the same.
    GitTestRepository latin(folder.path() / "r\xE9po");
    // The repository folder's name holds a byte that is not UTF-8, yet status and history both
    // work.
    folder.write("r\xE9po/index.html", "v1");
    latin.commitAll("First");
    folder.write("r\xE9po/index.html", "v2");
    FileGitSnapshot edited = service.fileSnapshot(latin.path(), latin.path() / "index.html", "index.html");
    EXPECT_EQ(edited.currentStatusEntry, " M index.html");
    EXPECT_EQ(edited.history.size(), 1u);
}

TEST_F(GitStatusServiceTest, SnapshotFailuresAreStates) {
    EXPECT_EQ(service.snapshot(folder.path()), GitStatusSnapshot::notRepository());
    // A folder that does not exist is also notRepository, not an error.
    EXPECT_EQ(service.snapshot(folder.path() / "vanished"), GitStatusSnapshot::notRepository());

    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/a.html", "a");
    repo.commitAll("First");
    {
        // git missing from the search path: it cannot be started.
        ScopedPath path((folder.path() / "empty").string());
        // When git cannot be started, the result is notRepository rather than unavailable.
        EXPECT_EQ(service.snapshot(repo.path()), GitStatusSnapshot::notRepository());
    }
    corruptIndex(repo);
    // A damaged index gives unavailable, with git's message trimmed and mentioning the index.
    GitStatusSnapshot damaged = service.snapshot(repo.path());
    ASSERT_EQ(damaged.state, GitStatusSnapshot::State::unavailable);
    EXPECT_NE(damaged.message.find("index"), std::string::npos) << damaged.message;
    EXPECT_EQ(damaged.message, GitOutput::trimmed(damaged.message));
}

TEST_F(GitStatusServiceTest, AStatusLargerThanAPipeCompletes) {
    GitTestRepository repo(folder.path() / "repo");
    constexpr int count = 2500;
    for (int i = 0; i < count; ++i) {
        std::ofstream(repo.path() / ("a-rather-long-untracked-page-name-number-" + std::to_string(10000 + i) + ".html"));
    }
    GitStatusSnapshot snapshot = service.snapshot(repo.path());
    ASSERT_EQ(snapshot.state, GitStatusSnapshot::State::dirty);
    ASSERT_EQ(snapshot.lines.size(), static_cast<size_t>(count));
    EXPECT_EQ(snapshot.lines.front(), "?? a-rather-long-untracked-page-name-number-10000.html");
    EXPECT_EQ(snapshot.title(), "2500 Git changes");
}

// A stand-in git that logs when each run starts and ends shows whether two runs overlap.
TEST_F(GitStatusServiceTest, GitCommandsOfTheProcessNeverOverlap) {
    fs::path bin = folder.path() / "bin";
    fs::path log = folder.path() / "runs.log";
    fs::create_directories(bin);
    {
        // The script appends "start", sleeps 50 ms, appends "end" and prints one staged line, so
        // every snapshot comes back dirty.
        std::ofstream script(bin / "git");
        script << "#!/bin/sh\necho start >> '" << log.string() << "'\nsleep 0.05\necho end >> '" << log.string()
               << "'\necho 'M  x'\n";
    }
    fs::permissions(bin / "git", fs::perms::owner_all);
    // The script's folder comes first on the search path, and /usr/bin and /bin follow so that sh
    // and sleep are found.
    std::string path = bin.string() + ":/usr/bin:/bin";
    ScopedPath scoped(path);

    // Three threads take two snapshots each, six runs in all. Strict "start\nend\n" pairs show no
    // run began before the previous one ended; any overlap would interleave the lines.
    std::vector<std::thread> windows;
    for (int i = 0; i < 3; ++i) {
        windows.emplace_back([&] {
            EXPECT_EQ(service.snapshot(folder.path()).state, GitStatusSnapshot::State::dirty);
            EXPECT_EQ(service.snapshot(folder.path()).state, GitStatusSnapshot::State::dirty);
        });
    }
    for (auto& w : windows) w.join();
    std::string runs = readFile(log);
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += "start\nend\n";
    EXPECT_EQ(runs, expected);
}

TEST_F(GitStatusServiceTest, RunnerTellsUndecodableOutputFromEmptyOutput) {
    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/latin1.html", "caf\xE9");
    repo.commitAll("Latin-1");
    // A non-UTF-8 file's content comes back as empty output with the UTF-8 flag cleared. A status
    // with nothing to report is also empty but keeps the flag set, which is how the two are told
    // apart.
    GitCommandResult show = GitCommandRunner::run({"-C", repo.path().string(), "show", "HEAD:latin1.html"});
    EXPECT_EQ(show.terminationStatus, 0);
    EXPECT_FALSE(show.standardOutputIsUTF8);
    EXPECT_EQ(show.standardOutput, "");

    GitCommandResult empty = GitCommandRunner::run({"-C", repo.path().string(), "status", "--short"});
    EXPECT_EQ(empty.terminationStatus, 0);
    EXPECT_TRUE(empty.standardOutputIsUTF8);
    EXPECT_EQ(empty.standardOutput, "");

    // An unknown subcommand exits non-zero, and its error output names the command.
    GitCommandResult refused = GitCommandRunner::run({"-C", repo.path().string(), "no-such-command"});
    EXPECT_NE(refused.terminationStatus, 0);
    EXPECT_NE(refused.standardError.find("no-such-command"), std::string::npos);
}

TEST_F(GitStatusServiceTest, AFolderCannotRunItsOwnCodeThroughGitStatus) {
    // A downloaded site may carry a .git/config naming a program git would run on status.
    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/index.html", "<p>hi</p>");
    repo.commitAll("First");
    fs::path marker = folder.path() / "ran";
    // If the hook is ever run, it creates the marker file.
    fs::path hook = folder.write("hook.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(hook, fs::perms::owner_all);
    // core.fsmonitor names the program git would run during status.
    repo.git({"config", "core.fsmonitor", hook.string()});
    folder.write("repo/index.html", "<p>changed</p>");

    GitStatusSnapshot snapshot = GitStatusService().snapshot(repo.path());
    EXPECT_FALSE(fs::exists(marker));
    // Status itself still works.
    GitCommandResult status = GitCommandRunner::run({"-C", repo.path().string(), "status", "--short"});
    EXPECT_EQ(status.terminationStatus, 0);
    EXPECT_NE(status.standardOutput.find("index.html"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));
}

// What follows each save runs git as few times as the answer allows.
TEST_F(GitStatusServiceTest, ASnapshotRunsGitOnlyForWhatItCannotTellOtherwise) {
    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/site/index.html", "v1");
    folder.write("repo/site/clean.html", "clean");
    folder.write("repo/site/old.html", "old");
    folder.write("repo/.gitignore", "ignored.html\n");
    repo.commitAll("First");
    folder.write("repo/site/index.html", "v2");
    folder.write("repo/site/ignored.html", "i");
    folder.write("repo/site/drafts/new.html", "n");
    repo.git({"mv", "site/old.html", "site/renamed.html"});
    // The log records every git subcommand run from here on, and taken() hands over what was
    // logged since its last call.
    GitCommandLog commands(folder.path() / "tools");
    fs::path site = repo.path() / "site";

    // The top level is asked for once; each page's history once at this commit.
    struct Case {
        // The first page costs rev-parse for the top level, status and log. Asking again costs
        // only status. Each new page needs its own log. When the repository-wide list has no line
        // naming the page exactly, as for a clean file, an ignored file, a file in an untracked
        // folder or a rename's target, a second status runs for the page.
        const char* page;
        std::optional<std::string> entry;
        const char* commands;
    } cases[] = {
        {"index.html", " M site/index.html", "rev-parse\nstatus\nlog\n"},
        {"index.html", " M site/index.html", "status\n"},
        {"clean.html", std::nullopt, "status\nstatus\nlog\n"},
        {"ignored.html", "!! site/ignored.html", "status\nstatus\nlog\n"},
        {"renamed.html", "A  site/renamed.html", "status\nstatus\nlog\n"},
        {"drafts/new.html", "?? site/drafts/new.html", "status\nstatus\nlog\n"},
    };
    for (const auto& c : cases) {
        FileGitSnapshot snapshot = service.fileSnapshot(site, site / c.page, c.page);
        EXPECT_EQ(commands.taken(), c.commands) << c.page;
        EXPECT_EQ(snapshot.currentStatusEntry, c.entry) << c.page;
        // The repository's other lines, whichever way the file's own line was found.
        std::vector<std::string> others;
        // The other entries are the three repository-wide lines minus the one whose path, after
        // the two-letter code and blank, equals the page's own.
        for (const char* line : {" M site/index.html", "R  site/old.html -> site/renamed.html", "?? site/drafts/"})
            if (!c.entry || c.entry->substr(3) != std::string(line).substr(3)) others.push_back(line);
        // The renamed page's own line is an "A" line, yet the rename line naming it is also
        // removed.
        if (std::string(c.page) == "renamed.html") others.erase(others.begin() + 1);
        EXPECT_EQ(snapshot.otherStatusEntries, others) << c.page;
    }

    EXPECT_EQ(service.snapshot(site).state, GitStatusSnapshot::State::dirty);
    // With the top level already known, a repository's status is a single run.
    EXPECT_EQ(commands.taken(), "status\n") << "a repository's status is one command";
    EXPECT_EQ(service.snapshot(folder.path() / "tools"), GitStatusSnapshot::notRepository());
    // In a folder outside any repository, status runs first and rev-parse after it.
    EXPECT_EQ(commands.taken(), "status\nrev-parse\n");
}

// What git answered before is taken again only while the repository shows it still holds: a
// commit, a moved HEAD or a repository appearing or going between the page and the top level
// asks git again, and the snapshot is the one git gives.
TEST_F(GitStatusServiceTest, WhatGitAnsweredHoldsUntilTheRepositoryChanges) {
    GitTestRepository repo(folder.path() / "repo");
    folder.write("repo/site/index.html", "v1");
    repo.commitAll("First");
    folder.write("repo/site/index.html", "v2");
    repo.commitAll("Second");
    folder.write("repo/site/index.html", "v3");
    GitCommandLog commands(folder.path() / "tools");
    fs::path site = repo.path() / "site";
    // Runs git directly in the repository. Those runs are logged too and are discarded before each
    // snapshot.
    auto outer = [&](const std::vector<std::string>& arguments) { repo.git(arguments); };

    // Walkthrough: a commit or a HEAD move runs log again, while packing references keeps the same
    // commit, so no log runs. The clean page costs two status runs. A repository appearing at the
    // site runs rev-parse, and its empty history leaves the path as "index.html". Once it is
    // removed, rev-parse runs again, and the outer history read earlier at that commit is reused
    // with no log.
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* commands;
        const char* repoPath;
        std::vector<std::string> subjects;
    } steps[] = {
        {"first", [] {}, "rev-parse\nstatus\nlog\n", "site/index.html", {"Second", "First"}},
        {"nothing changed", [] {}, "status\n", "site/index.html", {"Second", "First"}},
        {"a commit", [&] { outer({"commit", "-qam", "Third"}); }, "status\nstatus\nlog\n", "site/index.html",
         {"Third", "Second", "First"}},
        {"references packed", [&] { outer({"pack-refs", "--all"}); }, "status\nstatus\n", "site/index.html",
         {"Third", "Second", "First"}},
        {"a commit over packed references",
         [&] {
             folder.write("repo/site/index.html", "v4");
             outer({"commit", "-qam", "Fourth"});
         },
         "status\nstatus\nlog\n", "site/index.html", {"Fourth", "Third", "Second", "First"}},
        {"HEAD detached at an older commit", [&] { outer({"checkout", "-q", "HEAD~2"}); }, "status\nstatus\nlog\n",
         "site/index.html", {"Second", "First"}},
        {"back on the branch", [&] { outer({"checkout", "-q", "-"}); }, "status\nstatus\nlog\n", "site/index.html",
         {"Fourth", "Third", "Second", "First"}},
        {"the site a repository of its own", [&] { GitTestRepository inner(site); }, "rev-parse\nstatus\nlog\n",
         "index.html", {}},
        {"its repository gone again", [&] { fs::remove_all(site / ".git"); }, "rev-parse\nstatus\nstatus\n",
         "site/index.html", {"Fourth", "Third", "Second", "First"}},
    };
    for (const auto& step : steps) {
        step.change();
        commands.taken();  // the change's own commands
        FileGitSnapshot snapshot = service.fileSnapshot(site, site / "index.html", "index.html");
        // The step's own commands were already taken, so only the snapshot's runs are compared.
        EXPECT_EQ(commands.taken(), step.commands) << step.what;
        EXPECT_EQ(snapshot.repoRelativePath, step.repoPath) << step.what;
        std::vector<std::string> subjects;
        for (const auto& entry : snapshot.history) subjects.push_back(entry.subject);
        EXPECT_EQ(subjects, step.subjects) << step.what;
    }
}

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"
#include "Tests/Support/ThreadGate.h"
#include "TarnwickApp/Pages/StarterSiteWriter.h"
#include "TarnwickApp/Support/FreedOffThread.h"
#include "TarnwickCore/Site/SiteFileError.h"
#include "TarnwickCore/Text/LongLineBreaker.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using GitState = GitStatusSnapshot::State;

TEST_F(WorkspaceStoreTest, NewStoreIsInTheNoSiteState) {
    EXPECT_FALSE(store->rootURL());
    EXPECT_FALSE(store->siteMap());
    EXPECT_TRUE(store->editableDocuments().empty());
    EXPECT_FALSE(store->selectedPageID());
    EXPECT_EQ(store->editorText(), u"");
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::noWorkspace());
    EXPECT_EQ(store->selectedPageGitSnapshot(), FileGitSnapshot::noSelection());
    EXPECT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::unsupported(u"No frontend project detected."));
    EXPECT_EQ(store->previewTarget(), PreviewTarget::unavailable(u"Select a page to preview."));
    EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
    EXPECT_EQ(store->selectedPageDiff(), u"No file selected.");
    EXPECT_EQ(store->suggestedNewPagePath(), u"untitled.html");
    EXPECT_EQ(store->frontendInstallCommandDescription(), u"No frontend project detected.");
    EXPECT_FALSE(store->selectedDocumentCanFormat());
}

TEST_F(WorkspaceStoreTest, SettersNotifyOnlyOnARealChange) {
    int errors = 0, texts = 0;
    store->signal_errorMessage_changed().connect([&] { ++errors; });
    store->signal_editorText_changed().connect([&] { ++texts; });
    store->setErrorMessage(u"Broken");
    store->setErrorMessage(u"Broken");
    store->setErrorMessage(std::nullopt);
    store->setEditorText(u"a");
    store->setEditorText(u"a");
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(texts, 1);
}

TEST_F(WorkspaceStoreTest, LoadSelectsTheDefaultDocumentAndRecordsTheProject) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<std::u16string> selected;
    } cases[] = {
        {{{"index.html", page("Home")}, {"about.html", page("About")}}, u"index.html"},
        {{{"blog/b.html", page("B")}, {"blog/a.html", page("A")}}, u"blog/a.html"},
        {{{"notes.txt", "text"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        TemporaryFolder siteFolder;
        for (const auto& [path, contents] : c.files) siteFolder.write(path, contents);
        test::loadSite(*store, siteFolder.path());
        SCOPED_TRACE(siteFolder.path().string());
        EXPECT_EQ(store->rootURL(), siteFolder.path());
        EXPECT_EQ(store->selectedPageID(), c.selected);
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        if (c.selected) {
            EXPECT_EQ(store->editorText(), u16(readFile(siteFolder.path() / u8(*c.selected))));
            EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
        } else {
            EXPECT_EQ(store->editorText(), u"");
        }
        ASSERT_FALSE(store->recentProjects().empty());
        EXPECT_EQ(store->recentProjects().front().path, u16(siteFolder.path().string()));
        // A plain folder is no frontend project.
        EXPECT_EQ(store->frontendPreviewStore().state(),
                  FrontendPreviewState::unsupported(u"No Vite React project detected."));
        EXPECT_TRUE(waitForIdleGit());
    }
}

TEST_F(WorkspaceStoreTest, PreviewTargetFollowsTheSelection) {
    write("index.html", page("Home"));
    write("about.html", page("About"));
    test::loadSite(*store, site());
    auto target = store->previewTarget();
    ASSERT_TRUE(target.asStaticPage());
    EXPECT_EQ(target.asStaticPage()->pageID, u"index.html");
    EXPECT_EQ(target.asStaticPage()->url.absoluteString(), "tarnwick-site://local/index.html");
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    EXPECT_EQ(store->previewTarget().asStaticPage()->pageID, u"about.html");
    ASSERT_TRUE(store->requestSelectDocument(std::nullopt));
    EXPECT_EQ(store->previewTarget(), PreviewTarget::unavailable(u"Select a page to preview."));
    EXPECT_EQ(store->editorText(), u"");
    EXPECT_TRUE(waitForIdleGit());
}

TEST_F(WorkspaceStoreTest, FailedLoadKeepsTheOldRootButDropsEverythingOfTheSite) {
    auto repo = committedSite({{"index.html", page("Home")}});
    test::loadSite(*store, site());
    ASSERT_EQ(store->selectedPageID(), u"index.html");
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });

    TemporaryFolder broken;
    // The status refresh the first load started is still under way: its late result must
    // not overwrite the state the failed load sets.
    ASSERT_TRUE(store->gitStore().isStatusRefreshRunning() || store->gitStatus().state != GitState::loading);
    test::loadSite(*store, broken.path() / "missing");

    EXPECT_EQ(store->rootURL(), site());
    EXPECT_FALSE(store->siteMap());
    EXPECT_TRUE(store->editableDocuments().empty());
    EXPECT_FALSE(store->selectedPageID());
    EXPECT_EQ(store->editorText(), u"");
    EXPECT_TRUE(store->editSessions().empty());
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::noWorkspace());
    EXPECT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::unsupported(u"No frontend project detected."));
    EXPECT_EQ(store->recentProjects().size(), 1u);
    ASSERT_TRUE(waitForBackgroundResults());  // the first site's status has come back by now
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::noWorkspace());
    EXPECT_EQ(store->selectedPageGitSnapshot(), FileGitSnapshot::noSelection());
    EXPECT_EQ(reloads, 0);
}

TEST_F(WorkspaceStoreTest, LoadShowsGitStatusLoadingThenTheRepositoryState) {
    auto repo = committedSite({{"index.html", page("Home")}});
    test::loadSite(*store, site());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::loading());
    ASSERT_TRUE(waitForGitStatus());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::clean());
    ASSERT_TRUE(waitForIdleGit());
    EXPECT_EQ(store->selectedPageGitSnapshot().workspaceRelativePath, "index.html");
    EXPECT_EQ(store->selectedPageGitSnapshot().currentFileStatus.kind, FileGitSnapshot::FileState::Kind::clean);

    TemporaryFolder plain;
    plain.write("index.html", page("Plain"));
    test::loadSite(*store, plain.path());
    ASSERT_TRUE(waitForGitStatus());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::notRepository());
}

TEST_F(WorkspaceStoreTest, LoadWhileTheCurrentPageCannotBeSavedOpensNothing) {
    write("index.html", page("Home"));
    test::loadSite(*store, site());
    type(u"changed");
    // A folder in the page's place: the write cannot replace it, whoever runs the test.
    fs::remove(site() / "index.html");
    fs::create_directory(site() / "index.html");
    TemporaryFolder other;
    other.write("index.html", page("Other"));
    test::loadSite(*store, other.path());
    fs::remove(site() / "index.html");
    EXPECT_EQ(store->rootURL(), site());
    EXPECT_EQ(store->editorText(), u"changed");
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(store->editStateDescription(), u"Pending autosave");
    // With the page gone the load asks before writing it again; saving writes it first and then
    // opens the other site.
    store->loadWorkspace(other.path());
    ASSERT_TRUE(store->unsavedChangesQuestion().has_value());
    EXPECT_EQ(store->unsavedChangesQuestion()->conflict, FileConflict::removed);
    store->answerUnsavedChangesQuestion(UnsavedChangesAnswer::saveAgain);
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(read("index.html"), "changed");
    EXPECT_EQ(store->rootURL(), other.path());
    EXPECT_TRUE(waitForIdleGit());
}

// Opening the folder that is open is a full reload: the unsaved text is written first, then
// sessions and undo histories start afresh from the files and the default page is selected.
TEST_F(WorkspaceStoreTest, ReopeningTheOpenFolderSavesThenStartsAfresh) {
    write("index.html", page("Home"));
    write("about.html", page("About"));
    test::loadSite(*store, site());
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    type(u"about, edited");
    test::loadSite(*store, site());
    EXPECT_EQ(read("about.html"), "about, edited");
    EXPECT_FALSE(store->hasPendingAutosave());
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    EXPECT_EQ(store->editSessions().size(), 1u);
    EXPECT_TRUE(store->undoHistories().empty());
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    EXPECT_EQ(store->editorText(), u"about, edited");
    EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
    EXPECT_TRUE(store->selectedPageUndoHistory().empty());
    EXPECT_TRUE(waitForIdleGit());
}

// A starter site is written, then opened: its answer comes once the folder's read has landed,
// with the new site shown.
TEST_F(WorkspaceStoreTest, StarterSiteIsWrittenAndOpened) {
    auto target = folder.path() / "My Site";
    struct Answer {
        std::optional<bool> opened;
        std::optional<fs::path> rootThen;
        std::optional<std::u16string> pageThen;
    };
    // Kept by the answer's slot, should the answer come after a wait gave up.
    auto answer = std::make_shared<Answer>();
    auto answered = [this, answer](bool opened) {
        *answer = Answer{opened, store->rootURL(), store->selectedPageID()};
    };
    ASSERT_TRUE(store->createStarterWorkspace(target, answered)) << u8(error());
    EXPECT_FALSE(answer->opened.has_value()) << "answered before the folder was read";
    ASSERT_TRUE(runMainLoopUntil([&] { return answer->opened.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*answer->opened);
    EXPECT_EQ(answer->rootThen, target);
    EXPECT_EQ(answer->pageThen, u"index.html");
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(store->rootURL(), target);
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    auto text = readFile(target / "index.html");
    EXPECT_NE(text.find("<title>My Site</title>"), std::string::npos);
    EXPECT_NE(text.find("<h1>My Site</h1>"), std::string::npos);
    EXPECT_EQ(store->editorText(), u16(text));
    EXPECT_TRUE(waitForIdleGit());
    // Pages are made only where Git tracks files: the new site is a repository of its own with
    // its first page added, so it takes a second page.
    EXPECT_TRUE(fs::is_directory(target / ".git"));
    EXPECT_TRUE(createPage(u"about.html", false)) << u8(error());
    EXPECT_TRUE(fs::exists(target / "about.html"));
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_TRUE(waitForIdleGit());

    // Inside a repository the site is left to that repository's owner: no repository within it.
    GitTestRepository outer(folder.path() / "Projects");
    *answer = Answer{};
    EXPECT_TRUE(store->createStarterWorkspace(outer.path() / "Inner Site", answered));
    ASSERT_TRUE(runMainLoopUntil([&] { return answer->opened.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(answer->rootThen, outer.path() / "Inner Site");
    EXPECT_FALSE(fs::exists(outer.path() / "Inner Site" / ".git"));
    EXPECT_EQ(outer.git({"ls-files"}), "");
    EXPECT_TRUE(waitForIdleGit());
    ASSERT_TRUE(test::loadSite(*store, target));
    ASSERT_EQ(store->rootURL(), target);

    fs::create_directories(folder.path() / "Site");
    *answer = Answer{};
    EXPECT_FALSE(store->createStarterWorkspace(folder.path() / "Site", answered));
    EXPECT_EQ(error(), u"Site already exists.");
    ASSERT_TRUE(waitForBackgroundResults());
    EXPECT_FALSE(answer->opened.has_value()) << "a refusal answers at once, and only so";
    EXPECT_FALSE(fs::exists(folder.path() / "Site" / "index.html"));
    EXPECT_EQ(store->rootURL(), target);
}

// A site opened while the starter site's repository is being made stands: the starter site is
// made but not opened, and says so.
TEST_F(WorkspaceStoreTest, ASiteOpenedWhileAStarterSiteIsMadeStands) {
    write("index.html", page("Home"));
    auto answer = std::make_shared<std::optional<bool>>();
    auto target = folder.path() / "Starter";
    ASSERT_TRUE(store->createStarterWorkspace(target, [answer](bool opened) { *answer = opened; }));
    store->loadWorkspace(site());
    ASSERT_TRUE(runMainLoopUntil([&] { return answer->has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(**answer);
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(store->rootURL(), site());
    EXPECT_TRUE(fs::exists(target / "index.html"));
}

// A starter site is whole or not there: while its repository is made its name holds nothing, and
// a window that goes meanwhile (as when quitting) leaves the whole site, repository and all, with
// nothing beside it. Something put at its name meanwhile stays as it was, and the site is not made.
TEST_F(WorkspaceStoreTest, AStarterSiteIsWholeOrNotThere) {
    struct Case {
        const char* name;
        bool closeWindow; // the window goes while the repository is made
        bool takeTheName; // the user makes a folder of that name meanwhile
    } cases[] = {
        {"window closed", true, false},
        {"name taken meanwhile", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder parent;
        const fs::path target = fs::absolute(parent.path()).lexically_normal() / "New Site";
        auto hidden = std::make_shared<fs::path>();
        ThreadGate gate;
        StarterSiteWriter::setBeforeRepositoryHook([&, hidden](const fs::path& folder) {
            *hidden = folder;
            gate.arriveAndWait();
        });
        auto answer = std::make_shared<std::optional<bool>>();
        ASSERT_TRUE(store->createStarterWorkspace(target, [answer](bool opened) { *answer = opened; }));
        gate.waitForArrival();
        EXPECT_FALSE(fs::exists(target)) << "half made under its name";
        EXPECT_TRUE(fs::exists(*hidden / "index.html"));
        EXPECT_EQ(hidden->parent_path(), target.parent_path());
        if (c.closeWindow) store.reset();
        if (c.takeTheName) parent.write("New Site/mine.txt", "the user's");
        gate.release();
        EXPECT_TRUE(StarterSiteWriter::waitForUnfinished(std::chrono::seconds(60)));
        StarterSiteWriter::setBeforeRepositoryHook({});

        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(parent.path())) beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"New Site"}) << "nothing half made is left beside it";
        if (c.takeTheName) {
            EXPECT_EQ(readFile(target / "mine.txt"), "the user's");
            EXPECT_FALSE(fs::exists(target / "index.html"));
            EXPECT_FALSE(fs::exists(target / ".git"));
            ASSERT_TRUE(runMainLoopUntil([&] { return answer->has_value(); }, std::chrono::seconds(60)));
            EXPECT_FALSE(**answer);
            EXPECT_EQ(error(), u"New Site already exists.");
            EXPECT_FALSE(store->isLoadingSite());
        } else {
            EXPECT_NE(readFile(target / "index.html").find("<title>New Site</title>"), std::string::npos);
            std::string listed;
            if (FILE* git = ::popen(("git -C '" + target.string() + "' ls-files --cached").c_str(), "r")) {
                char buffer[256];
                while (size_t n = std::fread(buffer, 1, sizeof buffer, git)) listed.append(buffer, n);
                ::pclose(git);
            }
            EXPECT_EQ(listed, "index.html\n") << "a repository of its own, its page added";
            ASSERT_TRUE(waitForBackgroundResults());
            EXPECT_FALSE(answer->has_value()) << "answered by a window that is gone";
            store = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(std::nullopt));
        }
    }
}

TEST_F(WorkspaceStoreTest, ReopeningAVanishedRecentProjectForgetsIt) {
    write("index.html", page("Home"));
    TemporaryFolder gone;
    gone.write("index.html", page("Gone"));
    test::loadSite(*store, gone.path());
    test::loadSite(*store, site());
    ASSERT_EQ(store->recentProjects().size(), 2u);
    auto vanished = store->recentProjects().back();
    fs::remove_all(gone.path());

    store->openRecentWorkspace(vanished);
    EXPECT_EQ(store->recentProjects().size(), 1u);
    EXPECT_EQ(recent.projects().size(), 1u);
    EXPECT_EQ(error(), vanished.name + u" no longer exists at " + vanished.path + u".");
    EXPECT_EQ(store->rootURL(), site());

    store->openRecentWorkspace(store->recentProjects().front());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(store->rootURL(), site());
    EXPECT_TRUE(waitForIdleGit());
}

namespace {
struct FakePicker : WorkspaceFolderPicker {
    std::optional<fs::path> answer;
    std::vector<WorkspaceFolderRequest> requests;
    void chooseExistingFolder(const WorkspaceFolderRequest& request, Completion done) override {
        requests.push_back(request);
        done(answer);
    }
    void chooseNewFolder(const WorkspaceFolderRequest& request, Completion done) override {
        requests.push_back(request);
        done(answer);
    }
};
} // namespace

TEST_F(WorkspaceStoreTest, PanelsAskTheWindowsPickerAndActOnlyOnAChoice) {
    auto picker = std::make_shared<FakePicker>();
    store->setFolderPicker(picker);
    store->openWorkspacePanel();  // cancelled
    EXPECT_FALSE(store->rootURL());

    write("index.html", page("Home"));
    picker->answer = site();
    store->openWorkspacePanel();
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(store->rootURL(), site());

    picker->answer = folder.path() / "Fresh";
    store->createWorkspacePanel();
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(store->rootURL(), folder.path() / "Fresh");

    ASSERT_EQ(picker->requests.size(), 3u);
    EXPECT_EQ(picker->requests[0].prompt, u"Open Site");
    EXPECT_EQ(picker->requests[0].message, u"Choose an existing local website or frontend project folder.");
    EXPECT_EQ(picker->requests[2].title, u"Create New Site");
    EXPECT_EQ(picker->requests[2].prompt, u"Create Site");
    EXPECT_EQ(picker->requests[2].suggestedName, u"Untitled Site");
    EXPECT_TRUE(picker->requests[2].canCreateDirectories);
    EXPECT_TRUE(waitForIdleGit());
}

// Opening a site clears away what saves killed long ago left, and nothing else: another
// process's save under way keeps its temporary file, and a user's file of a near name stays.
TEST_F(WorkspaceStoreTest, OpeningASiteRemovesTheTemporaryFilesOfKilledSaves) {
    write("index.html", page("Home"));
    auto old = [](const fs::path& file) {
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::minutes(30));
        return file;
    };
    fs::path litter = old(write(".tarnwick-index.html-aB3dE9.saving", "<!doctype html><html><he"));
    fs::path nested = old(write("blog/.tarnwick-post.html-Zz09xY.saving", std::string(4096, 'x')));
    fs::path saving = write(".tarnwick-about.html-Qw12Er.saving", "another window's save");
    fs::path notOurs = old(write(".tarnwick-settings", "kept"));
    fs::path draft = old(write(".tarnwick-notes.txt-draft1", "the user's draft"));
    test::loadSite(*store, site());
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    EXPECT_TRUE(runMainLoopUntil([&] { return !fs::exists(litter) && !fs::exists(nested); }));
    ASSERT_TRUE(waitForBackgroundResults());
    EXPECT_TRUE(fs::exists(saving));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_EQ(readFile(draft), "the user's draft");
    EXPECT_TRUE(waitForIdleGit());
}

TEST_F(WorkspaceStoreTest, APageTurnedIntoAPipeGivesItsReadErrorWithoutBlocking) {
    write("index.html", page("Home"));
    fs::path about = write("about.html", page("About"));
    test::loadSite(*store, site());
    ASSERT_TRUE(waitForIdleGit());
    fs::remove(about);
    ASSERT_EQ(::mkfifo(about.c_str(), 0644), 0);

    // Should the read wait for a writer, this one ends the wait (after a minute) so the test can
    // report it: the selection must have returned without it.
    std::atomic<bool> done = false, released = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, std::chrono::minutes(1), [&] { return done.load(); })) return;
        released = true;
        ::close(::open(about.c_str(), O_WRONLY));
    });
    EXPECT_TRUE(store->requestSelectDocument(u"about.html"));
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    watchdog.join();
    EXPECT_FALSE(released) << "selecting the page waited on the pipe";
    EXPECT_EQ(store->errorMessage(), (SiteFileError{SiteFileError::Reason::unreadableFile, about}.description()));
    EXPECT_EQ(store->editorText(), u"");
    EXPECT_TRUE(waitForIdleGit());
}

namespace {
// Markup of at least `bytes` bytes.
std::string largePage(size_t bytes) {
    std::string text = "<!doctype html><title>Large</title>\n";
    while (text.size() < bytes) text += "<p class=\"row\">A line of the large page.</p>\n";
    return text;
}
} // namespace

TEST_F(WorkspaceStoreTest, ALargePageIsReadOffTheMainThreadAndAnOversizedOneOpensReadOnly) {
    struct Case {
        size_t bytes;
        bool editable;
    } cases[] = {
        {WorkspaceStore::backgroundReadBytes + 100'000, true},
        {WorkspaceStore::largestEditablePageBytes + 100'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TemporaryFolder siteFolder;
        const std::string text = largePage(c.bytes);
        siteFolder.write("index.html", text);
        std::vector<PageLoadProgress> progress;
        auto connection = store->signal_pageLoadProgress_changed().connect([&] {
            if (store->pageLoadProgress()) progress.push_back(*store->pageLoadProgress());
        });
        test::loadSite(*store, siteFolder.path());
        // The call returns before the page is read: the window shows the read's progress.
        EXPECT_EQ(store->selectedPageID(), u"index.html");
        EXPECT_EQ(store->editorText(), u"");
        ASSERT_TRUE(store->pageLoadProgress());
        EXPECT_EQ(store->pageLoadProgress()->totalBytes, text.size());

        ASSERT_TRUE(runMainLoopUntil([&] { return !store->pageLoadProgress(); }));
        connection.disconnect();
        EXPECT_EQ(store->editorText(), u16(text));
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        EXPECT_GE(progress.size(), 2u);
        EXPECT_TRUE(std::ranges::is_sorted(progress, {}, &PageLoadProgress::bytesRead));
        EXPECT_EQ(store->selectedEditSession() != nullptr, c.editable);
        EXPECT_EQ(store->readOnlyReason().has_value(), !c.editable);
        if (!c.editable) {
            EXPECT_EQ(*store->readOnlyReason(), u"This page is 11 MB, too large to edit here without slowing the window "
                                                u"(pages up to 10 MB can be edited), so it is shown read-only. The site "
                                                u"map takes its title and links from its first 10 MB.");
            // Nothing typed reaches the file.
            type(u"changed");
            ASSERT_TRUE(waitForAutosaveToSettle());
            EXPECT_TRUE(store->autosaveCurrentPageIfNeeded());
            EXPECT_EQ(readFile(siteFolder.path() / "index.html"), text);
        }
        EXPECT_TRUE(waitForIdleGit());
    }
}

// A text view lays out each line whole, at a cost that grows faster than the line: a page with
// a line over the limit opens read-only, its long lines shown cut into short pieces, and says so.
// Its text is decoded and cut off the window's thread whatever its size: meanwhile the editor
// shows the page as being read.
TEST_F(WorkspaceStoreTest, APageWithAnOverlongLineIsShownCutAndReadOnly) {
    const size_t limit = WorkspaceStore::longestShownLine;
    const size_t piece = WorkspaceStore::shownPieceLength;
    auto oneLine = [](size_t bytes, std::string_view unit) {
        std::string text;
        while (text.size() < bytes) text += unit;
        text.resize(bytes);
        return text;
    };
    struct Case {
        std::string name;
        std::string text;
        bool editable;
        bool nul = false;
    } cases[] = {
        {"a line as long as the limit", "<p>\n" + oneLine(limit, "x") + "\n</p>\n", true},
        {"a line one longer", "<p>\n" + oneLine(limit + 1, "x") + "\n</p>\n", false},
        {"a minified page of 1 MB", oneLine(1'000'000, "<div class=\"row\"><span>cell</span><a href=\"a.html\">a</a></div>"), false},
        {"a page of NUL bytes", "<p>" + std::string(100'000, '\0') + "</p>\n", false, true},
        // Read on a worker (over the size read in the background), as a sparse file reads.
        {"5 MB of NUL bytes", std::string(5'000'000, '\0'), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder siteFolder;
        siteFolder.write("index.html", c.text);
        ASSERT_TRUE(test::loadSite(*store, siteFolder.path()));
        EXPECT_EQ(store->pageLoadProgress().has_value(), !c.editable);
        if (!c.editable) {
            EXPECT_EQ(store->editorText(), u"");
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return !store->pageLoadProgress(); }));
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        EXPECT_EQ(store->selectedEditSession() != nullptr, c.editable);
        std::u16string expected = u16(c.text);
        if (c.editable) {
            EXPECT_EQ(store->readOnlyReason(), std::nullopt);
            EXPECT_EQ(store->editorText(), expected);
            continue;
        }
        std::ranges::replace(expected, u'\0', WorkspaceStore::nulStandIn);
        const size_t longest = LongLineBreaker::longestLine(expected);
        EXPECT_EQ(store->editorText(), LongLineBreaker::broken(expected, piece));
        EXPECT_LE(LongLineBreaker::longestLine(store->editorText()), piece);
        std::string reason = fmt::format("This page has a line of {} characters, too long to edit here without stalling "
                                         "the window (lines up to {} characters can be edited), so it is shown "
                                         "read-only. Lines longer than {} characters are shown cut into pieces of {}; "
                                         "the file keeps them whole.",
                                         longest, limit, piece, piece);
        if (c.nul) reason += " Its NUL characters are shown as \u201C" + u8(std::u16string(1, WorkspaceStore::nulStandIn)) + "\u201D.";
        EXPECT_EQ(store->readOnlyReason(), u16(reason));
        // Nothing typed reaches the file.
        type(u"changed");
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_TRUE(store->autosaveCurrentPageIfNeeded());
        EXPECT_EQ(readFile(siteFolder.path() / "index.html"), c.text);
        EXPECT_TRUE(waitForIdleGit());
    }
}

TEST_F(WorkspaceStoreTest, AReadOfAPageLeftBeforeItEndsIsDropped) {
    write("index.html", largePage(WorkspaceStore::largestEditablePageBytes + 100'000));
    write("about.html", page("About"));
    test::loadSite(*store, site());
    ASSERT_TRUE(store->pageLoadProgress());
    EXPECT_TRUE(store->requestSelectDocument(u"about.html"));
    EXPECT_FALSE(store->pageLoadProgress());
    ASSERT_TRUE(waitForBackgroundResults());  // the dropped read has come back
    EXPECT_EQ(store->selectedPageID(), u"about.html");
    EXPECT_EQ(store->editorText(), u16(page("About")));
    EXPECT_FALSE(store->readOnlyReason());
    EXPECT_TRUE(store->selectedEditSession());
    EXPECT_TRUE(waitForIdleGit());
}

// A path that is no folder, on every road that opens a site (the command line, Open Site, the
// recent list): a file opens its folder with that page selected; a path that cannot be opened
// says why and never enters the recent list.
TEST_F(WorkspaceStoreTest, APathThatIsNoFolderOpensItsFolderOrSaysWhyAndIsNeverRecorded) {
    write("index.html", page("Home"));
    write("about.html", page("About"));
    write("notes.txt", "notes");
    write("blog/post.html", page("Post"));
    ASSERT_EQ(mkfifo((site() / "pipe").c_str(), 0644), 0);

    struct Case {
        fs::path given;
        std::optional<fs::path> root;  // absent: the load fails
        std::optional<std::u16string> selected;
        std::u16string error;
    };
    const Case cases[] = {
        {site() / "about.html", site(), u"about.html", u""},
        {site() / "blog" / "post.html", site() / "blog", u"post.html", u""},
        {site() / "notes.txt", site(), u"index.html", u""},  // no page: the folder's first page
        {site() / "missing", std::nullopt, std::nullopt,
         u"The folder \u201Cmissing\u201D couldn\u2019t be opened because it doesn\u2019t exist."},
        {site() / "pipe", std::nullopt, std::nullopt,
         u"\u201Cpipe\u201D couldn\u2019t be opened because it is neither a folder nor a page."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.string());
        test::loadSite(*store, site() / "index.html");
        ASSERT_EQ(store->rootURL(), site());
        const auto recentBefore = recent.projects().size();
        test::loadSite(*store, c.given);
        if (c.root) {
            EXPECT_EQ(store->errorMessage(), std::nullopt);
            EXPECT_EQ(store->rootURL(), *c.root);
            EXPECT_EQ(store->selectedPageID(), c.selected);
            ASSERT_TRUE(store->siteMap());
            EXPECT_FALSE(store->siteMap()->pages().empty());
            EXPECT_EQ(store->recentProjects().front().path, u16(c.root->string()));
        } else {
            EXPECT_EQ(error(), c.error);
            EXPECT_FALSE(store->siteMap());
            EXPECT_EQ(recent.projects().size(), recentBefore);
        }
        for (const auto& project : recent.projects()) EXPECT_TRUE(fs::is_directory(u8(project.path))) << u8(project.path);
        EXPECT_TRUE(waitForIdleGit());
    }

    // An entry a page was once recorded under gives way to the page's folder.
    recent.recordOpenedProject(site() / "about.html");
    store->openRecentWorkspace(recent.projects().front());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(store->rootURL(), site());
    EXPECT_EQ(store->selectedPageID(), u"about.html");
    EXPECT_EQ(store->recentProjects().front().path, u16(site().string()));
    for (const auto& project : store->recentProjects()) EXPECT_NE(project.path, u16((site() / "about.html").string()));

    // Open Site hands over what the chooser gave, through the same load.
    struct Picker : WorkspaceFolderPicker {
        fs::path answer;
        void chooseExistingFolder(const WorkspaceFolderRequest&, Completion done) override { done(answer); }
        void chooseNewFolder(const WorkspaceFolderRequest&, Completion done) override { done(answer); }
    };
    auto picker = std::make_shared<Picker>();
    picker->answer = site() / "blog" / "post.html";
    store->setFolderPicker(picker);
    store->openWorkspacePanel();
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(store->rootURL(), site() / "blog");
    EXPECT_EQ(store->selectedPageID(), u"post.html");
    EXPECT_TRUE(waitForIdleGit());
}

// A page of a gigabyte (a sparse file, so the test takes no disk): the site opens with the
// page's title and links taken from its start, and selecting it shows its first part read-only,
// saying so, without reading the rest.
TEST_F(WorkspaceStoreTest, AGigabytePageOpensAtOnceAndShowsItsStartReadOnly) {
    write("about.html", page("About"));
    const auto big = site() / "big.html";
    auto writeAt = [&](size_t offset, std::string_view text) {
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    const std::string head = "<html><head><title>Big</title></head>\n<body><a href=\"about.html\">About</a>\n";
    writeAt(0, head);
    writeAt(size_t(12) << 20, "\n<p>past the editable size</p>\n");
    writeAt(size_t(40) << 20, "\n<p>past the shown part</p>\n");
    ASSERT_EQ(::truncate(big.c_str(), off_t(1) << 30), 0);

    test::loadSite(*store, site());
    ASSERT_EQ(store->errorMessage(), std::nullopt);
    ASSERT_TRUE(store->siteMap());
    EXPECT_EQ(store->siteMap()->page(u"big.html")->title(), u"Big");
    EXPECT_EQ(store->siteMap()->linkedPageIDs(u"big.html"), std::vector<std::u16string>{u"about.html"});

    ASSERT_TRUE(store->requestSelectDocument(u"big.html"));
    ASSERT_TRUE(store->pageLoadProgress());
    EXPECT_EQ(store->pageLoadProgress()->totalBytes, WorkspaceStore::largestShownPageBytes);
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->pageLoadProgress(); }));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(store->selectedEditSession(), nullptr);
    EXPECT_EQ(store->readOnlyReason(),
              u"This page is 1024 MB, too large to edit here without slowing the window (pages up to 10 MB can be "
              u"edited), so it is shown read-only. The site map takes its title and links from its first 10 MB. Only "
              u"its first 32 MB are shown here. Lines longer than 1000 characters are shown cut into pieces of "
              u"1000; the file keeps them whole. Its NUL characters are shown as \u201C\uFFFD\u201D.");
    const auto& text = store->editorText();
    EXPECT_TRUE(text.starts_with(u16(head)));
    EXPECT_TRUE(text.ends_with(u"\n<p>past the editable size</p>\n")) << "the shown part ends at its last line break";
    // The file's empty stretches hold NUL characters, which the text view cannot hold.
    EXPECT_EQ(text.find(u'\0'), std::u16string::npos);
    EXPECT_NE(text.find(std::u16string(2, WorkspaceStore::nulStandIn)), std::u16string::npos);
    type(u"changed");
    EXPECT_TRUE(store->autosaveCurrentPageIfNeeded());
    EXPECT_EQ(fs::file_size(big), uintmax_t(1) << 30);
    EXPECT_TRUE(waitForIdleGit());
}

// A page in another encoding or one that cannot be read does not keep the folder from opening:
// it is listed under its file name, and selecting it shows why nothing of it can be edited.
TEST_F(WorkspaceStoreTest, APageThatIsNotUTF8OrUnreadableStillLetsTheFolderOpen) {
    write("index.html", page("Home"));
    write("latin.html", "<title>Caf\xE9</title><a href=\"index.html\">home</a>");
    struct Case {
        std::string file;
        std::u16string reason;
    };
    std::vector<Case> cases = {{"latin.html", SiteFileError{SiteFileError::Reason::notUTF8, site() / "latin.html"}.description()}};
    if (geteuid() != 0) {  // root reads every file
        fs::permissions(write("locked.html", page("Locked")), fs::perms::none);
        cases.push_back({"locked.html", SiteFileError{SiteFileError::Reason::unreadableFile, site() / "locked.html"}.description()});
    }
    ASSERT_TRUE(test::loadSite(*store, site()));
    ASSERT_EQ(store->errorMessage(), std::nullopt);
    ASSERT_TRUE(store->siteMap());
    EXPECT_EQ(store->siteMap()->pages().size(), cases.size() + 1);
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(store->requestSelectDocument(u16(c.file)));
        EXPECT_EQ(store->readOnlyReason(), c.reason);
        EXPECT_EQ(store->errorMessage(), c.reason);
        EXPECT_EQ(store->editorText(), u"");
        EXPECT_EQ(store->selectedEditSession(), nullptr);
        ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
        EXPECT_EQ(store->readOnlyReason(), std::nullopt);
    }
    EXPECT_EQ(read("latin.html"), "<title>Caf\xE9</title><a href=\"index.html\">home</a>");
    EXPECT_TRUE(waitForIdleGit());
}

namespace {
// A folder of `count` small pages, index.html first.
void writePages(const fs::path& folder, size_t count) {
    fs::create_directories(folder);
    for (size_t i = 0; i < count; ++i)
        std::ofstream(folder / (i ? "page-" + std::to_string(i) + ".html" : std::string("index.html")))
            << page("Page " + std::to_string(i));
}
} // namespace

// Opening reads the folder on a worker: the call returns with the site before still shown, the
// window hears the folder (also when a page of it was named) and its count, and the site opens
// when the read ends. A newer open, or Cancel, drops the read under way, and the page edited
// meanwhile is saved before the site changes.
TEST_F(WorkspaceStoreTest, TheFolderIsReadOnAWorkerAndOnlyTheNewestOpenLands) {
    write("index.html", page("Home"));
    ASSERT_TRUE(test::loadSite(*store, site()));
    TemporaryFolder others;
    const fs::path big = others.path() / "big", small = others.path() / "small";
    writePages(big, 3000);
    writePages(small, 2);
    std::vector<SiteLoadProgress> heard;
    store->signal_siteLoadProgress_changed().connect([&] {
        if (store->siteLoadProgress()) heard.push_back(*store->siteLoadProgress());
    });

    struct Case {
        std::string name;
        std::function<void()> interrupt;  // what follows the open of the big folder
        fs::path expectedRoot;
        fs::path opened = {};  // the big folder, or this page of it
    } cases[] = {
        {"another open", [&] { store->loadWorkspace(small); }, small},
        {"cancel", [&] { store->cancelSiteLoad(); }, site()},
        {"nothing", [] {}, big},
        {"a page of it named", [] {}, big, big / "page-7.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::loadSite(*store, site()));
        heard.clear();
        store->loadWorkspace(c.opened.empty() ? big : c.opened);
        EXPECT_EQ(store->rootURL(), site());
        EXPECT_EQ(store->siteLoadProgress(), (SiteLoadProgress{big, 0, 0}));
        EXPECT_EQ(store->selectedPageID(), u"index.html");
        // Typed into the page shown while the folder is read.
        store->setEditorText(SharedText(u"typed during the read of " + u16(c.name)));
        store->editorTextDidChange();
        c.interrupt();
        ASSERT_TRUE(runMainLoopUntil([&] { return !store->isLoadingSite(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(waitForBackgroundResults());  // a dropped read has come back by now
        EXPECT_EQ(store->rootURL(), c.expectedRoot);
        ASSERT_TRUE(store->siteMap());
        EXPECT_EQ(store->siteMap()->rootURL(), c.expectedRoot);
        // The list's search texts land with it; the site's map, list and texts are freed, once
        // dropped, off the window's thread.
        const auto& documents = store->editableDocuments();
        ASSERT_EQ(store->documentSearchIndex()->size(), documents.size());
        std::vector<size_t> expected;
        for (size_t i = 0; i < documents.size(); ++i)
            if (documents[i].relativePath().find(u"page-1") != std::u16string::npos) expected.push_back(i);
        EXPECT_EQ(store->documentSearchIndex()->matches(u" PAGE-1"), expected);
        EXPECT_TRUE(std::get_deleter<FreedOffThread::Deleter<SiteMap>>(store->siteMap()));
        EXPECT_TRUE(std::get_deleter<FreedOffThread::Deleter<std::vector<EditableDocument>>>(store->sharedEditableDocuments()));
        EXPECT_TRUE(std::get_deleter<FreedOffThread::Deleter<DocumentSearchIndex>>(store->documentSearchIndex()));
        if (c.expectedRoot == big) {
            EXPECT_EQ(store->siteMap()->pages().size(), 3000u);
            // The last count heard before the site opened is the whole folder, read.
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.back(), (SiteLoadProgress{big, 3000, 3000}));
        }
        if (c.expectedRoot != site()) {
            EXPECT_EQ(read("index.html"), "typed during the read of " + c.name);
        }
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_EQ(read("index.html"), "typed during the read of " + c.name);
    }
    EXPECT_TRUE(waitForIdleGit());
}

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "TarnwickCore/Site/SiteFileError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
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
        store->loadWorkspace(siteFolder.path());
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
    store->loadWorkspace(site());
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
    store->loadWorkspace(site());
    ASSERT_EQ(store->selectedPageID(), u"index.html");
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });

    TemporaryFolder broken;
    broken.write("index.html", "<h1>caf\xE9</h1>");  // Latin-1, not UTF-8
    // The status refresh the first load started is still under way: its late result must
    // not overwrite the state the failed load sets.
    ASSERT_TRUE(store->gitStore().isStatusRefreshRunning() || store->gitStatus().state != GitState::loading);
    store->loadWorkspace(broken.path());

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
    store->loadWorkspace(site());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::loading());
    ASSERT_TRUE(waitForGitStatus());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::clean());
    ASSERT_TRUE(waitForIdleGit());
    EXPECT_EQ(store->selectedPageGitSnapshot().workspaceRelativePath, "index.html");
    EXPECT_EQ(store->selectedPageGitSnapshot().currentFileStatus.kind, FileGitSnapshot::FileState::Kind::clean);

    TemporaryFolder plain;
    plain.write("index.html", page("Plain"));
    store->loadWorkspace(plain.path());
    ASSERT_TRUE(waitForGitStatus());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::notRepository());
}

TEST_F(WorkspaceStoreTest, LoadWhileTheCurrentPageCannotBeSavedOpensNothing) {
    write("index.html", page("Home"));
    store->loadWorkspace(site());
    type(u"changed");
    // A folder in the page's place: the write cannot replace it, whoever runs the test.
    fs::remove(site() / "index.html");
    fs::create_directory(site() / "index.html");
    TemporaryFolder other;
    other.write("index.html", page("Other"));
    store->loadWorkspace(other.path());
    fs::remove(site() / "index.html");
    EXPECT_EQ(store->rootURL(), site());
    EXPECT_EQ(store->editorText(), u"changed");
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(store->editStateDescription(), u"Pending autosave");
    // Once the folder is writable again the load saves first and then opens the other site.
    store->loadWorkspace(other.path());
    EXPECT_EQ(read("index.html"), "changed");
    EXPECT_EQ(store->rootURL(), other.path());
    EXPECT_TRUE(waitForIdleGit());
}

// Opening the folder that is open is a full reload: the unsaved text is written first, then
// sessions and undo histories start afresh from the files and the default page is selected.
TEST_F(WorkspaceStoreTest, ReopeningTheOpenFolderSavesThenStartsAfresh) {
    write("index.html", page("Home"));
    write("about.html", page("About"));
    store->loadWorkspace(site());
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    type(u"about, edited");
    store->loadWorkspace(site());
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

TEST_F(WorkspaceStoreTest, StarterSiteIsWrittenAndOpened) {
    auto target = folder.path() / "My Site";
    EXPECT_TRUE(store->createStarterWorkspace(target));
    EXPECT_EQ(store->rootURL(), target);
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    auto text = readFile(target / "index.html");
    EXPECT_NE(text.find("<title>My Site</title>"), std::string::npos);
    EXPECT_NE(text.find("<h1>My Site</h1>"), std::string::npos);
    EXPECT_EQ(store->editorText(), u16(text));
    EXPECT_TRUE(waitForIdleGit());

    fs::create_directories(folder.path() / "Site");
    EXPECT_FALSE(store->createStarterWorkspace(folder.path() / "Site"));
    EXPECT_EQ(error(), u"Site already exists.");
    EXPECT_FALSE(fs::exists(folder.path() / "Site" / "index.html"));
    EXPECT_EQ(store->rootURL(), target);
}

TEST_F(WorkspaceStoreTest, ReopeningAVanishedRecentProjectForgetsIt) {
    write("index.html", page("Home"));
    TemporaryFolder gone;
    gone.write("index.html", page("Gone"));
    store->loadWorkspace(gone.path());
    store->loadWorkspace(site());
    ASSERT_EQ(store->recentProjects().size(), 2u);
    auto vanished = store->recentProjects().back();
    fs::remove_all(gone.path());

    store->openRecentWorkspace(vanished);
    EXPECT_EQ(store->recentProjects().size(), 1u);
    EXPECT_EQ(recent.projects().size(), 1u);
    EXPECT_EQ(error(), vanished.name + u" no longer exists at " + vanished.path + u".");
    EXPECT_EQ(store->rootURL(), site());

    store->openRecentWorkspace(store->recentProjects().front());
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
    EXPECT_EQ(store->rootURL(), site());

    picker->answer = folder.path() / "Fresh";
    store->createWorkspacePanel();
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

TEST_F(WorkspaceStoreTest, OpeningASiteRemovesTheTemporaryFilesOfKilledSaves) {
    write("index.html", page("Home"));
    fs::path litter = write(".tarnwick-index.html-aB3dE9", "<!doctype html><html><he");
    fs::path nested = write("blog/.tarnwick-post.html-Zz09xY", std::string(4096, 'x'));
    fs::path notOurs = write(".tarnwick-settings", "kept");
    store->loadWorkspace(site());
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    EXPECT_TRUE(runMainLoopUntil([&] { return !fs::exists(litter) && !fs::exists(nested); }));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_TRUE(waitForIdleGit());
}

TEST_F(WorkspaceStoreTest, APageTurnedIntoAPipeGivesItsReadErrorWithoutBlocking) {
    write("index.html", page("Home"));
    fs::path about = write("about.html", page("About"));
    store->loadWorkspace(site());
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
        store->loadWorkspace(siteFolder.path());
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

TEST_F(WorkspaceStoreTest, AReadOfAPageLeftBeforeItEndsIsDropped) {
    write("index.html", largePage(WorkspaceStore::largestEditablePageBytes + 100'000));
    write("about.html", page("About"));
    store->loadWorkspace(site());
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
        store->loadWorkspace(site() / "index.html");
        ASSERT_EQ(store->rootURL(), site());
        const auto recentBefore = recent.projects().size();
        store->loadWorkspace(c.given);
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

    store->loadWorkspace(site());
    ASSERT_EQ(store->errorMessage(), std::nullopt);
    ASSERT_TRUE(store->siteMap());
    EXPECT_EQ(store->siteMap()->page(u"big.html")->title(), u"Big");
    EXPECT_EQ(store->siteMap()->linksByPageID().at(u"big.html"), std::vector<std::u16string>{u"about.html"});

    ASSERT_TRUE(store->requestSelectDocument(u"big.html"));
    ASSERT_TRUE(store->pageLoadProgress());
    EXPECT_EQ(store->pageLoadProgress()->totalBytes, WorkspaceStore::largestShownPageBytes);
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->pageLoadProgress(); }));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(store->selectedEditSession(), nullptr);
    EXPECT_EQ(store->readOnlyReason(),
              u"This page is 1024 MB, too large to edit here without slowing the window (pages up to 10 MB can be "
              u"edited), so it is shown read-only. The site map takes its title and links from its first 10 MB. Only "
              u"its first 32 MB are shown here.");
    const auto& text = store->editorText();
    EXPECT_TRUE(text.starts_with(u16(head)));
    EXPECT_TRUE(text.ends_with(u"\n<p>past the editable size</p>\n")) << "the shown part ends at its last line break";
    // The file's empty stretches hold NUL characters, which the text view cannot hold.
    EXPECT_EQ(text.find(u'\0'), std::u16string::npos);
    EXPECT_NE(text.find(u"\u2400\u2400"), std::u16string::npos);
    type(u"changed");
    EXPECT_TRUE(store->autosaveCurrentPageIfNeeded());
    EXPECT_EQ(fs::file_size(big), uintmax_t(1) << 30);
    EXPECT_TRUE(waitForIdleGit());
}

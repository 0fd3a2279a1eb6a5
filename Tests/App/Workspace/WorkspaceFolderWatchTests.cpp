#include "Tests/App/Workspace/WorkspaceStoreFixture.h"

#include <glib.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A site other programs add pages to, delete and move them in while it is open: a shell stands in
// for the terminal, the checkout or the build tool.
class WorkspaceFolderWatchTest : public WorkspaceStoreTest {
protected:
    int reads = 0; // reads of the folder begun, the first open's included

    void SetUp() override {
        write("index.html", "<p>start</p>\n");
        write("about.html", page("About"));
        write("blog/post.html", page("Post"));
        store->signal_siteLoadProgress_changed().connect([this] {
            if (store->isLoadingSite() && !wasReading) ++reads;
            wasReading = store->isLoadingSite();
        });
    }
    void TearDown() override {
        waitForAutosaveToSettle();
        waitForBackgroundResults();
        waitForIdleGit();
    }
    // Opens the site, selects `page` and waits until the folder is watched.
    void open(const std::u16string& page = u"index.html") {
        ASSERT_TRUE(loadSite(*store, site()));
        ASSERT_TRUE(store->requestSelectDocument(page));
        ASSERT_TRUE(runMainLoopUntil([&] { return store->folderWatchCoverage() != FolderWatch::Coverage::starting; }));
        ASSERT_EQ(store->folderWatchCoverage(), FolderWatch::Coverage::complete);
    }
    void shell(const std::string& command) const {
        ASSERT_EQ(std::system(("cd '" + site().string() + "' && " + command).c_str()), 0) << command;
    }
    bool listed(std::u16string_view path) const {
        return std::ranges::any_of(store->editableDocuments(), [&](const auto& d) { return d.relativePath() == path; });
    }
    bool inTree(std::u16string_view path) const {
        const auto& map = store->siteMap();
        return map && std::ranges::any_of(map->pages(), [&](const auto& p) { return p.id() == path; });
    }
    bool found(std::u16string_view search, std::u16string_view path) const {
        const auto& index = *store->documentSearchIndex();
        return std::ranges::any_of(index.matches(search), [&](size_t i) {
            return store->editableDocuments()[i].relativePath() == path;
        });
    }

private:
    bool wasReading = false;
};

// Holds every read of a site's folder, once scanned, until released; released when it goes.
class HeldReads {
public:
    HeldReads() {
        SiteLoader::setReadEndedHook([state = state_](const fs::path&) {
            std::unique_lock lock(state->mutex);
            ++state->held;
            // Only a limit to end a hung run.
            state->released.wait_for(lock, 180s, [&] { return !state->holding; });
        });
    }
    ~HeldReads() { release(); }
    bool holdsOne() const {
        std::lock_guard lock(state_->mutex);
        return state_->held > 0;
    }
    void release() {
        SiteLoader::setReadEndedHook(nullptr);
        std::lock_guard lock(state_->mutex);
        state_->holding = false;
        state_->released.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable released;
        bool holding = true;
        int held = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

// Pages made, deleted and renamed by another program come into and leave the tree and its search;
// the page being edited keeps its selection, text, unsaved edits and undo.
TEST_F(WorkspaceFolderWatchTest, PagesAddedDeletedAndRenamedFromOutsideAreListedAndThePageKeepsItsEdits) {
    open();
    type(u"<p>start</p>\nA");
    type(u"<p>start</p>\nAB");
    const auto historyBefore = store->selectedPageUndoHistory().size();
    const int readsBefore = reads;

    shell("printf '<h1>Fresh</h1>' > fresh.html && rm about.html && mv blog/post.html blog/renamed.html");
    ASSERT_TRUE(runMainLoopUntil([&] {
        return listed(u"fresh.html") && !listed(u"about.html") && listed(u"blog/renamed.html") && !listed(u"blog/post.html");
    }));
    EXPECT_TRUE(inTree(u"fresh.html"));
    EXPECT_FALSE(inTree(u"about.html"));
    EXPECT_TRUE(found(u"fresh", u"fresh.html"));
    EXPECT_FALSE(found(u"post", u"blog/post.html"));
    EXPECT_TRUE(found(u"renamed", u"blog/renamed.html"));
    EXPECT_GT(reads, readsBefore);

    EXPECT_EQ(store->selectedPageID(), u"index.html");
    EXPECT_EQ(store->editorText(), u"<p>start</p>\nAB");
    EXPECT_EQ(store->selectedPageUndoHistory().size(), historyBefore);
    EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
    ASSERT_TRUE(runMainLoopUntil([&] { return read("index.html") == "<p>start</p>\nAB"; }));
}

// A checkout touching many pages at once reads the folder once.
TEST_F(WorkspaceFolderWatchTest, ABurstOfChangesReadsTheFolderOnce) {
    // Quiet long enough that a slow machine making the files never seems done halfway.
    FolderWatch::Options options;
    options.quiet = 3s;
    auto heard = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    options.heard = [heard](const std::string& path, bool) {
        std::lock_guard lock(heard->first);
        heard->second.push_back(path);
    };
    auto heardSoFar = [heard] {
        std::lock_guard lock(heard->first);
        return heard->second;
    };
    store->setFolderWatchOptions(options);
    open();
    const int readsBefore = reads;
    for (int f = 0; f < 20; ++f) {
        fs::create_directories(site() / ("section-" + std::to_string(f)));
        for (int p = 0; p < 25; ++p)
            std::ofstream(site() / ("section-" + std::to_string(f)) / ("page-" + std::to_string(p) + ".html")) << "<h1>x</h1>";
    }
    fs::remove(site() / "about.html");
    fs::rename(site() / "blog", site() / "journal");
    ASSERT_TRUE(runMainLoopUntil([&] { return listed(u"section-19/page-24.html") && listed(u"journal/post.html"); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isLoadingSite(); }));
    EXPECT_EQ(store->editableDocuments().size(), 2u + 500u);
    EXPECT_EQ(reads - readsBefore, 1);
    // A page made after that read is read alone: had any of the burst been heard or told after
    // the read began, a read more would come, or this one would follow more than the page.
    const size_t heardBefore = heardSoFar().size();
    shell("touch sentinel.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return listed(u"sentinel.html") && !store->isLoadingSite(); }));
    EXPECT_EQ(reads - readsBefore, 2);
    const auto after = heardSoFar();
    EXPECT_EQ(std::set<std::string>(after.begin() + static_cast<std::ptrdiff_t>(heardBefore), after.end()),
              std::set<std::string>{"sentinel.html"});
}

// The open page moved by another program, or its folder: the editor follows the file to its new
// name with its text, unsaved edits and undo; its saves go there, and nothing is written at the
// old name.
TEST_F(WorkspaceFolderWatchTest, TheOpenPageMovedByAnotherProgramIsFollowedToItsNewName) {
    struct Case {
        std::u16string page;
        std::string move;
        std::u16string movedTo;
    };
    const Case cases[] = {
        {u"index.html", "mv index.html start.html", u"start.html"},
        {u"blog/post.html", "mv blog journal", u"journal/post.html"},
        {u"about.html", "mkdir -p pages && mv about.html pages/about-us.html", u"pages/about-us.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.movedTo));
        open(c.page);
        const std::string saved = u8(store->editorText()) + "<p>saved</p>";
        type(u16(saved));
        ASSERT_TRUE(runMainLoopUntil([&] { return read(u8(c.page)) == saved; }));
        type(u16(saved + "<p>unsaved</p>"));
        const auto history = store->selectedPageUndoHistory();

        shell(c.move);
        ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedPageID() == c.movedTo; }));
        EXPECT_TRUE(listed(c.movedTo));
        EXPECT_FALSE(listed(c.page));
        EXPECT_EQ(store->selectedDocument()->relativePath(), c.movedTo);
        EXPECT_EQ(store->editorText(), u16(saved + "<p>unsaved</p>"));
        EXPECT_EQ(store->selectedPageUndoHistory(), history);
        EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
        EXPECT_EQ(store->errorMessage(), std::nullopt);

        // The edit made before the move and the next one are written at the new name only.
        ASSERT_TRUE(runMainLoopUntil([&] { return read(u8(c.movedTo)) == saved + "<p>unsaved</p>"; }));
        type(u16(saved + "<p>after</p>"));
        ASSERT_TRUE(runMainLoopUntil([&] { return read(u8(c.movedTo)) == saved + "<p>after</p>"; }));
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_EQ(store->editStateDescription(), u"Autosaved changes");
        EXPECT_FALSE(fs::exists(site() / u8(c.page)));
    }
}

// The folder of the open page copied elsewhere and then deleted: the copy is another file, so the
// page shown is gone as a deleted page is: its text kept, written again only when the user asks.
TEST_F(WorkspaceFolderWatchTest, TheOpenPageCopiedAndDeletedShowsThePageGone) {
    open(u"blog/post.html");
    type(u"<p>mine</p>");
    ASSERT_TRUE(runMainLoopUntil([&] { return read("blog/post.html") == "<p>mine</p>"; }));
    ASSERT_TRUE(waitForAutosaveToSettle());

    shell("cp -R blog journal && rm -R blog");
    ASSERT_TRUE(runMainLoopUntil([&] { return listed(u"journal/post.html") && !listed(u"blog/post.html"); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedPageDiskConflict() == FileConflict::removed; }));
    EXPECT_FALSE(inTree(u"blog/post.html"));
    EXPECT_EQ(store->selectedPageID(), u"blog/post.html");
    EXPECT_EQ(store->editorText(), u"<p>mine</p>");
    EXPECT_EQ(store->selectedPageDiskConflictMessage(), u"\u201Cpost.html\u201D was deleted or moved by another program.");
    // Edits go on without being written anywhere until the user asks.
    type(u"<p>mine, more</p>");
    waitForAutosaveToSettle();
    EXPECT_FALSE(fs::exists(site() / "blog"));
    EXPECT_EQ(readFile(site() / "journal" / "post.html"), "<p>mine</p>");

    // Written again where it was, its folder made again, when the user asks.
    ASSERT_TRUE(store->keepSelectedPageText());
    EXPECT_EQ(read("blog/post.html"), "<p>mine, more</p>");
    ASSERT_TRUE(runMainLoopUntil([&] { return listed(u"blog/post.html") && inTree(u"blog/post.html"); }));
    EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
}

// A link in the preview to a page made since the folder was read: the folder is read again and
// the page selected, so the editor and the preview show the same page.
TEST_F(WorkspaceFolderWatchTest, APageNotListedYetIsListedAndSelected) {
    // Without the watch's help: the page is asked for before any change is told.
    FolderWatch::Options options;
    options.quiet = 60s;
    options.longest = 60s;
    store->setFolderWatchOptions(options);
    open();
    write("docs/new.html", page("New"));
    ASSERT_FALSE(listed(u"docs/new.html"));
    store->selectPageNotListedYet(u"docs/new.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedPageID() == u"docs/new.html"; }));
    EXPECT_TRUE(listed(u"docs/new.html"));
    ASSERT_TRUE(runMainLoopUntil([&] { return store->editorText() == u16(page("New")); }));
}

// Two windows on one site: one writes a deleted page back (Keep Mine); the other follows it as
// another program's write, lists the page again and shows its Git status anew.
TEST_F(WorkspaceFolderWatchTest, AnotherWindowsKeepMineIsFollowed) {
    auto repo = committedSite({});
    WorkspaceStore other(recent, DprintFormatterService(std::nullopt));
    ASSERT_TRUE(loadSite(other, site()));
    ASSERT_TRUE(runMainLoopUntil([&] { return other.folderWatchCoverage() == FolderWatch::Coverage::complete; }));
    open(u"about.html");

    shell("rm about.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedPageDiskConflict() == FileConflict::removed; }));
    auto otherLists = [&](std::u16string_view path) {
        return std::ranges::any_of(other.editableDocuments(), [&](const auto& d) { return d.relativePath() == path; });
    };
    ASSERT_TRUE(runMainLoopUntil([&] {
        return !otherLists(u"about.html") && other.gitStatus() == GitStatusSnapshot::dirty({" D about.html"});
    }));

    ASSERT_TRUE(store->keepSelectedPageText());
    EXPECT_TRUE(runMainLoopUntil([&] { return otherLists(u"about.html") && other.gitStatus() == GitStatusSnapshot::clean(); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return !other.isLoadingSite() && !other.gitStore().isStatusRefreshRunning(); }));
}

// A page another program makes while the folder is read again is listed once that read lands,
// whoever asked for the read: the read may have passed the page's folder before the page came.
TEST_F(WorkspaceFolderWatchTest, APageMadeWhileAnyReadRunsIsListedOnceItLands) {
    auto repo = committedSite({});
    open(u"about.html");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> start; // begins a read of the folder
    } cases[] = {
        {"Keep Mine of a page deleted",
         [&] {
             shell("rm about.html");
             ASSERT_TRUE(runMainLoopUntil([&] {
                 return store->selectedPageDiskConflict() == FileConflict::removed && !listed(u"about.html") &&
                        !store->isLoadingSite();
             }));
         },
         [&] { ASSERT_TRUE(store->keepSelectedPageText()); }},
        {"a link to a page not listed", [] {}, [&] { store->selectPageNotListedYet(u"nowhere.html"); }},
        {"New Page", [] {}, [&] { ASSERT_TRUE(store->createPage(u"made.html", false, {})); }},
        {"the watch itself", [] {}, [&] { shell("touch first.html"); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::string page = "other-" + std::to_string(++n) + ".html";
        {
            HeldReads held;
            c.start();
            ASSERT_TRUE(runMainLoopUntil([&] { return held.holdsOne(); }));
            // Told while the read, its scan done, is on its way.
            const size_t told = store->folderChangesTold();
            shell("touch " + page);
            ASSERT_TRUE(runMainLoopUntil([&] { return store->folderChangesTold() > told; }));
        }
        EXPECT_TRUE(runMainLoopUntil([&] { return listed(u16(page)); })) << page;
        ASSERT_TRUE(waitForSiteLoad());
    }
    EXPECT_TRUE(listed(u"about.html") && listed(u"made.html") && listed(u"first.html"));
}

// The site's folder moved away or deleted: the folder's notice says so, and where it went when it
// moved, rather than showing a site without pages, also when a read of the folder was on its way
// as it went; the error line stays free. The pages listed stay, focus reads nothing, and the
// notice holds until another folder opens.
TEST_F(WorkspaceFolderWatchTest, TheSiteFolderGoneSaysSoAndWhereItWent) {
    struct Case {
        const char* name;
        const char* command; // in the folder that holds the site
        std::optional<std::string> movedTo;
    } cases[] = {
        {"moved", "mv site moved", "moved"},
        {"deleted", "rm -r site", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("index.html", "<p>start</p>\n");
        write("about.html", page("About"));
        open(u"about.html");
        EXPECT_EQ(store->folderNotice(), std::nullopt);
        const fs::path holder = fs::absolute(folder.path()).lexically_normal();
        ASSERT_EQ(std::system(("cd '" + holder.string() + "' && " + c.command).c_str()), 0);
        // A read begun before the watch's word lands finds the folder gone too.
        store->selectPageNotListedYet(u"nowhere.html");
        const auto said = SiteLoader::goneMessage(site(), c.movedTo ? std::optional(holder / *c.movedTo) : std::nullopt);
        EXPECT_TRUE(runMainLoopUntil([&] { return store->folderNotice() == said && !store->isLoadingSite(); }))
            << u8(store->folderNotice().value_or(u""));
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        EXPECT_TRUE(listed(u"about.html"));
        store->windowFocused();
        EXPECT_FALSE(store->isLoadingSite());
        ASSERT_TRUE(waitForSiteLoad());
        EXPECT_TRUE(listed(u"about.html"));
        EXPECT_EQ(store->folderNotice(), said);

        if (c.movedTo) {
            ASSERT_TRUE(loadSite(*store, holder / *c.movedTo));
            EXPECT_EQ(store->folderNotice(), std::nullopt);
        }
    }
}

// The site's folder moved away and back: once the window is focused or a read lands, the notice
// goes and the folder is followed again, so pages made while it was away and after it came back
// are listed. While it is away the notice names where it went only while it stands there.
TEST_F(WorkspaceFolderWatchTest, TheSiteFolderMovedAwayAndBackIsFollowedAgain) {
    struct Case {
        const char* name;
        std::function<void()> notice; // what lets the window see the folder back
    } cases[] = {
        {"the window focused", [&] { store->windowFocused(); }},
        {"a read", [&] { store->selectPageNotListedYet(u"nowhere.html"); }},
    };
    const fs::path holder = fs::absolute(folder.path()).lexically_normal();
    auto inHolder = [&](const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + holder.string() + "' && " + command).c_str()), 0) << command;
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(u"about.html");
        inHolder("mv site moved");
        const auto movedNotice = SiteLoader::goneMessage(site(), holder / "moved");
        ASSERT_TRUE(runMainLoopUntil([&] { return store->folderNotice() == movedNotice; }))
            << u8(store->folderNotice().value_or(u""));
        // Moved on from there: the notice no longer sends the user where it is not.
        inHolder("mv moved elsewhere");
        store->windowFocused();
        EXPECT_EQ(store->folderNotice(), SiteLoader::goneMessage(site()));
        EXPECT_EQ(store->folderWatchCoverage(), FolderWatch::Coverage::gone);
        const std::string away = "away-" + std::to_string(++n) + ".html";
        inHolder("echo '<title>Away</title>' > elsewhere/" + away + " && mv elsewhere site");

        c.notice();
        EXPECT_TRUE(runMainLoopUntil([&] {
            return !store->folderNotice() && store->folderWatchCoverage() == FolderWatch::Coverage::complete;
        })) << u8(store->folderNotice().value_or(u""));
        EXPECT_TRUE(runMainLoopUntil([&] { return listed(u16(away)) && !store->isLoadingSite(); })) << away;
        // Watched again: a page made now is listed without any focus.
        const std::string after = "after-" + std::to_string(n) + ".html";
        shell("echo '<title>After</title>' > " + after);
        EXPECT_TRUE(runMainLoopUntil([&] { return listed(u16(after)) && !store->isLoadingSite(); })) << after;
        EXPECT_TRUE(listed(u"about.html"));
        EXPECT_EQ(store->folderNotice(), std::nullopt);
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        ASSERT_TRUE(waitForSiteLoad());
    }
}

// A folder the system will not watch, whole or at all (its limits set low in a user namespace of
// a child process of its own, so no other program on the machine is short of watches): the
// folder's notice says so, in full, until another folder is followed.
TEST(SiteFolderFollower, TheFolderNoticeSaysWhyTheFolderIsNotWatchedUntilAnotherIsFollowed) {
    struct Case {
        const char* name;
        const char* limit; // under /proc/sys/user
        const char* low;
        const char* usual;
        const char16_t* notice;
    } cases[] = {
        {"too many folders", "max_inotify_watches", "2", "8192",
         u"The system\u2019s limit of watched folders is reached: pages other programs add, delete or move in this "
         u"site show when the window is focused again."},
        {"no watch at all", "max_inotify_instances", "0", "128",
         u"This site\u2019s folder cannot be watched: pages other programs add, delete or move in it show when the "
         u"window is focused again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        folder.write("site/index.html", page("Home"));
        folder.write("site/blog/a.html", page("A"));
        folder.write("site/blog/old/b.html", page("B"));
        folder.write("site/assets/style.css", "p {}");
        folder.write("other/index.html", page("Other"));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(60); // ends a hung child
            auto writeFile = [](const std::string& path, const std::string& text) {
                int fd = ::open(path.c_str(), O_WRONLY);
                bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                if (fd >= 0) ::close(fd);
                return ok;
            };
            const std::string limit = std::string("/proc/sys/user/") + c.limit;
            if (::unshare(CLONE_NEWUSER) != 0 || !writeFile("/proc/self/uid_map", "0 0 1") ||
                !writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/gid_map", "0 0 1") ||
                !writeFile(limit, c.low))
                ::_exit(77);
            std::vector<std::optional<std::u16string>> notices;
            int reads = 0;
            SiteFolderFollower follower({
                .rereadSite = [&] { ++reads; },
                .isRereading = [] { return false; },
                .refreshGitStatus = [] {},
                .setFolderNotice = [&](std::optional<std::u16string> notice) { notices.push_back(std::move(notice)); },
            });
            auto until = [&](auto condition) {
                while (!condition()) g_main_context_iteration(nullptr, TRUE);
            };
            follower.follow(folder.path() / "site", false);
            until([&] { return follower.coverage() != FolderWatch::Coverage::starting; });
            if (notices.empty() || notices.back() != std::u16string(c.notice)) ::_exit(10);
            // Unwatched, the folder is read when the window is focused.
            follower.windowFocused();
            if (reads != 1) ::_exit(20);
            // The folder gone and back, as the window finds it on focus or when a read lands:
            // nothing is read while it is away, and the notice comes back to the watch's.
            const auto site = folder.path() / "site";
            const auto away = folder.path() / "away";
            for (bool onFocus : {true, false}) {
                auto look = [&] { onFocus ? follower.windowFocused() : follower.readLanded(); };
                fs::rename(site, away);
                look();
                if (notices.back() != SiteLoader::goneMessage(site) || reads != (onFocus ? 1 : 2)) ::_exit(50);
                fs::rename(away, site);
                look();
                if (notices.back() != std::u16string(c.notice) || reads != 2) ::_exit(60);
            }

            if (!writeFile(limit, c.usual)) ::_exit(77);
            follower.follow(folder.path() / "other", false);
            if (notices.back() != std::nullopt) ::_exit(30);
            until([&] { return follower.coverage() != FolderWatch::Coverage::starting; });
            ::_exit(follower.coverage() == FolderWatch::Coverage::complete && notices.back() == std::nullopt ? 0 : 40);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child was ended: " << status;
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespace of its own here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not said, or not in full; 20: not read on focus; 30: kept for "
                                             "another folder; 40: said again for a folder watched whole; 50: the folder gone not said, "
                                             "or read; 60: the watch's notice not back, or the folder not read";
    }
}

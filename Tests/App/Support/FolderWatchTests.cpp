#include "TarnwickApp/Support/FolderWatch.h"
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickApp/Support/OwnWrites.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A watch over a folder and what it told: the reports on the main thread, and every change it
// heard on its own thread.
struct WatchedFolder {
    TemporaryFolder folder;
    fs::path site = folder.path() / "site";
    std::mutex mutex;
    std::vector<std::string> counted;      // guarded by mutex
    std::vector<std::string> passedOver;   // heard, not counted; guarded by mutex
    int reports = 0;
    std::vector<bool> pagesReported; // what each report said of the pages
    size_t countedAtLastReport = 0;
    FolderWatch::Coverage coverage = FolderWatch::Coverage::starting;
    // The window the watch is for: its saves are the watch's own.
    OwnWrites::Writer writer = OwnWrites::newWriter();
    std::unique_ptr<FolderWatch> watch;

    WatchedFolder() {
        folder.write("site/index.html", "<h1>Home</h1>");
        folder.write("site/blog/a.html", "a");
        folder.write("site/blog/old/b.html", "b");
        folder.write("site/assets/style.css", "p {}");
        folder.write("site/node_modules/pkg/x.html", "x");
        folder.write("site/.git/objects/y.html", "y");
        fs::create_directory(folder.path() / "outside");
    }

    void start(std::chrono::milliseconds quiet = 50ms, std::chrono::milliseconds longest = 60s) {
        FolderWatch::Options options;
        options.quiet = quiet;
        options.longest = longest;
        options.writer = writer;
        options.heard = [this](const std::string& path, bool counts) {
            std::lock_guard lock(mutex);
            (counts ? counted : passedOver).push_back(path);
        };
        watch = std::make_unique<FolderWatch>(
            site,
            [this](bool pages) {
                ++reports;
                pagesReported.push_back(pages);
                std::lock_guard lock(mutex);
                countedAtLastReport = counted.size();
            },
            [this](FolderWatch::Coverage now) { coverage = now; }, options);
        ASSERT_TRUE(runMainLoopUntil([&] { return coverage != FolderWatch::Coverage::starting; }, 60s));
        ASSERT_EQ(coverage, FolderWatch::Coverage::complete);
    }

    void run(const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + site.string() + "' && " + command).c_str()), 0) << command;
    }

    bool heard(const std::string& path) {
        std::lock_guard lock(mutex);
        return std::ranges::find(counted, path) != counted.end() ||
               std::ranges::find(passedOver, path) != passedOver.end();
    }

    // What was counted since the last call, once `sentinel` (changed last) was heard and told.
    std::set<std::string> countedUpTo(const std::string& sentinel) {
        EXPECT_TRUE(runMainLoopUntil([&] { return heard(sentinel); }, 60s)) << sentinel;
        EXPECT_TRUE(runMainLoopUntil([&] { return reports > 0; }, 60s));
        std::lock_guard lock(mutex);
        std::set<std::string> out(counted.begin(), counted.end());
        out.erase(sentinel);
        counted.clear();
        passedOver.clear();
        return out;
    }
};

} // namespace

TEST(FolderWatch, TellsPagesAndFoldersThatComeAndGoButNothingElse) {
    struct Case {
        const char* name;
        const char* command;
        std::set<std::string> counted;
    } cases[] = {
        {"page created", "echo x > new.html", {"new.html"}},
        {"page in capitals created", "echo x > blog/NEW.HTM", {"blog/NEW.HTM"}},
        {"page deleted", "rm blog/a.html", {"blog/a.html"}},
        {"page renamed", "mv blog/a.html blog/c.html", {"blog/a.html", "blog/c.html"}},
        {"page moved to another folder", "mv blog/a.html assets/", {"blog/a.html", "assets/a.html"}},
        {"page replaced by a renamed file", "printf y > blog/.a.tmp && mv blog/.a.tmp blog/a.html", {"blog/a.html"}},
        {"page replaced by a file named as this application names its own",
         "printf y > blog/.tarnwick-a.html-Ab12Cd.saving && mv blog/.tarnwick-a.html-Ab12Cd.saving blog/a.html", {"blog/a.html"}},
        {"page moved out of the site", "mv blog/a.html ../outside/", {"blog/a.html"}},
        {"folder made", "mkdir docs", {"docs"}},
        {"folder renamed", "mv blog journal", {"blog", "journal"}},
        {"folder deleted", "rm -r blog/old", {"blog/old/b.html", "blog/old"}},
        // Nothing counts of these.
        {"page written", "echo more >> index.html && touch blog/a.html", {}},
        {"other file made", "touch notes.txt assets/app.js", {}},
        {"hidden page made", "touch .draft.html", {}},
        {"page made in node_modules", "touch node_modules/pkg/z.html && mkdir node_modules/more", {}},
        {"page made in .git", "touch .git/objects/z.html", {}},
        {"hidden folder made with a page", "mkdir .cache && touch .cache/p.html", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedFolder watched;
        watched.start();
        EXPECT_EQ(watched.watch->watchCount(), 4u) << "the site folder, blog, blog/old and assets";
        watched.run(c.command);
        watched.run("touch sentinel.html");
        EXPECT_EQ(watched.countedUpTo("sentinel.html"), c.counted);
        // Only what the scan visits is heard at all.
        std::lock_guard lock(watched.mutex);
        for (const auto& path : watched.passedOver) {
            EXPECT_FALSE(path.starts_with("node_modules/") || path.starts_with(".git/") || path.starts_with(".cache/"))
                << path;
        }
    }
}

TEST(FolderWatch, OtherFilesCountForTheFilesOnlyAndOwnSavesNotAtAll) {
    WatchedFolder watched;
    watched.start();
    // The window's own save of a page renames its temporary file over the page.
    {
        OwnWrites::Scope own(watched.writer);
        ASSERT_TRUE(FileWriteQueue::shared().writeNow(watched.site / "index.html", u"saved", watched.site));
    }
    watched.run("touch notes.txt");
    ASSERT_TRUE(runMainLoopUntil([&] { return watched.heard("notes.txt") && watched.reports > 0; }, 60s));
    EXPECT_FALSE(watched.heard("index.html"));
    watched.run("echo more >> assets/style.css && echo more >> blog/a.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return watched.heard("blog/a.html") && watched.reports > 1; }, 60s));
    EXPECT_TRUE(std::ranges::none_of(watched.pagesReported, [](bool pages) { return pages; }));
    watched.run("touch new.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return watched.reports > 2; }, 60s));
    EXPECT_EQ(watched.pagesReported.back(), true);
}

// Saves of another window of the process, or of no window, are followed as another program's: a
// page written again after it was deleted comes back into the list.
TEST(FolderWatch, SavesOfAnyOtherWriterAreToldAsAnyChange) {
    struct Case {
        const char* name;
        OwnWrites::Writer writer;
    } cases[] = {
        {"another window of this process", OwnWrites::newWriter()},
        {"no window", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedFolder watched;
        watched.start();
        {
            OwnWrites::Scope other(c.writer);
            ASSERT_TRUE(FileWriteQueue::shared().writeNow(watched.site / "index.html", u"saved", watched.site));
            ASSERT_TRUE(FileWriteQueue::shared().writeNow(watched.site / "blog" / "back.html", u"back", watched.site));
        }
        watched.run("touch sentinel.html");
        EXPECT_EQ(watched.countedUpTo("sentinel.html"), (std::set<std::string>{"index.html", "blog/back.html"}));
        EXPECT_TRUE(watched.pagesReported.front());
    }
}

TEST(FolderWatch, FollowsFoldersMadeMovedAndDeleted) {
    WatchedFolder watched;
    watched.start();
    const size_t initial = watched.watch->watchCount();

    // Folders made are watched, however quickly one is made in another.
    watched.run("mkdir -p docs/deep/er");
    ASSERT_TRUE(runMainLoopUntil([&] { return watched.watch->watchCount() == initial + 3; }, 60s));
    watched.run("touch docs/deep/er/p.html");
    EXPECT_TRUE(watched.countedUpTo("docs/deep/er/p.html").contains("docs"));

    // A folder moved is heard (and watched again) where it lands. A folder is heard once watched.
    watched.run("mv docs manual");
    ASSERT_TRUE(runMainLoopUntil([&] { return watched.heard("manual"); }, 60s));
    watched.run("touch manual/deep/q.html");
    EXPECT_EQ(watched.countedUpTo("manual/deep/q.html"), (std::set<std::string>{"docs", "manual"}));
    EXPECT_EQ(watched.watch->watchCount(), initial + 3);

    watched.run("mv manual blog/");
    ASSERT_TRUE(runMainLoopUntil([&] { return watched.heard("blog/manual"); }, 60s));
    watched.run("touch blog/manual/deep/er/r.html");
    EXPECT_EQ(watched.countedUpTo("blog/manual/deep/er/r.html"), (std::set<std::string>{"manual", "blog/manual"}));

    watched.run("rm -r blog/manual && touch s.html");
    auto gone = watched.countedUpTo("s.html");
    EXPECT_TRUE(gone.contains("blog/manual"));
    EXPECT_TRUE(runMainLoopUntil([&] { return watched.watch->watchCount() == initial; }, 60s));
}

// The site folder itself deleted or moved: told as gone, with where it went when it was renamed
// where it stood, and nothing is held any more.
TEST(FolderWatch, TheSiteFolderGoneIsToldWithWhereItWent) {
    struct Case {
        const char* name;
        const char* command; // in the folder that holds the site
        std::optional<std::string> movedTo;
    } cases[] = {
        {"renamed", "mv site moved", "moved"},
        {"moved into another folder", "mv site outside/", std::nullopt},
        {"deleted", "rm -r site", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedFolder watched;
        watched.start();
        const fs::path holder = fs::absolute(watched.folder.path()).lexically_normal();
        ASSERT_EQ(std::system(("cd '" + holder.string() + "' && " + c.command).c_str()), 0);
        ASSERT_TRUE(runMainLoopUntil([&] { return watched.coverage == FolderWatch::Coverage::gone; }, 60s));
        EXPECT_EQ(watched.watch->movedTo(), c.movedTo ? std::optional(holder / *c.movedTo) : std::nullopt);
        EXPECT_EQ(watched.watch->watchCount(), 0u);
    }
}

// A folder moved is watched where it lands, every folder below it too, whatever its siblings are
// called: a name such as "blog-old" sorts between "blog" and the folders below it ("blog/…").
TEST(FolderWatch, AFolderMovedIsWatchedWhereItLandsWhateverItsSiblingsAreCalled) {
    const char* siblings[] = {"-old", ".bak", " b", "+1", "(2)", "_draft"};
    for (const char* suffix : siblings) {
        const std::string sibling = std::string("docs") + suffix;
        SCOPED_TRACE(sibling);
        WatchedFolder watched;
        watched.folder.write("site/docs/guide/deep/p.html", "p");
        watched.folder.write("site/" + sibling + "/q.html", "q");
        watched.start();
        const size_t folders = watched.watch->watchCount();
        EXPECT_EQ(folders, 8u) << "the site folder, blog, blog/old, assets, docs and two below, the sibling";

        watched.run("mv docs manual");
        ASSERT_TRUE(runMainLoopUntil([&] { return watched.heard("manual"); }, 60s));
        EXPECT_EQ(watched.countedUpTo("manual"), (std::set<std::string>{"docs"}));
        // A page in a folder made deep below the moved one is heard under its new path.
        watched.run("mkdir manual/guide/deep/new");
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return watched.heard("manual/guide/deep/new") || watched.heard("docs/guide/deep/new"); }, 60s));
        watched.run("touch manual/guide/deep/new/r.html && touch sentinel.html");
        EXPECT_EQ(watched.countedUpTo("sentinel.html"),
                  (std::set<std::string>{"manual/guide/deep/new", "manual/guide/deep/new/r.html"}));
        EXPECT_EQ(watched.watch->watchCount(), folders + 1);
    }
}

TEST(FolderWatch, ABurstOfChangesIsToldOnce) {
    WatchedFolder watched;
    // Quiet long enough that a slow machine making the files never seems done halfway.
    watched.start(3s);
    // As a checkout of another branch: folders and pages made, pages deleted and renamed.
    constexpr int folders = 40, pagesPerFolder = 50;
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = watched.site / ("section-" + std::to_string(f));
        fs::create_directory(folder);
        for (int p = 0; p < pagesPerFolder; ++p) std::ofstream(folder / ("page-" + std::to_string(p) + ".html")) << p;
    }
    fs::remove(watched.site / "blog" / "a.html");
    fs::rename(watched.site / "blog" / "old", watched.site / "archive");
    auto countedNow = [&] {
        std::lock_guard lock(watched.mutex);
        return watched.counted.size();
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return watched.reports > 0; }, 60s));
    // Everything made was heard before the one report: nothing is left to tell.
    EXPECT_EQ(watched.countedAtLastReport, countedNow());
    EXPECT_TRUE(watched.heard("archive"));
    EXPECT_EQ(watched.watch->watchCount(), 4u + folders);
    // A change made after that report is told alone: had any of the burst been heard or told
    // after it, a report more would come, or this one would count more than the change.
    const size_t countedAtFirstReport = watched.countedAtLastReport;
    watched.run("touch sentinel.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return watched.heard("sentinel.html") && watched.reports > 1; }, 60s));
    EXPECT_EQ(watched.reports, 2);
    EXPECT_EQ(watched.countedAtLastReport, countedAtFirstReport + 1);
}

TEST(FolderWatch, AWatchDestroyedWithAReportOnItsWayTellsNothing) {
    WatchedFolder watched;
    // A context of the test's own, so what waits there is the watch's alone.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto runUntil = [&](const std::function<bool()>& condition, bool dispatch) {
        const auto deadline = std::chrono::steady_clock::now() + 180s; // only ends a hung run
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!dispatch || !g_main_context_iteration(context, FALSE)) g_usleep(1000);
        }
        return true;
    };
    int reports = 0;
    FolderWatch::Coverage coverage = FolderWatch::Coverage::starting;
    FolderWatch::Options options;
    options.quiet = 0ms;
    auto watch = std::make_unique<FolderWatch>(
        watched.site, [&](bool) { ++reports; }, [&](FolderWatch::Coverage now) { coverage = now; }, options);
    ASSERT_TRUE(runUntil([&] { return coverage == FolderWatch::Coverage::complete; }, true));
    ASSERT_FALSE(g_main_context_pending(context));

    watched.run("touch new.html");
    // The report is queued for this thread and not run yet: it must not reach a watch gone.
    ASSERT_TRUE(runUntil([&] { return g_main_context_pending(context); }, false));
    watch.reset();
    while (g_main_context_iteration(context, FALSE)) {}
    EXPECT_EQ(reports, 0);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// The system's limit of watches, set low in a user namespace of a child process of its own so
// no other program on the machine is short of watches meanwhile.
TEST(FolderWatch, TheSystemsWatchLimitIsToldAndEveryWatchGivenBack) {
    struct Case {
        const char* name;
        int limit;
        const char* later; // made once the watch is complete
        FolderWatch::Coverage coverage;
    } cases[] = {
        {"limit below the folders", 3, nullptr, FolderWatch::Coverage::limitReached},
        {"limit reached by a folder made later", 4, "mkdir -p docs/deep", FolderWatch::Coverage::limitReached},
        {"limit not reached", 8, "mkdir -p docs/deep", FolderWatch::Coverage::complete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedFolder watched;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(60); // ends a hung child
            const std::string map = "0 0 1";
            auto writeFile = [](const char* path, const std::string& text) {
                int fd = ::open(path, O_WRONLY);
                bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                if (fd >= 0) ::close(fd);
                return ok;
            };
            if (::unshare(CLONE_NEWUSER) != 0 || !writeFile("/proc/self/uid_map", map) ||
                !writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/gid_map", map) ||
                !writeFile("/proc/sys/user/max_inotify_watches", std::to_string(c.limit)))
                ::_exit(77);
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            FolderWatch::Coverage coverage = FolderWatch::Coverage::starting;
            int reports = 0;
            FolderWatch::Options quietOptions;
            quietOptions.quiet = 0ms;
            FolderWatch watch(watched.site, [&](bool) { ++reports; },
                              [&](FolderWatch::Coverage now) { coverage = now; }, quietOptions);
            auto until = [&](auto condition) {
                while (!condition()) g_main_context_iteration(context, TRUE);
            };
            until([&] { return coverage != FolderWatch::Coverage::starting; });
            if (c.later) {
                if (coverage != FolderWatch::Coverage::complete) ::_exit(10);
                watched.run(c.later);
                until([&] { return reports > 0; });
            }
            if (coverage != c.coverage) ::_exit(20 + static_cast<int>(coverage));
            const bool holdsNone = watch.watchCount() == 0;
            ::_exit(holdsNone == (c.coverage == FolderWatch::Coverage::limitReached) ? 0 : 30);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child was ended: " << status;
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespace of its own here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not complete before the later change; 2x: told coverage x; "
                                             "30: watches held or not held against the coverage";
    }
}

#include "TarnwickApp/Support/FileWriteQueue.h"

#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/ThreadGate.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

size_t entryCount(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}


} // namespace

TEST(FileWriteQueue, WritesUTF8AtomicallyAndKeepsTheFileMode) {
    TemporaryFolder folder;
    FileWriteQueue queue;
    fs::path page = folder.path() / "caf\u00E9.html";

    auto created = queue.writeNow(page, u"<p>\u00E9\U0001F600</p>\r\n\u2028");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(*created, FileWriteOutcome::written);
    EXPECT_EQ(readFile(page), "<p>\xC3\xA9\xF0\x9F\x98\x80</p>\r\n\xE2\x80\xA8");

    ::chmod(page.c_str(), 0640);
    ASSERT_TRUE(queue.writeNow(page, u"second").has_value());
    EXPECT_EQ(readFile(page), "second");
    struct stat info {};
    ASSERT_EQ(::stat(page.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entryCount(folder.path()), 1u) << "no temporary file is left behind";

    ASSERT_TRUE(queue.writeBytesNow(page, std::string_view("\xEF\xBB\xBFraw\0bytes", 13)).has_value());
    EXPECT_EQ(readFile(page), std::string("\xEF\xBB\xBFraw\0bytes", 13));
}

TEST(FileWriteQueue, FailuresNameTheFileAndLeaveNothingBehind) {
    TemporaryFolder folder;
    FileWriteQueue queue;
    fs::create_directory(folder.path() / "folder.html");
    struct Case {
        fs::path target;
        const char* name;
    } cases[] = {
        {folder.path() / "missing" / "page.html", "page.html"},
        {folder.path() / "folder.html", "folder.html"},
    };
    for (const auto& c : cases) {
        auto result = queue.writeNow(c.target, u"text");
        ASSERT_FALSE(result.has_value()) << c.target;
        EXPECT_NE(result.error().code, 0);
        EXPECT_NE(result.error().description().find(std::string("\u201C") + c.name + "\u201D"), std::string::npos)
            << result.error().description();
    }
    EXPECT_EQ(entryCount(folder.path()), 1u);
    EXPECT_TRUE(fs::is_directory(folder.path() / "folder.html"));
}

// The fault this writer exists for: a background autosave captured an older text, then a
// synchronous save (or a revert) wrote a newer one before the background write ran.
TEST(FileWriteQueue, AnOlderCaptureNeverLandsAfterANewerWrite) {
    TemporaryFolder folder;
    FileWriteQueue queue;
    fs::path page = folder.write("index.html", "opened");

    FileWriteTicket autosave = queue.reserve(page); // captured "older" on the main thread
    ASSERT_TRUE(queue.writeNow(page, u"newer").has_value());

    FileWriteResult late;
    std::thread background([&] { late = queue.write(autosave, std::u16string_view(u"older")); });
    background.join();
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(*late, FileWriteOutcome::superseded);
    EXPECT_EQ(readFile(page), "newer");

    // Tickets alone order writes too: the later capture wins whichever write runs first.
    FileWriteTicket first = queue.reserve(page), second = queue.reserve(page);
    EXPECT_EQ(*queue.write(second, std::u16string_view(u"second")), FileWriteOutcome::written);
    EXPECT_EQ(*queue.write(first, std::u16string_view(u"first")), FileWriteOutcome::superseded);
    EXPECT_EQ(readFile(page), "second");
}

TEST(FileWriteQueue, ANewerWriteWaitsForTheOneInProgress) {
    TemporaryFolder folder;
    FileWriteQueue queue;
    fs::path page = folder.write("index.html", "opened");
    ThreadGate gate;
    std::atomic<int> hookCalls = 0;
    queue.setBeforeReplaceHook([&](const fs::path&) {
        if (hookCalls++ == 0) gate.arriveAndWait();
    });

    FileWriteTicket autosave = queue.reserve(page);
    std::thread background([&] { (void)queue.write(autosave, std::u16string_view(u"older")); });
    gate.waitForArrival(); // the older write sits between its temporary file and the rename

    std::atomic<bool> newerDone = false;
    std::thread foreground([&] {
        (void)queue.writeNow(page, u"newer");
        newerDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(newerDone.load()) << "the newer write must wait for the file's write in progress";
    gate.release();
    background.join();
    foreground.join();
    EXPECT_EQ(readFile(page), "newer");
    EXPECT_EQ(entryCount(folder.path()), 1u);
}

TEST(FileWriteQueue, ConcurrentWritersLeaveTheNewestCapture) {
    TemporaryFolder folder;
    FileWriteQueue queue;
    fs::path page = folder.path() / "page.html";
    constexpr int count = 120;
    std::vector<FileWriteTicket> tickets;
    for (int i = 0; i < count; ++i) tickets.push_back(queue.reserve(page));
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));

    std::atomic<size_t> next = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t) {
        writers.emplace_back([&] {
            for (size_t k; (k = next++) < order.size();) {
                int i = order[k];
                ASSERT_TRUE(queue.write(tickets[static_cast<size_t>(i)], "text " + std::to_string(i)).has_value());
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(readFile(page), "text " + std::to_string(count - 1));
    EXPECT_EQ(entryCount(folder.path()), 1u);
}

TEST(FileWriteQueue, FollowsALinkToAFileButReplacesADanglingOne) {
    TemporaryFolder folder;
    FileWriteQueue queue;
    fs::path real = folder.write("shared/page.html", "old");
    fs::create_symlink(real, folder.path() / "link.html");
    ASSERT_TRUE(queue.writeNow(folder.path() / "link.html", u"through").has_value());
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.html"));
    EXPECT_EQ(readFile(real), "through");

    fs::path outside = folder.path() / "outside.html";
    fs::create_symlink(outside, folder.path() / "dangling.html");
    ASSERT_TRUE(queue.writeNow(folder.path() / "dangling.html", u"here").has_value());
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::is_symlink(folder.path() / "dangling.html"));
    EXPECT_EQ(readFile(folder.path() / "dangling.html"), "here");
}

TEST(FileWriteQueue, KeepsEveryNameOwnerAndGroupOfAPage) {
    TemporaryFolder folder;
    FileWriteQueue queue;
    auto status = [](const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        return info;
    };

    // A page with a second name: both names show the new text, and it is still one file.
    const fs::path page = folder.write("page.html", "old");
    const fs::path twin = folder.path() / "copies" / "twin.html";
    fs::create_directories(twin.parent_path());
    fs::create_hard_link(page, twin);
    ::chmod(page.c_str(), 0640);
    const ino_t inode = status(page).st_ino;
    ASSERT_TRUE(queue.writeNow(page, u"new and longer", folder.path()).has_value());
    EXPECT_EQ(readFile(page), "new and longer");
    EXPECT_EQ(readFile(twin), "new and longer");
    ASSERT_TRUE(queue.writeNow(twin, u"short", folder.path()).has_value());
    EXPECT_EQ(readFile(page), "short");
    EXPECT_EQ(status(page).st_ino, inode);
    EXPECT_EQ(status(twin).st_nlink, 2u);
    EXPECT_EQ(status(page).st_mode & 07777, 0640u);
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        EXPECT_FALSE(FileWriteQueue::isTemporaryName(entry.path().filename().string())) << entry.path();

    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    // Saved by root, a page of another user stays theirs, with its group and mode.
    const fs::path theirs = folder.write("theirs.html", "old");
    ASSERT_EQ(::chown(theirs.c_str(), 4321, 5432), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 02664), 0);
    ASSERT_TRUE(queue.writeNow(theirs, u"by root", folder.path()).has_value());
    EXPECT_EQ(readFile(theirs), "by root");
    EXPECT_EQ(status(theirs).st_uid, 4321u);
    EXPECT_EQ(status(theirs).st_gid, 5432u);
    EXPECT_EQ(status(theirs).st_mode & 07777, 02664u);

    // Saved by a user who may write it but not own it: the group stays when the saver belongs to it.
    const fs::path shared = folder.write("shared/page.html", "old");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.parent_path().c_str(), 0777), 0);
    ASSERT_EQ(::chown(shared.c_str(), 4321, 5432), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {5432};
        if (::setgroups(1, groups) != 0 || ::setgid(6000) != 0 || ::setuid(4000) != 0) ::_exit(2);
        FileWriteQueue writer;
        ::_exit(writer.writeNow(shared, u"by a member", folder.path()).has_value() ? 0 : 1);
    }
    int exit = 0;
    ASSERT_EQ(::waitpid(child, &exit, 0), child);
    ASSERT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit;
    EXPECT_EQ(readFile(shared), "by a member");
    EXPECT_EQ(status(shared).st_uid, 4000u) << "a user who is not root becomes the owner of a file they replace";
    EXPECT_EQ(status(shared).st_gid, 5432u);
}

// Only files of this writer's own shape that nothing has written for minutes are litter: a save
// under way in another process keeps its temporary file, and a user's file of a near shape stays.
TEST(FileWriteQueue, RemovesTheLitterOfKilledSavesButNothingElse) {
    TemporaryFolder folder;
    fs::path site = folder.path() / "site";
    fs::path page = folder.write("site/index.html", "opened");
    // A real save killed inside its write, in a child process, leaves its temporary file.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileWriteQueue writer;
        writer.setBeforeReplaceHook([](const fs::path&) { ::raise(SIGKILL); });
        (void)writer.writeBytesNow(page, std::string(1 << 20, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto litter = [&](const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (FileWriteQueue::isTemporaryName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    };
    const auto killed = litter(site);
    ASSERT_EQ(killed.size(), 1u) << "the killed save left its temporary file";
    // Still written moments ago, it may as well be another process's save under way: it stays.
    EXPECT_EQ(FileWriteQueue().removeAbandonedTemporaries(site), 0u);
    EXPECT_EQ(litter(site), killed);

    auto age = [](const fs::path& file) {
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::minutes(10));
    };
    const fs::path killedFile = site / killed.front();
    age(killedFile);
    age(folder.write("site/blog/.tarnwick-post.html-Ab12Cd.saving", "partial"));
    // Another process's save, written a moment ago.
    fs::path fresh = folder.write("site/blog/.tarnwick-other.html-Zz09xY.saving", "being written");
    const char* kept[] = {"site/.tarnwick-notes.txt-draft1", "site/.tarnwick-notes.txt", "site/.tarnwick-a-12345.saving",
                          "site/.tarnwick-a.html-ab!def.saving", "site/.tarnwick-a.html-abcdef.saved",
                          "site/.tarnwick-a.html-abcdefg.saving", "site/.tarnwick--abcdef.saving",
                          "site/tarnwick-a.html-abcdef.saving", "site/node_modules/.tarnwick-x.js-abcdef.saving",
                          "site/.cache/.tarnwick-x.js-abcdef.saving"};
    for (const char* name : kept) age(folder.write(name, "someone else's"));
    fs::create_symlink(page, site / ".tarnwick-link.html-abcdef.saving");

    // A write of this process, held between its temporary file and the rename, keeps its file
    // however old it is.
    FileWriteQueue queue;
    ThreadGate gate;
    queue.setBeforeReplaceHook([&](const fs::path&) { gate.arriveAndWait(); });
    std::thread saving([&] { EXPECT_TRUE(queue.writeNow(site / "blog" / "live.html", u"live")); });
    gate.waitForArrival();
    ASSERT_EQ(litter(site / "blog").size(), 3u);
    for (const auto& name : litter(site / "blog"))
        if (site / "blog" / name != fresh) age(site / "blog" / name);
    // The file's age alone decides, not the folder's.
    fs::last_write_time(site / "blog", fs::last_write_time(site / "blog") - std::chrono::hours(1));

    EXPECT_EQ(queue.removeAbandonedTemporaries(site), 2u);
    EXPECT_FALSE(fs::exists(killedFile));
    EXPECT_FALSE(fs::exists(site / "blog" / ".tarnwick-post.html-Ab12Cd.saving"));
    gate.release();
    saving.join();

    EXPECT_EQ(litter(site), std::vector<std::string>{".tarnwick-link.html-abcdef.saving"});
    EXPECT_TRUE(fs::is_symlink(site / ".tarnwick-link.html-abcdef.saving")) << "only regular files are ours";
    EXPECT_EQ(litter(site / "blog"), std::vector<std::string>{".tarnwick-other.html-Zz09xY.saving"});
    EXPECT_EQ(readFile(fresh), "being written");
    EXPECT_EQ(readFile(site / "blog" / "live.html"), "live");
    EXPECT_EQ(readFile(page), "opened");
    for (const char* name : kept) EXPECT_TRUE(fs::exists(folder.path() / name)) << name;
}

// Writes given the site's folder stay in it at the moment they happen, whatever the page or its
// folders have become since they were opened.
TEST(FileWriteQueue, AWriteWithinASiteNeverLeavesIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& site, const fs::path& outside)> change;
        const char* page;      // the page written, relative to the site
        const char* landsIn;   // where the text must be afterwards, or null when refused
    } cases[] = {
        {"page replaced by a link to an outside file",
         [](const fs::path& site, const fs::path& outside) {
             fs::remove(site / "index.html");
             fs::create_symlink(outside / "secret.txt", site / "index.html");
         },
         "index.html", nullptr},
        {"page replaced by a relative link out of the site",
         [](const fs::path& site, const fs::path&) {
             fs::remove(site / "index.html");
             fs::create_symlink("../outside/secret.txt", site / "index.html");
         },
         "index.html", nullptr},
        {"folder replaced by a link to an outside folder",
         [](const fs::path& site, const fs::path& outside) {
             fs::remove_all(site / "blog");
             fs::create_symlink(outside, site / "blog");
         },
         "blog/secret.txt", nullptr},
        {"page that is a link to another page of the site",
         [](const fs::path& site, const fs::path&) {
             fs::remove(site / "index.html");
             fs::create_symlink("blog/post.html", site / "index.html");
         },
         "index.html", "blog/post.html"},
        {"folder that is a link to another folder of the site",
         [](const fs::path& site, const fs::path&) {
             fs::create_directory(site / "drafts");
             fs::create_symlink("../blog", site / "drafts" / "blog");
         },
         "drafts/blog/post.html", "blog/post.html"},
        {"page replaced by a dangling link out of the site",
         [](const fs::path& site, const fs::path& outside) {
             fs::remove(site / "index.html");
             fs::create_symlink(outside / "new.txt", site / "index.html");
         },
         "index.html", "index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        fs::path site = folder.path() / "site", outside = folder.path() / "outside";
        folder.write("site/index.html", "opened");
        folder.write("site/blog/post.html", "post");
        folder.write("outside/secret.txt", "secret");
        FileWriteQueue queue;
        // Reserved while the page was still the site's own, written after the change; and
        // reserved and written after it.
        FileWriteTicket early = queue.reserve(site / c.page, site);
        c.change(site, outside);
        auto late = queue.write(early, std::u16string_view(u"typed"));
        auto now = queue.writeNow(site / c.page, u"typed", site);

        EXPECT_EQ(readFile(outside / "secret.txt"), "secret");
        EXPECT_EQ(entryCount(outside), 1u) << "nothing is created outside the site";
        if (!c.landsIn) {
            for (const auto& result : {late, now}) {
                EXPECT_FALSE(result.has_value());
                if (!result) {
                    EXPECT_EQ(result.error().description(),
                              "The file \u201C" + fs::path(c.page).filename().string() +
                                  "\u201D couldn\u2019t be saved: it leads outside the site folder.");
                }
            }
            EXPECT_TRUE(fs::is_symlink(site / fs::path(c.page).begin()->string())) << "the link is left alone";
        } else {
            EXPECT_TRUE(late.has_value() && now.has_value());
            EXPECT_EQ(readFile(site / c.landsIn), "typed");
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            EXPECT_FALSE(FileWriteQueue::isTemporaryName(entry.path().filename().string())) << entry.path();
    }
}

// The folder checked is the folder written: a folder swapped for a link to the outside between
// the check and the rename does not take the text outside.
TEST(FileWriteQueue, AFolderSwappedDuringAWriteWithinASiteKeepsTheTextInside) {
    TemporaryFolder folder;
    fs::path site = folder.path() / "site", outside = folder.path() / "outside";
    folder.write("site/blog/post.html", "post");
    folder.write("outside/post.html", "secret");
    FileWriteQueue queue;
    queue.setBeforeReplaceHook([&](const fs::path&) {
        fs::rename(site / "blog", site / "moved");
        fs::create_symlink(outside, site / "blog");
    });
    ASSERT_TRUE(queue.writeNow(site / "blog" / "post.html", u"typed", site).has_value());
    EXPECT_EQ(readFile(outside / "post.html"), "secret");
    EXPECT_EQ(readFile(site / "moved" / "post.html"), "typed");
    EXPECT_EQ(entryCount(outside), 1u);
}

// A site opened through a link to its folder is written as before.
TEST(FileWriteQueue, ASiteReachedThroughALinkIsWritten) {
    TemporaryFolder folder;
    folder.write("real/index.html", "opened");
    fs::create_symlink(folder.path() / "real", folder.path() / "site");
    FileWriteQueue queue;
    auto ticket = queue.reserve(folder.path() / "site" / "index.html", folder.path() / "site");
    ASSERT_TRUE(queue.write(ticket, std::u16string_view(u"typed")).has_value());
    ASSERT_TRUE(queue.writeNow(folder.path() / "site" / "new.html", u"new", folder.path() / "site").has_value());
    EXPECT_EQ(readFile(folder.path() / "real" / "index.html"), "typed");
    EXPECT_EQ(readFile(folder.path() / "real" / "new.html"), "new");
}

// A guarded write replaces the file only while it is what the guard's record saw. Another
// process's write (made before the write began, or while the write waits with its text complete
// right before the replace), a replace by rename, a deletion or a move stop it: nothing is
// written, the error names the conflict and no temporary file is left. A touch that keeps the
// text does not stop it, and a write that landed leaves its stamp and text in the record, so
// the next one is not taken for another program's.
TEST(FileWriteQueue, AGuardedWriteNeverReplacesAnotherProgramsChange) {
    auto shell = [](const fs::path& folder, const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + folder.string() + "' && " + command).c_str()), 0) << command;
    };
    struct Case {
        const char* name;
        std::string command;  // run in the folder by another process
        bool whileWriting;    // during the write, right before its replace
        FileConflict conflict;
        std::optional<std::string> left;  // what the file holds afterwards; none: gone
        bool replacesFile = false;        // another file takes the page's name
    } cases[] = {
        {"untouched", "true", false, FileConflict::none, "mine"},
        {"touched", "touch -d '2001-01-01' page.html", false, FileConflict::none, "mine"},
        {"touched while writing", "touch page.html", true, FileConflict::none, "mine"},
        {"appended", "echo elsewhere >> page.html", false, FileConflict::changed, "seen\nelsewhere\n"},
        {"appended while writing", "echo elsewhere >> page.html", true, FileConflict::changed, "seen\nelsewhere\n"},
        {"renamed over", "printf other > o.tmp && mv o.tmp page.html", true, FileConflict::changed, "other", true},
        {"same size, same text, other file", "printf 'seen\\n' > o.tmp && mv o.tmp page.html", false,
         FileConflict::none, "mine", true},
        {"deleted", "rm page.html", false, FileConflict::removed, std::nullopt},
        {"moved away while writing", "mv page.html moved.html", true, FileConflict::removed, std::nullopt},
    };
    // A page with a second name is written in place: the same checks hold.
    for (bool linked : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (linked ? ", hard linked" : ""));
        TemporaryFolder folder;
        FileWriteQueue queue;
        const fs::path page = folder.write("page.html", "seen\n");
        const fs::path twin = folder.path() / "twin.html";
        if (linked) fs::create_hard_link(page, twin);
        auto record = std::make_shared<FileDiskRecord>(FileDiskRecord::State{FileStamp::ofPath(page), SharedText(u"seen\n")});
        if (c.whileWriting)
            queue.setBeforeReplaceHook([&](const fs::path&) { shell(folder.path(), c.command); });
        else
            shell(folder.path(), c.command);

        auto written = queue.writeNow(page, u"mine", folder.path(), FileWriteGuard{record, SharedText(u"mine")});
        queue.setBeforeReplaceHook(nullptr);
        if (c.conflict == FileConflict::none) {
            ASSERT_TRUE(written.has_value()) << written.error().description();
            EXPECT_EQ(record->state().stamp, FileStamp::ofPath(page));
            EXPECT_EQ(record->state().text, u"mine");
            // The record now holds the window's own write: the next write goes ahead.
            ASSERT_TRUE(queue.writeNow(page, u"again", folder.path(), FileWriteGuard{record, SharedText(u"again")}));
            EXPECT_EQ(readFile(page), "again");
            if (linked) {
                EXPECT_EQ(readFile(twin), c.replacesFile ? "seen\n" : "again");
            }
            continue;
        }
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().conflict, c.conflict);
        EXPECT_EQ(written.error().description(), c.conflict == FileConflict::changed
                                                     ? "\u201Cpage.html\u201D was changed by another program."
                                                     : "\u201Cpage.html\u201D was deleted or moved by another program.");
        if (c.left)
            EXPECT_EQ(readFile(page), *c.left);
        else
            EXPECT_FALSE(fs::exists(page));
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_FALSE(FileWriteQueue::isTemporaryName(entry.path().filename().string())) << entry.path();
        // The user's choice to write anyway goes ahead, and the record follows it.
        ASSERT_TRUE(queue.writeNow(page, u"mine", folder.path(), FileWriteGuard{record, SharedText(u"mine"), true}));
        EXPECT_EQ(readFile(page), "mine");
        EXPECT_EQ(record->state().stamp, FileStamp::ofPath(page));
    }
}

// The user's choice to write a page whose folder another program moved away: the folders are
// made again, inside the site, never through a link out of it.
TEST(FileWriteQueue, APageWrittenAgainWhoseFolderIsGoneGetsItsFolderBackInsideTheSiteOnly) {
    TemporaryFolder folder;
    FileWriteQueue queue;
    const fs::path site = folder.path() / "site";
    const fs::path page = folder.write("site/blog/2024/post.html", "seen");
    auto record = std::make_shared<FileDiskRecord>(FileDiskRecord::State{FileStamp::ofPath(page), SharedText(u"seen")});
    fs::rename(site / "blog", site / "journal");

    auto anyway = FileWriteGuard{record, SharedText(u"mine"), true};
    EXPECT_FALSE(queue.writeNow(page, u"mine", site, anyway).has_value()) << "not made unless asked";
    EXPECT_FALSE(fs::exists(site / "blog"));
    anyway.makeFolders = true;
    auto written = queue.writeNow(page, u"mine", site, anyway);
    ASSERT_TRUE(written.has_value()) << written.error().description();
    EXPECT_EQ(readFile(page), "mine");
    EXPECT_EQ(readFile(site / "journal" / "2024" / "post.html"), "seen");

    // A folder on the way that is now a link out of the site is not followed.
    fs::remove_all(site / "blog");
    fs::create_directory(folder.path() / "outside");
    fs::create_directory_symlink(folder.path() / "outside", site / "blog");
    EXPECT_FALSE(queue.writeNow(page, u"mine", site, anyway).has_value());
    EXPECT_TRUE(fs::is_empty(folder.path() / "outside"));
}

// A page with a second name is written in place. Whatever the file system does, a failed write
// leaves the page with its old text under both names, and the error is the real one: the disk
// full found when reserving the room, or by counting it where the file system cannot reserve
// (ext2), or only part-way through the write.
TEST(FileWriteQueue, AWriteInPlaceThatRunsOutOfRoomLeavesTheOldText) {
    auto lines = [](int count, std::string_view word) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "<p>" + std::string(word) + " " + std::to_string(i) + "</p>\n";
        return text;
    };
    const std::string old = lines(60, "old");
    const std::string mine = lines(400, "mine");
    // Half the new text is written, then the disk is full.
    auto fillsUpHalfWay = [](int fd, std::string_view bytes) {
        if (::lseek(fd, 0, SEEK_SET) != 0) return false;
        const size_t half = bytes.size() / 2;
        if (::write(fd, bytes.data(), half) != static_cast<ssize_t>(half)) return false;
        errno = ENOSPC;
        return false;
    };
    const auto cannotReserve = [](int, off_t) { return EOPNOTSUPP; };
    struct Case {
        const char* name;
        FileWriteQueue::InPlaceCalls calls;
        bool writes;  // whether the write starts at all
    } cases[] = {
        {"full when reserving", {[](int, off_t) { return ENOSPC; }, nullptr, fillsUpHalfWay}, false},
        {"no reservation, too little room",
         {cannotReserve, [](int) { return std::optional<std::uint64_t>(4096); }, fillsUpHalfWay}, false},
        {"no reservation, full part-way",
         {cannotReserve, [](int) { return std::optional<std::uint64_t>(std::uint64_t(1) << 30); }, fillsUpHalfWay}, true},
        {"no reservation, room unknown, full part-way",
         {cannotReserve, [](int) { return std::optional<std::uint64_t>(); }, fillsUpHalfWay}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        FileWriteQueue queue;
        const fs::path page = folder.write("hbig.html", old);
        const fs::path twin = folder.path() / "twin.html";
        fs::create_hard_link(page, twin);
        auto record = std::make_shared<FileDiskRecord>(FileDiskRecord::State{FileStamp::ofPath(page), SharedText(u16(old))});
        bool wrote = false;
        auto calls = c.calls;
        calls.write = [&, write = c.calls.write](int fd, std::string_view bytes) {
            wrote = true;
            return write(fd, bytes);
        };
        queue.setInPlaceCalls(calls);

        auto written = queue.writeNow(page, u16(mine), folder.path(), FileWriteGuard{record, SharedText(u16(mine))});
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().description(),
                  "The file \u201Chbig.html\u201D couldn\u2019t be saved: No space left on device.");
        EXPECT_EQ(written.error().conflict, FileConflict::none);
        EXPECT_EQ(wrote, c.writes);
        EXPECT_EQ(readFile(page), old);
        EXPECT_EQ(readFile(twin), old);
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_FALSE(FileWriteQueue::isTemporaryName(entry.path().filename().string())) << entry.path();

        // With room again the next save goes ahead: the failed one left nothing in its way.
        queue.setInPlaceCalls({});
        ASSERT_TRUE(queue.writeNow(page, u16(mine), folder.path(), FileWriteGuard{record, SharedText(u16(mine))}));
        EXPECT_EQ(readFile(twin), mine);
    }
}

// A guarded write never follows a link put in the page's place since its record last saw the page:
// to another page of the site, out of it, or to nothing. It is refused as another program's change,
// saying where the page now leads; written anyway, the page's own name gets a file of its own and
// what the link led to stays as it was. A page its record saw as that very link is written through
// it, as before, and the link stays.
TEST(FileWriteQueue, AGuardedWriteNeverFollowsALinkPutInThePagesPlace) {
    TemporaryFolder folder;
    const fs::path site = folder.path() / "site";
    const fs::path outside = folder.path() / "outside.html";
    struct Case {
        const char* name;
        std::string link;
        std::string message;
    } cases[] = {
        {"to another page", "../index.html", "\u201Cb1.html\u201D is now a link to index.html."},
        {"out of the site", outside.string(), "\u201Cb1.html\u201D is now a link that leads outside the site."},
        {"to nothing", "gone.html", "\u201Cb1.html\u201D is now a link to blog/gone.html."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileWriteQueue queue;
        folder.write("site/index.html", "home");
        folder.write("outside.html", "outside");
        const fs::path page = folder.write("site/blog/b1.html", "b1");
        auto record = std::make_shared<FileDiskRecord>(FileDiskRecord::State{FileStamp::ofPath(page), SharedText(u"b1")});
        fs::remove(page);
        fs::create_symlink(c.link, page);

        const FileWriteGuard guard{record, SharedText(u"mine")};
        auto refused = queue.writeNow(page, u"mine", site, guard);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().conflict, FileConflict::changed);
        EXPECT_EQ(refused.error().description(), c.message);
        // Reserved before the link came, as an autosave is: refused the same way.
        auto ticket = queue.reserve(page, site);
        auto reserved = queue.write(ticket, std::string_view("mine"), guard);
        ASSERT_FALSE(reserved.has_value());
        EXPECT_EQ(reserved.error().description(), c.message);
        EXPECT_TRUE(fs::is_symlink(page));
        EXPECT_EQ(readFile(site / "index.html"), "home");
        EXPECT_EQ(readFile(outside), "outside");

        auto anyway = guard;
        anyway.replaceAnyway = true;
        auto written = queue.writeNow(page, u"mine", site, anyway);
        ASSERT_TRUE(written.has_value()) << written.error().description();
        EXPECT_FALSE(fs::is_symlink(page));
        EXPECT_EQ(readFile(page), "mine");
        EXPECT_EQ(readFile(site / "index.html"), "home");
        EXPECT_EQ(readFile(outside), "outside");
        EXPECT_FALSE(fs::exists(site / "blog" / "gone.html"));
        EXPECT_EQ(record->state().stamp, FileStamp::ofPath(page));
        ASSERT_TRUE(queue.writeNow(page, u"again", site, FileWriteGuard{record, SharedText(u"again")}));
        EXPECT_EQ(readFile(page), "again");
    }

    FileWriteQueue queue;
    const fs::path linked = site / "blog" / "linked.html";
    fs::create_symlink("../index.html", linked);
    auto record = std::make_shared<FileDiskRecord>(FileDiskRecord::State{FileStamp::ofPath(linked), SharedText(u"home")});
    for (const char16_t* text : {u"through", u"through again"}) {
        auto written = queue.writeNow(linked, text, site, FileWriteGuard{record, SharedText(text)});
        ASSERT_TRUE(written.has_value()) << written.error().description();
        EXPECT_TRUE(fs::is_symlink(linked));
        EXPECT_EQ(readFile(site / "index.html"), u8(text));
        EXPECT_EQ(record->state().stamp, FileStamp::ofPath(linked));
    }
}

// A page's folder replaced by a link that leads nowhere, or out of the site: written anyway, with
// its folders to be made again or not, the save says the folder is gone or leads outside, never
// "Not a directory", and makes nothing.
TEST(FileWriteQueue, APageWhoseFolderBecameALinkToNowhereSaysTheFolderIsGone) {
    const std::string gone = "The file \u201Cpost.html\u201D couldn\u2019t be saved: its folder \u201Cblog\u201D is gone.";
    const std::string outside = "The file \u201Cpost.html\u201D couldn\u2019t be saved: it leads outside the site folder.";
    TemporaryFolder folder;
    const fs::path site = folder.path() / "site";
    fs::create_directories(folder.path() / "elsewhere");
    struct Case {
        const char* name;
        fs::path link;
        std::string message;
    } cases[] = {
        {"to nothing in the site", "moved-away", gone},
        {"to nothing out of the site", folder.path() / "nowhere", outside},
        {"out of the site", folder.path() / "elsewhere", outside},
    };
    for (const auto& c : cases)
    for (bool makeFolders : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (makeFolders ? ", folders made again" : ""));
        FileWriteQueue queue;
        const fs::path page = folder.write("site/blog/post.html", "seen");
        auto record = std::make_shared<FileDiskRecord>(FileDiskRecord::State{FileStamp::ofPath(page), SharedText(u"seen")});
        fs::remove_all(site / "blog");
        fs::create_directory_symlink(c.link, site / "blog");
        auto anyway = FileWriteGuard{record, SharedText(u"mine"), true, makeFolders};
        auto written = queue.writeNow(page, u"mine", site, anyway);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().description(), c.message);
        EXPECT_FALSE(fs::exists(site / "moved-away"));
        EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
        EXPECT_TRUE(fs::is_empty(folder.path() / "elsewhere"));
        fs::remove(site / "blog");
    }
}

#include "TarnwickApp/Pages/StarterSiteWriter.h"

#include "TarnwickApp/Git/GitStatusService.h"
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

struct Unfinished {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
    std::function<void(const fs::path&)> beforeRepository;

    static Unfinished& shared() {
        static Unfinished* unfinished = new Unfinished(); // lives to the end of the process
        return *unfinished;
    }
};

// Counts a site under way for as long as it lives.
struct UnderWay {
    UnderWay() {
        std::lock_guard lock(Unfinished::shared().mutex);
        ++Unfinished::shared().count;
    }
    ~UnderWay() {
        auto& unfinished = Unfinished::shared();
        std::lock_guard lock(unfinished.mutex);
        --unfinished.count;
        unfinished.ended.notify_all();
    }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;
};

// Makes a new hidden folder beside `target`, named after it, with the mode a folder of the user's
// gets (the process's mask applies); empty with errno set when none could be made.
fs::path makeHiddenFolder(const fs::path& target) {
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = target.filename().string();
    if (name.size() > 200) name.resize(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string hidden = ".tarnwick-site-" + name + "-";
        for (int i = 0; i < 6; ++i)
            hidden += letters[static_cast<size_t>(g_random_int_range(0, static_cast<gint32>(letters.size())))];
        fs::path folder = target.parent_path() / hidden;
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// Puts the made site in its place, never over anything that stands there.
int moveIntoPlace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot refuse to replace: a plain rename would replace an empty folder
    // made there meanwhile, so it is done only while nothing stands there.
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error))) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

std::expected<void, std::u16string> StarterSiteWriter::make(const fs::path& target, std::u16string_view page) {
    UnderWay underWay;
    const auto name = u16(target.filename().string());
    const fs::path hidden = makeHiddenFolder(target);
    if (hidden.empty())
        return std::unexpected(u"The folder " + name + u" could not be created: " + u16(g_strerror(errno)) + u".");
    // Whatever fails from here on, nothing half-made stays.
    auto fail = [&](std::u16string message) -> std::expected<void, std::u16string> {
        std::error_code error;
        fs::remove_all(hidden, error);
        return std::unexpected(std::move(message));
    };

    auto written = FileWriteQueue::shared().writeNow(hidden / "index.html", page, hidden);
    if (!written) return fail(u16(written.error().description()));

    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(Unfinished::shared().mutex);
        hook = Unfinished::shared().beforeRepository;
    }
    if (hook) hook(hidden);
    // The hidden folder stands beside the target: it is inside a repository exactly when the
    // target would be.
    GitStatusService git;
    if (git.trackedFolderStatus(hidden, "").status == GitStatusService::TrackedFolderStatus::notRepository &&
        git.startRepository(hidden))
        (void)git.addFileToTracking(hidden, hidden / "index.html");

    if (const int error = moveIntoPlace(hidden, target); error != 0) {
        if (error == EEXIST || error == ENOTEMPTY) return fail(name + u" already exists.");
        return fail(u"The folder " + name + u" could not be created: " + u16(g_strerror(error)) + u".");
    }
    return {};
}

bool StarterSiteWriter::waitForUnfinished(std::chrono::milliseconds timeout) {
    auto& unfinished = Unfinished::shared();
    std::unique_lock lock(unfinished.mutex);
    return unfinished.ended.wait_for(lock, timeout, [&] { return unfinished.count == 0; });
}

void StarterSiteWriter::setBeforeRepositoryHook(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(Unfinished::shared().mutex);
    Unfinished::shared().beforeRepository = std::move(hook);
}

} // namespace tarnwick

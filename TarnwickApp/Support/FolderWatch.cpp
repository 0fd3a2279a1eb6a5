#include "TarnwickApp/Support/FolderWatch.h"

#include "TarnwickCore/Site/PatternScan.h"
#include "TarnwickCore/Site/RegularFileReader.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"

#include <glib.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <unordered_map>

namespace tarnwick {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lives as long as the watch or a callback on its way to the creator's thread.
struct FolderWatch::Shared {
    GMainContext* context = nullptr;
    std::function<void(bool pagesChanged)> changed;
    std::function<void(Coverage)> coverageChanged;
    // Touched on the creator's thread only.
    bool alive = true;
    Coverage coverage = Coverage::starting;
    std::optional<fs::path> movedTo;
    // A change told and not yet heard there: a blocked main thread gets one call, not a queue.
    std::atomic<bool> changePosted{false};
    std::atomic<bool> pagesPosted{false}; // what the change on its way says
    std::atomic<size_t> watches{0};

    ~Shared() {
        if (context) g_main_context_unref(context);
    }
};

// The watch's thread: sets the watches, follows the folders as they come and go, and tells.
class FolderWatch::Watcher {
public:
    Watcher(fs::path root, std::shared_ptr<Shared> shared, Options options, int wake)
        : root_(std::move(root)), shared_(std::move(shared)), options_(std::move(options)), wake_(wake) {
        if (!options_.isRelevantFile) options_.isRelevantFile = [](std::string_view name) {
            return SiteGraphBuilder::isPageName(name);
        };
    }
    ~Watcher() { closeWatches(); }

    void run(std::stop_token stop) {
        stop_ = std::move(stop);
        if (!openWatches()) {
            tell(Coverage::unavailable);
            return;
        }
        const Added added = addTree("");
        if (added == Added::stopped) return;
        if (added == Added::limit) {
            closeWatches();
            tell(Coverage::limitReached);
            return;
        }
        tell(fd_ >= 0 ? Coverage::complete : Coverage::unavailable);
        watchParent();
        if (fd_ >= 0) listen();
    }

private:
    struct Posted {
        std::shared_ptr<Shared> shared;
        std::function<void(Shared&)> run;
    };
    static constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

    enum class Added { done, limit, stopped };

    using Folders = std::map<std::string, int>; // path below the root ("" for the root) → watch

    bool openWatches() {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return fd_ >= 0;
    }

    // The folder that holds the site folder, for its renames alone: a site folder renamed there
    // is known to have moved where it lands. Set once the site's own watches are, so it never
    // takes the place of one of them under the system's limit; where it cannot be set, where the
    // folder went stays unknown.
    void watchParent() {
        if (fd_ < 0) return;
        std::error_code error;
        fs::path site = fs::absolute(root_, error).lexically_normal();
        if (!site.has_filename()) site = site.parent_path();
        if (error || site.parent_path() == site) return;
        rootName_ = site.filename().string();
        parentFolder_ = site.parent_path();
        // Never one of the site's own watches changed: a folder watched already is left as it is.
        parentWatch_ =
            ::inotify_add_watch(fd_, parentFolder_.c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_CREATE);
    }

    // Closing the descriptor gives every watch back at once.
    void closeWatches() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        parentWatch_ = -1;
        folders_.clear();
        byWatch_.clear();
        shared_->watches = 0;
    }

    // What follows an event: the next one, or none of the ones read with it (the watches were
    // given back or set anew), or nothing at all (the watch is being stopped).
    enum class Heard { next, dropRest, stop };

    // After a tree was added: on a limit every watch goes back and the creator hears it.
    Heard settle(Added added) {
        if (added == Added::stopped) return Heard::stop;
        if (added == Added::limit) {
            closeWatches();
            tell(Coverage::limitReached);
            return Heard::dropRest;
        }
        return Heard::next;
    }

    // Watches `relative` and every folder below it the scan visits. A folder is watched before it
    // is listed, so one made in it meanwhile is either listed or heard.
    Added addTree(const std::string& relative) {
        std::deque<std::string> waiting{relative};
        while (!waiting.empty()) {
            if (stop_.stop_requested()) return Added::stopped;
            std::string folder = std::move(waiting.front());
            waiting.pop_front();
            const fs::path path = folder.empty() ? root_ : root_ / folder;
            // The root is followed when it is a link, as the scan follows it; nothing below is.
            const uint32_t mask = folderEvents | (folder.empty() ? 0 : IN_DONT_FOLLOW);
            int watch = ::inotify_add_watch(fd_, path.c_str(), mask);
            if (watch < 0) {
                if (errno == ENOSPC) return Added::limit;
                if (folder.empty()) closeWatches(); // the site folder itself cannot be watched
                continue;
            }
            if (byWatch_.contains(watch)) continue; // a folder reached twice (a bind mount)
            if (auto before = folders_.find(folder); before != folders_.end()) {
                // A folder put where one stood that was not heard leaving yet.
                ::inotify_rm_watch(fd_, before->second);
                byWatch_.erase(before->second);
                folders_.erase(before);
            }
            byWatch_[watch] = folders_.emplace(folder, watch).first;
            shared_->watches = byWatch_.size();

            RegularFileReader::FileHandle opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!opened) continue;
            DIR* listing = ::fdopendir(opened.get());
            if (!listing) continue;
            opened.release();
            while (dirent* item = ::readdir(listing)) {
                std::string_view name = item->d_name;
                if (!visits(name)) continue;
                unsigned char type = item->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
                }
                if (type == DT_DIR) waiting.push_back(folder.empty() ? std::string(name) : folder + "/" + std::string(name));
            }
            ::closedir(listing);
        }
        return Added::done;
    }

    // Gives back the watches of `relative` and every folder below it. The folders below are
    // looked for from "relative/" on: a sibling such as "blog-old" or "blog.bak" sorts between
    // "blog" and "blog/", so a walk from "blog" itself would stop there.
    void removeTree(const std::string& relative) {
        auto forget = [this](Folders::iterator it) {
            ::inotify_rm_watch(fd_, it->second);
            byWatch_.erase(it->second);
            return folders_.erase(it);
        };
        if (auto it = folders_.find(relative); it != folders_.end()) forget(it);
        const std::string below = relative + "/";
        for (auto it = folders_.lower_bound(below); it != folders_.end() && it->first.starts_with(below);) it = forget(it);
        shared_->watches = byWatch_.size();
    }

    // A name the scan would visit: not skipped, and UTF-8 (the scan passes over other names).
    static bool visits(std::string_view name) {
        return name != ".." && !SiteGraphBuilder::isSkippedName(name) && PatternScan::isValidUTF8(name);
    }

    void listen() {
        alignas(struct inotify_event) char buffer[64 * 1024];
        while (!stop_.stop_requested()) {
            int timeout = -1;
            if (pending_) {
                const auto now = Clock::now();
                const auto due = std::min(lastChange_ + options_.quiet, firstChange_ + options_.longest);
                if (now >= due) {
                    tellChanged(pendingPages_);
                    pending_ = pendingPages_ = false;
                    continue;
                }
                timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
            }
            pollfd waits[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
            const int ready = ::poll(waits, fd_ >= 0 ? 2 : 1, timeout);
            if (ready < 0 && errno != EINTR) return;
            if (waits[0].revents) return;
            if (fd_ < 0 || !(waits[1].revents & POLLIN)) continue;
            for (bool reading = true; reading;) {
                const ssize_t length = ::read(fd_, buffer, sizeof buffer);
                if (length <= 0) break;
                for (ssize_t offset = 0; offset < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    const Heard heard = hear(*event);
                    if (heard == Heard::stop) return;
                    if (heard == Heard::dropRest) {
                        reading = fd_ >= 0;
                        break;
                    }
                }
            }
        }
    }

    Heard hear(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost, folders made among them too: watch everything anew.
            changed(true);
            closeWatches();
            if (!openWatches()) {
                tell(Coverage::unavailable);
                return Heard::dropRest;
            }
            const Heard heard = settle(addTree(""));
            if (heard == Heard::next) watchParent();
            return heard == Heard::stop ? heard : Heard::dropRest;
        }
        if (event.wd == parentWatch_ && parentWatch_ >= 0) {
            if (event.mask & IN_IGNORED) parentWatch_ = -1;
            if (event.len == 0 || !(event.mask & IN_ISDIR)) return Heard::next;
            if ((event.mask & IN_MOVED_FROM) && event.name == rootName_) rootLeaving_ = event.cookie;
            if ((event.mask & IN_MOVED_TO) && rootLeaving_ && event.cookie == rootLeaving_)
                rootMovedTo_ = parentFolder_ / event.name;
            return Heard::next;
        }
        auto found = byWatch_.find(event.wd);
        if (found == byWatch_.end()) return Heard::next;
        const std::string folder = found->second->first;
        if (event.mask & IN_IGNORED) {
            folders_.erase(found->second);
            byWatch_.erase(found);
            shared_->watches = byWatch_.size();
            return Heard::next;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // The site folder deleted or moved: every path below is stale, and nothing is left
            // to hear. A folder below reports through its parent.
            if (!folder.empty()) return Heard::next;
            if (options_.heard) options_.heard("", true);
            closeWatches();
            tellGone((event.mask & IN_MOVE_SELF) ? rootMovedTo_ : std::nullopt);
            return Heard::dropRest;
        }
        if (event.len == 0) return Heard::next;
        const std::string_view name(event.name);
        // The writer's own saves: the temporary files it made, and each one renamed to the name
        // it wrote. Anyone else's temporary file, or one renamed elsewhere, is heard as any file.
        if (auto own = OwnWrites::find(options_.writer, name)) {
            if ((event.mask & IN_MOVED_FROM) && event.cookie) {
                if (ownRenames_.size() > 64) ownRenames_.clear(); // moved out of the site, never in
                ownRenames_.insert_or_assign(event.cookie, std::move(own->renamedTo));
            }
            return Heard::next;
        }
        if (event.mask & IN_MOVED_TO) {
            if (auto own = ownRenames_.find(event.cookie); own != ownRenames_.end()) {
                const bool asWritten = own->second == name;
                ownRenames_.erase(own);
                if (asWritten) return Heard::next;
            }
        }

        const std::string path = folder.empty() ? std::string(name) : folder + "/" + std::string(name);
        bool counts = false;
        if (visits(name) && !(event.mask & IN_CLOSE_WRITE)) {
            if (event.mask & IN_ISDIR) {
                counts = true;
                // A folder moved within the site is given back here and watched again where it
                // lands, so no watch keeps a stale path.
                if (event.mask & (IN_MOVED_FROM | IN_DELETE)) removeTree(path);
                if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                    changed(true);
                    const Heard next = settle(addTree(path));
                    if (options_.heard) options_.heard(path, true);
                    return next;
                }
            } else {
                counts = options_.isRelevantFile(name);
            }
        }
        if (options_.heard) options_.heard(path, counts);
        changed(counts);
        return Heard::next;
    }

    void changed(bool pages) {
        lastChange_ = Clock::now();
        if (!pending_) firstChange_ = lastChange_;
        pending_ = true;
        pendingPages_ = pendingPages_ || pages;
    }

    void post(std::function<void(Shared&)> run) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* posted = static_cast<Posted*>(data);
                if (posted->shared->alive) posted->run(*posted->shared);
                return G_SOURCE_REMOVE;
            },
            new Posted{shared_, std::move(run)}, [](gpointer data) { delete static_cast<Posted*>(data); });
        g_source_attach(source, shared_->context);
        g_source_unref(source);
    }

    void tell(Coverage coverage) {
        post([coverage](Shared& shared) {
            shared.coverage = coverage;
            if (shared.coverageChanged) shared.coverageChanged(coverage);
        });
    }

    void tellGone(std::optional<fs::path> movedTo) {
        post([movedTo = std::move(movedTo)](Shared& shared) {
            shared.coverage = Coverage::gone;
            shared.movedTo = movedTo;
            if (shared.coverageChanged) shared.coverageChanged(Coverage::gone);
        });
    }

    void tellChanged(bool pages) {
        if (pages) shared_->pagesPosted = true;
        if (shared_->changePosted.exchange(true)) return;
        post([](Shared& shared) {
            shared.changePosted = false;
            const bool pages = shared.pagesPosted.exchange(false);
            if (shared.changed) shared.changed(pages);
        });
    }

    fs::path root_;
    std::shared_ptr<Shared> shared_;
    Options options_;
    int wake_ = -1;
    std::stop_token stop_;
    int fd_ = -1;
    Folders folders_;
    std::unordered_map<int, Folders::iterator> byWatch_;
    // The folder that holds the site folder, and the site folder's rename there.
    fs::path parentFolder_;
    std::string rootName_;
    int parentWatch_ = -1;
    uint32_t rootLeaving_ = 0;
    std::optional<fs::path> rootMovedTo_;
    bool pending_ = false;
    bool pendingPages_ = false;
    Clock::time_point firstChange_, lastChange_;
    // Renames of the writer's temporary files, each waiting for its other half: the name written.
    std::unordered_map<uint32_t, std::string> ownRenames_;
};

FolderWatch::FolderWatch(fs::path root, std::function<void(bool pagesChanged)> changed,
                         std::function<void(Coverage)> coverageChanged)
    : FolderWatch(std::move(root), std::move(changed), std::move(coverageChanged), Options{}) {}

FolderWatch::FolderWatch(fs::path root, std::function<void(bool pagesChanged)> changed,
                         std::function<void(Coverage)> coverageChanged, Options options)
    : root_(std::move(root)), shared_(std::make_shared<Shared>()) {
    shared_->context = g_main_context_ref_thread_default();
    shared_->changed = std::move(changed);
    shared_->coverageChanged = std::move(coverageChanged);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::jthread([watcher = std::make_shared<Watcher>(root_, shared_, std::move(options), wake_)](
                               std::stop_token stop) { watcher->run(std::move(stop)); });
}

FolderWatch::~FolderWatch() {
    shared_->alive = false;
    thread_.request_stop();
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
}

FolderWatch::Coverage FolderWatch::coverage() const { return shared_->coverage; }

const std::optional<fs::path>& FolderWatch::movedTo() const { return shared_->movedTo; }

size_t FolderWatch::watchCount() const { return shared_->watches; }

} // namespace tarnwick

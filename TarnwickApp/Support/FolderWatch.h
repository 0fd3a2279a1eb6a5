#pragma once
#include "TarnwickApp/Support/OwnWrites.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarnwick {

// Watches a site folder and every folder below it that a site scan visits (not hidden ones, not
// node_modules), and says when its files changed, and whether which pages exist may have changed
// with them: a page or a folder created, deleted or moved in, out or within. The site folder
// itself deleted or moved is told as the coverage `gone`. A file written counts for the files
// only. The saves of the watch's own writer (the temporary files it made, each renamed to the
// name it wrote) are not told at all; every other program's or window's are, whatever their
// files are called. A folder at rest costs nothing. A burst of changes (a checkout of another
// branch) is told once, when the folder has been quiet for a moment; a folder that never goes
// quiet is still told every so often.
//
// One inotify watch per folder, set and kept on a thread of the watch's own, so a large tree
// costs the creator's thread nothing. Both callbacks run on the thread-default main context of
// the thread that made the watch, and never once the watch is destroyed.
class FolderWatch {
public:
    // How much of the folder is watched.
    enum class Coverage {
        starting,     // the watches are being set
        complete,     // every folder the scan visits is watched
        limitReached, // the system's limit of watches was reached: every watch was given back,
                      // so other programs keep theirs, and nothing is heard
        unavailable,  // the system could not watch the folder at all
        gone,         // the site folder itself was deleted or moved away: nothing is left to hear
    };

    struct Options {
        // How long the folder must be quiet after a change before the change is told.
        std::chrono::milliseconds quiet{400};
        // How long after its first change a burst is told even if the folder is not quiet yet.
        std::chrono::milliseconds longest{10'000};
        // Which file names count (folders always do); page names when not given.
        std::function<bool(std::string_view name)> isRelevantFile;
        // Whose writes are the watch's own (see OwnWrites); none when 0.
        OwnWrites::Writer writer = 0;
        // For tests: called on the watch's thread for each named change heard, with its path
        // below the folder and whether it counted for the pages; for a folder made or moved in,
        // once it and the folders below it are watched.
        std::function<void(const std::string& relativePath, bool counted)> heard;
    };

    FolderWatch(std::filesystem::path root, std::function<void(bool pagesChanged)> changed,
                std::function<void(Coverage)> coverageChanged, Options options);
    FolderWatch(std::filesystem::path root, std::function<void(bool pagesChanged)> changed,
                std::function<void(Coverage)> coverageChanged = {});
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // As last told on the creator's thread.
    Coverage coverage() const;
    // Once the coverage is `gone`: where the site folder was moved to, when it was renamed in the
    // folder that holds it (where it went is known only there); none when it was deleted or moved
    // elsewhere.
    const std::optional<std::filesystem::path>& movedTo() const;
    // The folders watched at this moment; from any thread.
    size_t watchCount() const;

private:
    struct Shared;
    class Watcher;
    std::filesystem::path root_;
    std::shared_ptr<Shared> shared_;
    int wake_ = -1;
    std::jthread thread_;
};

} // namespace tarnwick

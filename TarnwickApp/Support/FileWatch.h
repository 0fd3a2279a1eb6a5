#pragma once
#include <filesystem>
#include <functional>

typedef struct _GFileMonitor GFileMonitor;

namespace tarnwick {

// Calls `changed` on the thread-default main context whenever the file at a path is written,
// created, deleted, renamed or replaced (a rename over it included). It says only that
// something happened; the caller looks at the file to see what. Stops when destroyed.
class FileWatch {
public:
    FileWatch(const std::filesystem::path& file, std::function<void()> changed);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False when the file system cannot be watched; the caller's other checks still apply.
    bool isWatching() const { return monitor_ != nullptr; }

private:
    GFileMonitor* monitor_ = nullptr;
    std::function<void()> changed_;
};

} // namespace tarnwick

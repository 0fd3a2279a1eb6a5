#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::test {

// A folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `contents` to `relative`, creating folders on the way; returns the full path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view contents) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
std::filesystem::path fixturePath(const std::filesystem::path& relative);

// Iterates the default GLib main context until `condition` holds or `timeout` (stretched
// threefold for slow machines) passes;
// returns whether the condition held.
bool runMainLoopUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Iterates the default main context for `duration`.
void runMainLoopFor(std::chrono::milliseconds duration);

} // namespace tarnwick::test

#pragma once
// Holds git for a test: every git command of the process takes turns, so while a git alias
// waits on a named pipe here, the code under test finds git busy. A minute at most, should the
// test never let it go.
#include "TarnwickApp/Git/GitCommandRunner.h"
#include "Tests/Support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tarnwick::test {

class HeldGit {
public:
    // `folder`: a scratch folder for the pipe and the mark git leaves once it holds.
    explicit HeldGit(const std::filesystem::path& folder)
        : started_(folder / "git-started"), gate_(folder / "gate") {
        if (mkfifo(gate_.c_str(), 0600) != 0) throw std::runtime_error("no pipe for holding git");
        holder_ = std::thread([folder, this] {
            GitCommandRunner::run({"-C", folder.string(), "-c",
                                   "alias.hold=!touch '" + started_.string() + "' && timeout 60 cat '" +
                                       gate_.string() + "'",
                                   "hold"});
            released_ = true;
        });
    }
    ~HeldGit() {
        if (holder_.joinable()) release();
    }
    HeldGit(const HeldGit&) = delete;
    HeldGit& operator=(const HeldGit&) = delete;

    // Runs the main loop until git holds.
    bool waitUntilHeld() {
        return runMainLoopUntil([&] { return std::filesystem::exists(started_); });
    }
    bool isReleased() const { return released_; }
    // Opens the gate once git waits at it, and waits for the hold to end.
    bool release() {
        const bool opened = runMainLoopUntil([&] {
            int fd = open(gate_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) return false;
            close(fd);
            return true;
        });
        holder_.join();
        return opened;
    }

private:
    std::filesystem::path started_, gate_;
    std::atomic<bool> released_ = false;
    std::thread holder_;
};

} // namespace tarnwick::test

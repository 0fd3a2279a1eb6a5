#pragma once
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::test {

// Puts `folder` alone on PATH for the life of the value.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::string saved_;
};

// A stand-in git first on the search path that notes each command (what follows
// "-c core.fsmonitor=false -C folder") and hands it to the real one.
class GitCommandLog {
public:
    // With `slow`, each command takes a moment more before git runs.
    explicit GitCommandLog(const std::filesystem::path& folder, bool slow = false)
        : log_(folder / "runs.log"),
          path_((std::filesystem::create_directories(folder / "bin"), (folder / "bin").string() + ":/usr/bin:/bin")) {
        std::ofstream(folder / "bin" / "git") << "#!/bin/sh\necho \"$5\" >> '" << log_.string() << "'\n"
                                             << (slow ? "sleep 0.3\n" : "") << "exec /usr/bin/git \"$@\"\n";
        std::filesystem::permissions(folder / "bin" / "git", std::filesystem::perms::owner_all);
    }
    // The commands run since the last call, one a line.
    std::string taken() {
        std::string text = std::filesystem::exists(log_) ? readFile(log_) : "";
        std::filesystem::remove(log_);
        return text;
    }

private:
    std::filesystem::path log_;
    ScopedPath path_;
};

} // namespace tarnwick::test

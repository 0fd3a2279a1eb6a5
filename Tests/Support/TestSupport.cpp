#include "Tests/Support/TestSupport.h"

#include <glib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnwick::test {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // Canonical, so tests compare against symlink-free paths (the temp folder may be a link).
    path_ = fs::canonical(pattern);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // Make everything writable again first: a test may have removed write bits.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    }
    fs::remove_all(path_, ec);
}

fs::path TemporaryFolder::write(const fs::path& relative, std::string_view contents) const {
    fs::path full = path_ / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return full;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path fixturePath(const fs::path& relative) { return fs::path(TARNWICK_FIXTURES_DIR) / relative; }

bool runMainLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    // Time-outs only bound a wait for something that should happen; a loaded two-core CI
    // machine may be several times slower than a developer's, so they are stretched there.
    auto deadline = std::chrono::steady_clock::now() + timeout * 3;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Non-blocking iterations with a short pause keep timers and idle sources running.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

void runMainLoopFor(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

} // namespace tarnwick::test

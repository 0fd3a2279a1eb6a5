#include "Tests/Support/TestSupport.h"

#include <glib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnwick::test {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path fixturePath(const fs::path& relative) { return fs::path(TARNWICK_FIXTURES_DIR) / relative; }

std::map<std::string, std::string> folderContents(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) files[fs::relative(item.path(), root).string()] = readFile(item.path());
    return files;
}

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

bool runMainLoopUntilIdle(std::chrono::milliseconds timeout) {
    return runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, timeout);
}

void runMainLoopFor(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

} // namespace tarnwick::test

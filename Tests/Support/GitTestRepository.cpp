/*
 * Gives tests a real git repository in a folder. The constructor sets a fixed author in the
 * environment, creates the folder, runs init and turns signing off. Every later command goes
 * through git(), which runs git with -C on that folder and reports a failing command to gtest
 * without stopping the test.
 */
#include "Tests/Support/GitTestRepository.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnwick::test {

namespace fs = std::filesystem;

void GitTestRepository::setAuthorEnvironment() {
    setenv("GIT_AUTHOR_NAME", "Tarnwick Test", 1);
    setenv("GIT_AUTHOR_EMAIL", "test@tarnwick.invalid", 1);
    setenv("GIT_COMMITTER_NAME", "Tarnwick Test", 1);
    setenv("GIT_COMMITTER_EMAIL", "test@tarnwick.invalid", 1);
}

// The author variables are set before init, so later commits need no user configuration. Setting
// commit.gpgsign locally keeps any signing setting from elsewhere from applying to commits here.
GitTestRepository::GitTestRepository(fs::path folder) : path_(std::move(folder)) {
    setAuthorEnvironment();
    fs::create_directories(path_);
    git({"init", "-q"});
    git({"config", "commit.gpgsign", "false"});
}

std::string GitTestRepository::git(const std::vector<std::string>& arguments) const {
    // These pointers borrow from path_ and arguments, which outlive the synchronous call. The
    // trailing null ends the array.
    std::vector<const char*> argv{"git", "-C", path_.c_str()};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    bool started = g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                nullptr, &out, &err, &status, &error);
    std::string output = out ? out : "";
    std::string errorOutput = err ? err : "";
    g_free(out);
    g_free(err);
    // A command that could not start and one that exited nonzero both add a failure, yet still
    // return whatever output was read, so the caller goes on with possibly empty output.
    if (!started) {
        ADD_FAILURE() << "git could not start: " << (error ? error->message : "");
        g_clear_error(&error);
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
        std::string command;
        for (const auto& argument : arguments) command += " " + argument;
        ADD_FAILURE() << "git" << command << " failed: " << errorOutput;
    }
    return output;
}

void GitTestRepository::commitAll(const std::string& message) const {
    git({"add", "-A"});
    // --allow-empty lets the commit succeed even when nothing changed since the last one.
    git({"commit", "-q", "--allow-empty", "-m", message});
}

} // namespace tarnwick::test

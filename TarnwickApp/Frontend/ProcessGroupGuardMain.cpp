// tarnwick-guard: ends the application's dev servers should the application die without ending
// them itself (SIGKILL, a crash). Its standard input is a socket only the application holds the
// other end of. The application writes "+GROUP\n" for each server's process group it starts and
// "-GROUP\n" before it reaps one; when the socket ends, the application is gone (or has no group
// left), and each group still listed gets SIGTERM, then SIGKILL once the grace period has passed.
//
// Run with "--member" it is the watch inside one server's group instead: started in that group,
// its standard input is a pipe only the application holds the other end of. The application
// ends the group (this process with it) when it stops the server; should the pipe end first, the
// application is gone without doing so, and this process ends the rest of its own group. It
// outlives the guard and the application killed together, which the guard alone does not.
#include "TarnwickApp/Frontend/ProcessGroupMembers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// As long as the application itself gives a group before SIGKILL.
constexpr auto terminationGrace = 3000ms;

void endGroups(const std::vector<pid_t>& groups) {
    for (pid_t group : groups) kill(-group, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + terminationGrace;
    auto anyLive = [&] {
        return std::ranges::any_of(groups, [](pid_t group) { return tarnwick::processGroupHasLiveMembers(group); });
    };
    while (anyLive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    for (pid_t group : groups)
        if (tarnwick::processGroupHasLiveMembers(group)) kill(-group, SIGKILL);
}

// Blocks until the pipe ends: nothing is ever written to it.
void waitForEnd() {
    char buffer[64];
    for (;;) {
        ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
    }
}

int watchOwnGroup(pid_t expectedGroup) {
    // Only ever inside the server's group: outside it, kill(0) would reach the application's.
    const pid_t self = getpid(), group = getpgrp();
    if (expectedGroup <= 1 || group != expectedGroup || group == self) return 1;
    // Named apart from the application, so that killing every process named after it leaves
    // this one to end the servers.
    prctl(PR_SET_NAME, "dev-server-end");
    // The application ends the group with SIGTERM: then this process goes with it.
    signal(SIGTERM, SIG_DFL);
    waitForEnd();
    signal(SIGTERM, SIG_IGN);
    kill(0, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + terminationGrace;
    while (tarnwick::processGroupHasLiveMembers(group, self) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    if (tarnwick::processGroupHasLiveMembers(group, self)) kill(0, SIGKILL);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A terminal's Ctrl-C or hang-up is for the application, which ends its servers itself; the
    // guard stays until the socket tells it the application is gone.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    if (argc > 2 && std::strcmp(argv[1], "--member") == 0)
        return watchOwnGroup(static_cast<pid_t>(std::strtol(argv[2], nullptr, 10)));

    std::vector<pid_t> groups;
    std::string line;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] != '\n') {
                if (line.size() < 32) line += buffer[i];
                continue;
            }
            long group = line.size() > 1 ? std::strtol(line.c_str() + 1, nullptr, 10) : 0;
            // Never 0 or 1: kill(-1) would reach every process this user may signal.
            if (group > 1 && line[0] == '+') groups.push_back(static_cast<pid_t>(group));
            if (group > 1 && line[0] == '-') std::erase(groups, static_cast<pid_t>(group));
            line.clear();
        }
    }
    endGroups(groups);
    return 0;
}

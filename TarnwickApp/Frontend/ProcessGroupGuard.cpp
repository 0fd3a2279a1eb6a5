#include "TarnwickApp/Frontend/ProcessGroupGuard.h"

#include "TarnwickApp/Support/Subprocess.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

struct GuardState {
    pid_t pid = -1;
    int socket = -1;  // the application's end
    bool exitWatched = false;  // its pidfd is watched, which reaps it
    std::chrono::steady_clock::time_point startedAt;
    int quickExits = 0;  // guards in a row that exited on their own soon after starting
    std::vector<pid_t> groups;
    std::vector<pid_t> unreaped;  // guards ended and not yet reaped
};

GuardState& state() {
    static auto* guard = new GuardState();  // lives to the end of the process
    return *guard;
}

// Runs in the child between fork and exec: only async-signal-safe calls. A group of its own, so
// a terminal's signals to the application's group do not reach it.
void guardSetup(gpointer) { setpgid(0, 0); }

bool sendLine(int socket, char sign, pid_t group) {
    std::string line = sign + std::to_string(group) + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL: a guard that died must not take the application with it through SIGPIPE.
        ssize_t count = send(socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

bool tryReap(pid_t pid) {
    int status = 0;
    pid_t result = waitpid(pid, &status, WNOHANG);
    return result == pid || (result < 0 && errno == ECHILD);
}

bool startGuard();

// A guard that exited on its own (killed by someone, out of memory) while groups run is replaced
// at once, so the groups are never left unguarded for longer than that.
void guardExited(pid_t pid) {
    auto& guard = state();
    std::erase(guard.unreaped, pid);
    if (guard.pid != pid) return;
    guard.pid = -1;
    guard.exitWatched = false;
    if (guard.socket >= 0) close(guard.socket);
    guard.socket = -1;
    // One that cannot run at all is not started over and over.
    bool quick = std::chrono::steady_clock::now() - guard.startedAt < std::chrono::seconds(1);
    guard.quickExits = quick ? guard.quickExits + 1 : 0;
    if (!guard.groups.empty() && guard.quickExits <= 3) startGuard();
}

// Reaps the guard once it exits, on the main loop.
bool watchExit(pid_t pid) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    g_unix_fd_add(
        pidfd, G_IO_IN,
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
            auto pid = static_cast<pid_t>(GPOINTER_TO_INT(data));
            // Reaped through its pidfd, which names this process and no later one with its id.
            siginfo_t info{};
            waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
            close(fd);
            guardExited(pid);
            return G_SOURCE_REMOVE;
        },
        GINT_TO_POINTER(pid));
    return true;
}

// Closing the socket is what ends the guard: it exits as soon as it reads the end with nothing
// listed.
void endGuard() {
    auto& guard = state();
    if (guard.socket >= 0) close(guard.socket);
    guard.socket = -1;
    if (guard.pid > 0) {
        guard.unreaped.push_back(guard.pid);
        // Kernels without pidfd: look now and then.
        if (!guard.exitWatched) {
            g_timeout_add(100, [](gpointer data) -> gboolean {
                auto pid = static_cast<pid_t>(GPOINTER_TO_INT(data));
                if (!tryReap(pid)) return G_SOURCE_CONTINUE;
                std::erase(state().unreaped, pid);
                return G_SOURCE_REMOVE;
            }, GINT_TO_POINTER(guard.pid));
        }
    }
    guard.pid = -1;
    guard.exitWatched = false;
}

bool startGuard() {
    auto& guard = state();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    SubprocessSetup setup;
    setup.arguments = {ProcessGroupGuard::executable().string()};
    setup.workingDirectory = "/";
    setup.output = SubprocessSetup::Output::discard;
    setup.inputDescriptor = ends[1]; // closed once the guard has it
    setup.childSetup = guardSetup;
    auto child = Subprocess::spawnUnreaped(std::move(setup));
    if (!child) {
        close(ends[0]);
        return false;
    }
    const GPid pid = child->pid;
    guard.pid = pid;
    guard.socket = ends[0];
    guard.startedAt = std::chrono::steady_clock::now();
    guard.exitWatched = watchExit(pid);
    for (pid_t group : guard.groups) {
        if (!sendLine(guard.socket, '+', group)) {
            endGuard();
            return false;
        }
    }
    return true;
}

std::optional<fs::path>& executableForTesting() {
    static std::optional<fs::path> path;
    return path;
}

} // namespace

void ProcessGroupGuard::setExecutableForTesting(std::optional<fs::path> path) {
    executableForTesting() = std::move(path);
}

fs::path ProcessGroupGuard::executable() {
    if (executableForTesting()) return *executableForTesting();
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return "tarnwick-guard";
    return (exe.parent_path() / ".." / "libexec" / "tarnwick" / "tarnwick-guard").lexically_normal();
}

void ProcessGroupGuard::watch(pid_t processGroupID) {
    auto& guard = state();
    if (processGroupID <= 1) return;
    guard.groups.push_back(processGroupID);
    if (guard.socket >= 0 && sendLine(guard.socket, '+', processGroupID)) return;
    // None runs yet, or it died: a new one hears of every group.
    endGuard();
    startGuard();
}

void ProcessGroupGuard::forget(pid_t processGroupID) {
    auto& guard = state();
    if (std::ranges::find(guard.groups, processGroupID) == guard.groups.end()) return;
    std::erase(guard.groups, processGroupID);
    // The guard reads the line before the end of the socket, so even a guard ended next never
    // signals this id, which may pass on once the leader is reaped.
    if (guard.socket >= 0 && !sendLine(guard.socket, '-', processGroupID)) {
        // A guard that cannot be told must not keep the id: a new one hears of the rest.
        endGuard();
        if (!guard.groups.empty()) startGuard();
    }
    if (guard.groups.empty()) endGuard();
}

std::optional<pid_t> ProcessGroupGuard::processID() {
    if (state().pid > 0) return state().pid;
    return std::nullopt;
}

void ProcessGroupGuard::finishBlocking() {
    auto& guard = state();
    guard.groups.clear();
    endGuard();
    for (pid_t pid : guard.unreaped) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    guard.unreaped.clear();
}

} // namespace tarnwick

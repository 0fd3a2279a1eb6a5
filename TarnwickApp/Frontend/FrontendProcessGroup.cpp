#include "TarnwickApp/Frontend/FrontendProcessGroup.h"

#include "TarnwickApp/Frontend/FrontendProcessSetup.h"
#include "TarnwickApp/Frontend/ProcessGroupGuard.h"
#include "TarnwickApp/Frontend/ProcessGroupMembers.h"
#include "TarnwickApp/Support/Subprocess.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glib-unix.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tarnwick {

namespace {

constexpr size_t readSize = 64 * 1024;
constexpr guint endingPollMilliseconds = 100;
constexpr guint exitPollMilliseconds = 200;

std::vector<FrontendProcessGroup*>& liveGroups();

// Groups being ended, owned here until they have gone. When the process exits, however it
// exits short of a signal that kills it, the groups still running or ending are ended first.
struct EndingGroups {
    std::unordered_map<const FrontendProcessGroup*, std::shared_ptr<FrontendProcessGroup>> groups;
    ~EndingGroups() {
        auto live = liveGroups();
        for (auto* group : live) group->terminate();
        FrontendProcessGroup::finishAllBlocking();
        ProcessGroupGuard::finishBlocking();
    }
};

EndingGroups& endingGroups() {
    static EndingGroups registry;
    return registry;
}

// Every group started and not yet gone.
std::vector<FrontendProcessGroup*>& liveGroups() {
    // Never destroyed: groups ended while the process exits still take themselves off it.
    static auto* groups = new std::vector<FrontendProcessGroup*>();
    return *groups;
}

// The groups a terminating signal must reach, readable from a signal handler. A slot is cleared
// before its leader is reaped, so a signal never goes to a group id that may have passed on.
constexpr size_t signalSlotCount = 64;
std::array<std::atomic<pid_t>, signalSlotCount> signalledGroups{};
std::array<struct sigaction, NSIG> previousActions{};

void rememberForSignals(pid_t group) {
    for (auto& slot : signalledGroups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group)) return;
    }
}

void forgetForSignals(pid_t group) {
    for (auto& slot : signalledGroups) {
        pid_t expected = group;
        slot.compare_exchange_strong(expected, 0);
    }
}

// The application ended by a signal (Ctrl-C in its terminal, a logout, kill) asks its servers
// to end first: they run in groups of their own, which the signal does not reach, and npm does
// not pass it on. Only async-signal-safe calls; then the signal takes its earlier course.
void onTerminationSignal(int signal) {
    for (auto& slot : signalledGroups) {
        pid_t group = slot.load();
        if (group > 1) kill(-group, SIGTERM);
    }
    const struct sigaction& previous = previousActions[static_cast<size_t>(signal)];
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        sigaction(signal, &previous, nullptr);
        raise(signal);  // delivered once this handler returns
    } else if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, nullptr, nullptr);
    } else {
        previous.sa_handler(signal);
    }
}

// Installed with the first server, so nothing changes for a session without one; a signal the
// application ignores stays ignored.
void endServersOnTerminationSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        previousActions[static_cast<size_t>(signal)] = previous;
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

// Runs in the child between fork and exec: only async-signal-safe calls.
void childSetup(gpointer) {
    setpgid(0, 0);
    // Should the application be killed outright, the leader at least is told at once; the
    // guard ends the rest of the group.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// The group the next member watch joins; read in the child between fork and exec, where the
// spawn's set-up takes no argument. Main thread only.
pid_t memberGroupToJoin = -1;

void memberSetup(gpointer) {
    // Outside the server's group the watch would end the wrong one: then it does not run.
    if (setpgid(0, memberGroupToJoin) != 0) _exit(127);
}

// The length of the longest prefix that does not end inside a UTF-8 sequence.
size_t completeUTF8Length(std::string_view bytes) {
    size_t size = bytes.size();
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
        size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

std::optional<int> exitStatusWithoutReaping(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // Already reaped or not our child: nothing will ever report it.
        return errno == ECHILD ? std::optional<int>(-1) : std::nullopt;
    }
    if (info.si_pid == 0) return std::nullopt;
    return info.si_status;  // the exit code, or the signal number for a killed child
}

} // namespace

std::expected<std::shared_ptr<FrontendProcessGroup>, std::u16string> FrontendProcessGroup::launch(
    const FrontendProcessCommand& command, OutputHandler onOutput, ExitHandler onExit) {
    auto setup = frontendProcessSetup(command, SubprocessSetup::Output::pipe);
    setup.childSetup = childSetup;

    // Made before the first group, so it outlives them all at exit.
    endingGroups();
    // The executable is an absolute path. Standard input is /dev/null: a group of its own
    // reading the terminal would be stopped.
    auto child = Subprocess::spawnUnreaped(std::move(setup));
    if (!child) return std::unexpected(u16(child.error()));
    const GPid pid = child->pid;
    const int out = child->output, err = child->error;
    // The child made its own group before exec; the parent's call closes the window before it.
    setpgid(pid, pid);

    std::shared_ptr<FrontendProcessGroup> group(new FrontendProcessGroup());
    group->pid_ = pid;
    group->out_.fd = out;
    group->err_.fd = err;
    group->onOutput_ = std::move(onOutput);
    group->onExit_ = std::move(onExit);
    group->watch();
    liveGroups().push_back(group.get());
    rememberForSignals(pid);
    ProcessGroupGuard::watch(pid);
    group->startMemberWatch();
    endServersOnTerminationSignals();
    return group;
}

// A guard alone ends the group when the application dies, but not when both are killed at once;
// npm, told by its death signal, does not pass the news on. So a watch of ours runs inside the
// group, on a pipe whose other end only this process holds: it sees the end of the pipe however
// this process ends and ends its own group. Stopping the server ends it with the group.
void FrontendProcessGroup::startMemberWatch() {
    const auto executable = ProcessGroupGuard::executable();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    SubprocessSetup setup;
    setup.arguments = {executable.string(), "--member", std::to_string(pid_)};
    setup.workingDirectory = "/";
    setup.output = SubprocessSetup::Output::discard;
    setup.inputDescriptor = ends[0]; // closed once the watch has it
    setup.childSetup = memberSetup;
    memberGroupToJoin = pid_;
    auto child = Subprocess::spawnUnreaped(std::move(setup));
    memberGroupToJoin = -1;
    if (!child) {
        close(ends[1]);
        return;
    }
    memberPid_ = child->pid;
    memberPipe_ = ends[1];
}

bool FrontendProcessGroup::isGuarded() const {
    if (memberPid_ <= 0 || !ProcessGroupGuard::processID()) return false;
    // Started, but it may have found itself outside the group and ended.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(memberPid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

FrontendProcessGroup::~FrontendProcessGroup() {
    std::erase(liveGroups(), this);
    removeSources();
    if (memberPipe_ >= 0) close(memberPipe_);
    if (out_.fd >= 0) close(out_.fd);
    if (err_.fd >= 0) close(err_.fd);
    if (pidfd_ >= 0) close(pidfd_);
}

void FrontendProcessGroup::removeSources() {
    for (guint* source : {&out_.source, &err_.source, &pidfdSource_, &timer_}) {
        if (*source) g_source_remove(*source);
        *source = 0;
    }
}

void FrontendProcessGroup::watch() {
    for (Stream* stream : {&out_, &err_}) {
        stream->owner = this;
        fcntl(stream->fd, F_SETFL, fcntl(stream->fd, F_GETFL) | O_NONBLOCK);
        // One read per turn of the main loop. What the server says now and then is read at
        // once, even while the window keeps drawing (a spinner does, and below drawing such
        // words were never read); a flood (a read that fills the buffer) is read below drawing
        // and input until it ebbs, so it waits for the window instead of freezing it.
        stream->source = g_unix_fd_add_full(
            G_PRIORITY_DEFAULT, stream->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto* which = static_cast<Stream*>(data);
                auto keep = which->owner->shared_from_this();
                const bool flood = which->owner->readStream(*which);
                if (!which->source) return G_SOURCE_REMOVE;
                if (auto* source = g_main_current_source())
                    g_source_set_priority(source, flood ? G_PRIORITY_DEFAULT_IDLE : G_PRIORITY_DEFAULT);
                return G_SOURCE_CONTINUE;
            },
            stream, nullptr);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ >= 0) {
        pidfdSource_ = g_unix_fd_add(
            pidfd_, G_IO_IN,
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto* self = static_cast<FrontendProcessGroup*>(data);
                auto keep = self->shared_from_this();
                self->pidfdSource_ = 0;
                self->checkLeaderExited();
                return G_SOURCE_REMOVE;
            },
            this);
    } else {
        // Kernels without pidfd: look now and then.
        timer_ = g_timeout_add(exitPollMilliseconds, [](gpointer data) -> gboolean {
            auto* self = static_cast<FrontendProcessGroup*>(data);
            auto keep = self->shared_from_this();
            if (!self->checkLeaderExited()) return G_SOURCE_CONTINUE;
            return G_SOURCE_REMOVE;
        }, this);
    }
}

bool FrontendProcessGroup::readStream(Stream& stream) {
    char buffer[readSize];
    ssize_t count = read(stream.fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (count <= 0) {
        closeStream(stream);
        reportExitIfDrained();
        return false;
    }
    const bool filled = static_cast<size_t>(count) == sizeof buffer;
    if (!onOutput_) return filled;  // ending: the output is only drained
    // A character cut by the end of this read is completed by the next one instead of
    // spoiling both chunks.
    std::string bytes = std::move(stream.pending);
    stream.pending.clear();
    bytes.append(buffer, static_cast<size_t>(count));
    size_t complete = completeUTF8Length(bytes);
    stream.pending = bytes.substr(complete);
    bytes.resize(complete);
    std::u16string text;
    if (bytes.empty() || !UTF8::decode(bytes, text) || text.empty()) return filled;
    auto handler = onOutput_;
    handler(std::move(text));
    return filled;
}

void FrontendProcessGroup::closeStream(Stream& stream) {
    if (stream.source) g_source_remove(stream.source);
    stream.source = 0;
    if (stream.fd >= 0) close(stream.fd);
    stream.fd = -1;
}

bool FrontendProcessGroup::checkLeaderExited() {
    if (exitStatus_) return true;
    auto status = exitStatusWithoutReaping(pid_);
    if (!status) return false;
    exitStatus_ = *status;
    leaderExited();
    return true;
}

void FrontendProcessGroup::leaderExited() {
    if (ending_) {
        pollEnding();
        return;
    }
    // Its last words may still be in the pipes; members it left behind may hold them open.
    if (timer_) g_source_remove(timer_);
    timer_ = g_timeout_add(static_cast<guint>(outputDrainLimit.count()), [](gpointer data) -> gboolean {
        auto* self = static_cast<FrontendProcessGroup*>(data);
        auto keep = self->shared_from_this();
        self->timer_ = 0;
        self->closeStream(self->out_);
        self->closeStream(self->err_);
        self->reportExitIfDrained();
        return G_SOURCE_REMOVE;
    }, this);
    reportExitIfDrained();
}

void FrontendProcessGroup::reportExitIfDrained() {
    if (!exitStatus_ || reported_ || ending_ || out_.fd >= 0 || err_.fd >= 0) return;
    reported_ = true;
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    auto onExit = std::move(onExit_);
    int status = *exitStatus_;
    // Whatever the leader left behind goes with it.
    terminate();
    if (onExit) onExit(status);
}

void FrontendProcessGroup::terminate() {
    if (ending_) return;
    ending_ = true;
    onOutput_ = nullptr;
    onExit_ = nullptr;
    endingGroups().groups.emplace(this, shared_from_this());
    // The leader is not reaped yet, so the group's id is still this group's.
    if (pid_ > 1 && kill(-pid_, SIGTERM) != 0 && errno == ESRCH) kill(pid_, SIGTERM);
    endDeadline_ = std::chrono::steady_clock::now() + terminationGrace;
    if (timer_) g_source_remove(timer_);
    timer_ = g_timeout_add(endingPollMilliseconds, [](gpointer data) -> gboolean {
        auto* self = static_cast<FrontendProcessGroup*>(data);
        auto keep = self->shared_from_this();
        self->pollEnding();
        return self->timer_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }, this);
    pollEnding();
}

void FrontendProcessGroup::pollEnding() {
    if (reaped_) return;
    if (!exitStatus_) {
        auto status = exitStatusWithoutReaping(pid_);
        if (status) exitStatus_ = *status;
    }
    if (exitStatus_ && !hasLiveMembers(pid_)) {
        reapAndRelease();
        return;
    }
    if (!killed_ && std::chrono::steady_clock::now() >= endDeadline_) {
        killed_ = true;
        if (kill(-pid_, SIGKILL) != 0 && errno == ESRCH) kill(pid_, SIGKILL);
    }
}

void FrontendProcessGroup::reapAndRelease() {
    reaped_ = true;
    forgetForSignals(pid_);
    ProcessGroupGuard::forget(pid_);
    int status = 0;
    if (memberPid_ > 0) waitpid(memberPid_, &status, WNOHANG);
    if (memberPipe_ >= 0) close(memberPipe_);
    memberPipe_ = -1;
    waitpid(pid_, &status, WNOHANG);
    removeSources();
    closeStream(out_);
    closeStream(err_);
    // May destroy this object: nothing after it.
    endingGroups().groups.erase(this);
}

size_t FrontendProcessGroup::endingGroupCount() { return endingGroups().groups.size(); }

void FrontendProcessGroup::finishAllBlocking() {
    auto& registry = endingGroups();
    while (!registry.groups.empty()) {
        auto group = registry.groups.begin()->second;
        // The same steps as on the main loop, waited for here: SIGTERM was sent when the
        // ending began, SIGKILL follows at the deadline.
        while (!group->reaped_) {
            group->pollEnding();
            if (!group->reaped_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        registry.groups.erase(group.get());
    }
}

bool FrontendProcessGroup::hasLiveMembers(pid_t processGroupID) { return processGroupHasLiveMembers(processGroupID); }

} // namespace tarnwick

/*
 * Starts child processes in two ways. start turns a SubprocessSetup into a posix_spawn plan of
 * file actions and signal attributes, and returns a Subprocess that owns the pid and the pipes'
 * reading ends. spawnUnreaped hands the setup to GLib's spawn and returns the raw pid and
 * descriptors for the caller to reap. A Subprocess is drained by communicate, which reads both
 * pipes to their end and then waits, or it is waited for directly; terminationStatus means
 * something only after that reaping. The destructor closes the pipes, and if the child still runs
 * it leaves a detached thread to reap it.
 */
#include "TarnwickApp/Support/Subprocess.h"

#include "TarnwickApp/Support/ThreadPriority.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnwick {

namespace {

// Strings as the null-terminated array of C strings the spawn calls take.
class CStrings {
public:
    // The strings are copied into strings_, and pointers_ points into those copies, so the array
    // stays valid for as long as this object lives.
    explicit CStrings(const std::vector<std::string>& strings) : strings_(strings) {
        for (auto& text : strings_) pointers_.push_back(text.data());
        // The trailing null ends the array, as argv and envp require.
        pointers_.push_back(nullptr);
    }
    gchar** data() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<gchar*> pointers_;
};

// Takes the error and frees it; a null error or a null message gives an empty string.
std::string messageOf(GError* error) {
    std::string message = error && error->message ? error->message : "";
    g_clear_error(&error);
    return message;
}

} // namespace

// Entries without '=' are skipped, and for a name given twice emplace keeps the first.
std::map<std::string, std::string> inheritedEnvironment() {
    std::map<std::string, std::string> environment;
    gchar** entries = g_get_environ();
    for (gchar** entry = entries; entry && *entry; ++entry) {
        std::string_view pair(*entry);
        auto equals = pair.find('=');
        if (equals != std::string_view::npos) environment.emplace(pair.substr(0, equals), pair.substr(equals + 1));
    }
    g_strfreev(entries);
    return environment;
}

// The entries come out sorted by name because the map is ordered.
std::vector<std::string> environmentEntries(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    return entries;
}

namespace {

// The child's environment: the one given, or this process's own, with the variables on top.
std::vector<std::string> childEnvironment(const SubprocessSetup& setup) {
    std::map<std::string, std::string> byName;
    std::vector<std::string> entries;
    if (setup.environment) {
        entries = *setup.environment;
    } else {
        entries = environmentEntries(inheritedEnvironment());
    }
    // With no variables the base environment is returned as it is.
    if (setup.variables.empty()) return entries;
    std::vector<std::string> kept;
    for (auto& entry : entries) {
        // An entry without '=' counts whole as its name, because find gives npos and substr then
        // takes everything.
        const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
        // A base entry is dropped when any variable has its name, and the variables are appended
        // at the end: base PATH=/bin with variable PATH=/opt leaves one PATH=/opt, last.
        const bool replaced = std::any_of(setup.variables.begin(), setup.variables.end(),
                                          [&](const auto& variable) { return variable.first == name; });
        if (!replaced) kept.push_back(std::move(entry));
    }
    for (const auto& [name, value] : setup.variables) kept.push_back(name + "=" + value);
    return kept;
}

// Setting -1 makes a second call, or a later destructor, skip the descriptor.
void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The descriptors and actions of one start, undone when it goes.
struct SpawnPlan {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // -1 marks an end that is not open; the destructor closes only the ends still held.
    int outputPipe[2] = {-1, -1}, errorPipe[2] = {-1, -1};

    SpawnPlan() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The write ends are closed here once the child has its own copies, so a reader sees the
        // end of the stream when the child exits.
        for (int* fd : {&outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1]}) closeIfOpen(*fd);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
};

std::string spawnFailure(const std::string& program, int error) {
    return "Failed to execute child process \u201c" + program + "\u201d (" + std::strerror(error) + ")";
}

} // namespace

std::expected<Subprocess, std::string> Subprocess::start(SubprocessSetup setup) {
    // Taken out of the setup at once, so every early return through fail, and the close after the
    // spawn, close it once and then see -1.
    int input = std::exchange(setup.inputDescriptor, -1);
    auto fail = [&](std::string message) {
        closeIfOpen(input);
        return std::unexpected(std::move(message));
    };
    if (setup.arguments.empty()) return fail("No program to run.");
    // posix_spawn has no hook that runs in the child, so a setup that needs one is refused here.
    if (setup.childSetup) return fail("A child set-up needs a child started with spawnUnreaped.");

    SpawnPlan plan;
    using Output = SubprocessSetup::Output;
    // Both pipes are close-on-exec, so only the dup2 copies reach the child; if the second pipe
    // fails, SpawnPlan's destructor closes the first.
    if (setup.output == Output::pipe &&
        (::pipe2(plan.outputPipe, O_CLOEXEC) != 0 || ::pipe2(plan.errorPipe, O_CLOEXEC) != 0)) {
        return fail(std::strerror(errno));
    }
    // Standard input: the descriptor given, else nothing to read.
    if (input >= 0) posix_spawn_file_actions_adddup2(&plan.actions, input, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&plan.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A named file wins over the output mode; with inherit and no file no action is added, so the
    // child keeps this process's stream.
    auto stream = [&](int target, const std::optional<std::filesystem::path>& file, int pipeEnd) {
        if (file) {
            posix_spawn_file_actions_addopen(&plan.actions, target, file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        } else if (setup.output == Output::pipe) {
            posix_spawn_file_actions_adddup2(&plan.actions, pipeEnd, target);
        } else if (setup.output == Output::discard) {
            posix_spawn_file_actions_addopen(&plan.actions, target, "/dev/null", O_WRONLY, 0);
        }
    };
    stream(STDOUT_FILENO, setup.outputFile, plan.outputPipe[1]);
    stream(STDERR_FILENO, setup.errorFile, plan.errorPipe[1]);
    // Nothing else of this process's descriptors reaches the child, close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np(&plan.actions, STDERR_FILENO + 1);
    // File actions run in order and the opens were queued before this chdir, so a relative output
    // or error file is opened against this process's folder.
    if (setup.workingDirectory) posix_spawn_file_actions_addchdir_np(&plan.actions, setup.workingDirectory->c_str());
    // The child starts with no signal blocked and SIGPIPE at its default, whatever this process
    // set for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&plan.attributes, &none);
    posix_spawnattr_setsigdefault(&plan.attributes, &defaults);
    // Without these flags the mask and default set above are ignored.
    posix_spawnattr_setflags(&plan.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    CStrings argv(setup.arguments);
    CStrings envp(childEnvironment(setup));
    pid_t pid = 0;
    // A program named without a folder is looked up on this process's search path.
    const int error = ::posix_spawnp(&pid, argv.data()[0], &plan.actions, &plan.attributes, argv.data(), envp.data());
    // Lowered only once the child is a program of its own: until its exec it runs in this
    // process's memory, and a starved child holding this process's memory lock there stalls
    // the window's thread with it.
    const int nice = setup.lowestPriority ? 19 : childProcessNiceOfThisThread();
    // The result of setpriority is ignored. lowestPriority gives 19, a thread lowered through
    // ThreadPriority gives 10, and 0 leaves the child as it started.
    if (error == 0 && nice > 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice);
    // The child has its own copy of the input by now, or the spawn failed, so this process's copy
    // is closed either way.
    closeIfOpen(input);
    if (error != 0) return fail(spawnFailure(setup.arguments.front(), error));
    // Taken from the plan so its destructor leaves them open; when nothing was piped they stay -1.
    const int output = std::exchange(plan.outputPipe[0], -1), errorOutput = std::exchange(plan.errorPipe[0], -1);
    return Subprocess(pid, output, errorOutput);
}

Subprocess::~Subprocess() {
    closeIfOpen(output_);
    closeIfOpen(error_);
    // pid_ is 0 once the child is reaped or this object was moved from.
    if (pid_ == 0) return;
    int status = 0;
    // waitpid returns the pid when the child has ended (it is reaped by this call) and -1 on an
    // error, and both end here; only 0, still running, goes on.
    if (::waitpid(pid_, &status, WNOHANG) != 0) return;
    // Still running: reaped once it ends, so it never lingers as a zombie.
    std::thread([pid = pid_] {
        int ended = 0;
        while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

Subprocess::Output Subprocess::communicate() {
    Output result;
    // poll ignores entries with a negative descriptor, so a stream that was not piped is never
    // waited on; with neither piped the loop never runs.
    std::array<pollfd, 2> streams{pollfd{output_, POLLIN, 0}, pollfd{error_, POLLIN, 0}};
    std::array<std::string*, 2> into{&result.standardOutput, &result.standardError};
    char buffer[65536];
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        // poll blocks with no time limit, and any error other than EINTR stops reading and falls
        // through to the closing and the wait.
        if (::poll(streams.data(), streams.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t k = 0; k < streams.size(); ++k) {
            // revents is also set on a hang-up or an error, and there read returns 0 or fails,
            // which counts as the end below.
            if (streams[k].fd < 0 || streams[k].revents == 0) continue;
            const ssize_t count = ::read(streams[k].fd, buffer, sizeof buffer);
            // EAGAIN only comes from a non-blocking descriptor; the stream stays open for the next
            // poll.
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count > 0) {
                into[k]->append(buffer, static_cast<size_t>(count));
                continue;
            }
            // The end of that stream; a negative descriptor is skipped by poll.
            ::close(streams[k].fd);
            streams[k].fd = -1;
        }
    }
    // Closes whatever a poll error left open.
    for (auto& stream : streams) closeIfOpen(stream.fd);
    output_ = error_ = -1;
    // The wait comes only after both streams ended, so the child never blocks on a full pipe while
    // this process waits for it.
    wait();
    return result;
}

void Subprocess::wait() {
    if (pid_ == 0) return;
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // Any other waitpid failure records -1, which terminationStatus reports as 1.
    status_ = reaped == pid_ ? status : -1;
    // pid_ is 0 after this either way, so a second wait, or the destructor, does nothing.
    pid_ = 0;
}

void Subprocess::forceExit() {
    // Only sends the signal; the child still has to be reaped by wait or communicate.
    if (pid_ != 0) ::kill(pid_, SIGKILL);
}

int Subprocess::terminationStatus() const {
    // A child still running, a status that could not be read and any other kind of status all give
    // 1.
    if (pid_ != 0 || status_ < 0) return 1;
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    // A child killed by forceExit gives 9.
    if (WIFSIGNALED(status_)) return WTERMSIG(status_);
    return 1;
}

std::expected<Subprocess::Unreaped, std::string> Subprocess::spawnUnreaped(SubprocessSetup setup) {
    // GLib leaves the reaping to the caller.
    auto flags = G_SPAWN_DO_NOT_REAP_CHILD;
    const bool pipes = setup.output == SubprocessSetup::Output::pipe;
    // With inherit no stream flag is added, so the child shares this process's output and error.
    if (pipes) flags = GSpawnFlags(flags | G_SPAWN_CLOEXEC_PIPES);
    else if (setup.output == SubprocessSetup::Output::discard)
        flags = GSpawnFlags(flags | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    // A null envp makes GLib give the child this process's environment.
    gchar** envp = nullptr;
    if (setup.environment || !setup.variables.empty()) {
        // The given environment is copied into a GLib-owned array because the temporary CStrings
        // dies with this statement; g_environ_setenv then overwrites names already there.
        envp = setup.environment ? g_strdupv(CStrings(*setup.environment).data()) : g_get_environ();
        for (const auto& [name, value] : setup.variables) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    }
    CStrings argv(setup.arguments);
    Unreaped child;
    GError* error = nullptr;
    // No search path: the program is named by its path.
    const bool started = g_spawn_async_with_pipes_and_fds(
        setup.workingDirectory ? setup.workingDirectory->c_str() : nullptr, argv.data(), envp, flags, setup.childSetup,
        nullptr, setup.inputDescriptor, -1, -1, nullptr, nullptr, 0, &child.pid, nullptr, pipes ? &child.output : nullptr,
        pipes ? &child.error : nullptr, &error);
    g_strfreev(envp);
    // Closed whether the start succeeded or not, as the setup promises.
    if (setup.inputDescriptor >= 0) close(setup.inputDescriptor);
    // messageOf frees the error after taking its message.
    if (!started) return std::unexpected(messageOf(error));
    return child;
}

} // namespace tarnwick

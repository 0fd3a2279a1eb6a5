#pragma once
#include <gio/gio.h>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// How the application starts a child process, written once: an argument vector (never a shell),
// the environment, the folder, the standard streams and what the child does before its program
// starts. Each caller keeps its own waiting, reading, time limits and ending.
struct SubprocessSetup {
    enum class Output { inherit, pipe, discard };

    std::vector<std::string> arguments; // the program first
    // The child's whole environment as "NAME=value"; none: this process's own.
    std::optional<std::vector<std::string>> environment;
    // Set on top of that environment.
    std::vector<std::pair<std::string, std::string>> variables;
    std::optional<std::filesystem::path> workingDirectory;
    // Standard output and error: inherited, read through pipes, or thrown away; the files, when
    // given, take their place (a child started with `Subprocess::start` only).
    Output output = Output::inherit;
    std::optional<std::filesystem::path> outputFile, errorFile;
    // What the child reads as standard input (else /dev/null). The set-up takes it: it is closed
    // here once the child has it, or the start failed.
    int inputDescriptor = -1;
    // The child runs at the lowest priority, whatever the calling thread's, from its exec on.
    bool lowestPriority = false;
    // Runs in the child between fork and exec: async-signal-safe calls only. `spawnUnreaped`
    // only: it is what makes that start fork this whole process.
    GSpawnChildSetupFunc childSetup = nullptr;
};

// This process's environment, by name.
std::map<std::string, std::string> inheritedEnvironment();
// An environment as the "NAME=value" entries a child starts with.
std::vector<std::string> environmentEntries(const std::map<std::string, std::string>& environment);

// A child for work that runs to its end, reaped here; one left running when this goes is reaped
// once it ends.
//
// It is started with posix_spawn, which shares this process's memory with the child until the
// program starts, instead of fork, which copies the page tables of the whole application (and
// stalls every thread of it while they are copied and the copies made read-only) for each git
// command after a save.
class Subprocess {
public:
    // Starts the child; why it could not start, naming the program, when it cannot.
    static std::expected<Subprocess, std::string> start(SubprocessSetup setup);

    Subprocess(Subprocess&& other) noexcept
        : pid_(std::exchange(other.pid_, 0)), output_(std::exchange(other.output_, -1)),
          error_(std::exchange(other.error_, -1)), status_(other.status_) {}
    Subprocess& operator=(Subprocess&&) = delete;
    ~Subprocess();

    // Reads standard output and error (both piped) to their end at once, so a child that prints
    // more than a pipe holds never blocks, and waits for the exit.
    struct Output {
        std::string standardOutput, standardError;
    };
    Output communicate();
    void wait();
    void forceExit();
    // Once it has ended: its exit code, or the number of the signal that ended it.
    int terminationStatus() const;

    // A child the caller reaps itself (it watches the exit without reaping, so the process id
    // cannot pass on while it is still used); piped output comes back as close-on-exec reading
    // ends, non-blocking left to the caller.
    struct Unreaped {
        GPid pid = 0;
        int output = -1, error = -1;
    };
    static std::expected<Unreaped, std::string> spawnUnreaped(SubprocessSetup setup);

private:
    Subprocess(pid_t pid, int output, int error) : pid_(pid), output_(output), error_(error) {}
    pid_t pid_;           // 0 once reaped
    int output_, error_;  // reading ends of the pipes, or -1
    int status_ = -1;     // as waitpid gives it once reaped; -1 before, or when it could not be
};

} // namespace tarnwick

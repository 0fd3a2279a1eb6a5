#pragma once
#include <gio/gio.h>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// How the application starts a child process, written once: an argument vector (never a shell),
// the environment, the folder, the standard streams and what the child does between fork and
// exec. Each caller keeps its own waiting, reading, time limits and ending.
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
    // Runs in the child between fork and exec: async-signal-safe calls only.
    GSpawnChildSetupFunc childSetup = nullptr;
};

// This process's environment, by name.
std::map<std::string, std::string> inheritedEnvironment();
// An environment as the "NAME=value" entries a child starts with.
std::vector<std::string> environmentEntries(const std::map<std::string, std::string>& environment);

// A child that GLib reaps, for work that runs to its end; released when this goes.
class Subprocess {
public:
    // Starts the child; the launcher's message when it cannot.
    static std::expected<Subprocess, std::string> start(SubprocessSetup setup);

    Subprocess(Subprocess&& other) noexcept : process_(std::exchange(other.process_, nullptr)) {}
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
    explicit Subprocess(GSubprocess* process) : process_(process) {}
    GSubprocess* process_;
};

} // namespace tarnwick

/*
 * Starts and stops one dev server per runner, and runs install commands to their end.
 * startDevServer picks a free loopback port, launches the dev command as a process group and tags
 * that run with a random UUID. Its output and termination callbacks act only while a weak handle
 * to the runner still resolves and the recorded UUID still matches, so a stopped or replaced run
 * stays silent. installDependencies runs runTerminatingCommand as a background task and reports
 * back on the main context captured at construction.
 */
#include "TarnwickApp/Frontend/FrontendProjectRunner.h"

#include "TarnwickApp/Frontend/FrontendProcessSetup.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickCore/Frontend/FrontendProjectCommands.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace tarnwick {

// Takes a reference to the calling thread's default main context, so background completions are
// delivered on that thread; the destructor releases it.
FrontendProjectRunner::FrontendProjectRunner() : mainContext_(g_main_context_ref_thread_default()) {}

FrontendProjectRunner::~FrontendProjectRunner() {
    *self_ = nullptr;
    stopDevServer();
    g_main_context_unref(mainContext_);
}

std::expected<URL, std::u16string> FrontendProjectRunner::startDevServer(const FrontendProject& project,
                                                                         int preferredPort,
                                                                         std::function<void(std::u16string)> onOutput,
                                                                         std::function<void(int)> onTermination) {
    stopDevServer();
    // If no port in the range binds, the preferred port is used anyway; for example, a preferred
    // port of 5173 tries 5173 through 5192.
    int port = firstAvailablePort(preferredPort, portAttempts);
    auto command = FrontendProjectCommands::devCommand(project, port);
    // Each launch gets a fresh identity, so a termination from an earlier run that arrives after
    // this one is recorded carries the old UUID and is ignored.
    UUID identity = UUID::random();
    std::weak_ptr<FrontendProjectRunner*> weak = self_;
    // Output and the end are acted on only while this run is the recorded one.
    auto isCurrent = [weak, identity]() -> FrontendProjectRunner* {
        auto runner = weak.lock();
        if (!runner || !*runner || (*runner)->devProcessID_ != identity) return nullptr;
        return *runner;
    };
    auto launched = FrontendProcessGroup::launch(
        command,
        [isCurrent, onOutput = std::move(onOutput)](std::u16string text) {
            if (isCurrent()) onOutput(std::move(text));
        },
        [isCurrent, onTermination = std::move(onTermination)](int status) {
            auto* runner = isCurrent();
            if (!runner) return;
            // The record is cleared before onTermination runs, so that callback can start a new
            // server without this run's state still in place.
            runner->devProcess_.reset();
            runner->devProcessID_.reset();
            onTermination(status);
        });
    if (!launched) return std::unexpected(launched.error());
    devProcess_ = std::move(*launched);
    devProcessID_ = identity;
    return *URL::parse(fmt::format("http://127.0.0.1:{}/", port));
}

void FrontendProjectRunner::stopDevServer() {
    if (!devProcess_) return;
    // The process is moved out before it is terminated, so devProcess_ is already empty if
    // terminating it leads back into the runner.
    auto process = std::move(devProcess_);
    devProcess_.reset();
    // Identity first: the end that follows finds no matching run.
    devProcessID_.reset();
    process->terminate();
}

int FrontendProjectRunner::firstAvailablePort(int start, int maxAttempts) {
    for (int port = start; port < start + maxAttempts; ++port) {
        // Each candidate port is probed with a throwaway socket. SO_REUSEADDR keeps a port in
        // TIME_WAIT from counting as taken, and closing the socket right after the bind frees the
        // port for the server.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (bound) return port;
    }
    return start;
}

void FrontendProjectRunner::installDependencies(const FrontendProject& project,
                                                std::function<void(std::u16string)> onOutput,
                                                std::function<void(FrontendCommandRunResult)> completion) {
    auto command = FrontendProjectCommands::installCommand(project);
    BackgroundTask::run(
        mainContext_, [command] { return runTerminatingCommand(command); },
        [onOutput = std::move(onOutput), completion = std::move(completion)](TerminatedCommand ended) {
            // Output that is only whitespace is not passed on, but completion always runs.
            if (!TextUtilities::trimmingWhitespaceAndNewlines(ended.output).empty()) onOutput(ended.output);
            completion(std::move(ended.result));
        });
}

FrontendProjectRunner::TerminatedCommand FrontendProjectRunner::runTerminatingCommand(const FrontendProcessCommand& command) {
    auto process = Subprocess::start(frontendProcessSetup(command, SubprocessSetup::Output::pipe));
    // A start failure reports the error text as the message, with empty output.
    if (!process) return {FrontendCommandRunResult::failure(u16(process.error())), {}};
    // Both streams are drained at once, so a command that prints more than a pipe holds
    // never blocks.
    auto [out, err] = process->communicate();
    int status = process->terminationStatus();
    auto decode = [](std::string_view bytes) { return UTF8::decode(bytes).value_or(std::u16string()); };
    // Standard output is placed before standard error, not interleaved with it; a stream that is
    // not valid UTF-8 contributes nothing.
    auto output = decode(out) + decode(err);
    if (status == 0) return {FrontendCommandRunResult::success(), output};
    // For example, exit status 2 with no output gives the message "Command failed with exit 2.".
    if (output.empty()) return {FrontendCommandRunResult::failure(u16(fmt::format("Command failed with exit {}.", status))), output};
    return {FrontendCommandRunResult::failure(output), output};
}

} // namespace tarnwick

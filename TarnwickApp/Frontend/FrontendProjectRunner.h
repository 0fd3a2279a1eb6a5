#pragma once
#include "TarnwickApp/Frontend/FrontendProcessGroup.h"
#include "TarnwickCore/Frontend/FrontendProcessCommand.h"
#include "TarnwickCore/Frontend/FrontendProject.h"
#include "TarnwickCore/Text/URL.h"
#include "TarnwickCore/Text/UUID.h"

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// How a command that runs to its end (such as "npm install") ended.
struct FrontendCommandRunResult {
    bool succeeded = false;
    std::u16string message;  // for a failure: what to show

    static FrontendCommandRunResult success() { return {true, {}}; }
    static FrontendCommandRunResult failure(std::u16string message) { return {false, std::move(message)}; }
    friend bool operator==(const FrontendCommandRunResult&, const FrontendCommandRunResult&) = default;
};

// Runs a frontend project's dev server for one window. Main thread only. The server runs in a
// process group of its own; stopping it, or releasing the runner, ends that whole group.
class FrontendProjectRunner {
public:
    FrontendProjectRunner();
    ~FrontendProjectRunner();
    FrontendProjectRunner(const FrontendProjectRunner&) = delete;
    FrontendProjectRunner& operator=(const FrontendProjectRunner&) = delete;

    bool hasDevProcess() const { return devProcess_ != nullptr; }
    const std::optional<UUID>& devProcessID() const { return devProcessID_; }
    // The recorded server's process group (its npm's process id), or -1.
    pid_t devProcessGroupID() const { return devProcess_ ? devProcess_->processGroupID() : -1; }
    // Whether the recorded server's group ends however the application ends (its guard and the
    // watch inside it run).
    bool devServerIsGuarded() const { return devProcess_ && devProcess_->isGuarded(); }

    // Stops a recorded server, then starts `npm run dev` on the first free port from
    // `preferredPort` and returns the address it will serve. `onOutput` gets the server's
    // output chunk by chunk; `onTermination` its exit status when it ends by itself (never
    // after a stop). Both are called on the main thread. The error is the launch failure's text.
    std::expected<URL, std::u16string> startDevServer(const FrontendProject& project, int preferredPort,
                                                      std::function<void(std::u16string)> onOutput,
                                                      std::function<void(int)> onTermination);

    // Forgets the recorded server and ends its process group; its end is then not reported.
    void stopDevServer();

    // The first port from `start` on that can be bound on 127.0.0.1, trying `maxAttempts`
    // ports; `start` when none can.
    static int firstAvailablePort(int start, int maxAttempts);
    static constexpr int portAttempts = 20;

    // Runs "npm install" in the project off the main thread. On the main thread, `onOutput`
    // gets the whole combined output once (when it is not blank), then `completion` the result.
    void installDependencies(const FrontendProject& project, std::function<void(std::u16string)> onOutput,
                             std::function<void(FrontendCommandRunResult)> completion);

    struct TerminatedCommand {
        FrontendCommandRunResult result;
        std::u16string output;  // standard output followed by standard error
    };
    // Runs the command to its end, draining both output streams together. Blocking.
    static TerminatedCommand runTerminatingCommand(const FrontendProcessCommand& command);

protected:
    GMainContext* mainContext_;
    std::shared_ptr<FrontendProcessGroup> devProcess_;
    std::optional<UUID> devProcessID_;
    // Cleared on release, so a late callback finds no runner.
    std::shared_ptr<FrontendProjectRunner*> self_ = std::make_shared<FrontendProjectRunner*>(this);
};

} // namespace tarnwick

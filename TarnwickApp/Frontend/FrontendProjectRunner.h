#pragma once
#include "TarnwickCore/Frontend/FrontendProcessCommand.h"
#include "TarnwickCore/Frontend/FrontendProject.h"
#include "TarnwickCore/Text/UUID.h"

#include <gio/gio.h>

#include <functional>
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

// Runs a frontend project's dev server for one window. Main thread only. A released runner
// terminates the server it still records.
class FrontendProjectRunner {
public:
    FrontendProjectRunner();
    ~FrontendProjectRunner();
    FrontendProjectRunner(const FrontendProjectRunner&) = delete;
    FrontendProjectRunner& operator=(const FrontendProjectRunner&) = delete;

    bool hasDevProcess() const { return devProcess_ != nullptr; }
    const std::optional<UUID>& devProcessID() const { return devProcessID_; }

    // Forgets the recorded server and asks it to terminate; its end is then not reported.
    void stopDevServer();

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
    GSubprocess* devProcess_ = nullptr;  // owned reference
    std::optional<UUID> devProcessID_;
};

} // namespace tarnwick

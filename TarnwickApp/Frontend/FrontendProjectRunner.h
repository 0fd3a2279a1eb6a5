#pragma once
#include "TarnwickCore/Text/UUID.h"

#include <gio/gio.h>

#include <optional>

namespace tarnwick {

// Runs a frontend project's dev server for one window. Main thread only. A released runner
// terminates the server it still records.
class FrontendProjectRunner {
public:
    FrontendProjectRunner() = default;
    ~FrontendProjectRunner();
    FrontendProjectRunner(const FrontendProjectRunner&) = delete;
    FrontendProjectRunner& operator=(const FrontendProjectRunner&) = delete;

    bool hasDevProcess() const { return devProcess_ != nullptr; }
    const std::optional<UUID>& devProcessID() const { return devProcessID_; }

    // Forgets the recorded server and asks it to terminate; its end is then not reported.
    void stopDevServer();

protected:
    GSubprocess* devProcess_ = nullptr;  // owned reference
    std::optional<UUID> devProcessID_;
};

} // namespace tarnwick

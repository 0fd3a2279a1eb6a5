#include "TarnwickApp/Frontend/FrontendProjectRunner.h"

#include <csignal>
#include <utility>

namespace tarnwick {

FrontendProjectRunner::~FrontendProjectRunner() {
    if (!devProcess_) return;
    g_subprocess_send_signal(devProcess_, SIGTERM);
    g_object_unref(devProcess_);
}

void FrontendProjectRunner::stopDevServer() {
    if (!devProcess_) return;
    GSubprocess* process = std::exchange(devProcess_, nullptr);
    devProcessID_.reset();
    // Identity first, then the signal: the termination that follows finds no matching run.
    g_subprocess_send_signal(process, SIGTERM);
    g_object_unref(process);
}

} // namespace tarnwick

#include "TarnwickApp/Formatter/DprintInputPipe.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <system_error>

#include <pthread.h>
#include <unistd.h>

namespace tarnwick {

std::optional<std::string> DprintInputPipe::writeAllAndClose(int fd, std::string_view bytes) {
    // SIGPIPE is held back on this thread only: ignoring it process-wide would also pass the
    // ignored signal on to every program the application starts.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool brokenPipe = false;
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            brokenPipe = errno == EPIPE;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (brokenPipe && !sigismember(&previous, SIGPIPE)) {
        timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // On Linux the descriptor is released even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) return std::error_code(errno, std::system_category()).message();
    return std::nullopt;
}

} // namespace tarnwick

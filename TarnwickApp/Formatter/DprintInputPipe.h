#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The writing end of the pipe that feeds the formatter its text.
struct DprintInputPipe {
    // Writes `bytes` to `fd` and closes it. A formatter that exits before reading everything
    // only ends the write (no SIGPIPE reaches the application); the exit status judges that
    // run. A failure to close is returned as the system's message, since the formatter may
    // then never see the end of its input.
    static std::optional<std::string> writeAllAndClose(int fd, std::string_view bytes);
};

} // namespace tarnwick

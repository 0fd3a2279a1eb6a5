#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tarnwick {

// Ends the dev servers' process groups however the application ends. Signals and exit() are
// handled in the application; SIGKILL and crashes are not, so a small process of ours, the
// guard, holds one end of a socket whose other end only the application holds. It is told of
// each group as it starts and before its leader is reaped; when the socket ends because the
// application is gone, it sends the groups still listed SIGTERM, then SIGKILL. (The death signal
// set on a group's leader reaches npm only, which does not pass it on.)
//
// The guard runs only while a group does: it starts with the first and is ended and reaped after
// the last. Main thread only.
class ProcessGroupGuard {
public:
    // Lists the group with the guard, starting the guard if none runs. A guard that cannot be
    // started leaves the group unguarded, not unstarted.
    static void watch(pid_t processGroupID);
    // Takes the group off the list; called before its leader is reaped, so the guard never
    // signals an id that may have passed on.
    static void forget(pid_t processGroupID);
    // The running guard's process id.
    static std::optional<pid_t> processID();
    // Ends the guard (its list empty) and waits for it to be reaped, for the application's exit.
    static void finishBlocking();
    // <directory of the executable>/../libexec/tarnwick/tarnwick-guard, or the path tests set.
    static std::filesystem::path executable();
    // For tests: the guard is looked for here instead (none: where it is installed).
    static void setExecutableForTesting(std::optional<std::filesystem::path> path);
};

} // namespace tarnwick

#pragma once
#include "TarnwickCore/Frontend/FrontendProcessCommand.h"

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// A long-running child started as the leader of a process group of its own: npm and the dev
// server npm starts under it. Its standard output and error are read on the main loop. Ending it
// ends the whole group: SIGTERM, then SIGKILL once the grace period has passed. The leader is
// reaped only after every member of its group has gone, so the group's id cannot pass to another
// group while a signal may still be sent to it. A group being ended stays owned process-wide
// until it has gone, whatever becomes of its runner. Main thread only.
class FrontendProcessGroup : public std::enable_shared_from_this<FrontendProcessGroup> {
public:
    using OutputHandler = std::function<void(std::u16string)>;
    using ExitHandler = std::function<void(int status)>;

    static constexpr std::chrono::milliseconds terminationGrace{3000};
    // How long the leader's last output may take to arrive after it exited.
    static constexpr std::chrono::milliseconds outputDrainLimit{1000};

    // Starts the command (standard input from /dev/null). `onOutput` gets every chunk read, as
    // UTF-8 text, as it comes; `onExit` gets the leader's exit status (the signal number when a
    // signal ended it) once, after the output it left in its pipes. Neither is called once
    // terminate() has been called. The text of a launch failure is the error's description.
    static std::expected<std::shared_ptr<FrontendProcessGroup>, std::u16string> launch(
        const FrontendProcessCommand& command, OutputHandler onOutput, ExitHandler onExit);

    FrontendProcessGroup(const FrontendProcessGroup&) = delete;
    FrontendProcessGroup& operator=(const FrontendProcessGroup&) = delete;
    ~FrontendProcessGroup();

    // The leader's process id, which is also the group's id.
    pid_t processGroupID() const { return pid_; }
    // The watch inside the group that ends it should the application vanish (with the guard or
    // not), or -1 when it could not be started.
    pid_t memberWatchID() const { return memberPid_; }
    // Whether both the guard and the watch inside the group run, so the group ends however the
    // application ends.
    bool isGuarded() const;
    // Stops reporting and ends the group.
    void terminate();

    // Groups still being ended, process-wide.
    static size_t endingGroupCount();
    // Ends every group still being ended before returning (for the application's exit).
    static void finishAllBlocking();
    // Whether a process that has not exited belongs to the group.
    static bool hasLiveMembers(pid_t processGroupID);

private:
    struct Stream {
        FrontendProcessGroup* owner = nullptr;
        int fd = -1;
        guint source = 0;
        std::string pending;  // the start of a character the next read completes
    };

    FrontendProcessGroup() = default;
    void watch();
    void startMemberWatch();
    // Answers whether the read filled the buffer: a flood is coming.
    bool readStream(Stream& stream);
    void closeStream(Stream& stream);
    bool checkLeaderExited();
    void leaderExited();
    void reportExitIfDrained();
    void pollEnding();
    void reapAndRelease();
    void removeSources();

    pid_t pid_ = -1;
    pid_t memberPid_ = -1;
    int memberPipe_ = -1;  // the writing end, held only by this process
    int pidfd_ = -1;
    guint pidfdSource_ = 0;
    guint timer_ = 0;      // exit polling without a pidfd, the drain limit, or the ending poll
    Stream out_, err_;
    OutputHandler onOutput_;
    ExitHandler onExit_;
    std::optional<int> exitStatus_;
    bool reported_ = false;
    bool ending_ = false;
    bool killed_ = false;
    bool reaped_ = false;
    std::chrono::steady_clock::time_point endDeadline_;
};

} // namespace tarnwick

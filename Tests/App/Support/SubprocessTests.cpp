/*
 * Checks how Subprocess starts child programs from a SubprocessSetup: arguments, a whole
 * environment or variables added on top, a working folder, an input descriptor handed over, output
 * piped, written to files or thrown away, a setup function run in the child, and a lowered
 * priority. Subprocess::start returns a value that tests false with error() when the program
 * cannot start; otherwise communicate() reads both outputs to their end and terminationStatus()
 * gives the exit code or the signal's number. Subprocess::spawnUnreaped instead hands back the pid
 * and the output and error descriptors, and leaves reading and reaping to the caller, which these
 * tests do with readToEnd and waitpid. Most children are shell scripts that report what they see
 * of themselves through /proc.
 */
#include "TarnwickApp/Support/Subprocess.h"
#include "TarnwickApp/Support/ThreadPriority.h"

#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fstream>
#include <poll.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// Runs the script through /bin/sh with both outputs piped back, so communicate() or readToEnd can
// read them.
SubprocessSetup shell(const std::string& script) {
    SubprocessSetup setup;
    setup.arguments = {"/bin/sh", "-c", script};
    setup.output = SubprocessSetup::Output::pipe;
    return setup;
}

// Everything a descriptor gives until its end; a generous wait that only catches a hang.
std::string readToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // A timeout only records the failure; the read below still runs.
        if (poll(&ready, 1, 20000) <= 0) ADD_FAILURE() << "no end of output";
        ssize_t count = read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is retried; 0 (end of output) or any other error ends
        // the loop.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return text;
}

// F_GETFD fails only on a descriptor that is not open, so this shows whether Subprocess closed one
// it took.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Subprocess, RunsToItsEndWithTheOutputsStatusEnvironmentAndFolderItWasGiven) {
    test::TemporaryFolder folder;
    struct Case {
        const char* name;
        SubprocessSetup setup;
        std::string output, error;
        int status;
    };
    auto inFolder = shell("pwd");
    inFolder.workingDirectory = folder.path();
    // The script is dropped: /usr/bin/env prints exactly the environment it got, so "ONLY=1" alone
    // shows nothing of this process's environment reached it.
    auto onlyGiven = shell("");
    onlyGiven.arguments = {"/usr/bin/env"};
    onlyGiven.environment = std::vector<std::string>{"ONLY=1"};
    // PATH comes only from this process's environment, so " and PATH" shows the added variable did
    // not replace the rest.
    auto onTop = shell("printf '%s' \"$TARNWICK_TEST_VARIABLE\"; [ -n \"$PATH\" ] && printf ' and PATH'");
    onTop.variables = {{"TARNWICK_TEST_VARIABLE", "set"}};
    auto replacing = shell("printf '%s' \"$HOME\"");
    replacing.variables = {{"HOME", "/replaced"}};
    Case cases[] = {
        {"both outputs and the exit code", shell("printf out; printf err >&2; exit 3"), "out", "err", 3},
        {"a signal's number", shell("kill -TERM $$"), "", "", SIGTERM},
        {"the folder", std::move(inFolder), folder.path().string() + "\n", "", 0},
        {"only the environment given", std::move(onlyGiven), "ONLY=1\n", "", 0},
        {"variables on top of this process's environment", std::move(onTop), "set and PATH", "", 0},
        {"a variable in place of this process's own", std::move(replacing), "/replaced", "", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = Subprocess::start(std::move(c.setup));
        ASSERT_TRUE(process) << process.error();
        // communicate() waits for the end of the child, after which terminationStatus() is read.
        auto [output, error] = process->communicate();
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(process->terminationStatus(), c.status);
    }
}

// A lowered child is lowered from its exec on, and the thread that starts it keeps its own
// priority: until the exec the child runs in this process's memory, where a starved child or
// thread holding the memory lock stalls the window's thread.
TEST(Subprocess, LowersTheChildNeverTheThreadThatStartsIt) {
    // A nice value other than 0 would shift every expected value below.
    if (getpriority(PRIO_PROCESS, 0) != 0) GTEST_SKIP() << "the tests run at a nice value of their own";
    // The child's nice value, the nineteenth field of its stat line, read once this side has
    // started it (it waits for a line first).
    auto childNice = [](bool lowest) {
        int input[2];
        // The child blocks on "go" from this pipe, so its stat line is read only after start() has
        // returned and any lowering has taken effect.
        EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
        // read splits the stat line on spaces, so the twentieth name, nice, holds the nineteenth
        // field; the last name takes the rest.
        auto setup = shell("read -r go; read -r pid name state parent group session tty tpgid flags minflt cminflt majflt"
                           " cmajflt utime stime cutime cstime priority nice rest < /proc/self/stat; printf '%s' \"$nice\"");
        setup.inputDescriptor = input[0];
        setup.lowestPriority = lowest;
        auto process = Subprocess::start(std::move(setup));
        EXPECT_TRUE(process) << process.error();
        EXPECT_EQ(write(input[1], "go\n", 3), 3);
        close(input[1]);
        return process ? process->communicate().standardOutput : std::string();
    };
    struct Case {
        const char* name;
        bool lowerThread, lowest;
        std::string nice;
    };
    const Case cases[] = {
        {"as started", false, false, "0"},
        {"at the lowest priority", false, true, "19"},
        {"from a thread whose children are lowered", true, false, "10"},
        {"at the lowest priority from such a thread", true, true, "19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string nice;
        int threadNiceAfter = -100;
        // A fresh thread for each case, so the lowering asked for by
        // lowerChildProcessesOfThisThread stays with that case alone.
        std::thread([&] {
            if (c.lowerThread) lowerChildProcessesOfThisThread();
            nice = childNice(c.lowest);
            // With gettid, getpriority reads this one thread's nice value, which must still be 0
            // after it started the child.
            threadNiceAfter = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        }).join();
        EXPECT_EQ(nice, c.nice);
        EXPECT_EQ(threadNiceAfter, 0);
    }
}

std::atomic<int> forks{0};

// Starting a child never copies this process: no fork happens (so fork's handlers never run),
// and no descriptor of this process reaches the child, close-on-exec or not.
TEST(Subprocess, StartsAChildWithoutForkingThisProcessOrLeakingItsDescriptors) {
    // Static, so the handler is registered once however often the test runs; it counts every fork
    // of this process.
    static const int registered = pthread_atfork([] { ++forks; }, nullptr, nullptr);
    ASSERT_EQ(registered, 0);
    int leaky[2];
    // Made without close-on-exec, so only Subprocess itself can keep it from the child.
    ASSERT_EQ(pipe(leaky), 0);
    const int before = forks.load();
    // $$ is the shell itself, so this lists every descriptor the child holds as the target of its
    // link.
    auto process = Subprocess::start(shell("for fd in /proc/$$/fd/*; do readlink \"$fd\"; done; exit 0"));
    ASSERT_TRUE(process) << process.error();
    auto [output, error] = process->communicate();
    EXPECT_EQ(forks.load(), before);
    EXPECT_EQ(process->terminationStatus(), 0);
    struct stat pipeStatus {};
    ASSERT_EQ(fstat(leaky[0], &pipeStatus), 0);
    // A pipe shows as "pipe:[inode]", so the inode from fstat names exactly this pipe.
    EXPECT_EQ(output.find("pipe:[" + std::to_string(pipeStatus.st_ino) + "]"), std::string::npos) << output;
    close(leaky[0]);
    close(leaky[1]);
}

TEST(Subprocess, TakesItsInputDescriptorAndWritesToFiles) {
    test::TemporaryFolder folder;
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    SubprocessSetup setup;
    setup.arguments = {"/bin/sh", "-c", "cat; printf done >&2"};
    setup.inputDescriptor = input[0];
    setup.outputFile = folder.path() / "out.txt";
    setup.errorFile = folder.path() / "err.txt";
    auto process = Subprocess::start(std::move(setup));
    ASSERT_TRUE(process) << process.error();
    // The reading end went to the child alone: closing the writing end ends its input.
    EXPECT_FALSE(isOpen(input[0]));
    // Closing the writing end below is the only end of input cat gets, since the reading end is
    // already shut here.
    ASSERT_EQ(write(input[1], "hello", 5), 5);
    close(input[1]);
    // wait() reaps the child without reading anything, because both outputs went to files.
    process->wait();
    EXPECT_EQ(process->terminationStatus(), 0);
    auto contents = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(contents(folder.path() / "out.txt"), "hello");
    EXPECT_EQ(contents(folder.path() / "err.txt"), "done");
}

TEST(Subprocess, AProgramThatCannotStartSaysWhy) {
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    SubprocessSetup setup;
    setup.arguments = {"/nonexistent/tarnwick-no-such-program"};
    setup.inputDescriptor = input[0];
    // Subprocess::start is given setup itself, not a moved copy, so it can be used again below.
    auto process = Subprocess::start(setup);
    ASSERT_FALSE(process);
    EXPECT_NE(process.error().find("tarnwick-no-such-program"), std::string::npos) << process.error();
    // The descriptor is closed even on failure, so the caller never closes it a second time.
    EXPECT_FALSE(isOpen(input[0])) << "taken even when the start fails";
    close(input[1]);
    // input[0] is already closed, so -1 keeps the second start from being handed it.
    setup.inputDescriptor = -1;
    auto unreaped = Subprocess::spawnUnreaped(setup);
    ASSERT_FALSE(unreaped);
    EXPECT_FALSE(unreaped.error().empty());
}

// setpgid(0, 0) makes the child lead a new process group whose id is its own pid.
void ownGroup(gpointer) { setpgid(0, 0); }

TEST(Subprocess, AnUnreapedChildIsLeftForTheCallerWithItsPipesAndSetUp) {
    struct Case {
        const char* name;
        bool ownGroup;
    };
    for (const Case& c : {Case{"in this group", false}, Case{"set up in a group of its own", true}}) {
        SCOPED_TRACE(c.name);
        // Prints the shell's pid and its process group, the fifth field of its stat line; the exit
        // code 4 is checked by waitpid below.
        auto setup = shell("read -r pid name state parent group rest < /proc/self/stat; printf '%s %s' \"$$\" \"$group\";"
                           " printf err >&2; exit 4");
        if (c.ownGroup) setup.childSetup = ownGroup;
        auto child = Subprocess::spawnUnreaped(std::move(setup));
        ASSERT_TRUE(child) << child.error();
        ASSERT_GT(child->pid, 0);
        EXPECT_TRUE(fcntl(child->output, F_GETFD) & FD_CLOEXEC);
        const std::string output = readToEnd(child->output);
        EXPECT_EQ(readToEnd(child->error), "err");
        const auto space = output.find(' ');
        ASSERT_NE(space, std::string::npos) << output;
        EXPECT_EQ(output.substr(0, space), std::to_string(child->pid));
        // The group equals the pid only when ownGroup ran in the child, e.g. "1234 1234" against
        // "1234 900".
        EXPECT_EQ(output.substr(space + 1) == std::to_string(child->pid), c.ownGroup) << output;
        // Not reaped behind the caller's back: its exit waits here.
        int status = 0;
        // The pid can still be waited for only if spawnUnreaped left it unreaped.
        ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 4);
    }
}

TEST(Subprocess, AnUnreapedChildCanReadADescriptorAndHaveItsOutputThrownAway) {
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    SubprocessSetup setup;
    // The exit code is 0 only if "go" came through the handed descriptor; the echo goes nowhere.
    setup.arguments = {"/bin/sh", "-c", "read -r line; echo \"$line\"; [ \"$line\" = go ] && exit 0; exit 1"};
    setup.output = SubprocessSetup::Output::discard;
    setup.inputDescriptor = input[0];
    auto child = Subprocess::spawnUnreaped(std::move(setup));
    ASSERT_TRUE(child) << child.error();
    // Output thrown away leaves no descriptor to read, shown as -1.
    EXPECT_EQ(child->output, -1);
    EXPECT_FALSE(isOpen(input[0]));
    ASSERT_EQ(write(input[1], "go\n", 3), 3);
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

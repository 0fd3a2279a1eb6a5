#include "TarnwickApp/Frontend/FrontendPreviewStore.h"
#include "TarnwickApp/Frontend/FrontendProjectRunner.h"
#include "TarnwickApp/Frontend/ProcessGroupGuard.h"

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"

#include <glibmm/spawn.h>
#include <glibmm/miscutils.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {
// A stand-in for npm: a shell script with the given body.
FrontendProject projectWithNpm(const TemporaryFolder& folder, const std::string& body) {
    auto npm = folder.write("bin/npm", "#!/bin/sh\n" + body);
    chmod(npm.c_str(), 0755);
    return FrontendProject(FrontendProjectKind::viteReact, folder.path() / "project", u"vite", false,
                           FrontendToolAvailability{npm.string(), npm.string()});
}
} // namespace

TEST(FrontendRunnerTests, TerminatingCommandsReportTheirOutputAndStatus) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    struct Case {
        std::string body;
        FrontendCommandRunResult result;
        std::vector<std::u16string> outputs;
    } cases[] = {
        {"echo \"$1 in $(basename \"$PWD\") CI=$CI\"; echo warn >&2\n", FrontendCommandRunResult::success(),
         {u"install in project CI=1\nwarn\n"}},
        {"exit 3\n", FrontendCommandRunResult::failure(u"Command failed with exit 3."), {}},
        {"echo; exit 1\n", FrontendCommandRunResult::failure(u"\n"), {}},
        {"head -c 1048576 /dev/zero | tr '\\0' x; exit 0\n", FrontendCommandRunResult::success(),
         {std::u16string(1048576, u'x')}},
    };
    for (const auto& c : cases) {
        FrontendProjectRunner runner;
        std::vector<std::u16string> outputs;
        std::optional<FrontendCommandRunResult> result;
        runner.installDependencies(
            projectWithNpm(folder, c.body), [&](std::u16string text) { outputs.push_back(std::move(text)); },
            [&](FrontendCommandRunResult ended) { result = std::move(ended); });
        ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); })) << c.body;
        EXPECT_EQ(*result, c.result) << c.body;
        EXPECT_EQ(outputs, c.outputs) << c.body;
    }
}

TEST(FrontendRunnerTests, TheLogKeepsItsLast4000Characters) {
    FrontendPreviewStore store;
    int changes = 0;
    store.signal_logText_changed().connect([&] { ++changes; });
    store.appendOutput(std::u16string(3999, u'a'));
    store.appendOutput(u"bc");
    EXPECT_EQ(store.logText(), std::u16string(3998, u'a') + u"bc");
    // Characters, not code units: a flag emoji is one character of four code units.
    store.appendOutput(u"\U0001F1EB\U0001F1F7");
    EXPECT_EQ(store.logText().size(), 3999u + 4u);
    EXPECT_TRUE(store.logText().ends_with(u"bc\U0001F1EB\U0001F1F7"));
    store.appendOutput(u"");
    EXPECT_EQ(changes, 4);  // every append notifies
}

// The store drives the project on its own, asking its host only for the project, the error
// line and the preview: a project that cannot run yet says why, with nothing started or reloaded.
TEST(FrontendPreviewStoreTests, APlainHostsProjectThatCannotRunSaysWhyAndStartsNothing) {
    std::optional<FrontendProject> project;
    std::optional<std::u16string> error;
    int reloads = 0, clears = 0;
    FrontendPreviewStore store(FrontendPreviewStore::Host{
        .project = [&]() -> const std::optional<FrontendProject>& { return project; },
        .setProject = [&](FrontendProject detected) { project = std::move(detected); },
        .setErrorMessage = [&](std::optional<std::u16string> message) { error = std::move(message); },
        .reloadPreview = [&] { ++reloads; },
        .clearPageInspection = [&] { ++clears; },
        .installFinished = [] {},
    });
    const FrontendToolAvailability tools{"/usr/bin/node", "/usr/bin/npm"}, noNode{std::nullopt, "/usr/bin/npm"},
        noNpm{"/usr/bin/node", std::nullopt};
    auto made = [](bool nodeModules, FrontendToolAvailability availability) {
        return std::optional(FrontendProject(FrontendProjectKind::viteReact, "/nowhere/site", u"vite", nodeModules,
                                             std::move(availability)));
    };
    struct Case {
        const char* name;
        std::optional<FrontendProject> project;
        bool install;  // else start
        std::optional<FrontendPreviewState> state;
        std::optional<std::u16string> error;
    } cases[] = {
        {"start without a project", std::nullopt, false, std::nullopt, u"No frontend project detected."},
        {"install without a project", std::nullopt, true, std::nullopt, u"No frontend project detected."},
        {"start before an install", made(false, tools), false, FrontendPreviewState::needsInstall(), std::nullopt},
        {"start without node", made(true, noNode), false,
         FrontendPreviewState::failed(u"Node.js was not found. Install Node.js before starting the Vite preview."),
         std::nullopt},
        {"start without npm", made(true, noNpm), false,
         FrontendPreviewState::failed(u"npm was not found. Install npm before starting the Vite preview."), std::nullopt},
        {"install without node", made(false, noNode), true,
         FrontendPreviewState::failed(u"Node.js was not found. Install Node.js before installing dependencies."),
         std::nullopt},
        {"install without npm", made(false, noNpm), true,
         FrontendPreviewState::failed(u"npm was not found. Install npm before installing dependencies."), std::nullopt},
    };
    for (const auto& c : cases) {
        project = c.project;
        error.reset();
        store.setState(FrontendPreviewState::ready());
        c.install ? store.install() : store.start();
        EXPECT_EQ(store.state(), c.state.value_or(FrontendPreviewState::ready())) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(store.runner().hasDevProcess()) << c.name;
    }
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(clears, 0);

    // The confirmation is offered only for a project.
    project.reset();
    store.requestInstall();
    EXPECT_FALSE(store.isShowingInstallConfirmation());
    project = made(false, tools);
    store.requestInstall();
    EXPECT_TRUE(store.isShowingInstallConfirmation());
}

TEST_F(WorkspaceStoreTest, DevServerOutputReloadsThePreviewOnlyWhileRunning) {
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });
    store->frontendPreviewStore().setState(FrontendPreviewState::installing());
    store->handleFrontendRunnerOutput(u"  VITE ready in 300 ms\n");
    EXPECT_EQ(reloads, 0);
    store->frontendPreviewStore().setState(FrontendPreviewState::running(*URL::parse("http://127.0.0.1:5173/")));
    store->handleFrontendRunnerOutput(u"  ➜  Local:   http://127.0.0.1:5173/\n");
    store->handleFrontendRunnerOutput(u"Loc");
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(store->frontendPreviewStore().logText(), u"  VITE ready in 300 ms\n  ➜  Local:   http://127.0.0.1:5173/\nLoc");

    store->installFrontendDependencies();
    EXPECT_EQ(error(), u"No frontend project detected.");
    store->setErrorMessage(std::nullopt);
    store->startFrontendPreview();
    EXPECT_EQ(error(), u"No frontend project detected.");
    EXPECT_FALSE(store->frontendRunner().hasDevProcess());
}

namespace {
bool groupGone(pid_t group) {
    return runMainLoopUntil([&] {
        return !FrontendProcessGroup::hasLiveMembers(group) && FrontendProcessGroup::endingGroupCount() == 0;
    });
}
bool processExists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// A server stand-in whose npm leaves a child behind that ignores SIGTERM, as a stuck dev server
// would: only SIGKILL ends the group.
constexpr const char* stubbornServer =
    "sh -c 'trap \"\" TERM; echo ready; while :; do sleep 0.2; done' &\n"
    "wait\n";
} // namespace

TEST(FrontendRunnerTests, TheDevServerRunsInAGroupOfItsOwnThatStoppingEnds) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    FrontendProjectRunner runner;
    std::u16string output;
    int terminations = 0;
    auto url = runner.startDevServer(
        projectWithNpm(folder, stubbornServer), 5173, [&](std::u16string text) { output += text; },
        [&](int) { ++terminations; });
    ASSERT_TRUE(url) << u8(url.error());
    const pid_t group = runner.devProcessGroupID();
    ASSERT_GT(group, 1);
    EXPECT_NE(group, getpgrp());
    ASSERT_TRUE(runMainLoopUntil([&] { return output.find(u"ready") != std::u16string::npos; }));

    auto stopped = std::chrono::steady_clock::now();
    runner.stopDevServer();
    EXPECT_FALSE(runner.hasDevProcess());
    EXPECT_FALSE(runner.devProcessID());
    EXPECT_EQ(FrontendProcessGroup::endingGroupCount(), 1u);  // still owned while it ends
    ASSERT_TRUE(groupGone(group));
    // The member that ignored SIGTERM lasted until the grace period ran out.
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, FrontendProcessGroup::terminationGrace - std::chrono::milliseconds(200));
    EXPECT_FALSE(processExists(group));  // npm was reaped, not left a zombie
    EXPECT_EQ(terminations, 0);

    // A server that ends by itself reports its status once, after the output it left; a
    // signal's number stands for the status of a process it ended.
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {"echo 'Port 5173 is already in use'; exit 1\n", 1},
        {"printf 'Port 5173 is already in use'; exit 127\n", 127},
        {"printf 'Port 5173 is already in use'; kill -TERM $$\n", 15},
    };
    for (const auto& c : cases) {
        std::u16string log;
        std::vector<int> statuses;
        ASSERT_TRUE(runner.startDevServer(
            projectWithNpm(folder, c.body), 5173, [&](std::u16string text) { log += text; },
            [&](int status) {
                statuses.push_back(status);
                EXPECT_NE(log.find(u"already in use"), std::u16string::npos);
            }));
        const pid_t pid = runner.devProcessGroupID();
        ASSERT_TRUE(runMainLoopUntil([&] { return !statuses.empty(); })) << c.body;
        ASSERT_TRUE(groupGone(pid));
        EXPECT_EQ(statuses, std::vector<int>{c.status}) << c.body;
        EXPECT_FALSE(runner.hasDevProcess());
    }
}

TEST(FrontendRunnerTests, AServerThatCannotBeLaunchedIsNotRecorded) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    FrontendProjectRunner runner;
    FrontendProject project(FrontendProjectKind::viteReact, folder.path() / "project", u"vite", true,
                            FrontendToolAvailability{"/usr/bin/node", (folder.path() / "no-npm").string()});
    auto url = runner.startDevServer(project, 5173, [](std::u16string) {}, [](int) {});
    ASSERT_FALSE(url);
    EXPECT_NE(u8(url.error()).find("no-npm"), std::string::npos) << u8(url.error());
    EXPECT_FALSE(runner.hasDevProcess());
    EXPECT_FALSE(runner.devProcessID());
}

TEST(FrontendRunnerTests, OutputComesChunkByChunkAndOnlyFromTheCurrentRun) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    auto runner = std::make_unique<FrontendProjectRunner>();
    std::vector<std::u16string> chunks;
    std::vector<std::string> ended;
    // A character cut between two writes (and so between two reads) is kept whole. The second
    // write waits until the first has been read, so the two never arrive as one read on a busy
    // machine; the run then stays up so that its end comes after the restart below.
    const auto go = folder.path() / "go";
    auto first = runner->startDevServer(
        projectWithNpm(folder, "printf 'Loc\\342\\236'; while [ ! -e '" + go.string() +
                                   "' ]; do sleep 0.05; done; printf '\\230al:'; sleep 30; exit 4\n"),
        5173, [&](std::u16string text) { chunks.push_back(std::move(text)); },
        [&](int) { ended.push_back("first"); });
    ASSERT_TRUE(first);
    ASSERT_TRUE(runMainLoopUntil([&] { return chunks.size() == 1; }));
    folder.write("go", "");
    ASSERT_TRUE(runMainLoopUntil([&] { return chunks.size() == 2; }));
    EXPECT_EQ(chunks, (std::vector<std::u16string>{u"Loc", u"\u2798al:"}));

    // Restart: the first run's end comes after the second started and is not reported.
    const pid_t firstGroup = runner->devProcessGroupID();
    auto second = runner->startDevServer(projectWithNpm(folder, "echo second; sleep 30\n"), 5173,
                                         [&](std::u16string text) { chunks.push_back(std::move(text)); },
                                         [&](int) { ended.push_back("second"); });
    ASSERT_TRUE(second);
    ASSERT_TRUE(groupGone(firstGroup));
    ASSERT_TRUE(runMainLoopUntil([&] { return chunks.back() == u"second\n"; }));
    EXPECT_TRUE(ended.empty());

    // Releasing the runner ends the server's group.
    const pid_t secondGroup = runner->devProcessGroupID();
    runner.reset();
    EXPECT_TRUE(groupGone(secondGroup));
    EXPECT_FALSE(processExists(secondGroup));
    EXPECT_TRUE(ended.empty());
}

// A window may draw without a pause (a spinner does, on a slow machine): what the server says
// still reaches the store, and the window goes on drawing.
TEST(FrontendRunnerTests, OutputIsReadWhileTheWindowKeepsDrawing) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    int draws = 0;
    // Drawing that is always due, at the priority the window draws at (GDK's redraw).
    const guint drawing = g_idle_add_full(
        G_PRIORITY_HIGH_IDLE + 20,
        [](gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return G_SOURCE_CONTINUE;
        },
        &draws, nullptr);
    std::u16string output;
    std::optional<int> drawsAtReady;
    auto runner = std::make_unique<FrontendProjectRunner>();
    ASSERT_TRUE(runner->startDevServer(
        projectWithNpm(folder, "echo '  VITE v5.4.0  ready in 120 ms'; sleep 30\n"), 5173,
        [&](std::u16string text) {
            output += text;
            if (!drawsAtReady && output.find(u"ready in") != std::u16string::npos) drawsAtReady = draws;
        },
        [](int) {}));
    EXPECT_TRUE(runMainLoopUntil([&] { return drawsAtReady && draws > *drawsAtReady + 100; }))
        << (drawsAtReady ? "the window stopped drawing" : "no output was read");
    g_source_remove(drawing);
    const pid_t group = runner->devProcessGroupID();
    runner.reset();
    EXPECT_TRUE(groupGone(group));
}

TEST(FrontendRunnerTests, GroupsStillEndingAreEndedBeforeTheApplicationExits) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    pid_t group = -1;
    {
        FrontendProjectRunner runner;
        std::u16string output;
        ASSERT_TRUE(runner.startDevServer(projectWithNpm(folder, stubbornServer), 5173,
                                          [&](std::u16string text) { output += text; }, [](int) {}));
        group = runner.devProcessGroupID();
        ASSERT_TRUE(runMainLoopUntil([&] { return output.find(u"ready") != std::u16string::npos; }));
    }
    // The main loop stops with the application; what is still ending is waited for.
    ASSERT_EQ(FrontendProcessGroup::endingGroupCount(), 1u);
    FrontendProcessGroup::finishAllBlocking();
    EXPECT_EQ(FrontendProcessGroup::endingGroupCount(), 0u);
    EXPECT_FALSE(FrontendProcessGroup::hasLiveMembers(group));
    EXPECT_FALSE(processExists(group));
}

namespace {
// A process's children running the guard (this process's by default), zombies included.
std::vector<pid_t> guardChildren(pid_t of = getpid()) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] < '1' || name[0] > '9') continue;
        std::string stat = readFile(entry.path() / "stat");
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int parent = 0, group = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) continue;
        // The guard leads a group of its own; the watch inside a server's group, the same
        // program until it renames itself, does not.
        if (parent == of && group == std::stoi(name) && stat.substr(open + 1, close - open - 1) == "tarnwick-guard")
            found.push_back(std::stoi(name));
    }
    return found;
}
} // namespace

// The guard that ends the servers should the application be killed runs once, only while a
// server does, and is reaped after the last one: starting, restarting and stopping leave no
// process of it behind.
TEST(FrontendRunnerTests, OneGuardRunsWhileServersDoAndNoneAfter) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    ASSERT_TRUE(fs::exists(ProcessGroupGuard::executable())) << ProcessGroupGuard::executable();
    ASSERT_TRUE(runMainLoopUntil([] { return guardChildren().empty(); }));
    FrontendProjectRunner runner;
    auto start = [&](const std::string& body) {
        std::u16string output;
        EXPECT_TRUE(runner.startDevServer(projectWithNpm(folder, body), 5173,
                                          [&](std::u16string text) { output += text; }, [](int) {}));
        EXPECT_TRUE(runMainLoopUntil([&] { return output.find(u"ready") != std::u16string::npos; }));
        return runner.devProcessGroupID();
    };
    // The first server takes a moment to shut down, so it is still ending when the second starts.
    const pid_t first = start("trap 'sleep 0.3; exit 0' TERM\necho ready\nsleep 30\n");
    const auto guard = ProcessGroupGuard::processID();
    ASSERT_TRUE(guard);
    EXPECT_EQ(guardChildren(), std::vector<pid_t>{*guard});

    const pid_t second = start("echo ready; sleep 30\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(first); }));
    ASSERT_TRUE(runMainLoopUntil([] { return FrontendProcessGroup::endingGroupCount() == 0; }));
    EXPECT_EQ(ProcessGroupGuard::processID(), guard);
    EXPECT_EQ(guardChildren(), std::vector<pid_t>{*guard});

    // A guard killed by someone else is replaced while a server runs, and reaped.
    kill(*guard, SIGKILL);
    ASSERT_TRUE(runMainLoopUntil([&] {
        auto now = ProcessGroupGuard::processID();
        return now && *now != *guard && guardChildren() == std::vector<pid_t>{*now};
    }));

    runner.stopDevServer();
    ASSERT_TRUE(groupGone(second));
    EXPECT_FALSE(ProcessGroupGuard::processID());
    EXPECT_TRUE(runMainLoopUntil([] { return guardChildren().empty(); })) << "the guard is reaped";
}

TEST(FrontendRunnerTests, TheFirstPortThatCanBeBoundOnLoopback) {
    auto listenOn = [](int port) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    };
    // Twenty-two free ports in a row, away from the ones the dev server tests use.
    int start = 0;
    std::vector<int> held;
    for (int base = 41730; base < 60000 && !start; base += 37) {
        for (int fd : held) close(fd);
        held.clear();
        for (int port = base; port < base + 20; ++port) {
            int fd = listenOn(port);
            if (fd < 0) break;
            held.push_back(fd);
        }
        if (held.size() == 20 && FrontendProjectRunner::firstAvailablePort(base + 20, 2) == base + 20) start = base;
    }
    ASSERT_NE(start, 0);
    EXPECT_EQ(FrontendProjectRunner::firstAvailablePort(start, 20), start);  // all taken: the start
    EXPECT_EQ(FrontendProjectRunner::firstAvailablePort(start, 21), start + 20);
    for (size_t i = 2; i < held.size(); ++i) close(held[i]);
    EXPECT_EQ(FrontendProjectRunner::firstAvailablePort(start, 20), start + 2);
    EXPECT_EQ(FrontendProjectRunner::firstAvailablePort(start, 0), start);
    close(held[0]);
    close(held[1]);
}

// Run by the stand-in npm of the test below: a server that holds a port on 127.0.0.1 until a
// signal ends it, as vite does.
TEST(FrontendRunnerTests, DISABLED_HoldsAPortUntilEnded) {
    const char* port = std::getenv("TARNWICK_TEST_HOLD_PORT");
    if (!port) GTEST_SKIP() << "runs only as the server of AnApplicationEndedByASignalOrByExitEndsItsServersFirst";
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    std::string ready = "holding port\n";
    (void)!write(STDOUT_FILENO, ready.data(), ready.size());
    for (;;) pause();
}

// Run by the test below in a process of its own: serves until a signal ends the process.
TEST(FrontendRunnerTests, DISABLED_ServesUntilSignalled) {
    const char* folder = std::getenv("TARNWICK_TEST_SERVE_FOLDER");
    if (!folder) GTEST_SKIP() << "runs only as the helper of AnApplicationEndedByASignalOrByExitEndsItsServersFirst";
    TemporaryFolder unused;
    fs::path root(folder);
    auto npm = root / "bin/npm";
    FrontendProject project(FrontendProjectKind::viteReact, root / "project", u"vite", true,
                            FrontendToolAvailability{npm.string(), npm.string()});
    FrontendProjectRunner runner;
    std::u16string output;
    ASSERT_TRUE(runner.startDevServer(project, 5173, [&](std::u16string text) { output += text; }, [](int) {}));
    ASSERT_TRUE(runMainLoopUntil([&] { return output.find(u"holding port") != std::u16string::npos; }));
    std::ofstream(root / "group") << runner.devProcessGroupID() << "\n";
    // Some library ends the process with exit() while the server runs.
    if (std::getenv("TARNWICK_TEST_SERVE_EXIT")) std::exit(3);
    runMainLoopUntil([] { return false; }, std::chrono::seconds(20));
}

namespace {
bool portIsFree(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

// An npm project whose leader, as npm does, ends on its death signal and leaves the server (this
// test binary, holding the port) running.
void projectWhoseServerHoldsPort(const TemporaryFolder& folder, int port) {
    projectWithNpm(folder, "trap 'exit 0' TERM INT HUP\n"
                           "TARNWICK_TEST_HOLD_PORT=" + std::to_string(port) + " '" +
                               fs::read_symlink("/proc/self/exe").string() +
                               "' --gtest_filter=FrontendRunnerTests.DISABLED_HoldsAPortUntilEnded"
                               " --gtest_also_run_disabled_tests &\n"
                               "wait\n");
}
} // namespace

// However the application ends, even by SIGKILL where nothing of it runs any more, its servers'
// groups end and their ports are free again.
TEST(FrontendRunnerTests, AnApplicationEndedByASignalOrByExitEndsItsServersFirst) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    const int port = FrontendProjectRunner::firstAvailablePort(39173, 200);
    ASSERT_TRUE(portIsFree(port));
    // npm leaves the server running when it is told to end; so does the group's leader here.
    // The server says it is ready only once it holds the port, so a signal to the group after
    // that reaches the server itself.
    projectWhoseServerHoldsPort(folder, port);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL, 0}) {  // 0: the process calls exit()
        fs::remove(folder.path() / "group");
        std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string(),
                                      "--gtest_filter=FrontendRunnerTests.DISABLED_ServesUntilSignalled",
                                      "--gtest_also_run_disabled_tests"};
        std::vector<std::string> envp;
        for (const auto& name : Glib::listenv()) envp.push_back(name + "=" + Glib::getenv(name));
        envp.push_back("TARNWICK_TEST_SERVE_FOLDER=" + folder.path().string());
        if (signal == 0) envp.push_back("TARNWICK_TEST_SERVE_EXIT=1");
        Glib::Pid child = 0;
        Glib::spawn_async("", argv, envp, Glib::SpawnFlags::DO_NOT_REAP_CHILD | Glib::SpawnFlags::STDOUT_TO_DEV_NULL,
                          {}, &child);
        ASSERT_TRUE(runMainLoopUntil([&] { return readFile(folder.path() / "group").ends_with("\n"); }));
        const pid_t group = std::stoi(readFile(folder.path() / "group"));
        if (signal != 0) {
            ASSERT_TRUE(FrontendProcessGroup::hasLiveMembers(group));
            kill(child, signal);
        }
        int status = 0;
        ASSERT_TRUE(runMainLoopUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
        if (signal != 0)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        // Asked to end as the application went, or ended by the guard once it had gone, the
        // group goes by itself and gives its port back.
        EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); })) << signal;
        EXPECT_TRUE(runMainLoopUntil([&] { return portIsFree(port); })) << signal;
    }
}

// A kill of everything named after the application takes its guard with it, at the same moment:
// the watch inside each server's group still ends the group, whichever of the two goes first.
TEST(FrontendRunnerTests, AServerEndsWhenTheApplicationAndItsGuardAreKilledTogether) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "project");
    const int port = FrontendProjectRunner::firstAvailablePort(39473, 200);
    ASSERT_TRUE(portIsFree(port));
    projectWhoseServerHoldsPort(folder, port);
    for (bool guardFirst : {true, false}) {
        SCOPED_TRACE(guardFirst ? "guard first" : "application first");
        fs::remove(folder.path() / "group");
        std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string(),
                                      "--gtest_filter=FrontendRunnerTests.DISABLED_ServesUntilSignalled",
                                      "--gtest_also_run_disabled_tests"};
        std::vector<std::string> envp;
        for (const auto& name : Glib::listenv()) envp.push_back(name + "=" + Glib::getenv(name));
        envp.push_back("TARNWICK_TEST_SERVE_FOLDER=" + folder.path().string());
        Glib::Pid child = 0;
        Glib::spawn_async("", argv, envp, Glib::SpawnFlags::DO_NOT_REAP_CHILD | Glib::SpawnFlags::STDOUT_TO_DEV_NULL,
                          {}, &child);
        ASSERT_TRUE(runMainLoopUntil([&] { return readFile(folder.path() / "group").ends_with("\n"); }));
        const pid_t group = std::stoi(readFile(folder.path() / "group"));
        const auto guards = guardChildren(child);
        ASSERT_EQ(guards.size(), 1u);
        ASSERT_TRUE(FrontendProcessGroup::hasLiveMembers(group));
        ASSERT_FALSE(portIsFree(port));
        for (pid_t pid : guardFirst ? std::vector<pid_t>{guards[0], child} : std::vector<pid_t>{child, guards[0]})
            kill(pid, SIGKILL);
        int status = 0;
        ASSERT_TRUE(runMainLoopUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }));
        EXPECT_TRUE(runMainLoopUntil([&] { return portIsFree(port); }));
        if (FrontendProcessGroup::hasLiveMembers(group)) kill(-group, SIGKILL);
    }
}

/*
 * Tests how the workspace store handles a Vite React site: detecting it from package.json, listing
 * its sources, choosing what the preview shows, and turning DOM records from the dev server's page
 * into candidates. It also covers installing dependencies with npm off the main thread and running
 * the dev server. WorkspaceFrontendTest writes a small project; WorkspaceDevServerTest gets the
 * server's output from a serve.sh script the tests write into the site, and counts preview
 * reloads. A result that comes back after another folder opens must leave that folder's state and
 * log alone, and every end of the server becomes one state change and one reload.
 */
#include "Tests/App/Workspace/DevServerPortLock.h"
#include "Tests/App/Workspace/WorkspaceDevServerFixture.h"
#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"

#include <glibmm/main.h>
#include <glibmm/spawn.h>

#include <ctime>
#include <iostream>

#include <map>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {
// A "dev" script and the react, react-dom and vite dependencies make the folder count as a Vite
// React project.
constexpr std::string_view viteManifest = R"({
  "scripts": {"dev": "vite"},
  "dependencies": {"react": "^18.0.0", "react-dom": "^18.0.0"},
  "devDependencies": {"vite": "^5.0.0"}
})";

class WorkspaceFrontendTest : public WorkspaceStoreTest {
protected:
    void SetUp() override {
        write("package.json", viteManifest);
        write("index.html", page("Shell"));
        write("src/App.tsx", "export default function App() { return <h1>Hi</h1>; }\n");
        write("src/main.jsx", "import App from './App';\n");
        // A file under node_modules is skipped, so only App.tsx and main.jsx count toward the
        // source count of 2.
        write("src/node_modules/x.js", "skipped");
        test::loadSite(*store, site());
        // The load must succeed here, so a failure in a later test comes from the feature under
        // test.
        ASSERT_EQ(store->errorMessage(), std::nullopt);
    }
    void TearDown() override { waitForIdleGit(); }
};
} // namespace

TEST_F(WorkspaceFrontendTest, AViteProjectListsItsSourcesAndSelectsTheApp) {
    ASSERT_TRUE(store->frontendProject());
    // The app component is selected first, not index.html.
    EXPECT_EQ(store->selectedPageID(), u"src/App.tsx");
    EXPECT_EQ(store->sourceDocumentCount(), 2u);
    // Until a dev server runs, the app source previews as a message; a static page such as
    // index.html still previews as itself.
    EXPECT_EQ(store->previewTarget(), PreviewTarget::unavailable(u"Start Vite Preview to render this frontend project."));
    EXPECT_EQ(store->frontendInstallCommandDescription(),
              u"Tarnwick will run `npm install` in " + u16(site().string()) + u".");
    EXPECT_EQ(store->frontendPreviewStore().state(), store->frontendProject()->initialPreviewState());
    ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
    EXPECT_EQ(store->previewTarget().asStaticPage()->pageID, u"index.html");

    // Requesting an install only raises the confirmation. The store and the frontend preview store
    // share this flag, so clearing it through one clears it in the other.
    store->requestFrontendDependencyInstall();
    EXPECT_TRUE(store->isShowingFrontendInstallConfirmation());
    store->setIsShowingFrontendInstallConfirmation(false);
    EXPECT_FALSE(store->frontendPreviewStore().isShowingInstallConfirmation());
}

TEST_F(WorkspaceFrontendTest, ARunningDevServerIsWhatThePreviewShows) {
    // Setting the running state by hand, with no process, is enough to point the preview at the
    // server's address, even for index.html.
    auto url = *URL::parse("http://127.0.0.1:5173/");
    store->frontendPreviewStore().setState(FrontendPreviewState::running(url));
    ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
    EXPECT_EQ(store->previewTarget(), PreviewTarget::frontendServer(FrontendProjectKind::viteReact, url));

    // Fences on the dev server's page become one generated candidate per record.
    std::vector<CorvallumDOMRecord> records{
        record(u"h1", {0, 0, 10, 10}, u"text", u"  Hello \n"),
        record(u"p", {5, 0, 10, 10}, u"  trimmed  ", u"   "),
        record(u"div", {0, 0, 0, 10}, std::nullopt, std::nullopt),
    };
    // A label is the last text argument trimmed, if not blank, else the one before it, else the
    // tag in angle brackets. The overlap is the share of the frame inside {0, 0, 10, 10}: the h1
    // gives 1.0, the p shifted to x 5 gives 0.5, and the zero-width div gives 0.0.
    store->applyCorvallumRecords(records, {0, 0, 10, 10}, u"index.html");
    // The candidates are built asynchronously, so the loop waits for a result.
    ASSERT_TRUE(runMainLoopUntil([&] { return store->corvallumStore().result().has_value(); }));
    const auto& result = store->corvallumStore().result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->candidates.size(), 3u);
    std::map<std::u16string, double> overlapByLabel;
    for (const auto& candidate : result->candidates) {
        EXPECT_EQ(candidate.confidence, CorvallumConfidence::generatedOrExternal);
        EXPECT_EQ(candidate.kind, CorvallumCandidateKind::unknown);
        EXPECT_FALSE(candidate.sourceRange);
        overlapByLabel[candidate.label] = candidate.overlapFraction;
    }
    EXPECT_EQ(overlapByLabel, (std::map<std::u16string, double>{{u"Hello", 1.0}, {u"trimmed", 0.5}, {u"<div>", 0.0}}));

    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });
    // Stopping a running preview reloads once; the second stop finds it already stopped and does
    // not reload.
    store->stopFrontendPreview();
    EXPECT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::stopped());
    EXPECT_EQ(reloads, 1);
    store->stopFrontendPreview();  // not running any more: nothing to reload
    EXPECT_EQ(reloads, 1);
}

// A package.json that cannot be parsed fails the whole load, not just frontend detection: there is
// no root URL or site map, and the error line is set.
TEST_F(WorkspaceStoreTest, AManifestThatIsNotJSONFailsTheLoad) {
    write("index.html", page("Home"));
    write("package.json", "{ not json");
    test::loadSite(*store, site());
    EXPECT_FALSE(store->rootURL());
    EXPECT_FALSE(store->siteMap());
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::unsupported(u"No frontend project detected."));
}

// npm runs off the main thread; a folder opened meanwhile keeps its own preview state and log
// when the install ends. npm is kept offline with an empty cache, so it fails at once.
TEST_F(WorkspaceFrontendTest, AnInstallEndingAfterAnotherFolderOpenedLeavesThatFolderAlone) {
    // The test needs the node and npm that the project's tool detection found, and is skipped
    // without them.
    const auto& tools = store->frontendProject()->toolAvailability;
    if (!tools.nodePath || !tools.npmPath) GTEST_SKIP() << "node and npm are not installed";
    TemporaryFolder cache;
    // The npm_config_ environment variables make npm offline with an empty cache for the test's
    // duration; the destructor removes them even when an assertion returns early.
    struct OfflineNpm {
        explicit OfflineNpm(const fs::path& cache) {
            setenv("npm_config_offline", "true", 1);
            setenv("npm_config_cache", cache.c_str(), 1);
        }
        ~OfflineNpm() {
            unsetenv("npm_config_offline");
            unsetenv("npm_config_cache");
        }
    } offline(cache.path());
    // npm writes its logs into the cache's _logs folder, and a log containing "verbose exit" shows
    // the process has ended; the error_code overload yields no entries, rather than throwing,
    // while the folder is missing.
    auto npmEnded = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(cache.path() / "_logs", error))
            if (readFile(entry.path()).find("verbose exit") != std::string::npos) return true;
        return false;
    };

    // The state becomes installing synchronously, and the install is still running when the plain
    // folder is loaded.
    store->installFrontendDependencies();
    EXPECT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::installing());
    TemporaryFolder plain;
    plain.write("index.html", page("Plain"));
    test::loadSite(*store, plain.path());
    ASSERT_TRUE(runMainLoopUntil(npmEnded));
    // npm's end is posted back to the main loop, so the test waits for it to land before checking
    // the plain folder.
    ASSERT_TRUE(waitForBackgroundResults());  // the install's end has come back
    EXPECT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::unsupported(u"No Vite React project detected."));
    EXPECT_EQ(store->frontendPreviewStore().logText(), u"");
    EXPECT_FALSE(store->frontendProject());

    // The same failure in the folder that is still open is reported.
    test::loadSite(*store, site());
    // In the folder still open, the same offline failure ends as failed, with npm's ENOTCACHED
    // error in the log.
    store->installFrontendDependencies();
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return store->frontendPreviewStore().state().kind == FrontendPreviewState::Kind::failed; }));
    EXPECT_NE(store->frontendPreviewStore().logText().find(u"ENOTCACHED"), std::u16string::npos);
}


TEST_F(WorkspaceDevServerTest, StartsOnTheFirstFreePortAndTurnsEveryEndIntoAState) {
    DevServerPortLock portLock;
    // Another program holds the first free port; the server takes the next one.
    const int taken = FrontendProjectRunner::firstAvailablePort(5173, 20);
    HeldPort held(taken);
    ASSERT_TRUE(held.isHeld());
    const int expected = FrontendProjectRunner::firstAvailablePort(taken + 1, 20);
    write("serve.sh", "echo \"serving $*\"; sleep 30\n");
    store->startFrontendPreview();
    const auto url = *URL::parse("http://127.0.0.1:" + std::to_string(expected) + "/");
    // The state is running as soon as the start returns; the log begins with the command line, and
    // the start reloads once.
    ASSERT_EQ(state(), FrontendPreviewState::running(url));
    EXPECT_EQ(store->previewTarget(), PreviewTarget::frontendServer(FrontendProjectKind::viteReact, url));
    // --strictPort makes Vite exit rather than move to another port, so the URL shown always
    // matches the chosen port.
    const std::u16string args = u"--host 127.0.0.1 --port " + u16(std::to_string(expected)) + u" --strictPort";
    EXPECT_EQ(store->frontendPreviewStore().logText(), u"$ npm run dev -- " + args + u"\n");
    EXPECT_EQ(reloads, 1);
    // The script echoes its arguments, which shows that the dev script receives "vite" followed by
    // these arguments.
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return store->frontendPreviewStore().logText().find(u"serving vite " + args) != std::u16string::npos; }));

    // Every way the server can end, and the single reload that shows it.
    struct Case {
        std::string body;
        FrontendPreviewState end;
    } cases[] = {
        {"exit 0\n", FrontendPreviewState::stopped()},
        {"exit 127\n", FrontendPreviewState::failed(u"Vite preview could not find a required command. Check that "
                                                    u"Node.js and npm are available to Tarnwick.")},
        {"echo 'Port is already in use'; exit 1\n",
         FrontendPreviewState::failed(u"Vite preview exited unexpectedly. Check the preview log for details.")},
    };
    // Each case restarts the server with a script that ends after a short sleep. Exit 0 reads as
    // stopped, 127 (the shell's code for a command not found) as a missing command, and any other
    // failure as an unexpected exit.
    for (const auto& c : cases) {
        write("serve.sh", "sleep 0.3\n" + c.body);
        store->startFrontendPreview();
        ASSERT_TRUE(isRunning()) << c.body;
        int reloadsAtEnd = -1;
        // The count is recorded when the state changes to its end, so the reload that shows the
        // end must follow that change: exactly one more.
        auto watch = store->frontendPreviewStore().signal_state_changed().connect([&] { reloadsAtEnd = reloads; });
        ASSERT_TRUE(waitUntilEnded()) << c.body;
        watch.disconnect();
        // Once the process is gone, the state must still be the end state, with nothing changed
        // afterwards.
        ASSERT_TRUE(waitUntilGone()) << c.body;
        EXPECT_EQ(state(), c.end) << c.body;
        EXPECT_EQ(reloads, reloadsAtEnd + 1) << c.body;
    }
    // Output printed just before the exit still reaches the log.
    EXPECT_NE(store->frontendPreviewStore().logText().find(u"Port is already in use"), std::u16string::npos);
}

TEST_F(WorkspaceDevServerTest, WarmUpReloadsThenStopAndALateEndThatChangesNothing) {
    store->startFrontendPreview();
    ASSERT_TRUE(isRunning());
    const URL url = *state().runningURL();
    // The start reloads once; three warm-up reloads follow, bringing the count to 4.
    EXPECT_EQ(reloads, 1);
    // Three warm-up reloads, the last about 2.85 s after the start.
    EXPECT_TRUE(runMainLoopUntil([&] { return reloads == 4; }, std::chrono::seconds(60)));
    // The warm-up schedule must be empty, so no late reload lands after the count is checked.
    ASSERT_TRUE(runMainLoopUntil([&] { return store->frontendPreviewStore().pendingWarmupReloads() == 0; }));
    EXPECT_EQ(reloads, 4);

    // The group id is read before the stop so the test can watch the group's members die
    // afterwards.
    const pid_t group = store->frontendRunner().devProcessGroupID();
    // The stop sets the stopped state and reloads at once; the process's later end changes neither
    // the state nor the count.
    store->stopFrontendPreview();
    EXPECT_EQ(state(), FrontendPreviewState::stopped());
    EXPECT_EQ(reloads, 5);
    EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }));
    ASSERT_TRUE(waitUntilGone());
    EXPECT_EQ(state(), FrontendPreviewState::stopped());
    EXPECT_EQ(reloads, 5);

    // A server that talks and fails as it is stopped, because another folder is opened, leaves
    // that folder's state and log alone.
    write("serve.sh", "trap 'echo stopping; exit 1' TERM\necho up\nsleep 30 &\nwait\n");
    store->startFrontendPreview();
    ASSERT_TRUE(runMainLoopUntil([&] { return store->frontendPreviewStore().logText().ends_with(u"up\n"); }));
    const pid_t second = store->frontendRunner().devProcessGroupID();
    TemporaryFolder plain;
    plain.write("index.html", page("Plain"));
    test::loadSite(*store, plain.path());
    // Loading the other folder drops the dev process at once; its members die asynchronously.
    EXPECT_FALSE(store->frontendRunner().hasDevProcess());
    EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(second); }));
    ASSERT_TRUE(waitUntilGone());
    EXPECT_EQ(state(), FrontendPreviewState::unsupported(u"No Vite React project detected."));
    EXPECT_EQ(store->frontendPreviewStore().logText(), u"");
    EXPECT_EQ(store->previewTarget().asStaticPage()->pageID, u"index.html");
    (void)url;
}

// While a server prints 10 MB, the log keeps the last 4000 characters and the output's end
// arrives. tarnwick-window-bench measures how long the main thread is held meanwhile.
TEST_F(WorkspaceDevServerTest, TenMegabytesOfOutputEndInTheLogsLastCharacters) {
    write("serve.sh", "yes 'vite: transforming modules' | head -c 10485760\necho END-OF-OUTPUT\nsleep 30\n");
    store->startFrontendPreview();
    ASSERT_TRUE(isRunning());
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return store->frontendPreviewStore().logText().ends_with(u"END-OF-OUTPUT\n"); },
        std::chrono::seconds(60)));
    const auto& log = store->frontendPreviewStore().logText();
    // The log is trimmed to logLimit characters, and trimming keeps the end.
    EXPECT_EQ(log.size(), FrontendPreviewStore::logLimit);
    EXPECT_TRUE(log.ends_with(u"vite: transforming modules\nEND-OF-OUTPUT\n") || log.ends_with(u"END-OF-OUTPUT\n"));
}

TEST_F(WorkspaceDevServerTest, ReleasingTheStoreEndsTheServer) {
    write("serve.sh", "echo up\nsleep 30\n");
    store->startFrontendPreview();
    ASSERT_TRUE(runMainLoopUntil([&] { return store->frontendPreviewStore().logText().ends_with(u"up\n"); }));
    const pid_t group = store->frontendRunner().devProcessGroupID();
    ASSERT_TRUE(FrontendProcessGroup::hasLiveMembers(group));
    // Releasing the store must end the server's group, and the count of groups being ended must
    // drop to zero; the /proc entry for the group id disappears only once that process has been
    // reaped.
    store.reset();
    EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }));
    EXPECT_TRUE(runMainLoopUntil([] { return FrontendProcessGroup::endingGroupCount() == 0; }));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(group)));
}

// Vite colours its words and the pipe may cut them anywhere: the preview reloads once each has
// come whole ("ready in", then "Local:"), and the server shows as starting until the first.
TEST_F(WorkspaceDevServerTest, TheReadyWordsReloadOnceWholeHoweverTheyAreCutOrColoured) {
    // The Vite banner is split inside "ready", inside a colour escape and inside "Local", so the
    // words only come whole across pieces.
    const std::vector<std::string> pieces{"\n  \033[32m\033[1mVITE\033[22m v6.3.5\033[39m  \033[2mrea",
                                          "dy in\033[22m \033[1m1667\033[2", "2m ms\n\n  \033[1mLoc",
                                          "al\033[22m:   http://127.0.0.1:5173/\n"};
    std::string serve;
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string octal;
        // Escape and newline bytes are written as \033 and \n inside the printf format, which
        // turns them back into bytes.
        for (char c : pieces[i]) octal += c == '\033' ? std::string("\\033") : c == '\n' ? std::string("\\n") : std::string(1, c);
        // Each piece waits for its go-N file, so the test releases the pieces one at a time.
        serve += "while [ ! -f go-" + std::to_string(i) + " ]; do sleep 0.05; done\nprintf '" + octal + "'\n";
    }
    write("serve.sh", serve + "sleep 30\n");
    store->startFrontendPreview();
    ASSERT_TRUE(isRunning());
    ASSERT_TRUE(runMainLoopUntil([&] { return store->frontendPreviewStore().pendingWarmupReloads() == 0; }));
    ASSERT_EQ(reloads, 4);  // the start's and the warm-up's

    struct Step {
        int reloads;
        bool starting;
    } after[] = {{4, true}, {5, false}, {5, false}, {6, false}};
    for (size_t i = 0; i < pieces.size(); ++i) {
        write("go-" + std::to_string(i), "");
        // The log keeps the escape codes as they came, so it can end with the raw piece.
        ASSERT_TRUE(runMainLoopUntil([&] { return u8(store->frontendPreviewStore().logText()).ends_with(pieces[i]); }))
            << "piece " << i;
        EXPECT_EQ(reloads, after[i].reloads) << "piece " << i;
        EXPECT_EQ(store->frontendPreviewStore().isServerStarting(), after[i].starting) << "piece " << i;
    }
}

// A load of the running server's address that was refused is tried again after a wait, one
// retry at a time; nothing else is, and a stop cancels it.
TEST_F(WorkspaceDevServerTest, ARefusedLoadOfTheRunningServerIsTriedAgain) {
    auto& preview = store->frontendPreviewStore();
    store->startFrontendPreview();
    ASSERT_TRUE(isRunning());
    const std::string url = state().runningURL()->absoluteString();
    ASSERT_TRUE(runMainLoopUntil([&] { return preview.pendingWarmupReloads() == 0; }));
    ASSERT_EQ(reloads, 4);

    // Refusals of other addresses schedule nothing: another port, the site's own scheme, and the
    // server's port with a 0 appended (5173 becomes 51730).
    for (const std::string& other :
         std::vector<std::string>{"http://127.0.0.1:1/", "tarnwick-site://site/index.html", url.substr(0, url.size() - 1) + "0/"}) {
        preview.previewLoadRefused(other);
        EXPECT_FALSE(preview.hasPendingLoadRetry()) << other;
    }
    // A refusal of the server's address, or of a path under it, schedules one retry; a second
    // refusal while it waits adds nothing, and the retry reloads once.
    for (const std::string& refused : std::vector<std::string>{url, url + "about"}) {
        const int before = reloads;
        preview.previewLoadRefused(refused);
        preview.previewLoadRefused(refused);  // the retry already waiting is enough
        EXPECT_TRUE(preview.hasPendingLoadRetry());
        ASSERT_TRUE(runMainLoopUntil([&] { return !preview.hasPendingLoadRetry(); }));
        EXPECT_EQ(reloads, before + 1) << refused;
    }

    preview.previewLoadRefused(url);
    ASSERT_TRUE(preview.hasPendingLoadRetry());
    const int beforeStop = reloads;
    // The stop cancels the waiting retry and adds only its own reload; once stopped, a refusal
    // schedules nothing.
    store->stopFrontendPreview();
    EXPECT_FALSE(preview.hasPendingLoadRetry());
    EXPECT_EQ(reloads, beforeStop + 1);  // the stop's own
    preview.previewLoadRefused(url);
    EXPECT_FALSE(preview.hasPendingLoadRetry());
}

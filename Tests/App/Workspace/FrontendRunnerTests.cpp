#include "TarnwickApp/Frontend/FrontendPreviewStore.h"
#include "TarnwickApp/Frontend/FrontendProjectRunner.h"

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"

#include <sys/stat.h>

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
}

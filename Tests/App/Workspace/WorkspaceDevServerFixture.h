#pragma once
#include "TarnwickApp/Frontend/FrontendProcessGroup.h"
#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"

namespace tarnwick::test {

// A project whose "dev" script runs serve.sh through the real npm, standing in for Vite.
class WorkspaceDevServerTest : public WorkspaceStoreTest {
protected:
    void SetUp() override {
        auto tools = FrontendToolAvailability::current();
        if (!tools.nodePath || !tools.npmPath) GTEST_SKIP() << "node and npm are not installed";
        writeServeScriptProject("sleep 30\n");
        write("index.html", page("Shell"));
        std::filesystem::create_directories(site() / "node_modules");
        test::loadSite(*store, site());
        ASSERT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::ready());
        store->signal_previewReloadToken_changed().connect([this] { ++reloads; });
    }
    void TearDown() override {
        const pid_t group = store ? store->frontendRunner().devProcessGroupID() : -1;
        store.reset();
        if (group > 1) {
            EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }));
        }
        EXPECT_TRUE(runMainLoopUntil([] { return FrontendProcessGroup::endingGroupCount() == 0; }));
    }
    const FrontendPreviewState& state() const { return store->frontendPreviewStore().state(); }
    bool isRunning() const { return state().runningURL().has_value(); }
    bool waitUntilEnded() {
        const pid_t group = store->frontendRunner().devProcessGroupID();
        return runMainLoopUntil([&] { return !isRunning(); }) &&
               runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); });
    }

    // Until every server group that was ended has been reaped and let go: nothing it started can
    // reach the store after this.
    static bool waitUntilGone() {
        return runMainLoopUntil([] { return FrontendProcessGroup::endingGroupCount() == 0; });
    }

    int reloads = 0;
};

} // namespace tarnwick::test

// A dev server printing 10 MB: how long the main thread is held while the log takes it, against
// npm printing the same into /dev/null.
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Tests/App/Workspace/WorkspaceDevServerFixture.h"
#include "Tests/Support/MainLoopGapMeter.h"

#include <glibmm/spawn.h>

#include <optional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using WorkspaceDevServerFigures = WorkspaceDevServerTest;

// The window stays responsive while a server prints 10 MB, and the log keeps the last 4000
// characters. A gap is measured on the main thread's CPU clock, so a loaded machine that
// takes the processor away does not count; the wall-clock gap is printed beside it.
TEST_F(WorkspaceDevServerFigures, TenMegabytesOfOutput) {
    // Baseline: the same output through npm into /dev/null.
    write("serve.sh", "yes 'vite: transforming modules' | head -c 10485760\necho END-OF-OUTPUT\n");
    auto baselineStart = std::chrono::steady_clock::now();
    int status = 0;
    Glib::spawn_sync(site().string(), {*store->frontendProject()->toolAvailability.npmPath, "run", "dev"},
                     Glib::SpawnFlags::STDOUT_TO_DEV_NULL | Glib::SpawnFlags::STDERR_TO_DEV_NULL, {}, nullptr,
                     nullptr, &status);
    auto baseline = std::chrono::steady_clock::now() - baselineStart;

    write("serve.sh", "yes 'vite: transforming modules' | head -c 10485760\necho END-OF-OUTPUT\nsleep 30\n");
    std::optional<MainLoopGapMeter> meter(std::in_place, 5);
    auto started = std::chrono::steady_clock::now();
    store->startFrontendPreview();
    ASSERT_TRUE(isRunning());
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return store->frontendPreviewStore().logText().ends_with(u"END-OF-OUTPUT\n"); },
        std::chrono::seconds(60)));
    auto elapsed = std::chrono::steady_clock::now() - started;
    const double longestCPU = meter->longestCPU(), longestWall = meter->longest();
    meter.reset();
    EXPECT_EQ(store->frontendPreviewStore().logText().size(), FrontendPreviewStore::logLimit);
    using Ms = std::chrono::duration<double, std::milli>;
    bench::context("dev server printing 10 MB: npm into /dev/null", Ms(baseline).count(), "ms");
    bench::context("dev server printing 10 MB: into the log", Ms(elapsed).count(), "ms");
    bench::figure("dev server printing 10 MB: longest main-loop gap (main-thread CPU)", longestCPU, "ms", 50);
    bench::context("dev server printing 10 MB: longest main-loop gap (wall)", longestWall, "ms");
}

} // namespace

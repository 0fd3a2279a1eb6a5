// A fence over a whole page of 20,000 elements through the store: how long handing the records
// to the worker takes, and how long the main loop is held until the result is in place.
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Corvallum/CorvallumStore.h"
#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/MainLoopGapMeter.h"

#include <chrono>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using WorkspaceFenceFigures = WorkspaceStoreTest;

// The records of a fence over a whole page of 20,000 elements, one per element as the
// collector sends them: the main loop keeps running while they are mapped.
TEST_F(WorkspaceFenceFigures, AWholePageFence) {
    std::vector<CorvallumDOMRecord> records;
    double y = 0;
    ASSERT_NO_FATAL_FAILURE(loadWholePageWithAFenceInPlace(records, y));

    size_t recordCount = records.size();
    MainLoopGapMeter gaps;
    auto started = std::chrono::steady_clock::now();
    store->applyCorvallumRecords(std::move(records), {0, 0, 1000, y + 100}, u"index.html");
    double handing = bench::millisecondsSince(started);
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isMappingCorvallumRecords(); }, std::chrono::seconds(60)));
    double whole = bench::millisecondsSince(started);
    double longest = gaps.longest();
    ASSERT_TRUE(store->corvallumStore().result());
    EXPECT_EQ(store->corvallumStore().result()->selection.fence.height, y + 100);
    EXPECT_GE(store->corvallumStore().result()->candidates.size(), recordCount);
    bench::context("whole-page fence: records", static_cast<double>(recordCount), "");
    bench::figure("whole-page fence: handing the records to the worker", handing, "ms", 50);
    bench::context("whole-page fence: result after", whole, "ms");
    bench::figure("whole-page fence: longest main-loop gap meanwhile", longest, "ms", 50);
}

} // namespace

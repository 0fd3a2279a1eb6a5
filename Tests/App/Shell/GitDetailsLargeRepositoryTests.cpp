// The Git details sheet on a repository of 20,000 commits and 5,000 changed files: every change
// is listed, the page's own history is found across the whole history, and the sheet scrolls
// to its end and resizes. How long the main thread is held meanwhile is measured by
// tarnwick-window-bench.
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Git/GitDetailsSheet.h"
#include "TarnwickApp/Views/Git/StatusStripView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/LargeGitRepository.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

TEST(GitDetailsLargeRepository, SheetListsEveryChangeAndThePagesHistory) {
    test::TemporaryFolder site;
    test::writeLargeRepository(site.path());

    ContentView* opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(test::openLargeRepositoryWindow(site.path(), opened));
    ContentView& window = *opened;
    auto& store = window.store();
    auto idleGit = [&] { return test::gitIdle(store); };
    auto* strip = window.detail().statusStrip();

    for (int opening = 1; opening <= 2; ++opening) {
        strip->showGitDetails();
        GitDetailsSheet* sheet = strip->gitDetailsSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(test::runMainLoopUntil(idleGit, 120s));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return sheet->otherEntriesComplete(); }, 120s)) << "opening " << opening;
        ASSERT_NO_FATAL_FAILURE(test::expectSheetShowsTheLargeRepository(*sheet));

        // To the end of the list and back; then wider. The rows stay.
        auto adjustment = sheet->scroller().get_vadjustment();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return adjustment->get_upper() > adjustment->get_page_size(); }, 60s));
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] { return adjustment->get_value() > 0 && adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1; },
            60s));
        adjustment->set_value(0);
        sheet->set_default_size(900, 700);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return sheet->get_width() >= 900; }, 60s));
        EXPECT_EQ(sheet->otherEntryRows().size(), static_cast<size_t>(test::fileCount - 1));

        strip->setIsShowingGitDetails(false);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return strip->gitDetailsSheet() == nullptr; }));
    }
    test::closeWindow(window);
}

} // namespace

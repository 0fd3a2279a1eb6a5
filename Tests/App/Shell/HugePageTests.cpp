#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/HugePageChecks.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>

using namespace tarnwick;

namespace {


// Opening a page far larger than the editor can handle: the window shows that it is loading, and
// ends on the page shown read-only with the reason. tarnwick-window-bench measures how long the
// main loop is held meanwhile.
TEST(HugePage, OpeningAHugePageShowsProgressThenThePageReadOnly) {
    const size_t megabytes = 16;
    test::TemporaryFolder site;
    auto file = test::writeHugePage(site.path(), megabytes);
    const auto fileSize = std::filesystem::file_size(file);

    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    test::loadSite(window.store(), site.path());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane() != nullptr; }));
    EditorPane* pane = window.detail().editorPane();
    ASSERT_NO_FATAL_FAILURE(test::expectReadingThenFirstText(*pane));
    auto whole = [&] { return static_cast<uintmax_t>(pane->editor().buffer().utf16Length()) == fileSize; };
    ASSERT_TRUE(test::runMainLoopUntil(whole, std::chrono::seconds(120)));

    test::expectShownReadOnlyAsTooLarge(window, *pane, fileSize);

    test::closeWindow(window);
}

} // namespace

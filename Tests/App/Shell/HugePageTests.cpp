#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/TestSupport.h"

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
    window.store().loadWorkspace(site.path());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane() != nullptr; }));
    EditorPane* pane = window.detail().editorPane();
    // While the page is read, the pane says so and shows how far it has come.
    EXPECT_TRUE(pane->loadingBar().get_visible());
    EXPECT_EQ(pane->noticeLabel().get_text(), "Reading index.html\u2026 0%");
    auto firstText = [&] { return pane->editor().buffer().utf16Length() > 0; };
    ASSERT_TRUE(test::runMainLoopUntil(firstText, std::chrono::seconds(120)));
    auto whole = [&] { return static_cast<uintmax_t>(pane->editor().buffer().utf16Length()) == fileSize; };
    ASSERT_TRUE(test::runMainLoopUntil(whole, std::chrono::seconds(120)));

    // Too large to edit: shown read-only, with the reason.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !pane->loadingBar().get_visible(); }));
    EXPECT_FALSE(pane->editor().textView().get_editable());
    EXPECT_TRUE(pane->noticeLabel().get_text().raw().starts_with(fmt::format("This page is {} MB, too large to edit here",
                                                                              (fileSize + (1 << 20) - 1) >> 20)));
    EXPECT_EQ(window.store().selectedEditSession(), nullptr);

    test::closeWindow(window);
}

} // namespace

#pragma once
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace tarnwick::test {

// A huge page just asked for: the pane says it is reading and shows how far it has come, and
// the page's first text arrives.
inline void expectReadingThenFirstText(EditorPane& pane) {
    EXPECT_TRUE(pane.loadingBar().get_visible());
    EXPECT_EQ(pane.noticeLabel().get_text(), "Reading index.html\u2026 0%");
    ASSERT_TRUE(runMainLoopUntil([&] { return pane.editor().buffer().utf16Length() > 0; }, std::chrono::seconds(120)));
}

// A page of `fileSize` bytes, too large to edit: shown read-only, with the reason, and no edit
// session.
inline void expectShownReadOnlyAsTooLarge(ContentView& window, EditorPane& pane, std::uintmax_t fileSize) {
    EXPECT_TRUE(runMainLoopUntil([&] { return !pane.loadingBar().get_visible(); }));
    EXPECT_FALSE(pane.editor().textView().get_editable());
    EXPECT_TRUE(pane.noticeLabel().get_text().raw().starts_with(
        fmt::format("This page is {} MB, too large to edit here", (fileSize + (1 << 20) - 1) >> 20)));
    EXPECT_EQ(window.store().selectedEditSession(), nullptr);
}

} // namespace tarnwick::test

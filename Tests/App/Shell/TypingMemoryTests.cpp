// A user types into a 1 MB page one key at a time, each key autosaved and reloaded in the preview
// before the next. What the window keeps must not grow with every key: five undo snapshots that
// share the page's text with the editor, and a preview history that does not lengthen.
// tarnwick-window-bench prints the memory of the whole process tree and of this process.
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/OneMegabyteTyping.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <set>

using namespace tarnwick;

namespace {

// The chunks of `text` whose storage is not among `shared`'s.
size_t chunksNotIn(const SharedText& text, const std::set<const char16_t*>& shared) {
    size_t count = 0;
    text.forEachChunk([&](std::u16string_view chunk) { count += !shared.contains(chunk.data()); });
    return count;
}

TEST(TypingMemory, TypingOnAOneMegabytePageKeepsFiveSnapshotsThatShareItsText) {
    test::OneMegabyteTyping typing;
    ASSERT_TRUE(typing.open());

    // One key a time, each one saved and shown in the preview before the next.
    constexpr int keys = 25;
    for (int key = 0; key < keys; ++key) ASSERT_TRUE(typing.typeKey());
    EXPECT_EQ(test::readFile(typing.path).size(), typing.page.size() + keys);

    const WorkspaceStore& store = typing.window->store();
    const auto* session = store.selectedEditSession();
    ASSERT_NE(session, nullptr);
    const SharedText& current = session->currentText();
    EXPECT_TRUE(store.editorSharedText().sharesStorageWith(current)) << "the editor and the session hold one text";
    EXPECT_TRUE(session->lastAutosavedText().sharesStorageWith(current)) << "the saved text is the one shown";
    std::set<const char16_t*> shared;
    current.forEachChunk([&](std::u16string_view chunk) { shared.insert(chunk.data()); });
    // Each key touched one place: a text a few keys older differs from the current one in the
    // chunk or two around it, and shares every other with it, as the opened page does.
    EXPECT_LE(chunksNotIn(session->openedBaselineText(), shared), 2u);
    const auto& history = store.selectedPageUndoHistory();
    EXPECT_EQ(history.size(), 5u) << "the history keeps the five newest snapshots";
    for (const auto& snapshot : history) {
        EXPECT_EQ(snapshot.previewText().size(), current.size() - 1 - (&snapshot - history.data()));
        EXPECT_LE(chunksNotIn(snapshot.previewText(), shared), 2u) << "a snapshot holds a copy of the page";
    }
    EXPECT_LT(webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(typing.view)), 3u)
        << "each reload leaves an entry in the preview's history";
}

} // namespace

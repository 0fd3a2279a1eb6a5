#include "TarnwickApp/Document/PageDocument.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

std::vector<std::u16string> historyTexts(const PageDocument& document) {
    std::vector<std::u16string> texts;
    for (const auto& snapshot : document.undoHistory()) texts.push_back(snapshot.previewText().string());
    return texts;
}

using Texts = std::vector<std::u16string>;

} // namespace

// The history's rules, step by step: what each accepted edit, undo, revert and discard leaves as
// the current text, the saved state and the snapshots (newest first).
TEST(PageDocument, EditsUndoRevertAndDiscardKeepTheHistoryRules) {
    PageDocument document(u"index.html", u"a");
    EXPECT_FALSE(document.acceptEdit(u"a")) << "the same text is no change";
    EXPECT_TRUE(document.undoHistory().empty());
    EXPECT_FALSE(document.undo(std::nullopt)) << "nothing to undo";

    document.acceptEdit(u"ab");
    document.acceptEdit(u"abc");
    EXPECT_EQ(historyTexts(document), (Texts{u"ab", u"a"}));
    EXPECT_TRUE(document.session().hasUnsavedChanges());

    // The button twice: back to "ab", then forward to "abc" again; the replaced text is kept.
    EXPECT_EQ(document.undo(std::nullopt)->string(), u"ab");
    EXPECT_EQ(historyTexts(document), (Texts{u"abc", u"a"}));
    EXPECT_EQ(document.undo(std::nullopt)->string(), u"abc");
    EXPECT_EQ(historyTexts(document), (Texts{u"ab", u"a"}));

    // A menu pick of the oldest entry, and an id that is not in this history.
    const UUID oldest = document.undoHistory().back().id();
    EXPECT_FALSE(document.undo(UUID::random()));
    EXPECT_EQ(document.text(), u"abc") << "an unknown id changes nothing";
    EXPECT_EQ(document.undo(oldest)->string(), u"a");
    EXPECT_EQ(historyTexts(document), (Texts{u"abc", u"ab"}));

    // Saved, then edited and given up: the last saved text returns, the dropped one is one undo away.
    document.markCurrentSaved();
    document.acceptEdit(u"a typo");
    document.discardUnsavedChanges();
    EXPECT_EQ(document.text(), u"a");
    EXPECT_FALSE(document.session().hasUnsavedChanges());
    EXPECT_EQ(historyTexts(document).front(), u"a typo");

    // A revert (its write done): opened text, saved, and what it replaced is the newest snapshot.
    document.acceptEdit(u"edited");
    document.revertToOpenedBaseline();
    EXPECT_EQ(document.text(), u"a");
    EXPECT_FALSE(document.session().hasUnsavedChanges());
    EXPECT_FALSE(document.session().hasChangesFromOpenedBaseline());
    EXPECT_EQ(historyTexts(document).front(), u"edited");
    const auto before = historyTexts(document);
    document.revertToOpenedBaseline();
    EXPECT_EQ(historyTexts(document), before) << "a revert at the opened text records nothing";
}

// Five entries at most, the oldest pushed out; older entries may repeat a text.
TEST(PageDocument, HistoryHoldsFiveAndOlderEntriesMayRepeat) {
    PageDocument document(u"index.html", u"0");
    for (auto text : {u"1", u"2", u"3", u"4", u"5", u"6"}) document.acceptEdit(text);
    EXPECT_EQ(historyTexts(document), (Texts{u"5", u"4", u"3", u"2", u"1"}));
    document.undo(std::nullopt);  // current "5"; "6" on top
    EXPECT_EQ(historyTexts(document), (Texts{u"6", u"4", u"3", u"2", u"1"}));
    document.acceptEdit(u"6");  // "5" on top, "1" pushed out
    document.acceptEdit(u"5");  // "6" on top again, the older "6" stays
    EXPECT_EQ(historyTexts(document), (Texts{u"6", u"5", u"6", u"4", u"3"}));
}

// A save that lands for an older text leaves the newer text unsaved.
TEST(PageDocument, ASaveOfAnOlderTextLeavesTheNewerOneUnsaved) {
    PageDocument document(u"index.html", u"a");
    document.acceptEdit(u"ab");
    const SharedText written = document.text();
    document.acceptEdit(u"abc");
    document.markSaved(written);
    EXPECT_TRUE(document.session().hasUnsavedChanges());
    EXPECT_EQ(document.session().lastAutosavedText(), u"ab");
    document.markCurrentSaved();
    EXPECT_FALSE(document.session().hasUnsavedChanges());
}

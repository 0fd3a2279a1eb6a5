#include "Tests/App/Editor/EditorTestHost.h"

#include <gtest/gtest.h>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

// A page whose long element runs below the view, with lines after it.
std::u16string longElementPage() {
    std::u16string page = u"<!DOCTYPE html>\n<html>\n<head><title>t</title></head>\n<body>\n<div class=\"wrap\">\n";
    for (int i = 1; i <= 100; ++i) page += u"  <p>line " + u16(std::to_string(i)) + u"</p>\n";
    page += u"</div>\n";
    for (int i = 1; i <= 20; ++i) page += u"<span>after " + u16(std::to_string(i)) + u"</span>\n<p>tail " + u16(std::to_string(i)) + u"</p>\n";
    page += u"</body>\n</html>\n";
    return page;
}

const HTMLFoldRegion* regionStartingAt(SourceEditorView& editor, int64_t line) {
    for (const auto& region : editor.foldRegions())
        if (static_cast<int64_t>(region.startLine) == line) return &region;
    return nullptr;
}

bool shows(SourceEditorView& editor, int64_t utf16Offset) {
    return !editor.buffer().iterAtUTF16Offset(utf16Offset).has_tag(editor.foldTag());
}

// Folding and unfolding from the gutter, wherever the view stands: the text view has not laid out
// the fold when the editor colours the rows in view again, and the rows it then finds lie inside
// the folded text or straddle it.
TEST(EditorFoldingTest, FoldingALongElementThatRunsBelowTheViewKeepsTheWindow) {
    const std::u16string page = longElementPage();
    EditorTestHost host(page);
    auto& gutter = host.editor->gutter();
    auto adjustment = host.editor->scrolledWindow().get_vadjustment();
    const int64_t firstTail = static_cast<int64_t>(page.find(u"<span>after 1<"));

    struct Case {
        const char* name;
        int64_t line;         // the element's first line
        double scrolledTo;    // of the scrollable height, before the fold
    };
    for (const auto& c : {Case{"the body from the top", 4, 0.0}, Case{"the div from the top", 5, 0.0},
                          Case{"the div in the middle of it", 5, 0.3}, Case{"the div near its end", 5, 0.6},
                          Case{"the html element from the end", 2, 1.0}}) {
        SCOPED_TRACE(c.name);
        adjustment->set_value(c.scrolledTo * (adjustment->get_upper() - adjustment->get_page_size()));
        ASSERT_TRUE(waitForLayout(*host.editor));
        const HTMLFoldRegion* region = regionStartingAt(*host.editor, c.line);
        ASSERT_NE(region, nullptr);
        const std::string id = region->id;
        const auto hidden = region->hiddenRange;
        // The marker the user sees is the one clicked, where it is drawn.
        if (c.scrolledTo == 0.0) {
            const auto lines = gutter.visibleLines();
            auto marker = std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.number == c.line; });
            ASSERT_NE(marker, lines.end());
            const HTMLFoldRegion* hit = gutter.foldRegionAt(5, marker->y + 2);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->id, id);
            gutter.onToggleFold(hit->id);
        } else {
            gutter.onToggleFold(id);
        }
        ASSERT_TRUE(host.editor->foldedRegionIDs().contains(id));
        EXPECT_FALSE(shows(*host.editor, static_cast<int64_t>(hidden.location) + 1));
        ASSERT_TRUE(waitForLayout(*host.editor));
        EXPECT_FALSE(gutter.drawnLines().empty());
        EXPECT_EQ(host.text, page) << "folding never changes the text";

        gutter.onToggleFold(id);
        EXPECT_TRUE(host.editor->foldedRegionIDs().empty());
        EXPECT_TRUE(shows(*host.editor, static_cast<int64_t>(hidden.location) + 1));
        ASSERT_TRUE(waitForLayout(*host.editor));
    }

    // Folded, then scrolled and typed into below the fold.
    host.editor->toggleFold(regionStartingAt(*host.editor, 5)->id);
    adjustment->set_value(adjustment->get_upper());
    host.placeCaret(firstTail);
    host.type("x");
    ASSERT_TRUE(waitForLayout(*host.editor));
    EXPECT_EQ(host.text.string().substr(static_cast<size_t>(firstTail), 7), u"x<span>");
}

// A change of the whole text made by the window (Format) and its undo, with a fold and the
// colours in place: the fold goes or stays with its element, and the view lays out each text.
TEST(EditorFoldingTest, AWholeTextReplacedAndUndoneWithAFoldInPlaceKeepsTheWindow) {
    const std::u16string page = longElementPage();
    EditorTestHost host(page);
    auto adjustment = host.editor->scrolledWindow().get_vadjustment();
    std::u16string formatted;
    for (char16_t unit : page) {
        formatted += unit;
        if (unit == u'\n') formatted += u"  ";
    }
    for (double scrolledTo : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(scrolledTo);
        host.text = page;
        host.update();
        ASSERT_TRUE(waitForLayout(*host.editor));
        host.editor->toggleFold(regionStartingAt(*host.editor, 5)->id);
        adjustment->set_value(scrolledTo * (adjustment->get_upper() - adjustment->get_page_size()));
        ASSERT_TRUE(waitForLayout(*host.editor));

        host.text = formatted;
        host.update();
        EXPECT_EQ(host.editor->buffer().text(), formatted);
        ASSERT_TRUE(waitForLayout(*host.editor));
        if (host.editor->foldedRegionIDs().empty()) host.editor->toggleFold(regionStartingAt(*host.editor, 5)->id);
        ASSERT_TRUE(waitForLayout(*host.editor));
        host.editor->buffer().undo();
        EXPECT_EQ(host.editor->buffer().text(), page);
        EXPECT_EQ(host.text, page);
        ASSERT_TRUE(waitForLayout(*host.editor));
        host.editor->buffer().redo();
        EXPECT_EQ(host.text, formatted);
        ASSERT_TRUE(waitForLayout(*host.editor));
        host.editor->buffer().undo();
        ASSERT_TRUE(waitForLayout(*host.editor));
        if (!host.editor->foldedRegionIDs().empty()) host.editor->toggleFold(*host.editor->foldedRegionIDs().begin());
    }
}

} // namespace
} // namespace tarnwick::test

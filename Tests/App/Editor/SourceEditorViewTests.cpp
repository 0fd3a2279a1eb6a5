#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Views/Editor/TextViewRows.h"
#include "Tests/App/Editor/EditorTestHost.h"

#include <gdkmm/frameclock.h>
#include <gtest/gtest.h>

#include <random>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

bool hasTag(SourceEditorView& editor, const Glib::RefPtr<Gtk::TextTag>& tag, int64_t utf16Offset) {
    return editor.buffer().iterAtUTF16Offset(utf16Offset).has_tag(tag);
}

TEST(SourceEditorViewTest, TypingWritesTheBindingAndHighlightsOnceAfterTheBurst) {
    EditorTestHost host(u"<p>hi</p>\n");
    EXPECT_TRUE(hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 1));
    int analysesBefore = host.editor->backgroundAnalysisCount();
    int appliedBefore = host.editor->appliedSnapshotCount();

    // Keys 50 ms apart, well inside the highlight's wait. A loaded machine can hold this process
    // past that wait between two keys; then they were no burst, and a second analysis is right.
    host.placeCaret(10);
    const auto debounce = std::chrono::milliseconds(SourceEditorView::highlightDebounceMilliseconds);
    auto lastKey = std::chrono::steady_clock::now();
    bool burst = true;
    for (const char* piece : {"<", "b", ">"}) {
        burst = burst && std::chrono::steady_clock::now() - lastKey < debounce;
        lastKey = std::chrono::steady_clock::now();
        host.type(piece);
        runMainLoopFor(50ms);
    }
    burst = burst && std::chrono::steady_clock::now() - lastKey < debounce;
    EXPECT_EQ(host.text, u"<p>hi</p>\n<b>");
    EXPECT_EQ(host.status, (SourceEditorStatus{2, 4}));
    if (burst) {
        EXPECT_FALSE(hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 11))
            << "typed text is plain until the analysis colours it";
        EXPECT_EQ(host.editor->backgroundAnalysisCount(), analysesBefore) << "the debounce still waits";
    }

    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > appliedBefore; }));
    ASSERT_TRUE(runMainLoopUntil([&] { return hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 11); }, 60s));
    // Nothing more comes of the burst: every analysis it started has come back and been applied.
    ASSERT_TRUE(runMainLoopUntil([] { return BackgroundTask::underWay() == 0; }, 60s));
    ASSERT_TRUE(runMainLoopUntilIdle());
    if (burst) {
        EXPECT_EQ(host.editor->backgroundAnalysisCount(), analysesBefore + 1) << "one analysis for the whole burst";
    }
    EXPECT_TRUE(hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 11));
    EXPECT_FALSE(hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 12));
}

// The analysis runs on a worker, but its result touches the widgets only on the main thread: while
// the main thread is busy elsewhere (not iterating its loop), a finished analysis waits.
TEST(SourceEditorViewTest, AnalysisResultsWaitForTheMainThread) {
    EditorTestHost host(u"<p>x</p>\n");
    int analyses = host.editor->backgroundAnalysisCount();
    int applied = host.editor->appliedSnapshotCount();
    host.placeCaret(0);
    host.type("<i>");
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->backgroundAnalysisCount() > analyses; }));
    // Busy without the loop until the worker has finished and queued its result.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (BackgroundTask::working() > 0 && std::chrono::steady_clock::now() < deadline) g_usleep(1000);
    ASSERT_EQ(BackgroundTask::working(), 0);
    EXPECT_EQ(host.editor->appliedSnapshotCount(), applied);
    EXPECT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > applied; }));
}

TEST(SourceEditorViewTest, StatusCountsUTF16UnitsAndLineFeedsOnly) {
    // "😀x" at the start of line 2; a lone CR does not end a line.
    EditorTestHost host(u16("ab\n\U0001F600x\ry\n"));
    struct Case { int64_t caret; SourceEditorStatus expected; };
    for (Case c : {Case{0, {1, 1}}, Case{3, {2, 1}}, Case{5, {2, 3}}, Case{7, {2, 5}}, Case{9, {3, 1}}}) {
        host.placeCaret(c.caret);
        EXPECT_EQ(host.status, c.expected) << "caret " << c.caret;
    }
    int writes = host.statusWrites;
    host.placeCaret(9);
    EXPECT_EQ(host.statusWrites, writes) << "an unchanged position writes nothing";

    EditorTestHost empty(u"");
    EXPECT_EQ(empty.status, (SourceEditorStatus{1, 1}));
    EXPECT_TRUE(empty.editor->foldRegions().empty());
}

TEST(SourceEditorViewTest, JumpToLineStepsByPlatformLineRanges) {
    // Lines by LF, CR LF, CR, U+2028 and U+2029: l1, l2, l3, l4, l5, l6.
    const std::u16string text = u16("l1\nl2\r\nl3\rl4\u2028l5\u2029l6");
    EditorTestHost host(text);
    struct Case { std::ptrdiff_t line; int64_t caret; };
    for (Case c : {Case{1, 0}, Case{2, 3}, Case{3, 7}, Case{4, 10}, Case{5, 13}, Case{6, 16}, Case{7, 18},
                   Case{0, 0}, Case{-3, 0}, Case{PTRDIFF_MIN, 0}, Case{PTRDIFF_MAX, 18}}) {
        host.placeCaret(5);
        host.editor->perform(JumpToLine{c.line});
        EXPECT_EQ(host.selection(), std::make_pair(c.caret, c.caret)) << "line " << c.line;
    }
    // The status still counts line feeds only: "l3" .. "l6" are all on line 3.
    host.editor->perform(JumpToLine{6});
    EXPECT_EQ(host.status, (SourceEditorStatus{3, 10}));
}

TEST(SourceEditorViewTest, SelectRangeClampsToTheText) {
    EditorTestHost host(u"0123456789");
    struct Case { std::ptrdiff_t location, length; int64_t start, end; };
    for (Case c : {Case{2, 3, 2, 5}, Case{40, 2, 10, 10}, Case{-4, 2, 0, 2}, Case{3, -1, 3, 3}, Case{8, 50, 8, 10}}) {
        host.editor->perform(SelectUTF16Range{c.location, c.length});
        EXPECT_EQ(host.selection(), std::make_pair(c.start, c.end)) << c.location << "," << c.length;
    }
}

TEST(SourceEditorViewTest, PerformsEachRequestOnceAndOnlyForItsDocument) {
    EditorTestHost host(u"one\ntwo\nthree\n");
    auto request = SourceEditorCommandRequest::make("index.html", JumpToLine{3});
    host.command = request;
    host.update();
    host.placeCaret(0);
    host.update();  // delivered again before the deferred clear: not performed again
    EXPECT_EQ(host.caret(), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return !host.command.has_value(); }));

    // Same command, new id: a new request.
    host.command = SourceEditorCommandRequest::make("index.html", JumpToLine{3});
    host.update();
    EXPECT_EQ(host.caret(), 8);

    // Another document's request is cleared and never performed.
    host.placeCaret(0);
    host.command = SourceEditorCommandRequest::make("other.html", JumpToLine{2});
    host.update();
    EXPECT_TRUE(runMainLoopUntil([&] { return !host.command.has_value(); }));
    EXPECT_EQ(host.caret(), 0);

    // A newer request that arrives before the deferred clear stays.
    host.command = SourceEditorCommandRequest::make("index.html", JumpToLine{2});
    host.update();
    auto newer = SourceEditorCommandRequest::make("index.html", JumpToLine{3});
    host.command = newer;
    ASSERT_TRUE(runMainLoopUntilIdle());  // the deferred clear has run
    EXPECT_EQ(host.command, newer);
}

TEST(SourceEditorViewTest, OutsideReplacementHighlightsAtOnceAndWritesNothingBack) {
    EditorTestHost host(u"<div>\n<p>a</p>\n</div>\n");
    ASSERT_FALSE(host.editor->foldRegions().empty());
    std::string divID = host.editor->foldRegions().front().id;
    host.editor->toggleFold(divID);

    int writes = host.textWrites;
    host.text = u"<div>\n<p>a</p>\n</div>\n<em>b</em>\n";  // same offsets for the div
    host.update();
    EXPECT_EQ(host.editor->buffer().text(), host.text);
    EXPECT_EQ(host.textWrites, writes);
    EXPECT_TRUE(hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 23));
    EXPECT_TRUE(host.editor->foldedRegionIDs().contains(divID)) << "a fold whose id still exists stays";

    host.text = u"x" + host.text.string();  // the div moves: its id is gone
    host.update();
    EXPECT_TRUE(host.editor->foldedRegionIDs().empty());
}

// A folded element's closing tag keeps its line's indentation: GTK leaves the closing tag on a
// line of its own, and with the blanks before it folded away too it stood at the margin.
TEST(SourceEditorViewTest, AFoldedElementsClosingLineKeepsItsIndentation) {
    struct Case {
        const char16_t* text;
        const char16_t* shownAfterFolding;
        int closingIndent;
    };
    for (const auto& c : {Case{u"<table>\n  <tbody>\n    <tr><td>a</td></tr>\n  </tbody>\n</table>\n",
                               u"<table>\n  <tbody>  </tbody>\n</table>\n", 2},
                          Case{u"<table>\n  <tbody>\n    <tr><td>a</td></tr></tbody>\n</table>\n",
                               u"<table>\n  <tbody>    </tbody>\n</table>\n", 4}}) {
        SCOPED_TRACE(u8(c.text));
        EditorTestHost host(c.text);
        const HTMLFoldRegion* tbody = nullptr;
        for (const auto& region : host.editor->foldRegions())
            if (region.tagName == "tbody") tbody = &region;
        ASSERT_NE(tbody, nullptr);
        host.editor->toggleFold(tbody->id);
        auto& buffer = host.editor->buffer();
        std::u16string shown;
        const std::u16string whole = buffer.text();
        for (size_t i = 0; i < whole.size(); ++i)
            if (!hasTag(*host.editor, host.editor->foldTag(), static_cast<int64_t>(i))) shown.push_back(whole[i]);
        EXPECT_EQ(u8(shown), u8(c.shownAfterFolding));

        // Drawn: the closing tag on a line below the opening one, under it when it begins its line.
        ASSERT_TRUE(waitForLayout(*host.editor));
        const auto open = static_cast<int64_t>(whole.find(u"<tbody>")), close = static_cast<int64_t>(whole.find(u"</tbody>"));
        Gdk::Rectangle openAt, closeAt;
        host.editor->textView().get_iter_location(buffer.iterAtUTF16Offset(open), openAt);
        host.editor->textView().get_iter_location(buffer.iterAtUTF16Offset(close), closeAt);
        EXPECT_GT(closeAt.get_y(), openAt.get_y());
        if (c.closingIndent != 2) continue;  // the tag after content: GTK places it after the hidden text
        EXPECT_EQ(closeAt.get_x(), openAt.get_x()) << "under its opening tag";
    }
}

// Undo, revert and format replace the shown text from outside: the caret keeps its offset
// (clamped to the new text) and stays in view, and the status follows it.
TEST(SourceEditorViewTest, OutsideReplacementKeepsTheCaretWhereItWasAndInView) {
    std::u16string text;
    for (int i = 0; i < 400; ++i) text += u"<p>line " + u16(std::to_string(i)) + u"</p>\n";
    EditorTestHost host(text);
    const int64_t middle = static_cast<int64_t>(text.find(u"line 250"));
    host.editor->perform(SelectUTF16Range{middle, 0});
    auto caretShown = [&] {
        Gdk::Rectangle visible, caret;
        host.editor->textView().get_visible_rect(visible);
        host.editor->textView().get_iter_location(host.editor->buffer().get_iter_at_mark(host.editor->buffer().get_insert()), caret);
        return caret.get_y() >= visible.get_y() && caret.get_y() < visible.get_y() + visible.get_height();
    };
    ASSERT_TRUE(runMainLoopUntil(caretShown, 60s));

    struct Case {
        const char* name;
        std::u16string replacement;
        int64_t expectedCaret;
    };
    const std::vector<Case> cases{
        {"a longer text", text + u"<p>more</p>\n", middle},
        {"an equal-length edit", u"<P>" + text.substr(3), middle},
        {"a text that ends before the caret", text.substr(0, 100), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.text = c.replacement;
        host.update();
        EXPECT_EQ(host.caret(), c.expectedCaret);
        EXPECT_TRUE(runMainLoopUntil(caretShown, 60s)) << "the caret stays in view";
        const auto& starts = host.editor->buffer().lineStarts();
        int64_t line = host.editor->buffer().lineIndexContaining(c.expectedCaret);
        EXPECT_EQ(host.status, (SourceEditorStatus{line + 1, c.expectedCaret - starts[static_cast<size_t>(line)] + 1}));
        if (c.expectedCaret == middle) host.editor->perform(SelectUTF16Range{middle, 0});
    }
}

// Undo Last Change on a long page of wrapped lines: the store hands back the text without what
// was just typed far down the page. Every frame drawn from then on shows the caret, which stays
// where the change was; the view never starts over at the top.
TEST(SourceEditorViewTest, AnUndoFarDownKeepsTheCaretAndTheViewOnTheChangeInEveryFrame) {
    std::u16string page = u"<body>\n";
    for (int i = 0; i < 150; ++i) {
        page += u"<div class=\"row\"><p>Row " + u16(std::to_string(i));
        for (int word = 0; word < 10 + (i % 5) * 8; ++word) page += u" lorem ipsum";
        page += u"</p></div>\n";
    }
    page += u"</body>\n";
    EditorTestHost host(page);
    auto& view = host.editor->textView();
    auto caretShown = [&] {
        Gdk::Rectangle visible, caret;
        view.get_visible_rect(visible);
        view.get_iter_location(host.editor->buffer().get_iter_at_mark(host.editor->buffer().get_insert()), caret);
        return caret.get_y() >= visible.get_y() && caret.get_y() + caret.get_height() <= visible.get_y() + visible.get_height();
    };
    const int64_t change = static_cast<int64_t>(page.find(u"Row 120")) + 7;
    host.editor->perform(SelectUTF16Range{change, 0});
    ASSERT_TRUE(runMainLoopUntil(caretShown, 60s));
    host.type("zz");
    ASSERT_TRUE(runMainLoopUntil(caretShown, 60s));

    std::vector<bool> frames;
    auto clock = host.window->get_frame_clock();
    auto painted = clock->signal_paint().connect([&] { frames.push_back(caretShown()); });
    host.text = page;
    host.update();
    EXPECT_EQ(host.caret(), change);
    EXPECT_EQ(host.status.line, 122);
    EXPECT_TRUE(runMainLoopUntil([&] {
        view.queue_draw();
        return frames.size() >= 4;
    }, 60s));
    painted.disconnect();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), false), 0) << "frames drawn without the caret";
}

TEST(SourceEditorViewTest, ALargeTextShowsAtOnceAndTakesItsColoursFromAWorker) {
    std::u16string filler;
    while (filler.size() <= static_cast<size_t>(SourceEditorView::synchronousAnalysisUnits)) filler += u"<p>line of text</p>\n";
    const std::u16string page = u"<div>\n<p>a</p>\n</div>\n" + filler;
    EditorTestHost host(page);
    EXPECT_EQ(host.editor->buffer().text(), page);
    EXPECT_EQ(host.editor->backgroundAnalysisCount(), 1) << "analysed on a worker, not before the first frame";
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() == 1; }, 60s));
    EXPECT_TRUE(hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 1));
    ASSERT_FALSE(host.editor->foldRegions().empty());
    const std::string divID = host.editor->foldRegions().front().id;
    host.editor->toggleFold(divID);

    // An outside replacement: the old colours and folds are not laid over the new text while
    // it is analysed; a fold whose region is still there comes back with the analysis.
    host.text = u"<div>\n<p>b</p>\n</div>\n<em>x</em>" + filler;
    host.update();
    EXPECT_EQ(host.editor->buffer().text(), host.text);
    EXPECT_TRUE(host.editor->foldRegions().empty());
    EXPECT_FALSE(hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 23));
    // Replaced again before that analysis is back: only the last text's analysis applies.
    host.text = u"<div>\n<p>c</p>\n</div>\n<em>y</em>" + filler;
    host.update();
    EXPECT_EQ(host.editor->backgroundAnalysisCount(), 3);
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() == 2; }, 60s));
    // Every analysis has come back by now, the first replacement's too.
    ASSERT_TRUE(runMainLoopUntil([] { return BackgroundTask::underWay() == 0; }));
    EXPECT_EQ(host.editor->appliedSnapshotCount(), 2) << "the first replacement's analysis was dropped";
    EXPECT_TRUE(hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), 23));
    EXPECT_TRUE(host.editor->foldedRegionIDs().contains(divID));
    auto hidden = host.editor->foldRegions().front().hiddenRange;
    EXPECT_TRUE(hasTag(*host.editor, host.editor->foldTag(), static_cast<int64_t>(hidden.location) + 1));
}

// The kind each position of [start, end) shows through the buffer's tags: -1 for none, -2 for
// more than one.
std::vector<int> shownKinds(SourceEditorView& editor, int64_t start, int64_t end) {
    std::vector<int> kinds(static_cast<size_t>(end - start), -1);
    auto& buffer = editor.buffer();
    const auto stop = buffer.iterAtUTF16Offset(end);
    for (int k = 0; k < htmlSyntaxKindCount; ++k) {
        const auto tag = editor.tagForKind(static_cast<HTMLSyntaxKind>(k));
        // From toggle to toggle: the pages here are ASCII, so characters are UTF-16 units.
        for (auto iter = buffer.iterAtUTF16Offset(start); iter < stop;) {
            const bool on = iter.has_tag(tag);
            auto next = iter;
            if (!next.forward_to_tag_toggle(tag) || next > stop) next = stop;
            if (on) {
                for (int at = iter.get_offset(); at < next.get_offset(); ++at) {
                    auto& slot = kinds[static_cast<size_t>(at - start)];
                    slot = slot == -1 ? k : -2;
                }
            }
            iter = next;
        }
    }
    return kinds;
}

std::vector<int> expectedKinds(const std::u16string& text, int64_t start, int64_t end) {
    std::vector<int> kinds(static_cast<size_t>(end - start), -1);
    for (const auto& run : SourceEditorView::analyze(text, "index.html").runs) {
        for (int64_t at = std::max(run.start, start); at < std::min(run.end, end); ++at)
            kinds[static_cast<size_t>(at - start)] = static_cast<int>(run.kind);
    }
    return kinds;
}

TEST(SourceEditorViewTest, RecolouringAfterEditsMatchesAFreshColouring) {
    // After each burst of edits only what changed is coloured again; the tags must end exactly
    // as a fresh colouring of the whole window would lay them, however far an edit reaches (an
    // opened comment recolours everything after it).
    std::u16string page = u"<!doctype html>\n<html>\n<head>\n<style>\n.card { color: #246; }\n</style>\n</head>\n<body>\n";
    for (int i = 0; page.size() < 12000; ++i) {
        page += u"<section class=\"card\" id=\"s" + u16(std::to_string(i)) +
                u"\"><h2>Item</h2><p>Text &amp; <em>more</em></p><!-- note --></section>\n";
        if (i % 20 == 0) page += u"<script>let n = " + u16(std::to_string(i)) + u"; // count\n</script>\n";
    }
    page += u"</body>\n</html>\n";
    EditorTestHost host(page, "index.html", false);
    std::mt19937 random(17);
    const std::vector<std::string> snippets{"x", "<b>", "</b>", "<!--", "-->", "\"", "'", "<script>", "</script>",
                                            " class=\"a\"", "\n", "&lt;", "/*", "*/"};
    for (int round = 0; round < 30; ++round) {
        auto [start, end] = host.editor->highlightedRange();
        ASSERT_LT(start, end);
        const int applied = host.editor->appliedSnapshotCount();
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const int64_t length = static_cast<int64_t>(host.editor->buffer().text().size());
            const int64_t at = static_cast<int64_t>(random() % static_cast<uint32_t>(std::min<int64_t>(length, 9000)));
            switch (random() % 3) {
            case 0:
                host.placeCaret(at);
                host.type(snippets[random() % snippets.size()]);
                break;
            case 1:
                host.select(at, std::min(length, at + 1 + static_cast<int64_t>(random() % 6)));
                host.type("");
                break;
            default: {
                // The same character typed over itself: the text is as before, its colour is not.
                host.select(at, at + 1);
                host.type(u8(host.editor->buffer().text().substr(static_cast<size_t>(at), 1)));
            }
            }
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > applied; }, 60s));
        const auto& text = host.editor->buffer().text();
        std::tie(start, end) = host.editor->highlightedRange();
        ASSERT_EQ(shownKinds(*host.editor, start, end), expectedKinds(text, start, end)) << "round " << round;
    }
}

TEST(SourceEditorViewTest, FoldingHidesExactlyTheHiddenRangeFromTheGutter) {
    const std::u16string text = u"<ul>\n  <li>a</li>\n  <li>b</li>\n</ul><p>after</p>\n";
    EditorTestHost host(text);
    ASSERT_EQ(host.editor->foldRegions().size(), 1u);
    const HTMLFoldRegion region = host.editor->foldRegions().front();
    auto& gutter = host.editor->gutter();

    // The marker sits on line 1; a click within 20 pixels of the edge toggles it.
    auto lines = gutter.visibleLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].number, 1);
    EXPECT_EQ(lines[0].marker, 'v');
    EXPECT_EQ(gutter.foldRegionAt(21, lines[0].y + 2), nullptr);
    EXPECT_EQ(gutter.foldRegionAt(5, lines[1].y + 2), nullptr);
    const HTMLFoldRegion* hit = gutter.foldRegionAt(5, lines[0].y - 1);
    ASSERT_NE(hit, nullptr);
    gutter.onToggleFold(hit->id);

    auto fold = host.editor->foldTag();
    const int64_t start = static_cast<int64_t>(region.hiddenRange.location);
    const int64_t end = start + static_cast<int64_t>(region.hiddenRange.length);
    EXPECT_FALSE(hasTag(*host.editor, fold, start - 1));
    EXPECT_TRUE(hasTag(*host.editor, fold, start));
    EXPECT_TRUE(hasTag(*host.editor, fold, end - 1));
    EXPECT_FALSE(hasTag(*host.editor, fold, end)) << "the closing tag stays visible, mid-line";
    EXPECT_EQ(host.text, text) << "folding never changes the text";

    // The text view lays the fold out when it next validates its lines.
    runMainLoopUntil([&] { lines = gutter.visibleLines(); return lines.size() > 1 && lines[1].number == 4; });
    EXPECT_EQ(lines[0].marker, '>');
    EXPECT_EQ(lines[1].number, 4) << "folded lines take no room";

    // An edit before the region moves it: the fold is gone at the next refresh.
    int applied = host.editor->appliedSnapshotCount();
    host.placeCaret(0);
    host.type(" ");
    ASSERT_EQ(host.text, u" " + text);
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > applied; }));
    EXPECT_TRUE(host.editor->foldedRegionIDs().empty());
    EXPECT_FALSE(hasTag(*host.editor, fold, start + 1));
}

// Numbers and fold markers are drawn beside the lines they name, also after the editor narrows
// and its long lines wrap again (a dragged divider), before anything scrolls: a click on a
// marker folds the line it is drawn beside.
TEST(SourceEditorViewTest, TheGutterFollowsTheLinesWhenTheEditorNarrows) {
    std::u16string text = u"<body>\n";
    for (int i = 0; i < 30; ++i) {
        text += u"<div class=\"row\"><p>Row " + u16(std::to_string(i));
        for (int word = 0; word < 12 + (i % 4) * 6; ++word) text += u" lorem ipsum";
        text += u"</p></div>\n";
        if (i % 3 == 0) text += u"<section>\n<h2>Heading</h2>\n</section>\n";
    }
    text += u"</body>\n";
    EditorTestHost host(text);
    auto& gutter = host.editor->gutter();
    auto inStep = [&] { return !gutter.drawnLines().empty() && gutter.drawnLines() == gutter.visibleLines(); };
    ASSERT_TRUE(runMainLoopUntil(inStep, 60s));
    const auto wide = gutter.visibleLines();

    host.besideEditor->set_size_request(300, -1);
    ASSERT_TRUE(runMainLoopUntil([&] { return gutter.visibleLines() != wide; }, 60s)) << "the lines wrap again";
    EXPECT_TRUE(runMainLoopUntil(inStep, 60s)) << "the gutter still shows the wide layout";
    for (const auto& line : gutter.drawnLines()) {
        if (!line.marker) continue;
        const HTMLFoldRegion* region = gutter.foldRegionAt(5, line.y + 2);
        ASSERT_NE(region, nullptr) << "line " << line.number;
        EXPECT_EQ(region->startLine, line.number);
    }
}

// Highlight tags lie only around what is shown; scrolling carries them along.
TEST(SourceEditorViewTest, HighlightingFollowsTheVisibleRegion) {
    std::u16string text;
    for (int i = 0; text.size() < 200'000; ++i) text += u"<div class=\"row\"><span>" + u16(std::to_string(i)) + u"</span></div>\n";
    text += u"<footer>end</footer>\n";
    EditorTestHost host(text);
    const int64_t footer = static_cast<int64_t>(text.rfind(u"<footer>")) + 1;
    auto tagName = host.editor->tagForKind(HTMLSyntaxKind::tagName);
    auto& buffer = host.editor->buffer();
    // A text this large takes its colours from a worker.
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > 0; }, 60s));
    EXPECT_TRUE(hasTag(*host.editor, tagName, 1));
    EXPECT_FALSE(hasTag(*host.editor, tagName, footer));
    auto [start, end] = host.editor->highlightedRange();
    EXPECT_LT(end - start, 100'000) << "never the whole text";

    auto adjustment = host.editor->scrolledWindow().get_vadjustment();
    EXPECT_TRUE(runMainLoopUntil([&] {
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        return buffer.iterAtUTF16Offset(footer).has_tag(tagName);
    }, 60s)) << "the end is coloured once it is shown";
    EXPECT_FALSE(hasTag(*host.editor, tagName, 1)) << "the top's tags went with the window";

    // A jump brings its target into view, and the colours with it.
    host.editor->perform(SelectUTF16Range{1, 3});
    auto caretShown = [&] {
        Gdk::Rectangle visible, caret;
        host.editor->textView().get_visible_rect(visible);
        host.editor->textView().get_iter_location(buffer.iterAtUTF16Offset(1), caret);
        return caret.get_y() >= visible.get_y() && caret.get_y() < visible.get_y() + visible.get_height();
    };
    EXPECT_TRUE(runMainLoopUntil(caretShown, 60s));
    EXPECT_TRUE(hasTag(*host.editor, tagName, 1));
}

// One long wrapped line (a minified page) is coloured around the part shown, as lines are: a
// scroll within the coloured stretch lays no tag anew, and a key only those its change needs.
// Each tag laid in a long line costs the text view a walk along that line.
TEST(SourceEditorViewTest, ALongWrappedLineKeepsItsColoursWhileTypingAndScrollingWithinThem) {
    std::u16string line;
    for (int i = 0; line.size() < 40'000; ++i) line += u"<div class=\"row\"><span>" + u16(std::to_string(i)) + u"</span></div>";
    const std::u16string text = u"<!doctype html>\n" + line + u"\n";
    EditorTestHost host(text, "index.html", false);
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > 0; }, 60s));
    ASSERT_TRUE(waitForLayout(*host.editor));
    auto [start, end] = host.editor->highlightedRange();
    ASSERT_LT(start, end);
    int laid = 0;
    auto counting = host.editor->buffer().signal_apply_tag().connect(
        [&](const Glib::RefPtr<Gtk::TextTag>&, const Gtk::TextBuffer::iterator&, const Gtk::TextBuffer::iterator&) { ++laid; });

    auto adjustment = host.editor->scrolledWindow().get_vadjustment();
    ASSERT_GT(adjustment->get_upper() - adjustment->get_page_size(), 40) << "the line wraps below the view";
    adjustment->set_value(adjustment->get_value() + 40);
    ASSERT_TRUE(waitForLayout(*host.editor));
    EXPECT_EQ(laid, 0) << "a scroll within the coloured stretch";

    const int applied = host.editor->appliedSnapshotCount();
    host.placeCaret(16 + 200);
    host.type("x");
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > applied; }, 60s));
    ASSERT_TRUE(waitForLayout(*host.editor));
    EXPECT_LT(laid, 10) << "a key";
    counting.disconnect();
}

// On a long line the rows are found by halving its characters instead of the text view's own
// lookup from a point, which measures the whole line: both must find the rows the view walks.
// Where a row's height is not a whole number of pixels (Noto Sans Mono's 18.16, DejaVu Sans
// Mono's 15.52), the pixel at a row's reported top is mostly that row's, and the gutter draws
// the row's number from that top; the view's lookup from a point takes the pixel's top edge,
// which may lie a fraction of a pixel inside the row above, so only there may it differ.
TEST(SourceEditorViewTest, TheRowsOfALongLineAreTheOnesTheTextViewFinds) {
    std::u16string line;
    for (int i = 0; line.size() < 12'000; ++i) line += u"<li class=\"item\">Item " + u16(std::to_string(i)) + u" of the list</li>";
    EditorTestHost host(u"<ul>\n" + line + u"\n</ul>\n", "index.html", false);
    auto& view = host.editor->textView();
    auto& buffer = host.editor->buffer();
    int lineY = 0, lineHeight = 0;
    view.get_line_yrange(buffer.get_iter_at_line(1), lineY, lineHeight);

    struct Row {
        int start, top;
    };
    std::vector<Row> rows;
    for (auto row = buffer.get_iter_at_line(1); row.get_line() == 1;) {
        Gdk::Rectangle place;
        view.get_iter_location(row, place);
        rows.push_back({row.get_offset(), place.get_y()});
        if (!view.forward_display_line(row)) break;
    }
    ASSERT_GT(rows.size(), 20u) << "the line wraps";
    const int lineEnd = buffer.get_iter_at_line(1).get_offset() + static_cast<int>(line.size());

    std::vector<int> heights;
    for (size_t k = 1; k < 8; ++k) {
        for (int y = rows[k].top - 1; y <= rows[k].top + 1; ++y) heights.push_back(y);
    }
    for (int y : {lineY, lineY + lineHeight / 2, lineY + lineHeight - 1}) heights.push_back(y);
    for (int y : heights) {
        SCOPED_TRACE(y - lineY);
        size_t k = 0;
        while (k + 1 < rows.size() && rows[k + 1].top <= y) ++k;
        const int end = k + 1 < rows.size() ? rows[k + 1].start : lineEnd;
        EXPECT_EQ(TextViewRows::rowStartAt(view, y).get_offset(), rows[k].start);
        EXPECT_EQ(TextViewRows::rowEndAt(view, y).get_offset(), end);
        Gtk::TextBuffer::iterator pointed;
        view.get_iter_at_location(pointed, 0, y);
        if (y == rows[k].top && k > 0) EXPECT_GE(pointed.get_offset(), rows[k - 1].start) << "the row above at most";
        else EXPECT_EQ(pointed.get_offset(), rows[k].start);
    }
}

// A jump far into a long text that the view has not laid out yet still ends with the target
// shown and coloured.
TEST(SourceEditorViewTest, AFarJumpShowsItsTarget) {
    std::u16string text;
    for (int i = 0; text.size() < 400'000; ++i) text += u"<p class=\"row\">" + u16(std::to_string(i)) + u"</p>\n";
    text += u"<footer>end</footer>\n";
    EditorTestHost host(text);
    const int64_t footer = static_cast<int64_t>(text.rfind(u"<footer>")) + 1;
    host.editor->perform(SelectUTF16Range{footer, 6});
    auto& buffer = host.editor->buffer();
    auto targetShown = [&] {
        Gdk::Rectangle visible, target;
        host.editor->textView().get_visible_rect(visible);
        host.editor->textView().get_iter_location(buffer.iterAtUTF16Offset(footer), target);
        return target.get_y() >= visible.get_y() && target.get_y() < visible.get_y() + visible.get_height();
    };
    EXPECT_TRUE(runMainLoopUntil(targetShown, 60s));
    EXPECT_TRUE(runMainLoopUntil([&] { return hasTag(*host.editor, host.editor->tagForKind(HTMLSyntaxKind::tagName), footer); }, 60s));
}

struct GuardCase {
    const char* name;
    bool confirmLargeEdits;
    bool selectAll;
    std::optional<Gtk::ResponseType> answer;  // none: no question expected
    bool expectChanged;
    bool typedByTheTextView = false;  // deletion and insertion in two user actions
};

TEST(SourceEditorViewTest, LargeEditGuardAsksBeforeTheChange) {
    std::u16string original;
    for (int i = 1; i <= 30; ++i) original += u"line " + u16(std::to_string(i)) + u"\n";
    for (GuardCase c : {GuardCase{"accepted", true, true, Gtk::ResponseType::ACCEPT, true},
                        GuardCase{"cancelled", true, true, Gtk::ResponseType::CANCEL, false},
                        GuardCase{"setting off", false, true, std::nullopt, true},
                        GuardCase{"insertion", true, false, std::nullopt, true},
                        GuardCase{"typed by the view, accepted", true, true, Gtk::ResponseType::ACCEPT, true, true},
                        GuardCase{"typed by the view, cancelled", true, true, Gtk::ResponseType::CANCEL, false, true}}) {
        EditorTestHost host(original, "index.html", c.confirmLargeEdits);
        if (c.selectAll) host.select(0, static_cast<int64_t>(original.size()));
        else host.placeCaret(5);
        if (c.typedByTheTextView) {
            host.typeAsTheTextViewDoes("X");
            runMainLoopUntil([&] { return host.editor->pendingConfirmation() != nullptr; }, 500ms);
        } else {
            host.type("X");
        }
        auto* dialog = host.editor->pendingConfirmation();
        ASSERT_EQ(dialog != nullptr, c.answer.has_value()) << c.name << " text now: " << u8(host.editor->buffer().text()).substr(0, 40);
        if (dialog) {
            EXPECT_EQ(host.text, original) << c.name << ": nothing changes before the answer";
            EXPECT_EQ(host.editor->buffer().text(), original);
            dialog->response(*c.answer);
            runMainLoopUntil([&] { return host.editor->pendingConfirmation() == nullptr; });
        }
        EXPECT_EQ(host.text != original, c.expectChanged) << c.name;
        if (c.expectChanged && c.selectAll) {
            EXPECT_EQ(host.text, u"X") << c.name;
        }
        EXPECT_EQ(host.editor->buffer().text(), host.text) << c.name;
        EXPECT_EQ(u16(host.editor->buffer().get_text(true).raw()), host.text) << c.name;
    }
}

// The question mostly follows a slip (Ctrl+A, then Delete): the safe answer has the focus and is
// the default, so Return keeps the page.
TEST(SourceEditorViewTest, ReturnAtTheLargeEditQuestionKeepsThePage) {
    std::u16string original;
    for (int i = 1; i <= 30; ++i) original += u"line " + u16(std::to_string(i)) + u"\n";
    for (const char* how : {"focused button", "default"}) {
        SCOPED_TRACE(how);
        EditorTestHost host(original);
        host.select(0, static_cast<int64_t>(original.size()));
        host.type("X");
        auto* dialog = host.editor->pendingConfirmation();
        ASSERT_NE(dialog, nullptr);
        auto* cancel = dialog->get_widget_for_response(Gtk::ResponseType::CANCEL);
        ASSERT_NE(cancel, nullptr);
        ASSERT_TRUE(runMainLoopUntil([&] { return dialog->get_mapped() && dialog->get_focus() != nullptr; }));
        EXPECT_EQ(dialog->get_focus(), cancel);
        // Return activates the focused button, or the window's default where no button has it.
        if (std::string(how) == "default") gtk_widget_activate_default(GTK_WIDGET(dialog->gobj()));
        else gtk_widget_activate(dialog->get_focus()->gobj());
        ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->pendingConfirmation() == nullptr; }));
        EXPECT_EQ(host.text, original);
        EXPECT_EQ(host.editor->buffer().text(), original);
    }
}

TEST(SourceEditorViewTest, ReadOnlyWhileTheDocumentHasNoSession) {
    EditorTestHost host(u"kept");
    host.configuration.isEditable = false;
    host.update();
    host.placeCaret(4);
    host.type("!");
    host.backspace();
    EXPECT_EQ(host.text, u"kept");
    EXPECT_EQ(host.textWrites, 0);

    host.configuration.isEditable = true;
    host.update();
    host.type("!");
    EXPECT_EQ(host.text, u"kept!");
}

TEST(SourceEditorViewTest, TypingKeepsEveryOtherUnitExactly) {
    // CR LF, lone CR, U+2028, U+2029, NBSP and a character above U+FFFF around the caret.
    const std::u16string original = u16("a\r\nb\rc\u2028d\u2029e\u00a0\U0001F600f\r\n");
    EditorTestHost host(original);
    const int64_t at = 13;  // after the emoji
    host.placeCaret(at);
    host.type("Z");
    std::u16string expected = original;
    expected.insert(static_cast<size_t>(at), u"Z");
    EXPECT_EQ(host.text, expected);
    host.backspace();
    EXPECT_EQ(host.text, original);
    host.backspace();  // removes the whole emoji, both units
    expected = original;
    expected.erase(static_cast<size_t>(at - 2), 2);
    EXPECT_EQ(host.text, expected);
}

TEST(SourceEditorViewTest, NewDocumentResetsCaretFoldsAndDropsItsRequest) {
    EditorTestHost host(u"<div>\n<p>x</p>\n</div>\n");
    host.editor->toggleFold(host.editor->foldRegions().front().id);
    host.placeCaret(8);

    host.configuration.documentID = "other.html";
    host.configuration.documentPath = "other.html";
    host.text = u"<section>\n</section>\n";
    host.command = SourceEditorCommandRequest::make("other.html", JumpToLine{2});
    host.update();
    EXPECT_TRUE(host.editor->foldedRegionIDs().empty());
    EXPECT_EQ(host.caret(), 0) << "the request that came with the new document is not performed";
    EXPECT_TRUE(runMainLoopUntil([&] { return !host.command.has_value(); }));
}


} // namespace
} // namespace tarnwick::test

#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/Gtk/WindowScreenshot.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/window.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

EditableDocument page(std::u16string path = u"blog/post.html") {
    return EditableDocument(path, "/site/" + u8(path), u"Post", EditableDocumentKind::htmlPage);
}

// The pane in a window, with the store's side played by plain fields.
struct PaneHost {
    SharedText text;
    std::optional<SourceEditorCommandRequest> command;
    std::vector<std::optional<UUID>> undoCalls;
    int reverts = 0, formats = 0;
    std::function<void()> afterRevert;
    UnifiedDiff::Work diffWork = [](std::stop_token) { return std::optional<std::u16string>(u"--- a\n+++ b\n-old\n+new\n"); };
    std::unique_ptr<Gtk::Window> window;
    EditorPane* pane = nullptr;

    PaneHost(std::u16string initial, EditorPaneModel model, int width = 1100) : text(std::move(initial)) {
        EditorPaneActions actions;
        actions.diffWork = [this] { return diffWork; };
        actions.revertAction = [this] {
            ++reverts;
            if (afterRevert) afterRevert();
        };
        actions.undoAction = [this](std::optional<UUID> id) {
            undoCalls.push_back(id);
            return true;
        };
        actions.formatAction = [this] { ++formats; };
        SourceEditorTextBinding textBinding{[this]() -> const SharedText& { return text; },
                                            [this](const SharedText& value) { text = value; }};
        SourceEditorCommandBinding commandBinding{[this] { return command; },
                                                  [this](const std::optional<SourceEditorCommandRequest>& value) {
                                                      command = value;
                                                  }};
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(width, 500);
        pane = Gtk::make_managed<EditorPane>(std::move(model), actions, textBinding, commandBinding);
        window->set_child(*pane);
        pane->set_can_target(false);  // stray pointer input from other tests on the shared display
        window->present();
        runMainLoopUntil([&] { return pane->get_mapped() && pane->get_width() > 0; }, 60s);
        waitForLayout(*pane);
    }
    ~PaneHost() {
        if (!window) return;
        window->destroy();
        runMainLoopUntilIdle();
    }
    int64_t caret() {
        auto& buffer = pane->editor().buffer();
        return buffer.utf16Offset(buffer.get_iter_at_mark(buffer.get_insert()));
    }
};

EditorPaneModel model(EditableDocument document = page()) {
    return EditorPaneModel{std::move(document), u"Saved", false, {}, false, false, true, true, std::nullopt, std::nullopt,
                           false, std::nullopt, false};
}

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }
void pressReturn(Gtk::Entry& field) { g_signal_emit_by_name(field.gobj(), "activate"); }

TEST(EditorPaneTest, LineNumberParsing) {
    struct Case { std::u16string text; std::optional<std::ptrdiff_t> value; };
    const Case cases[] = {
        {u"12", 12}, {u"+7", 7}, {u"-3", -3}, {u"0", 0},
        {u"9223372036854775807", PTRDIFF_MAX}, {u"-9223372036854775808", PTRDIFF_MIN},
        {u"", std::nullopt}, {u" 12", std::nullopt}, {u"12 ", std::nullopt}, {u"+", std::nullopt},
        {u"-", std::nullopt}, {u"1.5", std::nullopt}, {u"12a", std::nullopt},
        {u"9223372036854775808", std::nullopt}, {u"-9223372036854775809", std::nullopt},
        {u"\uFF11\uFF12", std::nullopt},  // full-width digits are not ASCII digits
    };
    for (const auto& c : cases) EXPECT_EQ(EditorPane::parseLineNumber(c.text), c.value) << u8(c.text);
}

TEST(EditorPaneTest, LineJumpIssuesAFreshRequestEachTime) {
    PaneHost host(u"one\ntwo\nthree\nfour\n", model());
    auto& field = host.pane->lineField();
    field.set_text("12a");
    EXPECT_FALSE(host.pane->jumpButton().get_sensitive());
    host.pane->jumpToLine();
    EXPECT_FALSE(host.command.has_value()) << "an unparsable number issues nothing";

    field.set_text("3");
    EXPECT_TRUE(host.pane->jumpButton().get_sensitive());
    pressReturn(field);
    EXPECT_EQ(host.caret(), 8);
    EXPECT_EQ(host.pane->editorStatus(), (SourceEditorStatus{3, 1}));
    EXPECT_EQ(host.pane->locationLabel().get_text(), "Ln 3, Col 1");
    EXPECT_EQ(field.get_text(), "3") << "the field keeps the number";
    ASSERT_TRUE(runMainLoopUntil([&] { return !host.command.has_value(); }));

    host.pane->editor().buffer().place_cursor(host.pane->editor().buffer().begin());
    pressReturn(field);  // same number, new request: jumps again
    EXPECT_EQ(host.caret(), 8);

    // The most negative number a field can hold is line 1, without overflow.
    field.set_text("-9223372036854775808");
    pressReturn(field);
    EXPECT_EQ(host.caret(), 0);
}

// Each document's pane starts afresh: another page, or the page at the same path in another
// site, shows an empty line field, line 1 and the caret at the top.
TEST(EditorPaneTest, AnotherDocumentStartsWithAnEmptyLineFieldAtTheTop) {
    PaneHost host(u"one\ntwo\nthree\nfour\n", model(page(u"index.html")));
    struct Case {
        const char* name;
        EditableDocument document;
    };
    const std::vector<Case> cases{
        {"another page", page(u"about.html")},
        {"the same path in another site",
         EditableDocument(u"about.html", "/other-site/about.html", u"About", EditableDocumentKind::htmlPage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.pane->lineField().set_text("3");
        pressReturn(host.pane->lineField());
        ASSERT_EQ(host.pane->editorStatus(), (SourceEditorStatus{3, 1}));
        ASSERT_TRUE(runMainLoopUntil([&] { return !host.command.has_value(); }));

        host.text = u"alpha\nbeta\ngamma\ndelta\n";
        host.pane->update(model(c.document));
        EXPECT_EQ(host.pane->lineField().get_text(), "");
        EXPECT_FALSE(host.pane->jumpButton().get_sensitive());
        EXPECT_EQ(host.pane->editorStatus(), (SourceEditorStatus{1, 1}));
        EXPECT_EQ(host.caret(), 0);
        host.text = u"one\ntwo\nthree\nfour\n";
    }
}

TEST(EditorPaneTest, ATitleOverTwoSourceLinesShowsOnOneLine) {
    PaneHost host(u"x", model(page(u"about.html")));
    auto height = [&] {
        int minimum = 0, natural = 0, b1 = 0, b2 = 0;
        host.pane->fileTitleLabel().measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, b1, b2);
        return natural;
    };
    const int oneLine = height();
    host.pane->update(model(EditableDocument(u"about.html", "/site/about.html", u"About the\n      harbour office",
                                             EditableDocumentKind::htmlPage)));
    EXPECT_EQ(host.pane->fileTitleLabel().get_text(), "About the harbour office");
    EXPECT_EQ(height(), oneLine);
}

// No help tag is drawn over the open undo menu: nothing above its items offers one while it is
// open, and the group's and button's help come back when it closes.
TEST(EditorPaneTest, TheUndoMenuShowsNoHelpTagOverItsItems) {
    EditorPaneModel withHistory = model();
    withHistory.undoHistory = UndoHistoryItem::from({PageUndoSnapshot(u"<p>older</p>"), PageUndoSnapshot(u"<p>old</p>")});
    PaneHost host(u"<p>x</p>", withHistory);
    host.pane->historyButton().popup();
    ASSERT_TRUE(runMainLoopUntil([&] { return host.pane->historyItems().front()->get_mapped(); }));
    for (Gtk::Widget* widget = host.pane->historyItems().front(); widget; widget = widget->get_parent())
        EXPECT_FALSE(widget->get_has_tooltip()) << G_OBJECT_TYPE_NAME(widget->gobj());
    host.pane->historyButton().popdown();
    ASSERT_TRUE(runMainLoopUntil([&] { return !host.pane->historyItems().front()->get_mapped(); }));
    EXPECT_EQ(host.pane->historyButton().get_tooltip_text(), "Show recent editor changes");
    EXPECT_EQ(host.pane->historyButton().get_parent()->get_tooltip_text(), "Undo the last editor change");
}

TEST(EditorPaneTest, ControlsFollowTheValues) {
    PaneHost host(u"<p>x</p>\n", model());
    auto& pane = *host.pane;
    EXPECT_FALSE(pane.undoButton().get_sensitive());
    EXPECT_FALSE(pane.historyButton().get_sensitive());
    EXPECT_FALSE(pane.reviewDiffButton().get_sensitive());
    EXPECT_FALSE(pane.revertButton().get_sensitive());
    EXPECT_FALSE(pane.formatButton().get_sensitive());
    EXPECT_TRUE(pane.editStateLabel().has_css_class("dim-label"));

    EditorPaneModel changed = model();
    changed.hasChanges = true;
    changed.editStateDescription = u"Edited";
    changed.canFormat = true;
    changed.undoHistory = UndoHistoryItem::from(
        {PageUndoSnapshot(u"third\n"), PageUndoSnapshot(u"second\n"), PageUndoSnapshot(u"\n  first  \n")});
    pane.update(changed);
    EXPECT_TRUE(pane.undoButton().get_sensitive());
    EXPECT_TRUE(pane.reviewDiffButton().get_sensitive());
    EXPECT_TRUE(pane.revertButton().get_sensitive());
    EXPECT_TRUE(pane.formatButton().get_sensitive());
    EXPECT_TRUE(pane.editStateLabel().has_css_class("tarnwick-edit-state-changed"));
    EXPECT_EQ(pane.editStateLabel().get_text(), "Edited");

    auto items = pane.historyItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->get_label(), "third");
    EXPECT_EQ(items[2]->get_label(), "first");
    click(*items[1]);
    click(pane.undoButton());
    ASSERT_EQ(host.undoCalls.size(), 2u);
    EXPECT_EQ(host.undoCalls[0], changed.undoHistory[1].id);
    EXPECT_EQ(host.undoCalls[1], std::nullopt) << "the undo button restores the newest";

    click(pane.revertButton());
    EXPECT_EQ(host.reverts, 1) << "reverts at once, without asking";
    click(pane.formatButton());
    EXPECT_EQ(host.formats, 1);

    // While formatting, a 22 by 22 progress indicator stands where the button was.
    changed.isFormatting = true;
    pane.update(changed);
    EXPECT_FALSE(pane.formatButton().get_sensitive());
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return pane.formatProgress().get_mapped() && pane.formatProgress().get_width() > 0; }, 60s));
    EXPECT_FALSE(pane.formatButton().get_mapped());
    EXPECT_TRUE(pane.formatProgress().get_spinning());
    EXPECT_EQ(pane.formatProgress().get_width(), 22);
    EXPECT_EQ(pane.formatProgress().get_height(), 22);
    EXPECT_EQ(pane.formatProgress().get_parent(), pane.formatButton().get_parent());
    changed.isFormatting = false;
    pane.update(changed);
    ASSERT_TRUE(runMainLoopUntil([&] { return pane.formatButton().get_mapped(); }, 60s));
    EXPECT_FALSE(pane.formatProgress().get_mapped());
    EXPECT_FALSE(pane.formatProgress().get_spinning());
    EXPECT_TRUE(pane.formatButton().get_sensitive());
}

TEST(EditorPaneTest, EmptyDocumentShowsTheCardUntilTheFirstCharacter) {
    PaneHost pageHost(u"", model());
    ASSERT_NE(pageHost.pane->emptyState(), nullptr);
    EXPECT_EQ(pageHost.pane->emptyState()->titleText(), "Blank page");
    EXPECT_FALSE(pageHost.pane->emptyState()->get_can_target()) << "clicks reach the editor";
    // The card lies on the dark editor in every appearance: its texts must be light to be read.
    auto lightness = [](Gtk::Widget& widget) {
        Gdk::RGBA color = widget.get_style_context()->get_color();
        return (color.get_red() + color.get_green() + color.get_blue()) / 3 * color.get_alpha() * widget.get_opacity();
    };
    EXPECT_GT(lightness(pageHost.pane->emptyState()->titleLabel()), 0.7);
    EXPECT_GT(lightness(pageHost.pane->emptyState()->messageLabel()), 0.35);
    int minimum = 0, natural = 0, b1 = -1, b2 = -1;
    pageHost.pane->emptyState()->messageLabel().measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
    EXPECT_LE(natural, 340) << "the message wraps within 340 pixels";
    pageHost.pane->editor().buffer().insert_at_cursor("a");
    EXPECT_EQ(pageHost.text, u"a");
    EXPECT_EQ(pageHost.pane->emptyState(), nullptr);

    PaneHost sourceHost(u"", model(EditableDocument(u"src/app.tsx", "/site/src/app.tsx", u"src/app.tsx",
                                                    EditableDocumentKind::sourceFile)));
    ASSERT_NE(sourceHost.pane->emptyState(), nullptr);
    EXPECT_EQ(sourceHost.pane->emptyState()->titleText(), "Blank source file");
}

TEST(EditorPaneTest, DiffSheetShowsTheDiffAndRevertsAtOnce) {
    EditorPaneModel changed = model();
    changed.hasChanges = true;
    PaneHost host(u"new\n", changed);
    click(host.pane->reviewDiffButton());
    auto* sheet = host.pane->diffSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->get_modal());
    ASSERT_TRUE(runMainLoopUntil([&] { return !sheet->isComparing(); }, 60s));
    EXPECT_EQ(sheet->shownText(), u"--- a\n+++ b\n-old\n+new\n");
    EXPECT_EQ(sheet->diffView().get_wrap_mode(), Gtk::WrapMode::NONE) << "long lines scroll sideways";
    auto* revertIcon = dynamic_cast<Gtk::Image*>(sheet->revertButton().get_child()->get_first_child());
    ASSERT_NE(revertIcon, nullptr);
    EXPECT_EQ(revertIcon->get_storage_type(), Gtk::Image::Type::ICON_NAME);
    EXPECT_EQ(revertIcon->get_icon_name().raw(), SymbolIcons::iconName("arrow.uturn.backward"));

    click(sheet->closeButton());
    EXPECT_FALSE(sheet->get_visible());
    EXPECT_EQ(host.reverts, 0);

    click(host.pane->reviewDiffButton());
    sheet = host.pane->diffSheet();
    ASSERT_NE(sheet, nullptr);
    click(sheet->revertButton());
    EXPECT_EQ(host.reverts, 1);
    EXPECT_FALSE(sheet->get_visible());
}

// A diff that is made only when the test lets it, or given up when its sheet asks.
struct GatedDiff {
    std::mutex mutex;
    std::condition_variable_any released;
    bool open = false;
    std::atomic<bool> started = false, stopped = false, finished = false;

    static UnifiedDiff::Work work(std::shared_ptr<GatedDiff> gate, std::u16string text) {
        return [gate, text](std::stop_token stop) -> std::optional<std::u16string> {
            gate->started = true;
            std::unique_lock lock(gate->mutex);
            const bool opened = gate->released.wait(lock, stop, [&] { return gate->open; });
            gate->stopped = !opened;
            gate->finished = true;
            if (!opened) return std::nullopt;
            return text;
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

TEST(EditorPaneTest, DiffSheetComparesOffTheMainThreadAndClosingAbandonsIt) {
    EditorPaneModel changed = model();
    changed.hasChanges = true;
    PaneHost host(u"new\n", changed);

    auto gate = std::make_shared<GatedDiff>();
    host.diffWork = GatedDiff::work(gate, u"--- p (opened)\n+++ p (current)\n@@\n-a\n+b");
    click(host.pane->reviewDiffButton());
    auto* sheet = host.pane->diffSheet();
    ASSERT_NE(sheet, nullptr);
    // The window goes on drawing while the diff is made: the sheet maps with its spinner.
    ASSERT_TRUE(runMainLoopUntil([&] { return gate->started && sheet->comparingSpinner().get_mapped(); }, 60s));
    EXPECT_TRUE(sheet->isComparing());
    EXPECT_TRUE(sheet->comparingSpinner().get_spinning());
    EXPECT_EQ(sheet->comparingLabel().get_text(), "Comparing…");
    EXPECT_TRUE(sheet->comparingLabel().get_mapped());
    EXPECT_FALSE(sheet->diffView().get_mapped());
    EXPECT_TRUE(sheet->closeButton().get_sensitive());
    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) {
        saveScreenshot(*sheet, std::filesystem::path(folder) / "diff-comparing.png");
    }
    gate->release();
    ASSERT_TRUE(runMainLoopUntil([&] { return !sheet->isComparing() && sheet->diffView().get_mapped(); }, 60s));
    EXPECT_EQ(sheet->shownText(), u"--- p (opened)\n+++ p (current)\n@@\n-a\n+b");
    EXPECT_FALSE(sheet->comparingSpinner().get_spinning());
    EXPECT_FALSE(sheet->comparingLabel().get_mapped());
    click(sheet->closeButton());

    // Closing while it compares gives the work up; nothing is shown afterwards and the page is
    // left as it was.
    auto abandoned = std::make_shared<GatedDiff>();
    host.diffWork = GatedDiff::work(abandoned, u"late");
    click(host.pane->reviewDiffButton());
    sheet = host.pane->diffSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return abandoned->started.load(); }, 60s));
    click(sheet->closeButton());
    EXPECT_FALSE(sheet->get_visible());
    ASSERT_TRUE(runMainLoopUntil([&] { return abandoned->finished.load(); }, 60s));
    EXPECT_TRUE(abandoned->stopped);
    EXPECT_EQ(host.reverts, 0);

    // A sheet opened again starts over with the diff of that moment; a long one arrives whole,
    // every line in order, though it goes into the view a piece at a time.
    std::u16string longDiff = u"--- p (opened)\n+++ p (current)\n@@";
    for (int i = 0; i < 30000; ++i) longDiff += (i % 3 ? u"\n </div>" : u"\n+<p>line " + u16(std::to_string(i)) + u" é</p>");
    host.diffWork = [longDiff](std::stop_token) { return std::optional<std::u16string>(longDiff); };
    click(host.pane->reviewDiffButton());
    sheet = host.pane->diffSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return !sheet->isComparing(); }, 60s));
    EXPECT_EQ(sheet->shownText(), longDiff);
    click(sheet->closeButton());
}

TEST(EditorPaneTest, DiffSheetOutlivesItsPaneAndItsReplacementSafely) {
    EditorPaneModel changed = model();
    changed.hasChanges = true;

    // Opened again while the first still compares: the first is given up, the second shows.
    {
        PaneHost host(u"new\n", changed);
        auto first = std::make_shared<GatedDiff>();
        host.diffWork = GatedDiff::work(first, u"first");
        host.pane->showDiff();
        ASSERT_TRUE(runMainLoopUntil([&] { return first->started.load(); }, 60s));
        host.diffWork = [](std::stop_token) { return std::optional<std::u16string>(u"second"); };
        host.pane->showDiff();
        auto* sheet = host.pane->diffSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(runMainLoopUntil([&] { return first->finished && !sheet->isComparing(); }, 60s));
        EXPECT_TRUE(first->stopped);
        EXPECT_EQ(sheet->shownText(), u"second");
        // Closed and opened again before the loop turns: the close of the old one leaves the
        // new one open.
        click(sheet->closeButton());
        host.pane->showDiff();
        sheet = host.pane->diffSheet();
        ASSERT_TRUE(runMainLoopUntil([&] { return !sheet->isComparing(); }, 60s));
        runMainLoopUntil([&] { return !g_main_context_pending(nullptr); }, 5s);
        EXPECT_EQ(host.pane->diffSheet(), sheet);
        EXPECT_TRUE(sheet->get_visible());
        click(sheet->closeButton());
        ASSERT_TRUE(runMainLoopUntil([&] { return host.pane->diffSheet() == nullptr; }, 60s));
    }

    // Revert Page whose action ends the pane: the sheet's own handler returns
    // into a living sheet and nothing warns afterwards.
    {
        PaneHost host(u"new\n", changed);
        host.diffWork = [](std::stop_token) { return std::optional<std::u16string>(u"diff"); };
        host.pane->showDiff();
        auto* sheet = host.pane->diffSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(runMainLoopUntil([&] { return !sheet->isComparing(); }, 60s));
        bool ended = false;
        host.pane->signal_destroy().connect([&] { ended = true; });
        host.afterRevert = [&] { host.window.reset(); };
        click(sheet->revertButton());
        EXPECT_TRUE(ended);
        EXPECT_EQ(host.reverts, 1);
        runMainLoopUntil([&] { return !g_main_context_pending(nullptr); }, 5s);
    }

    // The pane ends while its sheet still compares: the late result is dropped.
    {
        auto gate = std::make_shared<GatedDiff>();
        {
            PaneHost host(u"new\n", changed);
            host.diffWork = GatedDiff::work(gate, u"late");
            host.pane->showDiff();
            ASSERT_TRUE(runMainLoopUntil([&] { return gate->started.load(); }, 60s));
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return gate->finished.load(); }, 60s));
        EXPECT_TRUE(gate->stopped);
        runMainLoopUntil([&] { return !g_main_context_pending(nullptr); }, 5s);
    }
}

TEST(EditorPaneTest, DiffSheetScrollsLongLinesSideways) {
    EditorPaneModel changed = model();
    changed.hasChanges = true;
    PaneHost host(u"new\n", changed);
    const std::u16string longLine = u"+<div class=\"" + std::u16string(600, u'x') + u"\">end of the line</div>";
    host.diffWork = [longLine](std::stop_token) {
        return std::optional<std::u16string>(u"--- p (opened)\n+++ p (current)\n@@\n-short\n" + longLine);
    };
    click(host.pane->reviewDiffButton());
    auto* sheet = host.pane->diffSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return !sheet->isComparing() && sheet->diffView().get_mapped(); }, 60s));
    auto horizontal = sheet->scroller().get_hadjustment();
    // The sheet keeps its size; the text is wider than the view and the view scrolls to its end.
    ASSERT_TRUE(runMainLoopUntil([&] { return horizontal->get_upper() > horizontal->get_page_size() + 1000; }, 60s));
    EXPECT_LT(sheet->get_width(), 1200);
    EXPECT_EQ(sheet->diffView().get_wrap_mode(), Gtk::WrapMode::NONE);
    // The sideways scroll bar is in view below the text, not drawn over it only while the
    // pointer moves.
    auto* bar = sheet->scroller().get_hscrollbar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return bar->get_mapped() && bar->get_height() > 0; }, 60s));
    EXPECT_LE(sheet->diffView().get_height() + bar->get_height(), sheet->scroller().get_height());
    horizontal->set_value(horizontal->get_upper() - horizontal->get_page_size());
    ASSERT_TRUE(runMainLoopUntil([&] { return horizontal->get_value() > 1000; }, 60s));
    // The line's end now lies inside the visible part of the text.
    Gdk::Rectangle visible;
    sheet->diffView().get_visible_rect(visible);
    auto buffer = sheet->diffView().get_buffer();
    auto end = buffer->get_iter_at_line(4);
    end.forward_to_line_end();
    Gdk::Rectangle location;
    sheet->diffView().get_iter_location(end, location);
    EXPECT_GE(location.get_x(), visible.get_x());
    EXPECT_LE(location.get_x(), visible.get_x() + visible.get_width());
    click(sheet->closeButton());
}

TEST(EditorPaneTest, NarrowHeaderDropsOnlyTheLineJump) {
    PaneHost wide(u"x", model(), 1100);
    // The line field and the jump button sit together in one row that shows or not.
    EXPECT_TRUE(wide.pane->lineField().get_parent()->get_child_visible());
    EXPECT_EQ(wide.pane->lineField().get_parent(), wide.pane->jumpButton().get_parent());
    // A column of the split's ordinary width keeps the whole row, line jump included.
    PaneHost ordinary(u"x", model(), 620);
    EXPECT_TRUE(ordinary.pane->lineField().get_parent()->get_child_visible());
    PaneHost narrow(u"x", model(), 440);
    EXPECT_FALSE(narrow.pane->lineField().get_parent()->get_child_visible());
    EXPECT_TRUE(narrow.pane->revertButton().get_child_visible());
    EXPECT_TRUE(narrow.pane->formatButton().get_child_visible());
}

// The compact row comes only when the full row does not fit: a pane of 634 with an ordinary
// title and edit state keeps the line field, and the switch lies at the full row's natural
// width, not before it.
TEST(EditorPaneTest, TheCompactHeaderComesOnlyWhenTheFullRowDoesNotFit) {
    EditableDocument home(u"index.html", "/site/index.html", u"Home of the Harbour", EditableDocumentKind::htmlPage);
    EditorPaneModel values = model(home);
    values.editStateDescription = u"At opened baseline";
    values.canFormat = true;
    PaneHost ordinary(u"x", values, 634);
    EXPECT_TRUE(ordinary.pane->lineJumpGroup().get_child_visible());
    EXPECT_GT(ordinary.pane->lineField().get_width(), 0);

    Gtk::Widget& header = *ordinary.pane->get_first_child();
    int minimum = 0, natural = 0, b1 = -1, b2 = -1;
    header.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
    EXPECT_LE(natural, 634) << "the full row fits the ordinary pane";
    for (int width : {natural, natural + 1, natural - 1, natural - 40}) {
        SCOPED_TRACE(width);
        PaneHost host(u"x", values, width);
        ASSERT_EQ(host.pane->get_width(), width) << "the window is as wide as asked";
        const bool full = width >= natural;
        EXPECT_EQ(host.pane->lineJumpGroup().get_child_visible(), full);
        for (Gtk::Widget* control : {static_cast<Gtk::Widget*>(&host.pane->revertButton()), static_cast<Gtk::Widget*>(&host.pane->reviewDiffButton()),
                                     static_cast<Gtk::Widget*>(&host.pane->undoButton()), static_cast<Gtk::Widget*>(&host.pane->formatButton())})
            EXPECT_GT(control->get_width(), 0) << "every other control stays";
    }
}

// The edit state shows whole wherever the header has the room, without costing the line jump,
// and its whole text is one hover away where it is cut.
TEST(EditorPaneTest, TheEditStateShowsWholeWhereThereIsRoomAndOnHoverWhereNot) {
    for (const char16_t* state : {u"At opened baseline", u"Autosaved changes", u"Pending autosave"}) {
        SCOPED_TRACE(u8(state));
        EditorPaneModel values = model();
        values.editStateDescription = state;
        for (int width : {1100, 634}) {
            PaneHost host(u"x", values, width);
            EXPECT_FALSE(host.pane->editStateLabel().get_layout()->is_ellipsized()) << width;
            EXPECT_EQ(host.pane->editStateHelp(), std::nullopt) << width;
            EXPECT_TRUE(host.pane->lineJumpGroup().get_child_visible()) << width;
        }
        PaneHost narrow(u"x", values, 440);
        EXPECT_TRUE(narrow.pane->editStateLabel().get_layout()->is_ellipsized());
        EXPECT_EQ(narrow.pane->editStateHelp(), u8(state));

        // Where the line field first shows, the edit state beside it is whole.
        int minimum = 0, natural = 0, b1 = -1, b2 = -1;
        narrow.pane->get_first_child()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
        PaneHost first(u"x", values, natural);
        ASSERT_EQ(first.pane->get_width(), natural);
        EXPECT_TRUE(first.pane->lineJumpGroup().get_child_visible());
        EXPECT_FALSE(first.pane->editStateLabel().get_layout()->is_ellipsized()) << natural;
    }
}

// After a header command that changes the text, the keys typed next go into the text: the focus
// leaves the clicked button (or the undo menu) for the editor.
TEST(EditorPaneTest, CommandsThatChangeTheTextGiveTheFocusBackToTheEditor) {
    EditorPaneModel values = model();
    values.hasChanges = true;
    values.canFormat = true;
    values.undoHistory = UndoHistoryItem::from({PageUndoSnapshot(u"older"), PageUndoSnapshot(u"oldest")});
    PaneHost host(u"text", values);
    Gtk::Widget* editorView = &host.pane->editor().textView();
    auto editorHasFocus = [&] { return host.window->get_focus() == editorView; };
    struct Case {
        const char* name;
        Gtk::Button* button;
    };
    for (const Case& c : {Case{"Undo", &host.pane->undoButton()}, Case{"Format", &host.pane->formatButton()},
                          Case{"Revert", &host.pane->revertButton()}}) {
        c.button->grab_focus();  // as a click with the pointer does
        ASSERT_EQ(host.window->get_focus(), c.button) << c.name;
        click(*c.button);
        EXPECT_TRUE(editorHasFocus()) << c.name;
    }
    EXPECT_EQ(host.undoCalls.size(), 1u);
    EXPECT_EQ(host.formats, 1);
    EXPECT_EQ(host.reverts, 1);

    host.pane->historyButton().grab_focus();
    host.pane->historyButton().popup();
    auto items = host.pane->historyItems();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(runMainLoopUntil([&] { return items.back()->get_mapped(); }, 60s));
    click(*items.back());
    EXPECT_TRUE(runMainLoopUntil(editorHasFocus, 60s)) << "an undo from the menu";
    EXPECT_EQ(host.undoCalls.size(), 2u);

    click(host.pane->reviewDiffButton());
    ASSERT_NE(host.pane->diffSheet(), nullptr);
    click(host.pane->diffSheet()->revertButton());
    EXPECT_TRUE(runMainLoopUntil(editorHasFocus, 60s)) << "a revert from the diff sheet";
    EXPECT_EQ(host.reverts, 2);
}

// While the user types, each key adds a snapshot and the oldest goes: the menu shows the
// snapshots of the moment, newest first, and each row undoes to the one it shows.
TEST(EditorPaneTest, TheHistoryMenuShowsTheSnapshotsOfTheMomentAndEachRowUndoesToItsOwn) {
    PaneHost host(u"x", model());
    const std::vector<std::vector<std::u16string>> histories = {
        {u"a"},
        {u"b", u"a"},
        {u"c", u"b", u"a"},
        {u"d", u"c", u"b"},
        {u"e", u"d", u"c"},
        {u"f"},
        {},
        {u"g", u"f"},
    };
    for (const auto& texts : histories) {
        std::vector<PageUndoSnapshot> snapshots;
        for (const auto& text : texts) snapshots.emplace_back(text + u"\n");
        EditorPaneModel values = model();
        values.undoHistory = UndoHistoryItem::from(snapshots);
        host.pane->update(values);
        auto items = host.pane->historyItems();
        ASSERT_EQ(items.size(), texts.size()) << u8(texts.empty() ? u"" : texts.front());
        for (size_t row = 0; row < items.size(); ++row) {
            EXPECT_EQ(items[row]->get_label().raw(), u8(texts[row]));
            click(*items[row]);
            ASSERT_FALSE(host.undoCalls.empty());
            EXPECT_EQ(host.undoCalls.back(), values.undoHistory[row].id) << u8(texts[row]);
        }
    }
}

// A format that has to wait for the formatter's first preparation says so beside its spinner.
TEST(EditorPaneTest, AFormatWaitingForTheFormattersPreparationSaysSo) {
    EditorPaneModel values = model();
    values.canFormat = true;
    values.isFormatting = true;
    values.isPreparingFormatter = true;
    PaneHost host(u"x", values);
    EXPECT_TRUE(host.pane->formatProgress().get_spinning());
    EXPECT_TRUE(host.pane->formatPreparingLabel().get_mapped());
    EXPECT_EQ(host.pane->formatPreparingLabel().get_text(), "Preparing the formatter\u2026");
    values.isPreparingFormatter = false;
    host.pane->update(values);
    EXPECT_FALSE(host.pane->formatPreparingLabel().get_visible()) << "a prepared formatter only spins";
    values.isFormatting = false;
    host.pane->update(values);
    EXPECT_TRUE(host.pane->formatButton().get_mapped());
}

TEST(EditorPaneTest, NoSessionMeansReadOnly) {
    EditorPaneModel readOnly = model();
    readOnly.isEditable = false;
    PaneHost host(u"kept", readOnly);
    auto& buffer = host.pane->editor().buffer();
    buffer.insert_interactive_at_cursor("lost", host.pane->editor().textView().get_editable());
    EXPECT_EQ(host.text, u"kept");
}

// The notice (a read-only reason, a changed file) wraps to the pane's width. Asked its width for
// a height, a wrapping label searches widths, laying its text out at each, and the boxes around
// it ask that for each height they try: the notice answers with its width for any height, and
// still grows taller as it is made narrower.
TEST(EditorPaneTest, TheNoticeIsMeasuredByItsWidthAlone) {
    EditorPaneModel values = model();
    values.readOnlyReason = u"This page has a line of 236627 characters, too long to edit here without stalling the window "
                            u"(lines up to 10000 characters can be edited), so it is shown read-only. Lines longer than "
                            u"1000 characters are shown cut into pieces of 1000; the file keeps them whole.";
    PaneHost host(u"", values);
    auto& label = host.pane->noticeLabel();
    ASSERT_TRUE(label.get_mapped());
    int minimum = 0, natural = 0, b1 = -1, b2 = -1;
    label.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
    ASSERT_LT(minimum, natural);
    int oneLine = 0, ignored = 0;
    label.measure(Gtk::Orientation::VERTICAL, natural, oneLine, ignored, b1, b2);
    for (int lines : {1, 2, 4, 12}) {
        int minimumForHeight = 0, naturalForHeight = 0;
        label.measure(Gtk::Orientation::HORIZONTAL, oneLine * lines, minimumForHeight, naturalForHeight, b1, b2);
        EXPECT_EQ(minimumForHeight, minimum) << lines << " lines high";
        EXPECT_EQ(naturalForHeight, natural) << lines << " lines high";
    }
    int wide = 0, narrow = 0;
    label.measure(Gtk::Orientation::VERTICAL, natural / 2, wide, ignored, b1, b2);
    label.measure(Gtk::Orientation::VERTICAL, natural / 8, narrow, ignored, b1, b2);
    EXPECT_LT(oneLine, wide);
    EXPECT_LT(wide, narrow);
}

} // namespace
} // namespace tarnwick::test

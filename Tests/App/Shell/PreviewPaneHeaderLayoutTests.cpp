#include "TarnwickApp/Views/Frontend/FrontendPreviewControlsView.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/PreviewPaneHarness.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The window at its minimum width with the sidebar dragged to its widest and the editor at its
// minimum (560) leaves the preview this much, less the two dividers.
constexpr int editorMinimumWidth = 560;
constexpr int narrowestPreviewWidth = ContentView::minimumWidth - ContentView::sidebarMaximumWidth - editorMinimumWidth - 2;
// A window at its default width gives the preview what is left of it beside the sidebar at its
// ideal width, the editor keeping the preview's minimum free.
constexpr int previewWidthInDefaultWindow = 520;

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    std::string name;
    friend bool operator==(const Box&, const Box&) = default;
};

// The header's controls and texts as the user sees them: buttons whole, texts and symbols
// outside buttons on their own.
void collect(Gtk::Widget& widget, PreviewPane& pane, std::vector<Box>& out) {
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_visible()) continue;
        const bool leaf = dynamic_cast<Gtk::Button*>(child) || dynamic_cast<Gtk::MenuButton*>(child) ||
                          dynamic_cast<Gtk::Label*>(child) || dynamic_cast<Gtk::Image*>(child) ||
                          dynamic_cast<Gtk::Spinner*>(child);
        if (!leaf) {
            collect(*child, pane, out);
            continue;
        }
        // From the centre, which a spinning spinner's rotation leaves in place.
        const double w = child->get_width(), h = child->get_height();
        double x = 0, y = 0;
        child->translate_coordinates(pane, w / 2, h / 2, x, y);
        x -= w / 2;
        y -= h / 2;
        std::string name = G_OBJECT_TYPE_NAME(child->gobj());
        if (auto* label = dynamic_cast<Gtk::Label*>(child)) name += " \"" + std::string(label->get_text()) + "\"";
        if (auto tip = child->get_tooltip_text(); !tip.empty()) name += " (" + std::string(tip) + ")";
        out.push_back({x, y, w, h, name});
    }
}

// A command's title shows whole or not at all: never cut.
void expectTitlesWholeOrHidden(Gtk::Widget& widget) {
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_visible()) continue;
        if (auto* button = dynamic_cast<Gtk::Button*>(child)) {
            for (auto* face = button->get_child() ? button->get_child()->get_first_child() : nullptr; face;
                 face = face->get_next_sibling()) {
                auto* label = dynamic_cast<Gtk::Label*>(face);
                if (!label || !label->get_visible()) continue;
                int minimum = 0, natural = 0, b1 = 0, b2 = 0;
                label->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
                EXPECT_GE(label->get_width(), natural) << label->get_text() << " is cut";
            }
            continue;
        }
        expectTitlesWholeOrHidden(*child);
    }
}

// Every text that shows in the header shows whole: none is cut to a fragment.
void expectNoTextCut(Gtk::Widget& widget) {
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_visible()) continue;
        if (auto* label = dynamic_cast<Gtk::Label*>(child)) {
            EXPECT_FALSE(label->get_layout()->is_ellipsized()) << label->get_text() << " is cut";
            continue;
        }
        expectNoTextCut(*child);
    }
}

void expectEveryControlInsideAndApart(PreviewPane& pane, const std::string& what) {
    std::vector<Box> boxes;
    collect(pane.header(), pane, boxes);
    ASSERT_GE(boxes.size(), 5u) << what;
    const double width = pane.get_width();
    for (const auto& box : boxes) {
        EXPECT_GT(box.width, 0) << what << ": " << box.name << " has no room";
        EXPECT_GE(box.x, 0) << what << ": " << box.name << " starts left of the pane";
        EXPECT_LE(box.x + box.width, width) << what << ": " << box.name << " runs off the pane at " << box.x
                                            << "+" << box.width << " of " << width;
    }
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const auto &a = boxes[i], &b = boxes[j];
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                               b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << what << ": " << a.name << " overlaps " << b.name << " at " << a.x << "," << a.y << " " << a.width << "x" << a.height << " and " << b.x << "," << b.y << " " << b.width << "x" << b.height;
        }
    expectTitlesWholeOrHidden(pane.header());
}

// Lets the pane take its new size and lay out again after a change. Controls that have just
// appeared have no size until the window's next layout, which a busy main loop (a site just
// loaded, its Git refresh and scan results arriving first) can put off for a while: wait for
// frames painted after the change, until two in a row show the header's controls in the same
// places (the header may drop command titles on one layout and lay out again on the next).
// The pane must then still have the column's width: a header that asks for more widens it.
void settle(PreviewPaneHarness& h, int width) {
    ASSERT_TRUE(runMainLoopUntil([&] { return h.pane->get_width() == width; }, std::chrono::seconds(60)))
        << h.pane->get_width();
    std::vector<Box> last;
    bool stable = false;
    for (int frame = 0; frame < 100 && !stable; ++frame) {
        ASSERT_TRUE(waitForPaint(*h.window));
        std::vector<Box> boxes;
        collect(h.pane->header(), *h.pane, boxes);
        stable = frame > 0 && boxes == last;
        last = std::move(boxes);
    }
    ASSERT_TRUE(stable) << "the header never settled";
    ASSERT_EQ(h.pane->get_width(), width) << "the header asks for more room than the column has";
}

std::vector<Gtk::Label*> commandTitles(Gtk::Widget& widget) {
    std::vector<Gtk::Label*> titles;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* button = dynamic_cast<Gtk::Button*>(child)) {
            if (button->get_visible() && button->get_child())
                for (auto* face = button->get_child()->get_first_child(); face; face = face->get_next_sibling())
                    if (auto* label = dynamic_cast<Gtk::Label*>(face)) titles.push_back(label);
            continue;
        }
        if (child->get_visible()) {
            auto inner = commandTitles(*child);
            titles.insert(titles.end(), inner.begin(), inner.end());
        }
    }
    return titles;
}

// Whether a button shows its title beside its symbol.
bool showsTitle(Gtk::Button& button) {
    for (auto* face = button.get_child() ? button.get_child()->get_first_child() : nullptr; face;
         face = face->get_next_sibling())
        if (auto* label = dynamic_cast<Gtk::Label*>(face)) return label->get_visible();
    return false;
}

} // namespace

// In the column a window at its default width gives the preview, no text of the header is cut to
// a fragment: the dev server's state (and its port) reads, a lone action (Install, Start) keeps its
// title, and the pane's own title and caption show whole or give way whole.
TEST(PreviewPaneHeader, InTheUsualColumnTheServersStateAndALoneActionReadAndNoTextIsCut) {
    const int width = previewWidthInDefaultWindow;
    PreviewPaneHarness h(editorMinimumWidth + 1 + width, 720, editorMinimumWidth);
    auto* controls = Gtk::make_managed<FrontendPreviewControlsView>(h.store);
    h.pane->frontendControlsSlot().append(*controls);
    h.inputs.corvallumEnabled = true;
    openViteProject(h);

    using State = FrontendPreviewState;
    const auto url = *URL::parse("http://127.0.0.1:5173/");
    struct Case {
        const char* name;
        State state;
        bool starting;
        std::vector<std::string> statusSays;
        Gtk::Button* titled;
    } cases[] = {
        {"needs install", State::needsInstall(), false, {"installed"}, &controls->installButton()},
        {"installing", State::installing(), false, {"Installing"}, nullptr},
        {"ready", State::ready(), false, {"Ready"}, &controls->startButton()},
        {"starting", State::running(url), true, {"Starting", "5173"}, nullptr},
        {"running", State::running(url), false, {"Running", "5173"}, nullptr},
        {"stopped", State::stopped(), false, {"stopped"}, &controls->startButton()},
    };
    auto& preview = h.store.frontendPreviewStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preview.setState(c.state);
        preview.setIsServerStarting(c.starting);
        settle(h, width);
        expectEveryControlInsideAndApart(*h.pane, c.name);
        expectNoTextCut(h.pane->header());
        const std::string status = controls->statusLabel().get_text();
        for (const auto& word : c.statusSays) EXPECT_NE(status.find(word), std::string::npos) << status;
        if (c.titled) {
            EXPECT_TRUE(showsTitle(*c.titled));
        }
    }
}

TEST(PreviewPaneHeader, EveryControlStaysInsideTheNarrowestPaneInEveryDevServerState) {
    ASSERT_EQ(narrowestPreviewWidth, 398);
    PreviewPaneHarness h(editorMinimumWidth + 1 + narrowestPreviewWidth, 720, editorMinimumWidth);
    h.pane->frontendControlsSlot().append(*Gtk::make_managed<FrontendPreviewControlsView>(h.store));
    h.inputs.corvallumEnabled = true;
    h.apply();
    settle(h, narrowestPreviewWidth);
    expectEveryControlInsideAndApart(*h.pane, "static site");

    openViteProject(h);
    settle(h, narrowestPreviewWidth);
    expectEveryControlInsideAndApart(*h.pane, "needs install");

    using State = FrontendPreviewState;
    const std::pair<State, const char*> states[] = {
        {State::installing(), "installing"},
        {State::failed(std::u16string(300, u'x')), "failed with a long message"},
        {State::ready(), "ready"},
        {State::stopped(), "stopped"},
        {State::running(*URL::parse("http://127.0.0.1:5173/")), "running"},
        {State::unsupported(u"No frontend project detected."), "unsupported"},
    };
    for (const auto& [state, name] : states) {
        SCOPED_TRACE(name);
        h.store.frontendPreviewStore().setState(state);
        settle(h, narrowestPreviewWidth);
        expectEveryControlInsideAndApart(*h.pane, name);
    }
    // Started and not yet ready: the spinner shows, and Stop.
    h.store.frontendPreviewStore().setState(State::running(*URL::parse("http://127.0.0.1:5173/")));
    h.store.frontendPreviewStore().setIsServerStarting(true);
    settle(h, narrowestPreviewWidth);
    expectEveryControlInsideAndApart(*h.pane, "starting");
}

TEST(PreviewPaneHeader, AWidePaneKeepsEveryCommandTitleAndANarrowOneShowsTheirSymbols) {
    PreviewPaneHarness h(1700, 720, 400);
    h.pane->frontendControlsSlot().append(*Gtk::make_managed<FrontendPreviewControlsView>(h.store));
    openViteProject(h);
    h.store.frontendPreviewStore().setState(FrontendPreviewState::running(*URL::parse("http://127.0.0.1:5173/")));
    settle(h, 1299);
    expectEveryControlInsideAndApart(*h.pane, "wide");
    const auto titles = commandTitles(h.pane->header());
    ASSERT_EQ(titles.size(), 5u); // Restart, Stop and the three commands
    for (auto* title : titles) EXPECT_TRUE(title->get_visible()) << title->get_text();

    // Narrowed, the commands give up their titles (their tooltips still name them), and take
    // them back when there is room again.
    h.split->setLimits({1200, 1200, 0});
    settle(h, 499);
    expectEveryControlInsideAndApart(*h.pane, "narrowed");
    for (auto* title : titles) EXPECT_FALSE(title->get_visible()) << title->get_text();
    h.split->setLimits({400, 400, 0});
    h.split->set_position(400);
    settle(h, 1299);
    for (auto* title : titles) EXPECT_TRUE(title->get_visible()) << title->get_text();
}

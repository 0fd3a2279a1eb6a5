#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRail.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"
#include "Tests/App/Shell/PreviewPaneHarness.h"
#include "Tests/Support/Gtk/LayoutCounter.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

using namespace tarnwick;

namespace {

// The rail below a page inside two panes, as in the window, scrolled a step every frame while
// it grows, the divider moves and new fences' results arrive, with rows of one to three lines.
// Binding the rows that come into view used to happen while the rail was allocated: the rows'
// new texts asked the panes for a new size in the middle of the layout, GTK laid the frame out
// again, and now and then drew a container above the rail without its allocation (a GTK
// warning, which ends a window test). Each frame is laid out once now.
TEST(CandidateRailLayout, ScrollingItWhileItGrowsLaysEachFrameOutOnce) {
    Gtk::Window window;
    window.set_default_size(900, 700);
    Gtk::Paned outer(Gtk::Orientation::HORIZONTAL), inner(Gtk::Orientation::HORIZONTAL);
    Gtk::Label sidebar("sidebar"), editor("editor"), page("page");
    Gtk::Box pane(Gtk::Orientation::VERTICAL);
    page.set_vexpand(true);
    auto* rail = Gtk::make_managed<CorvallumCandidateRail>(true);
    rail->set_vexpand(false);
    rail->set_size_request(-1, 120);
    pane.append(page);
    pane.append(*rail);
    inner.set_start_child(editor);
    inner.set_end_child(pane);
    inner.set_position(300);
    outer.set_start_child(sidebar);
    outer.set_end_child(inner);
    outer.set_position(200);
    window.set_child(outer);
    window.present();

    const std::u16string words = u"Single <tr> match rests on its position among the source rows, which the page does not confirm. ";
    std::vector<CorvallumCandidate> candidates;
    for (size_t i = 0; i < 300; ++i) {
        auto c = test::candidate(u"<td>" + std::u16string(1 + i % 5 * 9, u'x') + u"</td>");
        c.reason = words.substr(0, 20 + i % 3 * 40) + (i % 3 == 2 ? words + words : u"");
        candidates.push_back(std::move(c));
    }
    rail->show(test::result(candidates), CorvallumPreviewDirective::empty());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !rail->boundRows().empty(); }));
    ASSERT_TRUE(test::waitForLayout(window));

    auto adjustment = rail->scroller().get_vadjustment();
    test::LayoutCounter counter(window);
    constexpr int lastFrame = 600;
    int frame = 0;
    rail->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        ++frame;
        adjustment->set_value(std::fmod(adjustment->get_value() + 53, adjustment->get_upper()));
        if (frame % 4 == 0) rail->set_size_request(-1, 120 + frame * 7 % 300);
        if (frame % 5 == 0) inner.set_position(300 + frame % 40);
        if (frame % 9 == 0) {
            // Another fence: the same rows, their order moved on.
            std::rotate(candidates.begin(), candidates.begin() + 7, candidates.end());
            for (auto& c : candidates) c.id = UUID::random();
            rail->show(test::result(candidates), CorvallumPreviewDirective::empty());
        }
        return frame < lastFrame;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return frame >= lastFrame; }));
    ASSERT_TRUE(test::waitForLayout(window));
    EXPECT_GE(counter.frames(), lastFrame);
    EXPECT_EQ(counter.relaidFrames(), 0) << "of " << counter.frames() << " frames";

    // The rows in view show the candidates they stand for, from the top of the view down.
    auto rows = rail->boundRows();
    ASSERT_FALSE(rows.empty());
    for (auto [index, row] : rows) {
        const auto box = row->get_allocation();
        EXPECT_LT(box.get_y(), adjustment->get_value() + adjustment->get_page_size()) << index;
        EXPECT_GT(box.get_y() + box.get_height(), adjustment->get_value()) << index;
    }
    for (size_t k = 1; k < rows.size(); ++k) EXPECT_EQ(rows[k].first, rows[k - 1].first + 1);
    window.destroy();
}

} // namespace

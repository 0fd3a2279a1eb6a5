/*
 * Tests the two layouts of SheetScaffold by walking its direct children in order. The form shape
 * stacks the title, the added controls, the error line and a button row in one column, and makes
 * the window modal and fixed in size. The panel shape puts separators above and below a single
 * body, and keeps progress, the error line and the buttons together in its footer. Both tests end
 * with the same error-line check, which expects no message to have been set before it runs.
 */
#include "TarnwickApp/Kit/SheetScaffold.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <vector>

using namespace tarnwick;

namespace {

// Direct children only, in sibling order, so indexes match the visual order of the layout.
std::vector<Gtk::Widget*> children(Gtk::Widget& parent) {
    std::vector<Gtk::Widget*> list;
    for (auto* child = parent.get_first_child(); child; child = child->get_next_sibling()) list.push_back(child);
    return list;
}

// The error line: a message shows it, none hides it, in every shape.
void expectErrorLineFollowsTheMessage(SheetScaffold& scaffold) {
    // Precondition: no message has been set on this scaffold yet.
    EXPECT_FALSE(scaffold.errorLine().showsMessage());
    scaffold.errorLine().setMessage("Something failed.");
    EXPECT_TRUE(scaffold.errorLine().showsMessage());
    EXPECT_EQ(scaffold.errorLine().text(), "Something failed.");
    // nullopt both hides the line and clears its text.
    scaffold.errorLine().setMessage(std::nullopt);
    EXPECT_FALSE(scaffold.errorLine().showsMessage());
    EXPECT_EQ(scaffold.errorLine().text(), "");
}

TEST(SheetScaffold, AFormStacksTitleControlsErrorLineAndButtonsInOneColumn) {
    Gtk::Window parent, sheet;
    // Form shape with the parent window passed, so the sheet becomes transient for it.
    SheetScaffold scaffold(sheet, &parent, "Ask", SheetScaffold::Shape::form, 420);
    Gtk::Entry field;
    Gtk::Label hint("hint");
    Gtk::Button cancel("Cancel"), create;
    scaffold.addControl(field);
    scaffold.addControl(hint);
    scaffold.addButton(cancel);
    scaffold.addButton(create, "Create", "plus");

    EXPECT_EQ(sheet.get_child(), &scaffold);
    EXPECT_EQ(sheet.get_title(), "Ask");
    EXPECT_EQ(sheet.get_transient_for(), &parent);
    EXPECT_TRUE(sheet.get_modal());
    EXPECT_TRUE(sheet.get_hide_on_close());
    EXPECT_FALSE(sheet.get_resizable());
    EXPECT_EQ(scaffold.title().get_text(), "Ask");
    // Controls keep the order they were added in, between the title and the error line.
    auto rows = children(scaffold);
    // Title at 0, the two controls at 1 and 2, the error line at 3, the button row at 4.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], &field);
    EXPECT_EQ(rows[2], &hint);
    EXPECT_EQ(rows[3], &scaffold.errorLine());
    // The buttons end on the right, in order, after a spacer that takes the rest.
    auto buttons = children(*rows[4]);
    ASSERT_EQ(buttons.size(), 3u);
    // The leading spacer expands, which pushes the buttons to the right edge.
    EXPECT_TRUE(buttons[0]->get_hexpand());
    EXPECT_EQ(buttons[1], &cancel);
    EXPECT_EQ(buttons[2], &create);
    auto* face = create.get_child();
    ASSERT_NE(face, nullptr);
    // The button's content box is expected to end with the title label.
    auto* title = dynamic_cast<Gtk::Label*>(face->get_last_child());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->get_text(), "Create");
    expectErrorLineFollowsTheMessage(scaffold);
}

TEST(SheetScaffold, APanelRulesOffItsBodyAndKeepsProgressAndErrorInTheButtonRow) {
    Gtk::Window sheet;
    // Panel shape with no parent window, sized 620 by 520.
    SheetScaffold scaffold(sheet, nullptr, "Details", SheetScaffold::Shape::panel, 620, 520);
    Gtk::ScrolledWindow body;
    Gtk::Spinner spinner;
    Gtk::Button close("Close");
    scaffold.setBody(body);
    scaffold.addProgress(spinner);
    scaffold.addButton(close);

    EXPECT_EQ(sheet.get_transient_for(), nullptr) << "the presenter sets it";
    int width = 0, height = 0;
    sheet.get_size_request(width, height);
    EXPECT_EQ(width, 620);
    EXPECT_EQ(height, 520);
    auto rows = children(scaffold);
    // Title, separator, body, separator, footer.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(dynamic_cast<Gtk::Separator*>(rows[1]), nullptr);
    EXPECT_EQ(rows[2], &body);
    EXPECT_NE(dynamic_cast<Gtk::Separator*>(rows[3]), nullptr);
    auto footer = children(*rows[4]);
    // Spinner and error line on the left, then the expanding spacer, then the button.
    ASSERT_EQ(footer.size(), 4u);
    EXPECT_EQ(footer[0], &spinner);
    EXPECT_EQ(footer[1], &scaffold.errorLine());
    EXPECT_TRUE(footer[2]->get_hexpand());
    EXPECT_EQ(footer[3], &close);
    expectErrorLineFollowsTheMessage(scaffold);
}

} // namespace

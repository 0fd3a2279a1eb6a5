#include "TarnwickApp/Shell/NewPageSheet.h"
#include "TarnwickApp/Shell/ThemeController.h"
#include "TarnwickApp/Shell/WorkspacePlaceholderView.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace tarnwick;

namespace {

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

TEST(WorkspacePlaceholderView, RecentListDividersBetweenRowsOnlyAndRowsOpenTheirProject) {
    WorkspacePlaceholderView screen("v1.0");
    EXPECT_FALSE(screen.showsRecentProjects());

    struct Case {
        size_t rows;
        size_t dividers;
    };
    for (const auto& c : {Case{1, 0}, Case{3, 2}, Case{0, 0}}) {
        std::vector<WorkspacePlaceholderView::RecentRow> rows;
        for (size_t i = 0; i < c.rows; ++i) rows.push_back({"site" + std::to_string(i), "/work/site" + std::to_string(i)});
        screen.setRecentProjects(rows);
        EXPECT_EQ(screen.showsRecentProjects(), c.rows > 0);
        EXPECT_EQ(screen.recentRowCount(), c.rows);
        EXPECT_EQ(screen.dividerCount(), c.dividers);
    }

    std::vector<size_t> opened;
    screen.onOpenRecent = [&](size_t index) { opened.push_back(index); };
    screen.setRecentProjects({{"a", "/a"}, {"b", "/b"}});
    click(screen.recentButton(1));
    EXPECT_EQ(opened, std::vector<size_t>{1});

    int openExisting = 0, createNew = 0;
    screen.onOpenExisting = [&] { ++openExisting; };
    screen.onCreateNew = [&] { ++createNew; };
    click(screen.openButton());
    click(screen.createButton());
    EXPECT_EQ(openExisting, 1);
    EXPECT_EQ(createNew, 1);

    EXPECT_FALSE(screen.showsError());
    screen.setErrorMessage("gone no longer exists at /gone.");
    EXPECT_TRUE(screen.showsError());
    EXPECT_EQ(screen.errorText(), "gone no longer exists at /gone.");
    screen.setErrorMessage(std::nullopt);
    EXPECT_FALSE(screen.showsError());
}

struct SheetHarness {
    Gtk::Window parent;
    std::vector<std::pair<std::u16string, bool>> calls;
    bool succeed = false;
    NewPageSheet* sheet = nullptr;
    bool closed = false;

    explicit SheetHarness(const std::u16string& suggestion) {
        parent.present();
        sheet = new NewPageSheet(parent, suggestion, [this](const std::u16string& path, bool git) {
            calls.emplace_back(path, git);
            if (!succeed) sheet->setErrorMessage(u"Enter a relative page path, such as about.html.");
            return succeed;
        });
        sheet->signal_close_request().connect([this] { closed = true; return false; }, false);
        sheet->present();
    }
    ~SheetHarness() {
        delete sheet;
        parent.destroy();
    }
};

TEST(NewPageSheet, StartsFromTheSuggestionAndClosesOnlyWhenCreationSucceeds) {
    SheetHarness h(u"blog/untitled.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { auto* focus = h.sheet->get_focus();
        // The entry hands its focus to its inner text widget.
        return focus && (focus == &h.sheet->pathField() || focus->is_ancestor(h.sheet->pathField())); }));
    EXPECT_EQ(h.sheet->pathField().get_text(), "blog/untitled.html");
    EXPECT_FALSE(h.sheet->gitCheckbox().get_active());
    EXPECT_TRUE(h.sheet->createButton().get_sensitive());
    EXPECT_FALSE(h.sheet->showsError());

    // Blanks disable Create, but Return in the field still asks the store, whose message shows.
    h.sheet->pathField().set_text("   ");
    EXPECT_FALSE(h.sheet->createButton().get_sensitive());
    g_signal_emit_by_name(h.sheet->pathField().gobj(), "activate"); // Return in the field
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].first, u"   ");
    EXPECT_TRUE(h.sheet->showsError());
    EXPECT_EQ(h.sheet->errorText(), "Enter a relative page path, such as about.html.");
    EXPECT_FALSE(h.closed);

    // The typed text goes to the store untrimmed, with the Git choice; success closes the sheet.
    h.sheet->pathField().set_text(" about.html");
    h.sheet->gitCheckbox().set_active(true);
    h.succeed = true;
    click(h.sheet->createButton());
    ASSERT_EQ(h.calls.size(), 2u);
    EXPECT_EQ(h.calls[1], std::make_pair(std::u16string(u" about.html"), true));
    EXPECT_TRUE(h.closed);
}

TEST(NewPageSheet, CancelClosesWithoutAskingTheStore) {
    SheetHarness h(u"untitled.html");
    click(h.sheet->cancelButton());
    EXPECT_TRUE(h.closed);
    EXPECT_TRUE(h.calls.empty());
}

TEST(ThemeController, AccentRestylesAndAppearanceFollowsTheChoiceOrTheDesktop) {
    auto settings = Gtk::Settings::get_default();
    const bool desktop = settings->property_gtk_application_prefer_dark_theme().get_value();
    ThemeController theme;
    EXPECT_NE(theme.css().find("@define-color accent_bg_color rgb(89,184,255)"), std::string::npos);
    theme.setAccent({1.0, 0.65, 0.45});
    EXPECT_NE(theme.css().find("@define-color accent_bg_color rgb(255,166,115)"), std::string::npos);

    theme.setPreferDark(true);
    EXPECT_TRUE(settings->property_gtk_application_prefer_dark_theme().get_value());
    theme.setPreferDark(false);
    EXPECT_FALSE(settings->property_gtk_application_prefer_dark_theme().get_value());
    theme.setPreferDark(std::nullopt);
    EXPECT_EQ(settings->property_gtk_application_prefer_dark_theme().get_value(), desktop);
}

} // namespace

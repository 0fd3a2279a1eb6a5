#include "TarnwickApp/Settings/AccentChoice.h"
#include "TarnwickApp/Views/Pages/NewPageSheet.h"
#include "TarnwickApp/Views/Settings/ThemeController.h"
#include "TarnwickApp/Kit/WorkspacePlaceholderView.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <array>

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

TEST(WorkspacePlaceholderView, LongNamesAndPathsAreShortenedWithinTheListWidth) {
    Gtk::Window window;
    window.set_default_size(1200, 700);
    WorkspacePlaceholderView screen("v1.0");
    window.set_child(screen);
    std::string folders;
    for (int i = 0; i < 30; ++i) folders += "/deeply-nested-folder-" + std::to_string(i);
    screen.setRecentProjects({{std::string(120, 'n'), folders + "/last-folder"}, {"short", "/short"}});
    window.present();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return screen.recentButton(1).get_width() > 0; }));
    ASSERT_TRUE(test::waitForLayout(screen));
    // The list is at most 520 wide, long or short rows alike; the long texts are cut instead.
    EXPECT_LE(screen.recentButton(0).get_width(), 520);
    EXPECT_EQ(screen.recentButton(0).get_width(), screen.recentButton(1).get_width());
    window.destroy();
}

struct SheetHarness {
    Gtk::Window parent;
    std::vector<std::pair<std::u16string, bool>> calls;
    bool succeed = false;
    NewPageSheet* sheet = nullptr;
    bool closed = false;

    explicit SheetHarness(const std::u16string& suggestion) {
        parent.present();
        sheet = new NewPageSheet(parent, suggestion, [this](const std::u16string& path, bool git, auto made) {
            calls.emplace_back(path, git);
            if (!succeed) sheet->setErrorMessage(u"Enter a relative page path, such as about.html.");
            made(succeed);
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

// The examples are paths that work in the site: a folder's example is the suggestion's folder,
// which exists (New Page makes no folder); a page at the top has no folder to show.
TEST(NewPageSheet, ItsExamplesNameOnlyFoldersThatExist) {
    for (const auto& [suggestion, examples] : {std::pair{u"untitled.html", "Example: about.html"},
                                               std::pair{u"blog/untitled.html", "Examples: about.html, blog/new-page.html"},
                                               std::pair{u"docs/guide/untitled.html",
                                                         "Examples: about.html, docs/guide/new-page.html"}}) {
        SheetHarness h(suggestion);
        EXPECT_EQ(h.sheet->examplesText().raw(), examples);
    }
}

// While something stands in the way of any new page, Create is disabled and Return asks
// nothing; once it is gone, both work again.
TEST(NewPageSheet, AnObstacleDisablesCreate) {
    SheetHarness h(u"about.html");
    h.sheet->setObstacle(u"Cannot create pages because the opened site is not inside a Git repository.");
    EXPECT_TRUE(h.sheet->showsObstacle());
    EXPECT_FALSE(h.sheet->createButton().get_sensitive());
    g_signal_emit_by_name(h.sheet->pathField().gobj(), "activate");
    h.sheet->createPage();
    EXPECT_TRUE(h.calls.empty());
    h.sheet->setObstacle(std::nullopt);
    EXPECT_TRUE(h.sheet->createButton().get_sensitive());
    g_signal_emit_by_name(h.sheet->pathField().gobj(), "activate");
    EXPECT_EQ(h.calls.size(), 1u);
}

TEST(NewPageSheet, CancelClosesWithoutAskingTheStore) {
    SheetHarness h(u"untitled.html");
    click(h.sheet->cancelButton());
    EXPECT_TRUE(h.closed);
    EXPECT_TRUE(h.calls.empty());
}

// Offers a key press to the window's key handlers that run before its focused widget sees the
// key, as GTK does with a real press; answers whether one of them took it.
bool pressBeforeTheFocus(Gtk::Window& window, guint keyval) {
    bool handled = false;
    auto controllers = window.observe_controllers();
    for (guint i = 0; i < controllers->get_n_items() && !handled; ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers->gobj(), i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
            gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE) {
            gboolean result = FALSE;
            g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, static_cast<GdkModifierType>(0), &result);
            handled = result;
        }
        g_object_unref(controller);
    }
    return handled;
}

// Escape is Cancel, wherever the focus is: the sheet closes without asking the store.
TEST(NewPageSheet, EscapeClosesWithoutAskingTheStore) {
    SheetHarness h(u"untitled.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return h.sheet->get_focus() != nullptr; }));
    EXPECT_TRUE(pressBeforeTheFocus(*h.sheet, GDK_KEY_Escape));
    EXPECT_TRUE(h.closed);
    EXPECT_FALSE(h.sheet->get_visible());
    EXPECT_TRUE(h.calls.empty());
}

// Return creates the page whatever control has the focus; only Cancel keeps Return for itself.
TEST(NewPageSheet, ReturnCreatesFromEveryControlButCancel) {
    SheetHarness h(u"about.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return h.sheet->get_focus() != nullptr; }));

    h.sheet->gitCheckbox().grab_focus();
    EXPECT_TRUE(pressBeforeTheFocus(*h.sheet, GDK_KEY_Return));
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0], std::make_pair(std::u16string(u"about.html"), false));
    EXPECT_FALSE(h.sheet->gitCheckbox().get_active()) << "the check box is not toggled";

    h.sheet->createButton().grab_focus();
    EXPECT_TRUE(pressBeforeTheFocus(*h.sheet, GDK_KEY_KP_Enter));
    EXPECT_EQ(h.calls.size(), 2u);

    // The field creates through its own activation; Cancel answers Return as a click.
    h.sheet->pathField().grab_focus();
    EXPECT_FALSE(pressBeforeTheFocus(*h.sheet, GDK_KEY_Return));
    h.sheet->cancelButton().grab_focus();
    EXPECT_FALSE(pressBeforeTheFocus(*h.sheet, GDK_KEY_Return));
    EXPECT_EQ(h.calls.size(), 2u);

    // With a blank path Create is off, and Return outside the field does nothing.
    h.sheet->pathField().set_text(" ");
    h.sheet->gitCheckbox().grab_focus();
    EXPECT_TRUE(pressBeforeTheFocus(*h.sheet, GDK_KEY_Return));
    EXPECT_EQ(h.calls.size(), 2u);
    EXPECT_FALSE(h.sheet->gitCheckbox().get_active());
}

// The colour GTK draws at (x, y) of a widget, as 8-bit red, green, blue.
std::array<int, 3> renderedPixel(Gtk::Widget& widget, int x, int y) {
    GtkWidget* raw = widget.gobj();
    const int width = gtk_widget_get_width(raw), height = gtk_widget_get_height(raw);
    GdkPaintable* paintable = gtk_widget_paintable_new(raw);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(gtk_widget_get_native(raw)), node, &bounds);
    std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
    const guchar* p = &pixels[(static_cast<size_t>(y) * width + x) * 4]; // B, G, R, A in memory
    return {p[2], p[1], p[0]};
}

// A filled button's label stays readable on every accent: the light ones (the brand's sky,
// peach) take dark text, which white text on them was not (about 2:1).
TEST(ThemeController, FilledButtonTextStandsOutOnEveryAccent) {
    for (auto choice : AccentChoices::allCases) {
        SCOPED_TRACE(std::string(rawValue(choice)));
        auto colour = AccentChoices::color(choice);
        ThemeController::RGB fill{colour.red, colour.green, colour.blue};
        EXPECT_GE(ThemeController::contrastRatio(ThemeController::textColourOn(fill), fill), 4.5);
    }
    EXPECT_NEAR(ThemeController::contrastRatio({1, 1, 1}, ThemeController::brand), 2.2, 0.1) << "the fault as seen";
    ThemeController theme;
    EXPECT_EQ(theme.css().find("color: white"), std::string::npos);
    EXPECT_NE(theme.css().find("border-color: rgb(89,184,255); color: rgb(10,10,13); }"), std::string::npos);
}

TEST(ThemeController, AccentRestylesAndAppearanceFollowsTheChoiceOrTheDesktop) {
    auto settings = Gtk::Settings::get_default();
    const bool desktop = settings->property_gtk_application_prefer_dark_theme().get_value();
    ThemeController theme;
    EXPECT_NE(theme.css().find("@define-color accent_bg_color rgb(89,184,255)"), std::string::npos);
    theme.setAccent({1.0, 0.65, 0.45});
    EXPECT_NE(theme.css().find("@define-color accent_bg_color rgb(255,166,115)"), std::string::npos);

    // The accent really reaches what the theme draws: a prominent button is filled with it.
    Gtk::Window window;
    Gtk::Button button("Open Existing");
    button.add_css_class("suggested-action");
    window.set_child(button);
    window.present();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return button.get_width() > 20; }));
    ASSERT_TRUE(test::waitForLayout(button));
    auto pixel = renderedPixel(button, 4, button.get_height() / 2);
    EXPECT_NEAR(pixel[0], 255, 6);
    EXPECT_NEAR(pixel[1], 166, 6);
    EXPECT_NEAR(pixel[2], 115, 6);
    // Disabled, it is plainly not the same fill.
    button.set_sensitive(false);
    ASSERT_TRUE(test::waitForLayout(button));
    auto faded = renderedPixel(button, 4, button.get_height() / 2);
    EXPECT_GT(std::abs(faded[0] - 255) + std::abs(faded[1] - 166) + std::abs(faded[2] - 115), 60)
        << int(faded[0]) << "," << int(faded[1]) << "," << int(faded[2]);
    window.destroy();

    theme.setPreferDark(true);
    EXPECT_TRUE(settings->property_gtk_application_prefer_dark_theme().get_value());
    theme.setPreferDark(false);
    EXPECT_FALSE(settings->property_gtk_application_prefer_dark_theme().get_value());
    theme.setPreferDark(std::nullopt);
    EXPECT_EQ(settings->property_gtk_application_prefer_dark_theme().get_value(), desktop);
}

} // namespace

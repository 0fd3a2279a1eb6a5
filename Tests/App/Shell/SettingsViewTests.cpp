/*
 * Tests that the Settings window writes each control's change into the shared AppSettingsStore and
 * follows changes made to that store, and that its Escape and Ctrl+W shortcuts close it. The first
 * test drives every control and then sets the store directly, checking the widget each time. The
 * second sends no key event: it finds the window's shortcut controller, picks the shortcut whose
 * trigger matches the key and runs that shortcut's action on the window.
 */
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Views/Settings/SettingsView.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace tarnwick;

namespace {

TEST(SettingsView, ControlsWriteThroughAndFollowTheStore) {
    auto owned = std::make_unique<SettingsView>(AppSettingsStore::shared(), "v1.2 (45)");
    SettingsView* view = owned.get();
    view->present();
    auto& settings = AppSettingsStore::shared();
    // The window is expected to hold three tabs.
    EXPECT_EQ(view->tabs().get_n_pages(), 3);

    // Segment 2 is the one expected to map to dark appearance.
    view->appearanceSegment(2).set_active(true);
    EXPECT_EQ(settings.appearance(), AppearancePreference::dark);
    view->accentPicker().set_selected(3);
    EXPECT_EQ(settings.accent(), AccentChoice::peach);
    view->opacitySlider().set_value(0.4);
    EXPECT_DOUBLE_EQ(settings.sidebarOpacity(), 0.4);
    // The label shows the slider value as a whole percentage: 0.4 gives "40%".
    EXPECT_EQ(view->percentageLabel(), "40%");
    view->versionBadgeToggle().set_active(false);
    EXPECT_FALSE(settings.showVersionBadge());
    view->largeEditToggle().set_active(false);
    EXPECT_FALSE(settings.confirmLargeEdits());

    // Changes made elsewhere show in the window.
    settings.setSidebarOpacity(1.0);
    // Setting the store with no widget involved must still update the label.
    EXPECT_EQ(view->percentageLabel(), "100%");
    settings.setAppearance(AppearancePreference::system);
    EXPECT_TRUE(view->appearanceSegment(0).get_active());
    settings.setAccent(AccentChoice::sky);
    EXPECT_EQ(view->accentPicker().get_selected(), 0u);
    settings.setShowVersionBadge(true);
    settings.setConfirmLargeEdits(true);
    EXPECT_TRUE(view->versionBadgeToggle().get_active());
    settings.setSidebarOpacity(0.85);
    EXPECT_EQ(view->percentageLabel(), "85%");
    // The formatting is static, so it can be checked without a window: 0.2 gives "20%".
    EXPECT_EQ(SettingsView::percentageText(0.2), "20%");
    view->close();
}

} // namespace

namespace {

// Escape and Ctrl+W close the Settings window, as its shortcuts do on a real key press.
TEST(SettingsView, EscapeAndControlWClose) {
    // A fresh window for each key, so the first close cannot affect the second check.
    for (const char* key : {"Escape", "<Control>w"}) {
        SCOPED_TRACE(key);
        auto view = std::make_unique<SettingsView>(AppSettingsStore::shared(), "v1");
        view->present();
        ASSERT_TRUE(view->get_visible());
        auto wanted = Gtk::ShortcutTrigger::parse_string(key);
        bool found = false;
        auto controllers = view->observe_controllers();
        for (guint i = 0; i < controllers->get_n_items() && !found; ++i) {
            // g_list_model_get_item returns a new reference, released by the unref at the end of
            // the loop body.
            auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers->gobj(), i));
            // A shortcut controller is itself a list model of GtkShortcut objects.
            if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
                auto* shortcuts = G_LIST_MODEL(controller);
                for (guint j = 0; j < g_list_model_get_n_items(shortcuts) && !found; ++j) {
                    auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(shortcuts, j));
                    GtkShortcutTrigger* trigger = gtk_shortcut_get_trigger(shortcut);
                    // A trigger may be an alternative of two; either half may be the key.
                    std::vector<GtkShortcutTrigger*> halves{trigger};
                    if (GTK_IS_ALTERNATIVE_TRIGGER(trigger)) {
                        halves = {gtk_alternative_trigger_get_first(GTK_ALTERNATIVE_TRIGGER(trigger)),
                                  gtk_alternative_trigger_get_second(GTK_ALTERNATIVE_TRIGGER(trigger))};
                    }
                    for (auto* half : halves) {
                        // Matching only by trigger, so a shortcut whose trigger pairs this key
                        // with another key still counts.
                        if (!gtk_shortcut_trigger_equal(half, wanted->gobj())) continue;
                        found = true;
                        // The action runs on the window itself, as a real key press would.
                        gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut), GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                                     GTK_WIDGET(view->gobj()), nullptr);
                    }
                    g_object_unref(shortcut);
                }
            }
            g_object_unref(controller);
        }
        EXPECT_TRUE(found);
        // Running the action must leave the window hidden.
        EXPECT_FALSE(view->get_visible());
    }
}

} // namespace

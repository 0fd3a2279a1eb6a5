#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Shell/SettingsView.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace tarnwick;

namespace {

TEST(SettingsView, ControlsWriteThroughAndFollowTheStore) {
    auto owned = std::make_unique<SettingsView>(AppSettingsStore::shared(), "v1.2 (45)");
    SettingsView* view = owned.get();
    view->present();
    auto& settings = AppSettingsStore::shared();
    EXPECT_EQ(view->tabs().get_n_pages(), 3);

    view->appearanceSegment(2).set_active(true);
    EXPECT_EQ(settings.appearance(), AppearancePreference::dark);
    view->accentPicker().set_selected(3);
    EXPECT_EQ(settings.accent(), AccentChoice::peach);
    view->opacitySlider().set_value(0.4);
    EXPECT_DOUBLE_EQ(settings.sidebarOpacity(), 0.4);
    EXPECT_EQ(view->percentageLabel(), "40%");
    view->versionBadgeToggle().set_active(false);
    EXPECT_FALSE(settings.showVersionBadge());
    view->largeEditToggle().set_active(false);
    EXPECT_FALSE(settings.confirmLargeEdits());

    // Changes made elsewhere show in the window.
    settings.setSidebarOpacity(1.0);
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
    EXPECT_EQ(SettingsView::percentageText(0.2), "20%");
    view->close();
}

} // namespace

#pragma once
#include "TarnwickApp/Shell/EditorPreviewView.h"
#include "TarnwickApp/Views/Pages/SidebarView.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/paned.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/windowgroup.h>

#include <memory>

namespace tarnwick {

class AppSettingsStore;
class FetchLiveSiteSheet;
class GtkFolderPicker;
class NewPageSheet;
class WorkspaceStore;
class WorkspaceRecentProjectsStore;

// One main window: it owns the window's WorkspaceStore and lays out the toolbar with its "Find
// pages" search, the sidebar and the editor and preview container. Beyond wiring it holds no
// logic: every button ends in one store operation or in presenting one sheet.
class ContentView : public Gtk::ApplicationWindow {
public:
    static constexpr int defaultWidth = 1440, defaultHeight = 860;
    static constexpr int minimumWidth = 1320, minimumHeight = 720;
    static constexpr int sidebarMinimumWidth = 240, sidebarIdealWidth = 280, sidebarMaximumWidth = 360;

    ContentView(AppSettingsStore& settings, WorkspaceRecentProjectsStore& recentProjects);
    ~ContentView() override;

    WorkspaceStore& store() { return *store_; }
    SidebarView& sidebar() { return sidebar_; }
    EditorPreviewView& detail() { return *detail_; }
    Gtk::SearchEntry& searchField() { return search_; }
    NewPageSheet* newPageSheet() { return newPageSheet_.get(); }
    FetchLiveSiteSheet* fetchLiveSiteSheet() { return fetchLiveSiteSheet_.get(); }
    GtkFolderPicker& folderPicker() { return *folderPicker_; }
    Gtk::MessageDialog* installConfirmation() { return installConfirmation_.get(); }
    // Asks what to do with text that could not be saved before the page is left; made on
    // first use and kept.
    Gtk::MessageDialog* unsavedChangesDialog() { return unsavedChangesDialog_.get(); }

    // The toolbar, for tests: "Open Site", "Fetch Live Site", "New Page", "Refresh Preview",
    // "Refresh Git Status".
    Gtk::Button& toolbarButton(const std::string& title);

    void presentNewPageSheet();
    void presentFetchLiveSiteSheet();

private:
    void connectStore();
    void refreshSidebarSite();
    // Whether New Page can work in the site: the sidebar's note and the open sheet say so.
    void refreshPageCreationObstacle();
    void refreshSidebarHeader();
    void refreshSiteLoad();
    void refreshToolbar();
    void refreshSettings();
    void refreshInstallConfirmation();
    void refreshUnsavedChangesQuestion();
    Gtk::Button& addToolbarButton(const std::string& title, const std::string& symbol);

    AppSettingsStore& settings_;
    std::unique_ptr<WorkspaceStore> store_;
    std::shared_ptr<GtkFolderPicker> folderPicker_;
    // This window and the sheets and dialogs over it, apart from the other windows.
    Glib::RefPtr<Gtk::WindowGroup> windowGroup_ = Gtk::WindowGroup::create();
    Gtk::HeaderBar header_;
    Gtk::SearchEntry search_;
    Gtk::MenuButton menu_;
    std::vector<std::pair<std::string, Gtk::Button*>> toolbar_;
    Gtk::Paned columns_{Gtk::Orientation::HORIZONTAL};
    SidebarView sidebar_;
    std::unique_ptr<EditorPreviewView> detail_;
    std::unique_ptr<NewPageSheet> newPageSheet_;
    std::unique_ptr<FetchLiveSiteSheet> fetchLiveSiteSheet_;
    std::unique_ptr<Gtk::MessageDialog> installConfirmation_;
    std::unique_ptr<Gtk::MessageDialog> unsavedChangesDialog_;
    Gtk::Button* discardButton_ = nullptr;
    Gtk::Button* saveButton_ = nullptr;
    sigc::connection sheetErrorConnection_;
    sigc::connection sheetHideConnection_;
    std::vector<sigc::connection> settingsConnections_;
    std::vector<sigc::connection> storeConnections_;
    sigc::connection pendingSidebarSiteRefresh_;
    sigc::connection pendingSearchRefresh_;
    // Cleared as each refresh starts, so a change it causes asks for another.
    bool sidebarSiteRefreshPending_ = false;
    bool searchRefreshPending_ = false;
    bool adjustingColumns_ = false;
};

} // namespace tarnwick

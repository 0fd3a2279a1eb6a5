#include "TarnwickApp/Shell/ContentView.h"

#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickApp/Views/Editor/FindCommands.h"
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Views/LiveFetch/FetchLiveSiteSheet.h"
#include "TarnwickApp/Shell/GtkFolderPicker.h"
#include "TarnwickApp/Views/Pages/NewPageSheet.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Support/AppInfo.h"
#include "TarnwickApp/Workspace/WorkspaceRecentProjectsStore.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

#include <giomm/menu.h>
#include <glibmm/main.h>

#include <algorithm>

namespace tarnwick {


ContentView::ContentView(AppSettingsStore& settings, WorkspaceRecentProjectsStore& recentProjects)
    : settings_(settings),
      store_(std::make_unique<WorkspaceStore>(recentProjects, DprintFormatterService::withDefaultResourceRoot())) {
    set_title("Tarnwick");
    set_default_size(defaultWidth, defaultHeight);
    set_size_request(minimumWidth, minimumHeight);
    add_css_class("tarnwick-main-window");
    // A sheet is modal to its own window only. GTK's modality spans a window group, and in the
    // one group every window shares by default a sheet left open in one window took the clicks
    // and the keys of the others, typing into a field the user could not see.
    windowGroup_->add_window(*this);
    folderPicker_ = std::make_shared<GtkFolderPicker>(*this);
    store_->setFolderPicker(folderPicker_);

    // Toolbar: every button is a title with its symbol.
    auto& open = addToolbarButton("Open Site", "folder");
    open.signal_clicked().connect([this] { store_->openWorkspacePanel(); });
    auto& fetch = addToolbarButton("Fetch Live Site", "arrow.down.doc");
    fetch.signal_clicked().connect([this] { presentFetchLiveSiteSheet(); });
    auto& newPage = addToolbarButton("New Page", "doc.badge.plus");
    newPage.signal_clicked().connect([this] { presentNewPageSheet(); });
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_size_request(12, -1);
    header_.pack_start(*spacer);
    auto& refreshPreview = addToolbarButton("Refresh Preview", "arrow.clockwise");
    refreshPreview.signal_clicked().connect([this] { store_->refreshPreview(); });
    auto& refreshGit = addToolbarButton("Refresh Git Status", "arrow.triangle.2.circlepath");
    refreshGit.signal_clicked().connect([this] { store_->refreshGitStatus(); });

    search_.set_property("placeholder-text", Glib::ustring("Find pages"));
    search_.set_size_request(320, -1);
    // Filter on every keystroke, with no delay of its own; a replacement (delete, then insert)
    // reaches the sidebar once, before the next frame is drawn.
    search_.signal_changed().connect([this] {
        if (searchRefreshPending_) return;
        searchRefreshPending_ = true;
        pendingSearchRefresh_ = Glib::signal_idle().connect([this] {
            searchRefreshPending_ = false;
            sidebar_.setSearchText(u16(search_.get_text().raw()));
            return false;
        }, Glib::PRIORITY_HIGH_IDLE);
    });
    header_.set_title_widget(search_);

    auto menu = Gio::Menu::create();
    auto windows = Gio::Menu::create();
    windows->append("New Window", "app.new-window");
    windows->append("Settings", "app.settings");
    menu->append_section(windows);
    menu->append_section(FindCommands::menuSection());
    FindCommands::installWindowActions(*this);
    auto quit = Gio::Menu::create();
    quit->append("Quit", "app.quit");
    menu->append_section(quit);
    menu_.set_menu_model(menu);
    menu_.set_icon_name(SymbolIcons::iconName("line.3.horizontal"));
    setTooltip(menu_, "Menu");
    header_.pack_end(menu_);
    set_titlebar(header_);

    // The sidebar writes the selection only through the store, so a refused switch reads back
    // the old selection.
    sidebar_.onSelectionRequested = [this](const std::optional<std::u16string>& id) { store_->requestSelectDocument(id); };
    sidebar_.onCancelSiteLoad = [this] { store_->cancelSiteLoad(); };
    sidebar_.setDisplayVersion(AppInfo::displayVersion());
    detail_ = std::make_unique<EditorPreviewView>(*store_, settings_);
    columns_.add_css_class("tarnwick-columns");
    columns_.set_start_child(sidebar_);
    columns_.set_end_child(*detail_);
    columns_.set_resize_start_child(false);
    columns_.set_shrink_start_child(false);
    columns_.set_shrink_end_child(false);
    columns_.set_position(sidebarIdealWidth);
    sidebar_.set_size_request(sidebarMinimumWidth, -1);
    columns_.property_position().signal_changed().connect([this] {
        if (adjustingColumns_) return;
        const int clamped = std::clamp(columns_.get_position(), sidebarMinimumWidth, sidebarMaximumWidth);
        if (clamped != columns_.get_position()) {
            adjustingColumns_ = true;
            columns_.set_position(clamped);
            adjustingColumns_ = false;
        }
    });
    set_child(columns_);

    connectStore();
    // Coming back to the window from a terminal or another editor: the page, or the folder where
    // it cannot be watched, may have changed.
    property_is_active().signal_changed().connect([this] {
        if (is_active()) store_->windowFocused();
    });
    settingsConnections_.push_back(settings_.signal_sidebarOpacity_changed().connect([this] { refreshSettings(); }));
    settingsConnections_.push_back(settings_.signal_showVersionBadge_changed().connect([this] { refreshSettings(); }));
    settingsConnections_.push_back(settings_.signal_confirmLargeEdits_changed().connect([this] { detail_->scheduleRefresh(); }));
    refreshSettings();
    refreshSidebarSite();
    refreshPageCreationObstacle();
    refreshToolbar();
}

ContentView::~ContentView() {
    // The store outlives the views below it here, and tearing down the editor and preview can
    // still make it notify: nothing may reach a view that is already gone.
    for (auto& connection : storeConnections_) connection.disconnect();
    pendingSidebarSiteRefresh_.disconnect();
    pendingSearchRefresh_.disconnect();
    for (auto& connection : settingsConnections_) connection.disconnect();
    sheetErrorConnection_.disconnect();
    sheetHideConnection_.disconnect();
    newPageSheet_.reset();
    fetchLiveSiteSheet_.reset();
    installConfirmation_.reset();
    unsavedChangesDialog_.reset();
}

Gtk::Button& ContentView::addToolbarButton(const std::string& title, const std::string& symbol) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_child(*makeSymbolLabel(title, symbol));
    button->add_css_class("flat");
    header_.pack_start(*button);
    toolbar_.emplace_back(title, button);
    return *button;
}

Gtk::Button& ContentView::toolbarButton(const std::string& title) {
    for (auto& [name, button] : toolbar_) {
        if (name == title) return *button;
    }
    throw std::out_of_range(title);
}

void ContentView::connectStore() {
    auto& store = *store_;
    auto keep = [this](sigc::connection connection) { storeConnections_.push_back(connection); };
    // Typed text reaches the store's undo, session and autosave logic here, and only here; the
    // store ignores its own writes.
    keep(store.signal_editorText_changed().connect([this] {
        store_->editorTextDidChange();
        detail_->scheduleRefresh();
    }));
    auto siteChanged = [this] {
        // A load changes the map and the document list together: rebuild the list once.
        if (sidebarSiteRefreshPending_) return;
        sidebarSiteRefreshPending_ = true;
        pendingSidebarSiteRefresh_ = Glib::signal_idle().connect([this] {
            sidebarSiteRefreshPending_ = false;
            refreshSidebarSite();
            return false;
        }, Glib::PRIORITY_HIGH); // the editor's refresh runs at this priority: both change in one frame
    };
    keep(store.signal_siteMap_changed().connect([this, siteChanged] {
        siteChanged();
        refreshToolbar();
        detail_->scheduleRefresh();
    }));
    keep(store.signal_editableDocuments_changed().connect([this, siteChanged] {
        siteChanged();
        detail_->scheduleRefresh();
    }));
    keep(store.signal_selectedPageID_changed().connect([this] {
        // A site on its way to the sidebar brings the selection with it: looked up now, a new
        // page would be searched for, through every page, in the tree of the site before.
        if (!sidebarSiteRefreshPending_) sidebar_.setSelection(store_->selectedPageID());
        refreshSidebarHeader();
        refreshToolbar();
        detail_->scheduleRefresh();
    }));
    keep(store.signal_rootURL_changed().connect([this] {
        refreshSidebarHeader();
        refreshToolbar();
    }));
    keep(store.liveFetchStore().signal_isLoading_changed().connect([this] { refreshToolbar(); }));
    keep(store.signal_siteLoadProgress_changed().connect([this] { refreshSiteLoad(); }));
    keep(store.signal_folderNotice_changed().connect([this] { sidebar_.setFolderNotice(store_->folderNotice()); }));
    // Whether New Page can work here follows what git last told: the site's status, or the look
    // taken as the sheet opens.
    keep(store.signal_pageCreationObstacle_changed().connect([this] { refreshPageCreationObstacle(); }));
    keep(store.signal_unsavedChangesQuestion_changed().connect([this] { refreshUnsavedChangesQuestion(); }));
    keep(store.frontendPreviewStore().signal_isShowingInstallConfirmation_changed().connect(
        [this] { refreshInstallConfirmation(); }));
    for (auto* signal : {&store.signal_previewReloadToken_changed(), &store.signal_errorMessage_changed(),
                         &store.signal_recentProjects_changed(), &store.gitStore().signal_status_changed(),
                         &store.signal_editSessions_changed(), &store.signal_frontendProject_changed(),
                         &store.signal_isFormattingDocument_changed(), &store.signal_isPreparingFormatter_changed(),
                         &store.frontendPreviewStore().signal_state_changed(),
                         &store.corvallumStore().signal_modeEnabled_changed(),
                         &store.signal_pageLoadProgress_changed(), &store.signal_readOnlyReason_changed(),
                         &store.signal_selectedPageDiskConflict_changed()}) {
        keep(signal->connect([this] { detail_->scheduleRefresh(); }));
    }
}

void ContentView::refreshPageCreationObstacle() {
    const auto obstacle = store_->pageCreationObstacle();
    sidebar_.setPagesCanBeCreated(!obstacle);
    if (newPageSheet_) newPageSheet_->setObstacle(obstacle);
}

void ContentView::refreshSidebarSite() {
    sidebar_.setSite(store_->siteMap(), store_->sharedEditableDocuments(), store_->documentSearchIndex());
    refreshSidebarHeader();
    sidebar_.setSelection(store_->selectedPageID());
}

void ContentView::refreshSiteLoad() {
    const auto& load = store_->siteLoadProgress();
    if (load)
        sidebar_.setSiteLoad(load->folder, load->pagesFound, load->pagesRead);
    else
        sidebar_.setSiteLoad(std::nullopt, 0, 0);
}

void ContentView::refreshSidebarHeader() {
    const auto* document = store_->selectedDocument();
    sidebar_.setHeader(store_->rootURL(), document ? std::optional(document->relativePath()) : std::nullopt);
}

void ContentView::refreshToolbar() {
    toolbarButton("Fetch Live Site").set_sensitive(!store_->liveFetchStore().isLoading());
    toolbarButton("New Page").set_sensitive(store_->rootURL().has_value());
    toolbarButton("Refresh Preview").set_sensitive(store_->selectedPage().has_value());
    toolbarButton("Refresh Git Status").set_sensitive(store_->rootURL().has_value());
}

void ContentView::refreshSettings() {
    sidebar_.setSidebarOpacity(settings_.sidebarOpacity());
    sidebar_.setShowVersionBadge(settings_.showVersionBadge());
}

void ContentView::refreshInstallConfirmation() {
    const bool showing = store_->isShowingFrontendInstallConfirmation();
    if (!showing) {
        if (installConfirmation_) installConfirmation_->hide();
        return;
    }
    if (installConfirmation_ && installConfirmation_->get_visible()) return;
    installConfirmation_ = std::make_unique<Gtk::MessageDialog>(*this, "Install frontend dependencies?", false,
                                                                Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
    // The store's sentence, shown as it stands.
    installConfirmation_->set_secondary_text(u8(store_->frontendInstallCommandDescription()));
    installConfirmation_->add_button("Run npm install", Gtk::ResponseType::ACCEPT);
    installConfirmation_->add_button("Cancel", Gtk::ResponseType::CANCEL);
    installConfirmation_->set_hide_on_close(true);
    installConfirmation_->signal_response().connect([this](int response) {
        // Closing the dialog in any way writes the flag back.
        store_->setIsShowingFrontendInstallConfirmation(false);
        if (installConfirmation_) installConfirmation_->hide();
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) store_->installFrontendDependencies();
    });
    installConfirmation_->present();
}

void ContentView::refreshUnsavedChangesQuestion() {
    const auto& question = store_->unsavedChangesQuestion();
    if (!question) {
        if (unsavedChangesDialog_) unsavedChangesDialog_->hide();
        return;
    }
    if (!unsavedChangesDialog_) {
        unsavedChangesDialog_ = std::make_unique<Gtk::MessageDialog>(*this, "", false, Gtk::MessageType::WARNING,
                                                                     Gtk::ButtonsType::NONE, true);
        // The order of the desktop editors' close dialog: discard, cancel, then save.
        discardButton_ = unsavedChangesDialog_->add_button("", Gtk::ResponseType::REJECT);
        discardButton_->add_css_class("destructive-action");
        unsavedChangesDialog_->add_button(u8(UnsavedChangesQuestion::stayTitle), Gtk::ResponseType::CANCEL);
        saveButton_ = unsavedChangesDialog_->add_button(u8(UnsavedChangesQuestion::saveAgainTitle), Gtk::ResponseType::ACCEPT);
        saveButton_->add_css_class("suggested-action");
        unsavedChangesDialog_->set_default_response(Gtk::ResponseType::ACCEPT);
        unsavedChangesDialog_->set_hide_on_close(true);
        unsavedChangesDialog_->signal_response().connect([this](int response) {
            // Closing the dialog in any other way keeps the page, as Cancel does.
            auto answer = UnsavedChangesAnswer::stay;
            if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) answer = UnsavedChangesAnswer::saveAgain;
            if (response == static_cast<int>(Gtk::ResponseType::REJECT)) answer = UnsavedChangesAnswer::discard;
            unsavedChangesDialog_->hide();
            // A save that fails again asks again: the store sets the question anew.
            store_->answerUnsavedChangesQuestion(answer);
        });
    }
    unsavedChangesDialog_->set_message(u8(question->title()));
    unsavedChangesDialog_->set_secondary_text(u8(question->detail()));
    discardButton_->set_label(u8(question->discardTitle()));
    saveButton_->set_label(u8(question->saveTitle()));
    if (!unsavedChangesDialog_->get_visible()) unsavedChangesDialog_->present();
}

void ContentView::presentNewPageSheet() {
    // A message left by an earlier operation is not shown in the new sheet.
    store_->setErrorMessage(std::nullopt);
    sheetErrorConnection_.disconnect();
    // Made anew for every presentation: the field starts from the suggestion, the box unticked.
    newPageSheet_ = std::make_unique<NewPageSheet>(
        *this, store_->suggestedNewPagePath(),
        [this](const std::u16string& path, bool addToGit, std::function<void(bool)> made) {
            if (!store_->createPage(path, addToGit, made)) made(false);
        });
    sheetErrorConnection_ = store_->signal_errorMessage_changed().connect([this] {
        if (newPageSheet_) newPageSheet_->setErrorMessage(store_->errorMessage());
    });
    // Said as the sheet opens, not only once a name is typed; git is asked again meanwhile, since
    // a repository made around the site since the last status lets pages be added.
    newPageSheet_->setObstacle(store_->pageCreationObstacle());
    store_->checkPageCreationObstacle();
    sheetHideConnection_ = newPageSheet_->signal_hide().connect([this] {
        sheetErrorConnection_.disconnect();
        sheetHideConnection_.disconnect();
        // The sheet's message goes with the sheet: a refusal the user has cancelled is not left
        // standing in the window's error line (a creation that succeeded has cleared it), nor
        // is the answer of one still under way.
        store_->setErrorMessage(std::nullopt);
        store_->forgetPageCreationAnswer();
        // Drop the sheet once GTK is done with the event that closed it.
        Glib::signal_idle().connect_once([this] {
            if (newPageSheet_ && !newPageSheet_->get_visible()) newPageSheet_.reset();
        });
    });
    newPageSheet_->present();
}

void ContentView::presentFetchLiveSiteSheet() {
    // A message left by an earlier operation is not shown in the new sheet.
    store_->setErrorMessage(std::nullopt);
    // Made anew for every presentation: the field starts empty.
    fetchLiveSiteSheet_ = std::make_unique<FetchLiveSiteSheet>(*this, *store_);
    fetchLiveSiteSheet_->signal_hide().connect([this] {
        // Drop the sheet once GTK is done with the event that closed it.
        Glib::signal_idle().connect_once([this] {
            if (fetchLiveSiteSheet_ && !fetchLiveSiteSheet_->get_visible()) fetchLiveSiteSheet_.reset();
        });
    });
    fetchLiveSiteSheet_->present();
}

} // namespace tarnwick

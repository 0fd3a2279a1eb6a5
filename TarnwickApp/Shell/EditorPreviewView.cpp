/*
 * Fills the window's detail column. It is a stack that shows the start screen while no document is
 * selected; once one is selected, it shows a split of editor pane and preview pane above a status
 * strip. Store changes arrive through scheduleRefresh, which merges any number of them into one
 * refresh at idle time. That refresh updates the start screen, then either tears the split down or
 * builds it and pushes fresh models into the editor, preview and status. Editor commands are held
 * here in editorCommand_, which the editor reads and writes through its binding and which is set
 * when the preview picks a Corvallum candidate.
 */
#include "TarnwickApp/Shell/EditorPreviewView.h"

#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Views/Frontend/FrontendFailureLine.h"
#include "TarnwickApp/Views/Frontend/FrontendPreviewControlsView.h"
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Support/AppInfo.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>

#include <utility>

namespace tarnwick {

EditorPreviewView::EditorPreviewView(WorkspaceStore& store, AppSettingsStore& settings)
    : store_(store), settings_(settings), startScreen_(AppInfo::displayVersion()) {
    set_hexpand(true);
    set_vexpand(true);
    startScreen_.onOpenExisting = [this] { store_.openWorkspacePanel(); };
    startScreen_.onCreateNew = [this] { store_.createWorkspacePanel(); };
    // An index past the end of the list, for example 3 in a list of three projects, is ignored.
    startScreen_.onOpenRecent = [this](size_t index) {
        // Copy first: opening changes the list the index points into.
        if (index < store_.recentProjects().size()) {
            WorkspaceRecentProject project = store_.recentProjects()[index];
            store_.openRecentWorkspace(project);
        }
    };
    add(startScreen_, "start");
    // The start screen is shown first; the refresh at the end replaces it if a document is already
    // selected.
    set_visible_child("start");

    // The preview pane's inputs from the Corvallum and inspection stores (the rail and the panel
    // follow their stores themselves).
    auto& corvallum = store_.corvallumStore();
    auto& inspection = store_.pageInspectionStore();
    for (auto* signal : {&corvallum.signal_modeEnabled_changed(), &corvallum.signal_visibleAreaToken_changed(),
                         &corvallum.signal_previewDirective_changed(), &inspection.signal_requestToken_changed()}) {
        // These signals only schedule, so several firing in one turn of the main loop yield a
        // single refresh.
        storeConnections_.push_back(signal->connect([this] { scheduleRefresh(); }));
    }
    // This first refresh runs at once rather than at idle time.
    refresh();
}

EditorPreviewView::~EditorPreviewView() {
    // Without this, a pending idle refresh would run against a destroyed view.
    pendingRefresh_.disconnect();
    for (auto& connection : storeConnections_) connection.disconnect();
}

void EditorPreviewView::scheduleRefresh() {
    // There is only one pending refresh at a time, and later calls are absorbed into it while it
    // is connected.
    if (pendingRefresh_.connected()) return;
    pendingRefresh_ = Glib::signal_idle().connect(
        [this] {
            refresh();
            return false;
        },
        Glib::PRIORITY_HIGH);
}

void EditorPreviewView::refresh() {
    // Disconnecting first lets a change made during this refresh schedule another one; while the
    // old connection is still live, scheduleRefresh would return early. A direct call also cancels
    // any pending idle refresh.
    pendingRefresh_.disconnect();
    // The start screen is refreshed even while hidden, so its recent list and error are current
    // when it is shown again.
    refreshStartScreen();
    // With no document selected, the view goes back to the start screen and the split with its
    // panes is destroyed.
    if (!store_.selectedDocument()) {
        tearDownSplit();
        return;
    }
    // The split is built once per stretch of selection, and switching from one document to another
    // reuses it.
    if (!split_) buildSplit();
    refreshEditor();
    refreshPreview();
    refreshStatus();
}

void EditorPreviewView::refreshStartScreen() {
    std::vector<WorkspacePlaceholderView::RecentRow> rows;
    for (const auto& project : store_.recentProjects()) rows.push_back({u8(project.name), u8(project.path)});
    startScreen_.setRecentProjects(rows);
    startScreen_.setErrorMessage(store_.errorMessage() ? std::optional(u8(*store_.errorMessage())) : std::nullopt);
}

bool EditorPreviewView::canFormat() {
    const auto* document = store_.selectedDocument();
    if (!document) return false;
    // The store is asked only when the selected path changes. Selecting a.html, then b.html, then
    // a.html asks three times, but refreshes while a.html stays selected reuse the first answer.
    if (!canFormat_ || canFormat_->first != document->relativePath()) {
        canFormat_ = std::pair(document->relativePath(), store_.selectedDocumentCanFormat());
    }
    return canFormat_->second;
}

EditorPaneModel EditorPreviewView::editorModel() {
    // Callers must have a selected document, because it is dereferenced below without a check.
    const auto* document = store_.selectedDocument();
    const auto* session = store_.selectedEditSession();
    // The page may be null even when a document is selected, and the serial is then 0.
    const auto* page = std::as_const(store_).selectedPageDocument();
    return EditorPaneModel{
        .document = *document,
        .editStateDescription = store_.editStateDescription(),
        // What the user reads as a change: canonically equal texts count as equal.
        .hasChanges = session && session->hasChangesFromOpenedBaseline(),
        .undoHistory = UndoHistoryItem::from(store_.selectedPageUndoHistory()),
        .canFormat = canFormat(),
        .isFormatting = store_.isFormattingDocument(),
        .confirmLargeEdits = settings_.confirmLargeEdits(),
        .isEditable = session != nullptr,
        .loadingFraction = store_.pageLoadProgress() ? std::optional(store_.pageLoadProgress()->fraction()) : std::nullopt,
        .readOnlyReason = store_.readOnlyReason(),
        .isPreparingFormatter = store_.isPreparingFormatter(),
        .diskConflictMessage = store_.selectedPageDiskConflict() != FileConflict::none
                                   ? std::optional(store_.selectedPageDiskConflictMessage())
                                   : std::nullopt,
        .diskConflictCanReload = store_.selectedPageCanReload(),
        .diskConflictIsRemoval = store_.selectedPageDiskConflict() == FileConflict::removed,
        .documentSerial = page ? page->serial() : 0,
    };
}

void EditorPreviewView::buildSplit() {
    // Built anew whenever a document is selected after none was, so the preferred divider
    // position applies again.
    split_ = std::make_unique<ProtectedHSplitView>(560, 660, 520);
    detail_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);

    // The actions and the text binding hold the store by pointer, not this view.
    WorkspaceStore* store = &store_;
    // Any command left from an earlier pane is dropped, so the new pane starts with none.
    editorCommand_.reset();
    editorPane_ = std::make_unique<EditorPane>(
        editorModel(),
        EditorPaneActions{
            .diffWork = [store] { return store->selectedPageDiffWork(); },
            .revertAction = [store] { store->revertSelectedPageToOpenedBaseline(); },
            .undoAction = [store](std::optional<UUID> id) { return store->undoSelectedPageChange(id); },
            .formatAction = [store] { store->formatSelectedDocument(); },
            .reloadFromDiskAction = [store] { store->reloadSelectedPageFromDisk(); },
            .keepMineAction = [store] { store->keepSelectedPageText(); },
        },
        SourceEditorTextBinding{[store]() -> const SharedText& { return store->editorSharedText(); },
                                [store](const SharedText& text) { store->setEditorText(text); }},
        SourceEditorCommandBinding{[this] { return editorCommand_; },
                                   [this](const std::optional<SourceEditorCommandRequest>& request) {
                                       // Whatever the editor sets here is what the getter above
                                       // returns next.
                                       editorCommand_ = request;
                                   }});

    // The slot widgets are managed, so the slots own them.
    preview_ = std::make_unique<PreviewPane>(store_);
    preview_->frontendControlsSlot().append(*Gtk::make_managed<FrontendPreviewControlsView>(store_));
    preview_->frontendNoticeSlot().append(*Gtk::make_managed<FrontendFailureLine>(store_));
    split_->setLeading(*editorPane_);
    split_->setTrailing(*preview_);
    split_->set_vexpand(true);
    status_ = std::make_unique<StatusStripView>(store_);
    detail_->append(*split_);
    detail_->append(*status_);
    add(*detail_, "detail");
    set_visible_child("detail");
    // The stack hands the focus it takes from the start screen to the first control it finds,
    // the header's Line field; typing belongs in the editor.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
        // Focus moves to the editor's text only when it has already landed inside the new detail;
        // focus elsewhere in the window is left alone.
        Gtk::Widget* focus = window->get_focus();
        if (focus && focus->is_ancestor(*detail_)) editorPane_->editor().textView().grab_focus();
    }
}

void EditorPreviewView::tearDownSplit() {
    // The start screen is selected even when no split was ever built.
    set_visible_child("start");
    // When nothing was built, switching the visible child was all there was to do.
    if (!detail_) return;
    remove(*detail_);
    // Parts are dropped in order: status, preview, editor pane, split, then the box that held
    // them.
    status_.reset();
    preview_.reset();
    editorPane_.reset();
    split_.reset();
    detail_.reset();
}

void EditorPreviewView::refreshEditor() {
    // This is also reached from selectCandidateSource before any pane exists, and it then does
    // nothing.
    if (!store_.selectedDocument() || !editorPane_) return;
    editorPane_->update(editorModel());
}

void EditorPreviewView::refreshPreview() {
    const auto* document = store_.selectedDocument();
    if (!document || !preview_) return;
    // Every closure holds the store and reads its sub-stores when it runs.
    WorkspaceStore* store = &store_;
    const auto& corvallum = store_.corvallumStore();
    const auto& inspection = store_.pageInspectionStore();
    preview_->update({
        .document = *document,
        .previewTarget = store_.previewTarget(),
        .siteMap = store_.siteMap(),
        .reloadToken = store_.previewReloadToken(),
        .onNavigateToPage = [store](const std::u16string& pageID) { return store->requestSelectDocument(pageID); },
        .onListPage = [store](const std::u16string& path) { store->selectPageNotListedYet(path); },
        .onLoadRefused = [store](const std::string& uri) { store->frontendPreviewStore().previewLoadRefused(uri); },
        .corvallumEnabled = corvallum.modeEnabled(),
        .corvallumVisibleAreaToken = corvallum.visibleAreaToken(),
        .pageInspectionRequestToken = inspection.requestToken(),
        .isPageEmpty = store_.editorSharedText().empty(),
        .onToggleCorvallum = [store] { store->corvallumStore().toggleMode(); },
        .onRequestVisibleAreaFence = [store] { store->corvallumStore().setVisibleAreaToken(UUID::random()); },
        .onRequestPageInspectionSnapshot = [store] { store->requestPageInspectionSnapshot(); },
        .onPreviewScrolled =
            [store] {
                // A scroll clears the Corvallum result and the preview directive together.
                store->corvallumStore().setResult(std::nullopt);
                store->corvallumStore().setPreviewDirective(CorvallumPreviewDirective::empty());
            },
        .onCorvallumRecords =
            [store](std::vector<CorvallumDOMRecord> records, const CorvallumRect& fence, const std::u16string& pageID) {
                store->applyCorvallumRecords(std::move(records), fence, pageID);
            },
        .corvallumSourceText = [store] { return store->editorSharedText(); },
        .onPageInspectionSnapshot = [store](const PageInspectionSnapshot& snapshot,
                                            const UUID& token) { store->applyPageInspectionSnapshot(snapshot, token); },
        .onPageInspectionError = [store](const std::u16string& message,
                                         const UUID& token) { store->failPageInspectionSnapshot(message, token); },
        .onSelectCandidate = [this](const CorvallumCandidate& candidate) { selectCandidateSource(candidate); },
        .onToggleCandidateHidden =
            [store](const CorvallumCandidate& candidate) { store->corvallumStore().toggleCandidateHidden(candidate); },
        .onHighlightCandidate =
            [store](const CorvallumCandidate& candidate) { store->corvallumStore().highlightCandidate(candidate); },
    });
}

void EditorPreviewView::selectCandidateSource(const CorvallumCandidate& candidate) {
    // The command targets the selected document; the range's page path is not consulted, since
    // a new selection clears the candidates.
    const auto* document = store_.selectedDocument();
    // A candidate without a source range, or no selected document, sets no command.
    if (!candidate.sourceRange || !document) return;
    const auto& range = *candidate.sourceRange;
    // Offsets are UTF-16 units, cast to signed; for example, start 120 with length 8 selects units
    // 120 to 127.
    editorCommand_ = SourceEditorCommandRequest::make(
        u8(document->relativePath()),
        SelectUTF16Range{static_cast<std::ptrdiff_t>(range.utf16Start), static_cast<std::ptrdiff_t>(range.utf16Length)});
    // The pane gets an update at once rather than waiting for a scheduled refresh.
    refreshEditor();
}

void EditorPreviewView::refreshStatus() {
    // Before the split is built there is no strip, and nothing is refreshed.
    if (status_) status_->refresh();
}

} // namespace tarnwick

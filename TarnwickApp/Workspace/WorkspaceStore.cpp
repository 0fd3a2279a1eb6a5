/*
 * Coordinates one window's open site. A chosen folder is read on a worker and applied by
 * applySiteLoad. The selected page's text then comes from its in-memory document or from disk, and
 * each edit passes into that page's document in documents_ and on to autosave. Every switch of
 * page, site or window goes through leaveCurrentPage, which either saves at once or parks the
 * switch behind the unsaved-changes question until answerUnsavedChangesQuestion runs it. The
 * helper stores reach back only through Host tables of lambdas capturing this, and text the store
 * itself shows goes through setEditorTextFromStore so it is not taken as an edit.
 */
#include "TarnwickApp/Workspace/WorkspaceStore.h"

#include "TarnwickApp/Document/PageFileReader.h"
#include "TarnwickApp/Git/GitStatusService.h"
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickApp/Support/FolderName.h"
#include "TarnwickApp/Pages/PageTemplate.h"
#include "TarnwickApp/Pages/StarterSiteWriter.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/NewPagePath.h"
#include "TarnwickCore/Site/UnifiedDiff.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>
#include <glib.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// UTF-16 page ids and paths cross to the filesystem through UTF-8 and back.
fs::path pathFromText(std::u16string_view text) { return fs::path(u8(text)); }
std::u16string textFromPath(const fs::path& path) { return u16(path.string()); }

} // namespace

// --- Construction -----------------------------------------------------------------------------

WorkspaceStore::WorkspaceStore(WorkspaceRecentProjectsStore& recentProjectsStore,
                               DprintFormatterService formatterService)
    : recentProjectsStore_(recentProjectsStore), recentProjects_(recentProjectsStore.projects()),
      formatterStore_(std::move(formatterService), formatterStoreHost()),
      mainContext_(g_main_context_ref_thread_default()) {
    // Every git status change is handed to page creation, which takes the repository state from
    // it.
    gitStore_.signal_status_changed().connect([this] { pageCreationStore_.takeGitStatus(gitStore_.status().state); });
}

// Resetting alive_ first makes the weak copies held by folder-picker and background callbacks fail
// to lock, so a result that lands later returns without touching this store. The reference on the
// thread-default main context, taken at construction, is then released.
WorkspaceStore::~WorkspaceStore() {
    alive_.reset();
    g_main_context_unref(mainContext_);
}

// Each lambda captures this with no guard, so the git store must not call them once this store is
// gone.
GitStore::Host WorkspaceStore::gitStoreHost() {
    return GitStore::Host{
        .root = [this] { return rootURL(); },
        .selectedFile = [this]() -> std::optional<GitStore::File> {
            const auto* document = selectedDocument();
            if (!document) return std::nullopt;
            return GitStore::File{document->url(), document->relativePath()};
        },
        .setErrorMessage = [this](std::optional<std::u16string> message) { setErrorMessage(std::move(message)); },
        .saveSelectedFile =
            [this] {
                // The pending autosave timer is cancelled before the immediate save, so it cannot
                // fire a second write later. The save's result is handed back so the caller can
                // stop when the page's text did not reach the disk.
                cancelAutosaveTask();
                return autosaveCurrentPageIfNeeded();
            },
        .dropPendingSave = [this] { cancelAutosaveTask(); },
        .selectedFileDiskRecord = [this]() -> std::shared_ptr<FileDiskRecord> {
            // Null when the selected page has no entry in documents_, as happens while a page not
            // opened before is still being read.
            const auto* page = selectedPageDocument();
            return page ? page->diskRecord() : nullptr;
        },
        .showRestoredText = [this](const std::u16string& relativePath,
                                   std::u16string text) { showRestoredText(relativePath, std::move(text)); },
    };
}

LiveFetchStore::Host WorkspaceStore::liveFetchStoreHost() {
    return LiveFetchStore::Host{
        .saveCurrentPage =
            [this] {
                // Same order as the git host: no timer is left behind, then an immediate save
                // whose result is handed back to the caller.
                cancelAutosaveTask();
                return autosaveCurrentPageIfNeeded();
            },
        .setErrorMessage = [this](std::optional<std::u16string> message) { setErrorMessage(std::move(message)); },
        .openSite = [this](const fs::path& folder) { loadWorkspace(folder); },
    };
}

FormatterStore::Host WorkspaceStore::formatterStoreHost() {
    return FormatterStore::Host{
        .selectedDocumentPath = [this] { return selectedDocumentPath(); },
        .root = [this] { return rootURL(); },
        .editorText = [this] { return editorSharedText(); },
        .setErrorMessage = [this](std::optional<std::u16string> message) { setErrorMessage(std::move(message)); },
        .applyFormattedText =
            [this](std::u16string formatted) {
                // A format that changes nothing returns here, so it adds no undo snapshot,
                // schedules no save and leaves the preview and inspection as they are. Otherwise
                // editorTextDidChange is called directly, so the document takes the formatted text
                // as an edit and queues it for autosave like typing.
                if (editorSharedText() == formatted) return;
                setEditorText(std::move(formatted));
                editorTextDidChange();
                reloadPreview();
                pageInspectionStore_.clear();
            },
    };
}

FrontendPreviewStore::Host WorkspaceStore::frontendPreviewStoreHost() {
    return FrontendPreviewStore::Host{
        .project = [this]() -> const std::optional<FrontendProject>& { return frontendProject(); },
        .setProject = [this](FrontendProject project) { frontendProject_.set(std::move(project)); },
        .setErrorMessage = [this](std::optional<std::u16string> message) { setErrorMessage(std::move(message)); },
        .reloadPreview = [this] { reloadPreview(); },
        .clearPageInspection = [this] { pageInspectionStore_.clear(); },
        .installFinished = [this] { gitStore_.refresh(); },
    };
}

PageCreationStore::Host WorkspaceStore::pageCreationStoreHost() {
    return PageCreationStore::Host{
        .root = [this] { return rootURL(); },
        .hasSite = [this] { return siteMap() != nullptr; },
        .leaveCurrentPage =
            [this](std::function<void()> proceed) {
                // Creating a page counts as leaving the current page: it saves or asks first, and
                // proceed runs only after the question is answered.
                return leaveCurrentPage(LeavePageAction::createPage, std::move(proceed));
            },
        .rereadSite = [this](std::function<void()> landed) { rereadSite(std::move(landed)); },
        .selectedPageID = [this] { return selectedPageID(); },
        .selectPage = [this](const std::u16string& page) { selectCreatedPage(page); },
        .setErrorMessage = [this](std::optional<std::u16string> message) { setErrorMessage(std::move(message)); },
        .refreshGitStatus = [this] { gitStore_.refresh(); },
        .writer = writer_,
    };
}

PageReader::Host WorkspaceStore::pageReaderHost() {
    return PageReader::Host{
        .selectedPageID = [this] { return selectedPageID(); },
        .showText = [this](SharedText text) { setEditorTextFromStore(std::move(text)); },
        .setErrorMessage = [this](std::optional<std::u16string> message) { setErrorMessage(std::move(message)); },
        .reloadPreview = [this] { reloadPreview(); },
        .openDocument =
            [this](const std::u16string& pageID, SharedText text, std::optional<FileStamp> stamp) {
                // Replaces any earlier document for the id with one built from the text and stamp
                // just read.
                documents_.insert_or_assign(pageID, PageDocument(pageID, std::move(text), stamp));
                notifySessionsChanged();
            },
    };
}

// Shared by the disk-sync and autosave hosts so both see the same selection. document() hands out
// a pointer into documents_ that stays valid until that entry is erased or the map is cleared, as
// applySiteLoad and selectCreatedPage do.
SelectedPageAccess WorkspaceStore::selectedPageAccess() {
    return SelectedPageAccess{
        .root = [this] { return rootURL(); },
        .selectedPageID = [this] { return selectedPageID(); },
        .selectedFile = [this]() -> std::optional<fs::path> {
            const auto* document = selectedDocument();
            if (!document) return std::nullopt;
            return document->url();
        },
        .selectedDocument = [this] { return selectedPageDocument(); },
        .document = [this](const std::u16string& pageID) -> PageDocument* {
            auto found = documents_.find(pageID);
            return found == documents_.end() ? nullptr : &found->second;
        },
    };
}

PageDiskSync::Host WorkspaceStore::pageDiskSyncHost() {
    return PageDiskSync::Host{
        .page = selectedPageAccess(),
        .errorMessage = [this]() -> const std::optional<std::u16string>& { return errorMessage(); },
        .setErrorMessage = [this](std::optional<std::u16string> message) { setErrorMessage(std::move(message)); },
        .cancelAutosave = [this] { cancelAutosaveTask(); },
        .scheduleAutosave = [this] { scheduleAutosave(); },
        .dropSavesUnderWay = [this] { autosave_.textMovedOn(); },
        .notifySessionsChanged = [this] { notifySessionsChanged(); },
        .notifyHistoriesChanged = [this] { notifyHistoriesChanged(); },
        .showText = [this](SharedText text) { setEditorTextFromStore(std::move(text)); },
        .reloadPreview = [this] { reloadPreview(); },
        .clearPageInspection = [this] { pageInspectionStore_.clear(); },
        .refreshGitAfterSave = [this] { gitStore_.refreshAfterSave(); },
        .showPageLandedOnDisk = [this] { showPageLandedOnDisk(); },
        .listedPages = [this] { return sharedEditableDocuments(); },
        .moveSelectedPage = [this](const std::u16string& from,
                                   const std::u16string& to) { return moveSelectedPage(from, to); },
        .showFollowedPage =
            [this] {
                // When the page follows its file to a new place, the per-page stores are reset,
                // and git drops its snapshot of the old file before taking one of the new file.
                corvallumStore_.resetForNewPage();
                pageInspectionStore_.clear();
                gitStore_.forgetSelectedFileSnapshot();
                gitStore_.refreshSelectedFileSnapshot();
            },
    };
}

PageAutosave::Host WorkspaceStore::pageAutosaveHost() {
    return PageAutosave::Host{
        .page = selectedPageAccess(),
        .setErrorMessage = [this](std::optional<std::u16string> message) { setErrorMessage(std::move(message)); },
        .setConflict = [this](PageDocument& page, FileConflict conflict) { pageDisk_.setConflict(page, conflict); },
        .conflictMessage = [this] { return pageDisk_.conflictMessage(); },
        .notifySessionsChanged = [this] { notifySessionsChanged(); },
        .showPageLandedOnDisk = [this] { showPageLandedOnDisk(); },
        .rereadPage = [this](const std::u16string& pageID,
                             SharedText text) { siteLoader_.rereadPage(pageID, std::move(text)); },
        .writer = writer_,
    };
}

// The preview counts as showing the dev server only when previewTarget has chosen a running
// frontend server.
CorvallumStore::Host WorkspaceStore::corvallumStoreHost() {
    return CorvallumStore::Host{
        .selectedDocumentPath = [this] { return selectedDocumentPath(); },
        .editorText = [this]() -> const SharedText& { return editorSharedText(); },
        .previewShowsDevServer = [this] { return previewTarget().asFrontendServer() != nullptr; },
    };
}

// --- Derived values -----------------------------------------------------------------------------

std::optional<SitePage> WorkspaceStore::selectedPage() const {
    // Without a site map there is no page, even when a page id is selected.
    if (!siteMap()) return std::nullopt;
    return siteMap()->page(selectedPageID());
}

std::optional<std::u16string> WorkspaceStore::selectedDocumentPath() const {
    const auto* document = selectedDocument();
    if (!document) return std::nullopt;
    return document->relativePath();
}

const EditableDocument* WorkspaceStore::selectedDocument() const {
    const auto& id = selectedPageID();
    if (!id) return nullptr;
    // Asked for by every refresh and key: a big site's list is searched once per selection and list.
    auto& found = selectedDocumentFound_;
    // The cache holds the list only weakly. It is reused while the same list object is current and
    // the id is unchanged. A replaced or freed list never matches, because an expired pointer
    // locks to null. The document pointer kept in the cache points into that list.
    if (found.list.lock() != sharedEditableDocuments() || found.id != *id) {
        found.list = sharedEditableDocuments();
        found.id = *id;
        found.document = nullptr;
        for (const auto& document : editableDocuments())
            if (document.relativePath() == *id) {
                found.document = &document;
                break;
            }
    }
    // A page that dropped out of the list at a reread is still served from goneSelectedDocument_
    // for as long as it stays selected.
    if (!found.document && goneSelectedDocument_ && goneSelectedDocument_->relativePath() == *id)
        return &*goneSelectedDocument_;
    return found.document;
}

size_t WorkspaceStore::sourceDocumentCount() const {
    return std::ranges::count_if(editableDocuments(),
                                 [](const auto& document) { return document.kind() == EditableDocumentKind::sourceFile; });
}

bool WorkspaceStore::isShowingFrontendInstallConfirmation() const {
    return frontendPreviewStore_.isShowingInstallConfirmation();
}

void WorkspaceStore::setIsShowingFrontendInstallConfirmation(bool value) {
    frontendPreviewStore_.setIsShowingInstallConfirmation(value);
}

PreviewTarget WorkspaceStore::previewTarget() const {
    const auto& project = frontendProject();
    if (project) {
        // The order of choice is: a running frontend server wins; otherwise the selected page's
        // static preview; otherwise a message that depends on whether a frontend project exists.
        // So a project whose server is stopped, with a page selected, previews that page.
        if (auto url = frontendPreviewStore_.state().runningURL()) return PreviewTarget::frontendServer(project->kind, *url);
    }
    if (auto page = selectedPage()) return PreviewTarget::staticPage(page->id(), SitePreviewURL::url(*page));
    if (project) return PreviewTarget::unavailable(u"Start Vite Preview to render this frontend project.");
    return PreviewTarget::unavailable(u"Select a page to preview.");
}

std::u16string WorkspaceStore::frontendInstallCommandDescription() const {
    const auto& project = frontendProject();
    if (!project) return u"No frontend project detected.";
    return u"Tarnwick will run `npm install` in " + textFromPath(project->rootURL) + u".";
}

PageDocument* WorkspaceStore::selectedPageDocument() {
    const auto& id = selectedPageID();
    if (!id) return nullptr;
    auto found = documents_.find(*id);
    return found == documents_.end() ? nullptr : &found->second;
}

const PageDocument* WorkspaceStore::selectedPageDocument() const {
    return const_cast<WorkspaceStore*>(this)->selectedPageDocument();
}

const PageEditSession* WorkspaceStore::selectedEditSession() const {
    const auto* document = selectedPageDocument();
    return document ? &document->session() : nullptr;
}

WorkspaceStore::EditSessions WorkspaceStore::editSessions() const {
    EditSessions sessions;
    // One entry per open document, whether or not it is the selected one.
    for (const auto& [id, document] : documents_) sessions.emplace(id, document.session());
    return sessions;
}

WorkspaceStore::UndoHistories WorkspaceStore::undoHistories() const {
    UndoHistories histories;
    // Documents with no snapshots are left out, so a page without edits has no entry.
    for (const auto& [id, document] : documents_)
        if (!document.undoHistory().empty()) histories.emplace(id, document.undoHistory());
    return histories;
}

bool WorkspaceStore::selectedDocumentCanFormat() const {
    const auto* document = selectedDocument();
    if (!document) return false;
    // Only paths the formatter supports qualify, and only when the formatter can run on this host.
    if (!DprintFormatterService::supportsPath(document->relativePath())) return false;
    return formatterService().isAvailableForCurrentHost();
}

std::u16string WorkspaceStore::selectedPageDiff() const {
    // Runs the same work on the calling thread. A default-constructed stop token can never be
    // stopped, so nothing cuts the diff short.
    return *selectedPageDiffWork()(std::stop_token());
}

UnifiedDiff::Work WorkspaceStore::selectedPageDiffWork() const {
    const auto* document = selectedDocument();
    const auto* session = selectedEditSession();
    if (!document || !session) {
        // Even with no document or session the work yields text, so callers on either path show a
        // message rather than nothing.
        return [](std::stop_token) { return std::optional<std::u16string>(u"No file selected."); };
    }
    // Compares the text as the page was opened with the text now, labelled opened and current.
    return UnifiedDiff::work(session->openedBaselineText(), session->currentText(), document->relativePath(), u"opened",
                             u"current");
}

std::u16string WorkspaceStore::editStateDescription() const {
    const auto* session = selectedEditSession();
    // Unsaved changes come first: a page with edits waiting for autosave reads Pending autosave
    // even if earlier edits were saved. Once all edits are saved it reads Autosaved changes, for
    // as long as it differs from the opened text.
    if (session && session->hasUnsavedChanges()) return u"Pending autosave";
    if (session && session->hasChangesFromOpenedBaseline()) return u"Autosaved changes";
    return u"At opened baseline";
}

std::u16string WorkspaceStore::suggestedNewPagePath() const {
    const auto* document = selectedDocument();
    // The suggestion starts from the selected document's path when a document is selected.
    return NewPagePath::suggested(document ? std::optional(document->relativePath()) : std::nullopt);
}

std::optional<std::u16string> WorkspaceStore::pageCreationObstacle() const {
    // With no site open, no obstacle is reported at all.
    if (!rootURL()) return std::nullopt;
    return pageCreationStore_.obstacle();
}

const std::vector<PageUndoSnapshot>& WorkspaceStore::selectedPageUndoHistory() const {
    // A static empty list keeps the returned reference valid when no page document exists.
    static const std::vector<PageUndoSnapshot> none;
    const auto* document = selectedPageDocument();
    return document ? document->undoHistory() : none;
}

// --- Opening, creating and loading a site ---------------------------------------------------------

void WorkspaceStore::openWorkspacePanel() {
    // The chosen folder goes through loadWorkspace, which saves the current page or asks about it
    // first.
    chooseFolder(&WorkspaceFolderPicker::chooseExistingFolder,
                 {.prompt = u"Open Site", .message = u"Choose an existing local website or frontend project folder."},
                 [this](const fs::path& folder) { loadWorkspace(folder); });
}

void WorkspaceStore::createWorkspacePanel() {
    chooseFolder(&WorkspaceFolderPicker::chooseNewFolder,
                 {.title = u"Create New Site",
                  .prompt = u"Create Site",
                  .message = u"Choose a folder name for a new local site.",
                  .suggestedName = u"Untitled Site",
                  .canCreateDirectories = true},
                 [this](const fs::path& folder) { createStarterWorkspace(folder); });
}

void WorkspaceStore::chooseFolder(FolderChooser choose, const WorkspaceFolderRequest& request,
                                  std::function<void(const fs::path&)> chosen) {
    // Without a picker the request is dropped. The callback holds alive_ only weakly: if the store
    // has been destroyed, or the user cancels and no folder comes back, chosen is never called.
    if (!folderPicker_) return;
    std::weak_ptr<bool> alive = alive_;
    ((*folderPicker_).*choose)(request, [alive, chosen = std::move(chosen)](std::optional<fs::path> folder) {
        if (!alive.lock() || !folder) return;
        chosen(*folder);
    });
}

bool WorkspaceStore::createStarterWorkspace(const fs::path& folder, std::function<void(bool)> opened) {
    cancelAutosaveTask();
    // A page whose edits cannot be saved stops the creation at once with false, without asking the
    // question.
    if (!autosaveCurrentPageIfNeeded()) return false;

    // A trailing separator leaves an empty filename after normalising, so the folder is taken from
    // the parent: "/work/New Site/" becomes "/work/New Site", named "New Site".
    auto target = fs::absolute(folder).lexically_normal();
    if (!target.has_filename() && target.has_parent_path()) target = target.parent_path();
    auto name = textFromPath(target.filename());
    // An existing file or folder of that name is never written over.
    if (NewPageWriter::itemExists(target)) {
        setErrorMessage(name + u" already exists.");
        return false;
    }
    // The folders it goes into may be made; the site itself is made whole beside its place, or
    // not at all (StarterSiteWriter).
    std::error_code error;
    // Only the folders above the site are made here; if that fails, the error is reported and
    // nothing else runs.
    fs::create_directories(target.parent_path(), error);
    if (error) {
        setErrorMessage(u"The folder " + name + u" could not be created: " + u16(error.message()) + u".");
        return false;
    }
    // Git runs on a worker, as three processes would hold the window; a site opened meanwhile
    // stands, and the starter site is then not opened.
    const auto ticket = starterTask_.start();
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [target, page = PageTemplate::text(PageTemplate::pageTitle(name))] {
            return StarterSiteWriter::make(target, page);
        },
        [this, ticket, target, opened = std::move(opened)](std::expected<void, std::u16string> made) {
            if (!starterTask_.isCurrent(ticket)) {
                if (opened) opened(false);
                return;
            }
            starterTask_.finish(ticket);
            if (!made) {
                setErrorMessage(std::move(made.error()));
                if (opened) opened(false);
                return;
            }
            // On success the new folder opens through loadWorkspace, which reports the final
            // result to opened.
            loadWorkspace(target, opened);
        });
    // True only means the work has started; the outcome arrives through opened.
    return true;
}

void WorkspaceStore::openRecentWorkspace(const WorkspaceRecentProject& project) {
    auto folder = pathFromText(project.path).lexically_normal();
    std::error_code error;
    // An error from exists counts as the folder not existing, so such an entry is removed and
    // reported below.
    if (fs::exists(folder, error)) {
        // An entry that is no folder (a page recorded as a site) gives way to the folder the
        // load opens for it.
        if (!fs::is_directory(folder, error)) {
            recentProjectsStore_.removeProject(project.path);
            // The mirrored list is reset after every change to the underlying store, so the window
            // shows the trimmed list.
            recentProjects_.set(recentProjectsStore_.projects());
        }
        // A non-folder entry is still loaded; applySiteLoad then records the root that the load
        // reports.
        loadWorkspace(folder);
        return;
    }
    recentProjectsStore_.removeProject(project.path);
    recentProjects_.set(recentProjectsStore_.projects());
    setErrorMessage(project.name + u" no longer exists at " + project.path + u".");
}

void WorkspaceStore::loadWorkspace(const fs::path& rootURL, std::function<void(bool)> opened) {
    starterTask_.cancel();
    // If the question is asked, this same call is parked and repeated after the answer, so the
    // whole open starts over.
    if (!leaveCurrentPage(LeavePageAction::openSite, [this, rootURL, opened] { loadWorkspace(rootURL, opened); }))
        return;
    // The read runs on a worker: a folder of many thousand pages takes seconds, and the window
    // answers meanwhile. A newer open drops the read under way and a re-read of the site before.
    siteLoader_.open(rootURL, [this, opened](std::shared_ptr<SiteLoader::Read> load) {
        // opened hears true only when the read had no failure. applySiteLoad runs either way, so a
        // failed read also clears the window to no site.
        auto apply = [this, load, opened] {
            const bool failed = load->failure.has_value();
            applySiteLoad(std::move(*load));
            if (opened) opened(!failed);
        };
        // The page shown meanwhile may hold edits made during the read: saved first, or the
        // question is asked and the site opens once it is answered.
        if (!leaveCurrentPage(LeavePageAction::openSite, apply)) return;
        apply();
    });
}

void WorkspaceStore::rereadSite(std::function<void()> landed) {
    // There is nothing to reread without an open site.
    if (!rootURL() || !siteMap()) return;
    siteLoader_.reread(*rootURL(), frontendProject().has_value(),
                       [this, landed = std::move(landed)](std::shared_ptr<SiteLoader::Read> read) {
                           // A read that finishes after another site has opened, or after the site
                           // has closed, is dropped.
                           if (rootURL() != read->root || !siteMap()) return;
                           if (read->failure) {
                               // The folder gone is the folder's notice, which its follower
                               // keeps as it finds the folder.
                               if (!read->folderGone) setErrorMessage(std::move(read->failure));
                               siteFolder_.readLanded();
                               return;
                           }
                           std::optional<EditableDocument> selected;
                           // The selected entry is copied before show replaces the list, because
                           // the pointer from selectedDocument points into the old list.
                           if (const auto* document = selectedDocument()) selected = *document;
                           goneSelectedDocument_.reset();
                           siteLoader_.show(std::move(read->map), std::move(read->documents), std::move(read->search));
                           // A page no longer listed stays selected, with its text, until the
                           // user leaves it. Its file is looked at now, also where it is listed
                           // under another name (the page then follows it) and where its folder
                           // was moved (its own watch heard nothing).
                           if (selected && !selectedDocument()) goneSelectedDocument_ = std::move(selected);
                           pageDisk_.check();
                           // landed runs only on success. A failed or dropped read never calls it,
                           // so selectPageNotListedYet then selects nothing.
                           if (landed) landed();
                           // Whoever asked for this read, a change the watch told meanwhile
                           // may have come after its scan.
                           siteFolder_.readLanded();
                       });
}

PageDocument* WorkspaceStore::moveSelectedPage(const std::u16string& from, const std::u16string& to) {
    // Extracting the node keeps the same document object, with its session and history, while its
    // key changes.
    auto node = documents_.extract(from);
    if (node.empty()) return nullptr;
    node.mapped().rename(to);
    node.key() = to;
    // A document of the name the page moved over was of a file no longer there.
    documents_.erase(to);
    PageDocument& document = documents_.insert(std::move(node)).position->second;
    goneSelectedDocument_.reset();
    selectedPageID_.set(to);
    notifySessionsChanged();
    notifyHistoriesChanged();
    return &document;
}

// --- The site's folder as other programs change it ----------------------------------------------

SiteFolderFollower::Host WorkspaceStore::siteFolderFollowerHost() {
    return SiteFolderFollower::Host{
        .rereadSite = [this] { rereadSite(); },
        .isRereading = [this] { return siteLoader_.isRereading(); },
        .refreshGitStatus = [this] { gitStore_.refresh(); },
        .setFolderNotice = [this](std::optional<std::u16string> notice) { folderNotice_.set(std::move(notice)); },
        .writer = writer_,
    };
}

void WorkspaceStore::windowFocused() {
    // The selected page is checked against its file before the folder follower deals with other
    // changes.
    checkSelectedPageOnDisk();
    siteFolder_.windowFocused();
}

void WorkspaceStore::selectPageNotListedYet(const std::u16string& relativePath) {
    // A page already listed is selected at once. Otherwise the site is reread, and the page is
    // selected only if the new list has it.
    if (listsDocument(relativePath)) {
        requestSelectDocument(relativePath);
        return;
    }
    rereadSite([this, relativePath] {
        if (listsDocument(relativePath)) requestSelectDocument(relativePath);
    });
}

bool WorkspaceStore::listsDocument(const std::u16string& relativePath) const {
    return std::ranges::any_of(editableDocuments(),
                               [&](const auto& document) { return document.relativePath() == relativePath; });
}

bool WorkspaceStore::keepSelectedPageText() {
    // Read before keepMine runs, so the reread decision below uses the conflict the user was
    // answering.
    const bool wasGone = pageDisk_.conflict() == FileConflict::removed;
    {
        // The scope marks writes made inside keepMine as the window's own, and it ends before the
        // reread below.
        OwnWrites::Scope own(writer_);
        if (!pageDisk_.keepMine()) return false;
    }
    // The window's own write is not told by the folder's watch: a page written back, or written
    // as a file of its own over a link (which the list leaves out), is listed again.
    if (wasGone || (selectedPageID() && !listsDocument(*selectedPageID()))) rereadSite();
    return true;
}

void WorkspaceStore::applySiteLoad(SiteLoader::Read load) {
    // A reread of the old site that is still running is cancelled first, so it cannot land over
    // the new load.
    siteLoader_.cancelReread();
    frontendPreviewStore_.leaveSite();
    auto& [root, requestedPage, failure, folderGone, map, project, documents, search] = load;
    if (failure) {
        // A failed load clears the window to no site: no page, an empty editor, no documents and
        // no frontend project, with the error shown.
        setErrorMessage(std::move(failure));
        siteLoader_.clear();
        frontendProject_.set(std::nullopt);
        frontendPreviewStore_.configureUnsupported(u"No frontend project detected.");
        frontendPreviewStore_.setLogText(u"");
        selectedPageID_.set(std::nullopt);
        editorText_.set(u"");
        pageReader_.cancel();
        documents_.clear();
        pageDisk_.watchSelectedPage();
        notifySessionsChanged();
        notifyHistoriesChanged();
        // A refresh still running for the old folder must not overwrite this.
        gitStore_.showNoWorkspace();
        siteFolder_.follow(std::nullopt, false);
        goneSelectedDocument_.reset();
        corvallumStore_.resetForNewPage();
        pageInspectionStore_.clear();
        return;
    }

    rootURL_.set(root);
    goneSelectedDocument_.reset();
    // Saves killed inside their write leave temporary files behind; clear them away from the
    // window's thread.
    runInBackground([root] { return FileWriteQueue::shared().removeAbandonedTemporaries(root); }, [](size_t) {});
    siteLoader_.show(std::move(map), std::move(documents), std::move(search));
    frontendProject_.set(project);
    if (project)
        frontendPreviewStore_.configure(project);
    else
        frontendPreviewStore_.configureUnsupported(u"No Vite React project detected.");
    frontendPreviewStore_.setLogText(u"");
    setErrorMessage(std::nullopt);
    siteFolder_.follow(root, project.has_value());
    // Documents of the previous site are dropped before the new selection is chosen and loaded.
    documents_.clear();
    notifySessionsChanged();
    notifyHistoriesChanged();
    gitStore_.forgetSelectedFileSnapshot();
    corvallumStore_.resetForNewPage();
    pageInspectionStore_.clear();
    // A requested page is kept only if the new list has it; otherwise the default pick applies.
    // siteMap() is dereferenced because a successful load has just been shown.
    selectedPageID_.set(requestedPage && listsDocument(*requestedPage)
                            ? requestedPage
                            : defaultSelectedDocumentID(*siteMap(), editableDocuments(), frontendProject()));
    loadSelectedPage();
    gitStore_.refresh();
    // Only a load without failure reaches the recent list, and it is recorded under the root the
    // load reports.
    recentProjectsStore_.recordOpenedProject(root);
    recentProjects_.set(recentProjectsStore_.projects());
}

std::optional<std::u16string> WorkspaceStore::defaultSelectedDocumentID(const SiteMap& siteMap,
                                                                        const std::vector<EditableDocument>& documents,
                                                                        const std::optional<FrontendProject>& project) {
    // Choice order, first match wins. For a frontend project, the four entry files are tried in
    // the order listed; then the primary tree's root page; then the map's first page; then the
    // first document. A frontend project that lists both src/App.tsx and src/main.jsx selects
    // src/App.tsx.
    auto hasDocument = [&](std::u16string_view path) {
        return std::ranges::any_of(documents, [&](const auto& document) { return document.relativePath() == path; });
    };
    if (project) {
        for (std::u16string_view candidate : {u"src/App.jsx", u"src/App.tsx", u"src/main.jsx", u"src/main.tsx"})
            if (hasDocument(candidate)) return std::u16string(candidate);
    }
    if (const auto& rootPage = siteMap.primaryTree().pageID()) return std::u16string(*rootPage);
    if (!siteMap.pages().empty()) return siteMap.pages().front().id();
    if (!documents.empty()) return documents.front().relativePath();
    return std::nullopt;
}

// --- Selection, editing and autosave --------------------------------------------------------------

bool WorkspaceStore::requestSelectDocument(const std::optional<std::u16string>& id) {
    // Selecting the page already selected does nothing and counts as done.
    if (id == selectedPageID()) return true;
    // When the question is asked, this call returns false and the same request is repeated after
    // the answer.
    if (!leaveCurrentPage(LeavePageAction::selectDocument, [this, id] { requestSelectDocument(id); })) return false;
    corvallumStore_.resetForNewPage();
    pageInspectionStore_.clear();
    selectedPageID_.set(id);
    goneSelectedDocument_.reset();
    // Git forgets the old file's snapshot before the load and takes the new one after, so it never
    // pairs the new page with the old file.
    gitStore_.forgetSelectedFileSnapshot();
    loadSelectedPage();
    gitStore_.refreshSelectedFileSnapshot();
    return true;
}

void WorkspaceStore::loadSelectedPage() {
    // A read still running for the page selected before is no longer wanted.
    pageReader_.cancel();
    // The disk watch moves to the new selection before any text is shown.
    pageDisk_.watchSelectedPage();
    const auto* document = selectedDocument();
    // With nothing selected, the editor is emptied.
    if (!document) {
        setEditorTextFromStore(u"");
        return;
    }
    // A page opened before keeps its document and history across selections, so its text comes
    // from memory; only a page never opened is read from disk on a worker.
    auto found = documents_.find(document->relativePath());
    if (found != documents_.end()) {
        setEditorTextFromStore(found->second.text());
        reloadPreview();
        setErrorMessage(std::nullopt);
        // Another program may have written the file while another page was shown.
        checkSelectedPageOnDisk();
        return;
    }
    pageReader_.read(document->relativePath(), document->url());
}

void WorkspaceStore::setEditorTextFromStore(SharedText text) {
    // While the flag is set, editorTextDidChange returns early, so text the store puts into the
    // editor is never taken as an edit.
    isLoadingEditorText_ = true;
    editorText_.set(std::move(text));
    isLoadingEditorText_ = false;
}

void WorkspaceStore::editorTextDidChange() {
    if (isLoadingEditorText_) return;
    const auto& id = selectedPageID();
    if (!id) return;
    // The document takes the editor's text and keeps the one before as its newest snapshot; all
    // of them share the page's chunks, so a keystroke copies none of the page.
    auto found = documents_.find(*id);
    // acceptEdit reports whether the document took the text, and only then are observers told. A
    // selected id with no document still schedules autosave.
    if (found != documents_.end() && found->second.acceptEdit(editorSharedText())) {
        notifyHistoriesChanged();
        notifySessionsChanged();
    }
    // Saves already under way are marked as overtaken before the new save is scheduled.
    autosave_.textMovedOn();
    scheduleAutosave();
}

bool WorkspaceStore::leaveCurrentPage(LeavePageAction action, std::function<void()> proceed) {
    cancelAutosaveTask();
    // A successful save returns true and leaves proceed uncalled, so the caller goes on by itself.
    // Only when the save fails is proceed stored, replacing any earlier one, to run after the
    // answer.
    if (autosaveCurrentPageIfNeeded()) return true;
    // The failed save has put its reason into the error line; the question repeats it.
    afterUnsavedChangesQuestion_ = std::move(proceed);
    // The question records the page, the error text, the action and the disk conflict as they are
    // now; with nothing selected the page id is empty.
    unsavedChangesQuestion_.set(UnsavedChangesQuestion{selectedPageID().value_or(u""), errorMessage().value_or(u""),
                                                       action, selectedPageDiskConflict()});
    return false;
}

bool WorkspaceStore::prepareToClose(std::function<void()> close) {
    return leaveCurrentPage(LeavePageAction::closeWindow, std::move(close));
}

void WorkspaceStore::answerUnsavedChangesQuestion(UnsavedChangesAnswer answer) {
    // An answer with no open question is ignored.
    if (!unsavedChangesQuestion()) return;
    const auto question = *unsavedChangesQuestion();
    // The stored continuation is taken and cleared first, so a question asked again below stores
    // its own. The stay answer drops it, and nothing proceeds.
    auto proceed = std::exchange(afterUnsavedChangesQuestion_, nullptr);
    unsavedChangesQuestion_.set(std::nullopt);
    switch (answer) {
    case UnsavedChangesAnswer::stay:
        // The error line still says why the page stayed.
        return;
    case UnsavedChangesAnswer::saveAgain:
        // Over another program's change the save is the user's choice to keep the page's text.
        if (question.conflict != FileConflict::none && selectedPageID() == question.pageID && !keepSelectedPageText()) {
            afterUnsavedChangesQuestion_ = std::move(proceed);
            unsavedChangesQuestion_.set(UnsavedChangesQuestion{question.pageID, errorMessage().value_or(u""),
                                                               question.action, selectedPageDiskConflict()});
            return;
        }
        // A save that fails again asks again.
        if (!leaveCurrentPage(question.action, proceed)) return;
        break;
    case UnsavedChangesAnswer::discard:
        if (selectedPageID() == question.pageID) {
            // Giving up the page's text over another program's change leaves the file's text.
            if (question.conflict != FileConflict::changed || !reloadSelectedPageFromDisk()) discardUnsavedChanges();
        }
        break;
    }
    if (proceed) proceed();
}

void WorkspaceStore::discardUnsavedChanges() {
    cancelAutosaveTask();
    const auto& id = selectedPageID();
    if (!id) return;
    auto found = documents_.find(*id);
    // There is nothing to drop with no selection, no document, or no unsaved changes.
    if (found == documents_.end() || !found->second.session().hasUnsavedChanges()) return;
    // Kept one undo away for as long as the window keeps the page's history.
    found->second.discardUnsavedChanges();
    notifyHistoriesChanged();
    // A save of the dropped text still on its way is not applied.
    autosave_.textMovedOn();
    notifySessionsChanged();
    setEditorTextFromStore(found->second.text());
    reloadPreview();
    pageInspectionStore_.clear();
    setErrorMessage(std::nullopt);
}

// The preview shows the written page at once; git's view of it and the page's title and links
// in the site follow on their own workers.
void WorkspaceStore::showPageLandedOnDisk() {
    // The page's site data is reread from the text held in memory, not from the file.
    if (const auto* page = selectedPageDocument()) siteLoader_.rereadPage(page->pageID(), page->text());
    reloadPreview();
    pageInspectionStore_.clear();
    setErrorMessage(std::nullopt);
    gitStore_.refreshAfterSave();
}

void WorkspaceStore::refreshPreview() {
    // The save's result is not checked: the preview reloads whether or not the page reached the
    // disk.
    cancelAutosaveTask();
    autosaveCurrentPageIfNeeded();
    reloadPreview();
    pageInspectionStore_.clear();
}

// --- Undo snapshots and revert ----------------------------------------------------------------------

bool WorkspaceStore::undoSelectedPageChange(const std::optional<UUID>& id) {
    auto* document = selectedPageDocument();
    if (!document) return false;
    // Returns false, with nothing changed, when no document is selected or undo restores nothing
    // for the given id.
    auto restored = document->undo(id);
    if (!restored) return false;
    notifySessionsChanged();
    notifyHistoriesChanged();

    setEditorTextFromStore(*restored);
    reloadPreview();
    pageInspectionStore_.clear();
    // A save of the text before, still on its way, is overtaken: once it lands, the restored text
    // is written after it.
    autosave_.textMovedOn();
    // The restored text is scheduled like an edit, so it reaches the disk through autosave.
    scheduleAutosave();
    return true;
}

void WorkspaceStore::revertSelectedPageToOpenedBaseline() {
    // The pending autosave is cancelled so it cannot write the current text after the revert.
    cancelAutosaveTask();
    const auto* document = selectedDocument();
    if (!document) return;
    auto found = documents_.find(document->relativePath());
    if (found == documents_.end()) return;

    const SharedText baseline = found->second.session().openedBaselineText();
    const std::u16string baselineString = baseline.string();
    OwnWrites::Scope own(writer_);
    // The write happens now, inside the own-writes scope, and is guarded by the page's disk record
    // and the opened text; a refused write reports its conflict in the error.
    auto written = FileWriteQueue::shared().writeNow(document->url(), baselineString, *rootURL(),
                                                     FileWriteGuard{found->second.diskRecord(), baseline});
    // A file another program changed is not reverted over: the page follows it, or asks.
    if (!written && written.error().conflict != FileConflict::none) {
        setErrorMessage(u16(written.error().description()));
        checkSelectedPageOnDisk();
        return;
    }
    // A file that already holds the opened text (nothing was saved since, and the folder then
    // turned read-only) needs no write: the revert goes through.
    if (!written && !PageFileReader::holdsText(*rootURL(), document->url(), baselineString)) {
        setErrorMessage(u16(written.error().description()));
        return;
    }
    // The text the revert throws away becomes the newest undo snapshot, so one undo brings it back.
    found->second.revertToOpenedBaseline();
    notifySessionsChanged();
    notifyHistoriesChanged();
    // The site's page data and the editor both take the baseline from memory, and git refreshes to
    // see the rewritten file.
    siteLoader_.rereadPage(document->relativePath(), baseline);
    setEditorTextFromStore(baseline);
    reloadPreview();
    pageInspectionStore_.clear();
    setErrorMessage(std::nullopt);
    gitStore_.refresh();
}

// --- Page creation ----------------------------------------------------------------------------------

void WorkspaceStore::selectCreatedPage(const std::u16string& page) {
    // Any document kept under this id is erased, so loadSelectedPage reads the new file from disk
    // instead of showing old text.
    selectedPageID_.set(page);
    documents_.erase(page);
    notifySessionsChanged();
    notifyHistoriesChanged();
    corvallumStore_.resetForNewPage();
    pageInspectionStore_.clear();
    gitStore_.forgetSelectedFileSnapshot();
    loadSelectedPage();
}

// --- Git ------------------------------------------------------------------------------------------------

void WorkspaceStore::showRestoredText(const std::u16string& relativePath, std::u16string text) {
    // An edit typed while git ran must not be saved over the restored file either.
    cancelAutosaveTask();
    // The text is wrapped once, and the same shared text goes to the document, to the site reread
    // and, if the page is selected, to the editor.
    SharedText shared(text);
    // A fresh document: the restored text is its opened text, and its history starts empty. The
    // restore's write has left its stamp in the page's record, which the new document keeps.
    auto found = documents_.find(relativePath);
    // An existing document's disk record is kept, carrying the restore's stamp. Without a
    // document, the stamp is taken from the file now, or is empty when no site is open.
    auto document = found != documents_.end()
                        ? PageDocument(relativePath, shared, found->second.diskRecord())
                        : PageDocument(relativePath, shared,
                                       rootURL() ? FileStamp::ofPath(*rootURL() / pathFromText(relativePath)) : std::nullopt);
    documents_.insert_or_assign(relativePath, std::move(document));
    siteLoader_.rereadPage(relativePath, shared);
    pageDisk_.notifyConflictChanged();
    notifySessionsChanged();
    notifyHistoriesChanged();
    // The editor and preview change only when the restored page is selected; for any other page
    // only its document and site data are updated.
    if (selectedPageID() == relativePath) {
        setEditorTextFromStore(std::move(shared));
        reloadPreview();
        // The corvallum store's result and preview directive are emptied for the restored text.
        corvallumStore_.setResult(std::nullopt);
        corvallumStore_.setPreviewDirective(CorvallumPreviewDirective::empty());
        pageInspectionStore_.clear();
    }
}

} // namespace tarnwick

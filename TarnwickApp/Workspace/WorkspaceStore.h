#pragma once
#include "TarnwickApp/Corvallum/CorvallumStore.h"
#include "TarnwickApp/Formatter/FormatterStore.h"
#include "TarnwickApp/Frontend/FrontendPreviewStore.h"
#include "TarnwickApp/Git/GitStore.h"
#include "TarnwickApp/Inspection/PageInspectionStore.h"
#include "TarnwickApp/LiveFetch/LiveFetchStore.h"
#include "TarnwickApp/Pages/NewPageWriter.h"
#include "TarnwickApp/Pages/PageCreationStore.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/FileWatch.h"
#include "TarnwickApp/Document/PageAutosave.h"
#include "TarnwickApp/Document/PageLoadProgress.h"
#include "TarnwickApp/Workspace/SiteFolderFollower.h"
#include "TarnwickApp/Workspace/SiteLoader.h"
#include "TarnwickApp/Document/PageDiskSync.h"
#include "TarnwickApp/Document/PageDocument.h"
#include "TarnwickApp/Document/PageReader.h"
#include "TarnwickApp/Document/PageUndoSnapshot.h"
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickApp/Workspace/UnsavedChangesQuestion.h"
#include "TarnwickApp/Workspace/WorkspaceFolderPicker.h"
#include "TarnwickApp/Workspace/WorkspaceRecentProjectsStore.h"
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Frontend/FrontendProject.h"
#include "TarnwickCore/Frontend/FrontendToolAvailability.h"
#include "TarnwickCore/LiveFetch/LiveSiteFetchResult.h"
#include "TarnwickCore/Site/DocumentSearchIndex.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Site/EditableDocumentBuilder.h"
#include "TarnwickCore/Site/PageEditSession.h"
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Site/SiteMap.h"
#include "TarnwickCore/Site/UnifiedDiff.h"
#include "TarnwickCore/Text/UUID.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// One window's workspace: the selection and the page's editing (the editor text, every opened
// page's document and undo, leaving a page), and the preview's reload. The site and its reads are
// the SiteLoader's, the selected page's reading, saving and file the PageReader's, the
// PageAutosave's and the PageDiskSync's, New Page the PageCreationStore's. It makes those and the
// window's feature stores (Git, Corvallum, page inspection, frontend preview, live fetch,
// formatting), fills in their hosts with what belongs to the page, and coordinates them when the
// site, the selection or the text changes; their operations stay reachable here under the names
// the window has always used. Lives on the main thread; views read its getters, listen to its
// change signals (emitted only on a real change) and call its operations. Every write to the
// site folder goes through the application's one ordered file writer. Blocking work runs on
// worker threads, one slot per kind of task, and its result is applied only while it is still
// current.
class WorkspaceStore {
public:
    using EditSessions = std::unordered_map<std::u16string, PageEditSession>;
    using UndoHistories = std::unordered_map<std::u16string, std::vector<PageUndoSnapshot>>;

    static constexpr std::chrono::milliseconds autosaveDelay = PageAutosave::delay;
    static constexpr unsigned diskCheckDelay = PageDiskSync::checkDelay;
    static constexpr size_t undoHistoryLimit = PageDocument::undoHistoryLimit;
    // How a selected page is read and shown: see PageReader.
    static constexpr size_t backgroundReadBytes = PageReader::backgroundReadBytes;
    static constexpr size_t largestEditablePageBytes = PageReader::largestEditablePageBytes;
    static constexpr size_t largestShownPageBytes = PageReader::largestShownPageBytes;
    static constexpr size_t defaultLongestShownLine = PageReader::defaultLongestShownLine;
    static inline const size_t& longestShownLine = PageReader::longestShownLine;
    static constexpr size_t shownPieceLength = PageReader::shownPieceLength;
    static constexpr char16_t nulStandIn = PageReader::nulStandIn;

    WorkspaceStore(WorkspaceRecentProjectsStore& recentProjectsStore, DprintFormatterService formatterService);
    ~WorkspaceStore();
    WorkspaceStore(const WorkspaceStore&) = delete;
    WorkspaceStore& operator=(const WorkspaceStore&) = delete;

    // The window's folder choosers; without one the panel operations do nothing.
    void setFolderPicker(std::shared_ptr<WorkspaceFolderPicker> picker) { folderPicker_ = std::move(picker); }

    // --- Observed state ---------------------------------------------------------------------
    // The folder of the last successful load (as the caller gave it).
    const std::optional<std::filesystem::path>& rootURL() const { return rootURL_.get(); }
    // Shared with the views that show it, which keep it while they need it: never copied.
    const std::shared_ptr<const SiteMap>& siteMap() const { return siteLoader_.siteMap(); }
    // Pages and, in a frontend project, its sources, ordered together by relative path.
    const std::vector<EditableDocument>& editableDocuments() const { return *siteLoader_.documents(); }
    // The same list, shared with the views that show it (one per page: never copied).
    const std::shared_ptr<const std::vector<EditableDocument>>& sharedEditableDocuments() const {
        return siteLoader_.documents();
    }
    // The list's search texts, made with it off the window's thread; changes with the list.
    const std::shared_ptr<const DocumentSearchIndex>& documentSearchIndex() const { return siteLoader_.search(); }
    const std::optional<FrontendProject>& frontendProject() const { return frontendProject_.get(); }
    // The relative path of the selected document, page or source file.
    const std::optional<std::u16string>& selectedPageID() const { return selectedPageID_.get(); }
    // The text in the editor. The editor binding writes it with setEditorText and then calls
    // editorTextDidChange(). The editor hands over its text after each keystroke: a shared text
    // that differs from the one before in a chunk, so a key copies no page.
    const SharedText& editorSharedText() const { return editorText_.get(); }
    void setEditorText(SharedText text) { editorText_.set(std::move(text)); }
    // The same text as one string, made on each call: for tests and rare whole-page work.
    std::u16string editorText() const { return editorText_.get().string(); }
    const UUID& previewReloadToken() const { return previewReloadToken_.get(); }
    const GitStatusSnapshot& gitStatus() const { return gitStore_.status(); }
    const FileGitSnapshot& selectedPageGitSnapshot() const { return gitStore_.selectedFileSnapshot(); }
    // The window's one error line.
    const std::optional<std::u16string>& errorMessage() const { return errorMessage_.get(); }
    void setErrorMessage(std::optional<std::u16string> message) { errorMessage_.set(std::move(message)); }
    // What the window says of the open site's folder for as long as it holds: that it is not
    // watched (so pages other programs change show on focus) or that it is gone; none otherwise.
    // Cleared when another folder opens. Apart from the error line, which keeps one line and
    // whose other messages come and go over it.
    const std::optional<std::u16string>& folderNotice() const { return folderNotice_.get(); }
    bool liveFetchIsLoading() const { return liveFetchStore_.isLoading(); }
    const std::optional<std::u16string>& liveFetchSummary() const { return liveFetchStore_.summary(); }
    const std::vector<WorkspaceRecentProject>& recentProjects() const { return recentProjects_.get(); }
    bool isFormattingDocument() const { return formatterStore_.isFormatting(); }
    // The running format compiles the formatter's plugins first (it was not prepared yet).
    bool isPreparingFormatter() const { return formatterStore_.isPreparing(); }
    // The selected page while it is read in the background; absent otherwise.
    const std::optional<PageLoadProgress>& pageLoadProgress() const { return pageReader_.progress(); }
    // The folder being read to open it as the site (or read again after New Page); absent when
    // no read is under way. Until the read ends the site shown before stays, and usable.
    const std::optional<SiteLoadProgress>& siteLoadProgress() const { return siteLoader_.progress(); }
    bool isLoadingSite() const { return siteLoader_.progress().has_value() || starterTask_.isActive(); }
    // Why the selected page is shown but cannot be edited; absent for an editable page.
    const std::optional<std::u16string>& readOnlyReason() const { return pageReader_.readOnlyReason(); }
    // Asked when leaving the current page (another page, another site, closing) would drop
    // text that could not be saved; the window shows it until answerUnsavedChangesQuestion.
    const std::optional<UnsavedChangesQuestion>& unsavedChangesQuestion() const { return unsavedChangesQuestion_.get(); }
    // Whether another program changed or removed the selected page's file while the page held
    // text of its own: nothing is written until the user reloads or keeps the page's text.
    FileConflict selectedPageDiskConflict() const { return pageDisk_.conflict(); }
    // The window's sentence for it: "“index.html” was changed by another program."; empty for none.
    std::u16string selectedPageDiskConflictMessage() const { return pageDisk_.conflictMessage(); }

    CorvallumStore& corvallumStore() { return corvallumStore_; }
    GitStore& gitStore() { return gitStore_; }
    LiveFetchStore& liveFetchStore() { return liveFetchStore_; }
    const GitStore& gitStore() const { return gitStore_; }
    PageInspectionStore& pageInspectionStore() { return pageInspectionStore_; }
    FrontendPreviewStore& frontendPreviewStore() { return frontendPreviewStore_; }
    FrontendProjectRunner& frontendRunner() { return frontendPreviewStore_.runner(); }
    const DprintFormatterService& formatterService() const { return formatterStore_.service(); }
    FormatterStore& formatterStore() { return formatterStore_; }
    WorkspaceRecentProjectsStore& recentProjectsStore() { return recentProjectsStore_; }

    // Working state, read by the derived values below (and by tests).
    // Every opened page's session, and the histories that have entries: made on each call from
    // the documents, which share their texts.
    EditSessions editSessions() const;
    UndoHistories undoHistories() const;
    std::int64_t autosaveGeneration() const { return autosave_.generation(); }
    bool hasPendingAutosave() const { return autosave_.isPending(); }
    // A background autosave whose write has not come back yet. With none and none pending, no
    // save that was dropped can land any more.
    bool isAutosaveBeingWritten() const { return autosave_.isBeingWritten(); }

    sigc::signal<void()>& signal_rootURL_changed() { return rootURL_.signal_changed(); }
    sigc::signal<void()>& signal_siteMap_changed() { return siteLoader_.signal_siteMap_changed(); }
    sigc::signal<void()>& signal_editableDocuments_changed() { return siteLoader_.signal_documents_changed(); }
    sigc::signal<void()>& signal_frontendProject_changed() { return frontendProject_.signal_changed(); }
    sigc::signal<void()>& signal_selectedPageID_changed() { return selectedPageID_.signal_changed(); }
    sigc::signal<void()>& signal_editorText_changed() { return editorText_.signal_changed(); }
    sigc::signal<void()>& signal_previewReloadToken_changed() { return previewReloadToken_.signal_changed(); }
    sigc::signal<void()>& signal_errorMessage_changed() { return errorMessage_.signal_changed(); }
    sigc::signal<void()>& signal_folderNotice_changed() { return folderNotice_.signal_changed(); }
    sigc::signal<void()>& signal_liveFetchIsLoading_changed() { return liveFetchStore_.signal_isLoading_changed(); }
    sigc::signal<void()>& signal_liveFetchSummary_changed() { return liveFetchStore_.signal_summary_changed(); }
    sigc::signal<void()>& signal_recentProjects_changed() { return recentProjects_.signal_changed(); }
    sigc::signal<void()>& signal_isFormattingDocument_changed() { return formatterStore_.signal_isFormatting_changed(); }
    sigc::signal<void()>& signal_isPreparingFormatter_changed() { return formatterStore_.signal_isPreparing_changed(); }
    sigc::signal<void()>& signal_pageLoadProgress_changed() { return pageReader_.signal_progress_changed(); }
    sigc::signal<void()>& signal_readOnlyReason_changed() { return pageReader_.signal_readOnlyReason_changed(); }
    sigc::signal<void()>& signal_siteLoadProgress_changed() { return siteLoader_.signal_progress_changed(); }
    sigc::signal<void()>& signal_unsavedChangesQuestion_changed() { return unsavedChangesQuestion_.signal_changed(); }
    sigc::signal<void()>& signal_selectedPageDiskConflict_changed() { return pageDisk_.signal_conflict_changed(); }
    // Sessions and histories change on every keystroke; their signal fires on every change
    // without comparing texts.
    sigc::signal<void()>& signal_editSessions_changed() { return editSessionsChanged_; }
    sigc::signal<void()>& signal_undoHistories_changed() { return undoHistoriesChanged_; }

    // --- Derived values (computed on every read) ---------------------------------------------
    std::optional<SitePage> selectedPage() const;
    const EditableDocument* selectedDocument() const;
    size_t sourceDocumentCount() const;
    bool isShowingFrontendInstallConfirmation() const;
    void setIsShowingFrontendInstallConfirmation(bool value);
    PreviewTarget previewTarget() const;
    std::u16string frontendInstallCommandDescription() const;
    const PageEditSession* selectedEditSession() const;
    // The selected page's document: its texts and undo history; none without an edit session.
    const PageDocument* selectedPageDocument() const;
    bool selectedDocumentCanFormat() const;
    std::u16string selectedPageDiff() const;
    // The same diff, to be made off the main thread: it holds copies of this moment's texts.
    UnifiedDiff::Work selectedPageDiffWork() const;
    std::u16string editStateDescription() const;
    std::u16string suggestedNewPagePath() const;
    // Why New Page cannot add a page to the open site, as far as git last told (it lies in no
    // repository); none while it may. See PageCreationStore::obstacle.
    std::optional<std::u16string> pageCreationObstacle() const;
    sigc::signal<void()>& signal_pageCreationObstacle_changed() { return pageCreationStore_.signal_obstacle_changed(); }
    // Asks git again, off the main thread (New Page's sheet opening).
    void checkPageCreationObstacle() { pageCreationStore_.checkObstacle(); }
    const std::vector<PageUndoSnapshot>& selectedPageUndoHistory() const;

    // --- Opening, creating and loading a site -------------------------------------------------
    void openWorkspacePanel();
    void createWorkspacePanel();
    // Makes the folder with a starter page (whole or not at all, on a worker) and opens it as the
    // site. False, with the reason in the error line, when something stands at its place or the
    // page shown could not be left; otherwise `opened` hears, once the folder's read has landed,
    // whether the new site is shown (false: it could not be made or read, and the error line says
    // why). A newer load, or the user's choice to stay on a page that could not be saved, drops
    // the read and its answer.
    bool createStarterWorkspace(const std::filesystem::path& folder, std::function<void(bool)> opened = {});
    void openRecentWorkspace(const WorkspaceRecentProject& project);
    // Reads the folder (its pages, their titles and links, its documents) on a worker and opens
    // it as the site once read; returns at once. A newer load or cancelSiteLoad() drops the
    // read under way, and the site shown before stays. `opened`, once the read has landed, hears
    // whether the folder is the site shown now.
    void loadWorkspace(const std::filesystem::path& rootURL, std::function<void(bool)> opened = {});
    void cancelSiteLoad() { siteLoader_.cancel(); }
    // Reads the open site's folder again on a worker, shown as a site load, and shows the pages
    // it finds: the selection, the editor's text, unsaved edits and undo stay. `landed` runs once
    // they are shown; not when the read failed (the error line says why), was dropped by a newer
    // read, or another site opened meanwhile.
    void rereadSite(std::function<void()> landed = {});

    // --- Selection, editing and autosave ------------------------------------------------------
    // True when the document is (or already was) selected; false when saving the current one
    // failed and the selection stayed.
    bool requestSelectDocument(const std::optional<std::u16string>& id);
    void loadSelectedPage();
    // Accepts the current editorText as an edit of the selected document.
    void editorTextDidChange();
    // Saves the selected document at once; true when nothing needed writing or the write landed.
    bool autosaveCurrentPageIfNeeded() { return autosave_.saveNow(); }
    // Before the window closes (or the application quits): saves the current page once more.
    // True when nothing is left unsaved and the window may close now; otherwise asks the
    // unsaved-changes question, and `close` runs once the user has chosen to discard the text
    // or a repeated save has landed.
    bool prepareToClose(std::function<void()> close);
    // The user's answer to unsavedChangesQuestion(); does nothing while none is asked.
    void answerUnsavedChangesQuestion(UnsavedChangesAnswer answer);
    void refreshPreview();

    // --- Files changed by other programs (the page's disk side, under the window's names) -----
    // See PageDiskSync::check: runs by itself when the file changes, and when the page is
    // selected; the window calls it when it is focused.
    void checkSelectedPageOnDisk() { pageDisk_.check(); }
    bool isCheckingSelectedPageOnDisk() const { return pageDisk_.isChecking(); }
    // "Reload" and "Keep Mine". A page written again after it was gone is listed again.
    bool reloadSelectedPageFromDisk() { return pageDisk_.reload(); }
    // Whether Reload is offered: not for a page whose name is now a link or no regular file.
    bool selectedPageCanReload() const { return pageDisk_.canReload(); }
    bool keepSelectedPageText();

    // --- The site's folder as other programs change it (see SiteFolderFollower) ---------------
    FolderWatch::Coverage folderWatchCoverage() const { return siteFolder_.coverage(); }
    // The window got the focus.
    void windowFocused();
    // A page of the folder the site's list does not hold yet (a link in the preview to a page
    // made since the folder was read): the folder is read again and the page selected.
    void selectPageNotListedYet(const std::u16string& relativePath);
    // For tests: how the watch of the next site opened waits for the changes it tells.
    void setFolderWatchOptions(FolderWatch::Options options) { siteFolder_.setOptions(std::move(options)); }
    // For tests: the changes of the site's files its watch has told so far.
    size_t folderChangesTold() const { return siteFolder_.changesTold(); }

    // --- Undo snapshots and revert ------------------------------------------------------------
    // Restores the newest snapshot (no id) or the one with `id`; false when there is none.
    bool undoSelectedPageChange(const std::optional<UUID>& id);
    void revertSelectedPageToOpenedBaseline();

    // --- Page creation (the page creation store's operations, under the window's names) ------
    // See PageCreationStore::create.
    bool createPage(std::u16string_view relativePath, bool addToGitTracking,
                    std::function<void(bool)> finished = {}) {
        return pageCreationStore_.create(relativePath, addToGitTracking, std::move(finished));
    }
    bool isCreatingPage() const { return pageCreationStore_.isCreating(); }
    void forgetPageCreationAnswer() { pageCreationStore_.forgetAnswer(); }

    // --- Page inspection (the inspection store's operations, under the window's names) ------
    void requestPageInspectionSnapshot() { pageInspectionStore_.request(); }
    // Each answers the request of `requestToken` and is applied only while that request is
    // still the current one.
    void applyPageInspectionSnapshot(PageInspectionSnapshot snapshot, const UUID& requestToken) {
        pageInspectionStore_.apply(std::move(snapshot), requestToken);
    }
    void failPageInspectionSnapshot(std::u16string message, const UUID& requestToken) {
        pageInspectionStore_.fail(std::move(message), requestToken);
    }

    // --- Corvallum (the Corvallum store's mapping, under the window's name) -----------------
    // Maps the records of a fence drawn on `pageID` onto the selected document's editor text,
    // on a worker; see CorvallumStore::mapRecords.
    void applyCorvallumRecords(const std::vector<CorvallumDOMRecord>& records, const CorvallumRect& fence,
                               const std::u16string& pageID) {
        corvallumStore_.mapRecords(records, fence, pageID);
    }
    void applyCorvallumRecords(std::vector<CorvallumDOMRecord>&& records, const CorvallumRect& fence,
                               const std::u16string& pageID) {
        corvallumStore_.mapRecords(std::move(records), fence, pageID);
    }
    bool isMappingCorvallumRecords() const { return corvallumStore_.isMappingRecords(); }

    // --- Git (the Git store's operations, under the names the window has always used) ---------
    void refreshGitStatus() { gitStore_.refresh(); }
    void refreshSelectedPageGitSnapshot() { gitStore_.refreshSelectedFileSnapshot(); }
    bool trackSelectedPageInGit() { return gitStore_.trackSelectedFile(); }
    bool restoreSelectedPageFromGitHead() { return gitStore_.restoreSelectedFile(); }
    void trackSelectedPageInGitInBackground(std::function<void(bool)> done = {}) {
        gitStore_.trackSelectedFileInBackground(std::move(done));
    }
    void restoreSelectedPageFromGitHeadInBackground(std::function<void(bool)> done = {}) {
        gitStore_.restoreSelectedFileInBackground(std::move(done));
    }

    // --- Formatting ---------------------------------------------------------------------------
    // Formats the selected document's editor text off the main thread; a changed result
    // becomes an ordinary edit (one undo step, autosaved). Returns at once.
    void formatSelectedDocument() { formatterStore_.formatSelectedDocument(); }

    // --- Frontend (the frontend preview store's operations, under the window's names) --------
    static constexpr int preferredFrontendPort = FrontendPreviewStore::preferredPort;
    static constexpr auto frontendWarmupDelays = FrontendPreviewStore::warmupDelays;
    // Starts the project's dev server (stopping one that runs) and shows it in the preview.
    void startFrontendPreview() { frontendPreviewStore_.start(); }
    void stopFrontendPreview() { frontendPreviewStore_.stop(); }
    void requestFrontendDependencyInstall() { frontendPreviewStore_.requestInstall(); }
    // Runs "npm install" in the project and detects it again; returns at once.
    void installFrontendDependencies() { frontendPreviewStore_.install(); }
    // Output of the dev server or of npm: into the log; a ready server reloads the preview.
    void handleFrontendRunnerOutput(std::u16string_view text) { frontendPreviewStore_.handleRunnerOutput(text); }

    // --- Live fetch (the live fetch store's operations, under the window's names) -----------
    // Saves the current page, fetches the live page the typed text names into a new snapshot
    // folder and opens it as the window's site; see LiveFetchStore::fetch.
    void fetchLiveSite(std::u16string_view text, std::function<void()> completion = {}) {
        liveFetchStore_.fetch(text, std::move(completion));
    }
    void cancelLiveFetch() { liveFetchStore_.cancel(); }
    void setLiveFetchTimeLimits(std::chrono::milliseconds page, std::chrono::milliseconds asset) {
        liveFetchStore_.setTimeLimits(page, asset);
    }
    void setLiveFetchParentFolder(std::filesystem::path folder) { liveFetchStore_.setParentFolder(std::move(folder)); }
    static std::filesystem::path liveFetchParentFolder() { return LiveFetchStore::defaultParentFolder(); }
    static std::u16string liveFetchSummary(const LiveSiteFetchResult& result) { return LiveFetchStore::summaryText(result); }
    static std::u16string liveFetchFailureMessage(const LiveSiteFetchFailure& failure,
                                                  const std::optional<std::u16string>& typedWithoutScheme) {
        return LiveFetchStore::failureMessage(failure, typedWithoutScheme);
    }

    // --- Page creation's check on the file system (public for its tests) ----------------------
    static bool isDescendant(const std::filesystem::path& path, const std::filesystem::path& root) {
        return NewPageWriter::isDescendant(path, root);
    }

private:
    using Ticket = TaskSlot::Ticket;

    // Asks the window's chooser (one of the picker's two) for a folder; `chosen` hears the answer
    // unless it was cancelled or the store is gone.
    using FolderChooser = void (WorkspaceFolderPicker::*)(const WorkspaceFolderRequest&, WorkspaceFolderPicker::Completion);
    void chooseFolder(FolderChooser choose, const WorkspaceFolderRequest& request,
                      std::function<void(const std::filesystem::path&)> chosen);
    // An open's read has landed: the site it found (or its failure) becomes the window's.
    void applySiteLoad(SiteLoader::Read load);
    // Selects a page New Page made, opened afresh from its file.
    void selectCreatedPage(const std::u16string& page);
    void setEditorTextFromStore(SharedText text);
    void scheduleAutosave() { autosave_.schedule(); }
    // Saves the current page before `action` leaves it. True when the caller may go on now;
    // otherwise the question is asked and `proceed` runs if the user's answer lets it.
    bool leaveCurrentPage(LeavePageAction action, std::function<void()> proceed);
    // Gives up the selected page's text that is not on disk: the editor goes back to the text
    // last saved, and the dropped text becomes the page's newest undo snapshot.
    void discardUnsavedChanges();
    PageDocument* selectedPageDocument();
    // The selected page's document and selection move to `to` (another program moved its file
    // there), its text, unsaved edits and undo kept; returns the document.
    PageDocument* moveSelectedPage(const std::u16string& from, const std::u16string& to);
    // Whether the site's list holds a document at this path.
    bool listsDocument(const std::u16string& relativePath) const;
    // The selected document's relative path, for the feature stores' hosts.
    std::optional<std::u16string> selectedDocumentPath() const;
    GitStore::Host gitStoreHost();
    CorvallumStore::Host corvallumStoreHost();
    LiveFetchStore::Host liveFetchStoreHost();
    FrontendPreviewStore::Host frontendPreviewStoreHost();
    FormatterStore::Host formatterStoreHost();
    PageCreationStore::Host pageCreationStoreHost();
    SelectedPageAccess selectedPageAccess();
    PageDiskSync::Host pageDiskSyncHost();
    PageReader::Host pageReaderHost();
    PageAutosave::Host pageAutosaveHost();
    // A restore's committed text becomes the page's opened and current text.
    void showRestoredText(const std::u16string& relativePath, std::u16string text);
    void cancelAutosaveTask() { autosave_.cancel(); }
    void reloadPreview() { previewReloadToken_.set(UUID::random()); }
    // After a page's text landed on disk: the preview, inspection, error line and Git follow it.
    void showPageLandedOnDisk();
    void notifySessionsChanged() { editSessionsChanged_.emit(); }
    void notifyHistoriesChanged() { undoHistoriesChanged_.emit(); }
    static std::optional<std::u16string> defaultSelectedDocumentID(const SiteMap& siteMap,
                                                                   const std::vector<EditableDocument>& documents,
                                                                   const std::optional<FrontendProject>& project);

    // Runs `work` on a worker thread and `apply(result)` on the main thread while the store lives.
    template <typename Work, typename Apply>
    void runInBackground(Work work, Apply apply) {
        BackgroundTask::runWhileAlive(mainContext_, alive_, std::move(work), std::move(apply));
    }

    // Constants.
    WorkspaceRecentProjectsStore& recentProjectsStore_;
    // This window's writes: its folder watch passes over them.
    const OwnWrites::Writer writer_ = OwnWrites::newWriter();

    // Observed fields.
    StoreProperty<std::optional<std::filesystem::path>> rootURL_;
    // The site shown, and the reads of its folder.
    SiteLoader siteLoader_;
    // The selected document as last found: its list (held weakly, so a new list at the same
    // address is never taken for it), its id, and where it is in that list.
    struct FoundDocument {
        std::weak_ptr<const std::vector<EditableDocument>> list;
        std::u16string id;
        const EditableDocument* document = nullptr;
    };
    mutable FoundDocument selectedDocumentFound_;
    // The selected page as it was listed before a re-read found it gone from the folder: it stays
    // selected, with its text, in the state of a deleted page.
    std::optional<EditableDocument> goneSelectedDocument_;
    StoreProperty<std::optional<FrontendProject>> frontendProject_;
    StoreProperty<std::optional<std::u16string>> selectedPageID_;
    StoreProperty<SharedText> editorText_;
    StoreProperty<UUID> previewReloadToken_;
    StoreProperty<std::optional<std::u16string>> errorMessage_;
    StoreProperty<std::optional<std::u16string>> folderNotice_;
    StoreProperty<std::vector<WorkspaceRecentProject>> recentProjects_;
    StoreProperty<std::optional<UnsavedChangesQuestion>> unsavedChangesQuestion_;
    // What runs once the question is answered with a save that landed or with discard.
    std::function<void()> afterUnsavedChangesQuestion_;

    CorvallumStore corvallumStore_{corvallumStoreHost()};
    PageInspectionStore pageInspectionStore_;
    FrontendPreviewStore frontendPreviewStore_{frontendPreviewStoreHost()};
    GitStore gitStore_{gitStoreHost()};
    LiveFetchStore liveFetchStore_{liveFetchStoreHost()};
    FormatterStore formatterStore_;
    PageCreationStore pageCreationStore_{pageCreationStoreHost()};

    // Working state.
    // Every page opened in this visit: its texts and its undo history, by relative path.
    std::unordered_map<std::u16string, PageDocument> documents_;
    // The selected page's file: its reading, and its watch, checks and conflict.
    PageReader pageReader_{pageReaderHost()};
    PageDiskSync pageDisk_{pageDiskSyncHost()};
    sigc::signal<void()> editSessionsChanged_;
    sigc::signal<void()> undoHistoriesChanged_;
    bool isLoadingEditorText_ = false;
    PageAutosave autosave_{pageAutosaveHost()};

    std::shared_ptr<WorkspaceFolderPicker> folderPicker_;
    SiteFolderFollower siteFolder_{siteFolderFollowerHost()};
    SiteFolderFollower::Host siteFolderFollowerHost();
    GMainContext* mainContext_;
    // The starter site whose repository is being made, to be opened once it is.
    TaskSlot starterTask_;
    // Results of worker threads check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick

#include "TarnwickApp/Workspace/WorkspaceStore.h"

#include "TarnwickApp/Git/GitStatusService.h"
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickApp/Support/FolderName.h"
#include "TarnwickApp/Support/FreedMemory.h"
#include "TarnwickApp/Support/FreedOffThread.h"
#include "TarnwickApp/Support/ThreadPriority.h"
#include "TarnwickApp/Workspace/PageTemplate.h"
#include "TarnwickCore/Frontend/FrontendProjectDetector.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/NewPagePath.h"
#include "TarnwickCore/Site/RegularFileReader.h"
#include "TarnwickCore/Site/SiteFileError.h"
#include "TarnwickCore/Site/UnifiedDiff.h"
#include "TarnwickCore/Text/LongLineBreaker.h"
#include "TarnwickCore/Text/TextIdentity.h"
#include "TarnwickCore/Text/URL.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>
#include <glibmm/main.h>
#include <dirent.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Freed memory kept for reuse while the user types: well above what one key's analysis and save
// of a large page take and give back, so they find their pages warm.
constexpr size_t freedMemoryKeptWhileTyping = size_t(128) << 20;

fs::path pathFromText(std::u16string_view text) { return fs::path(u8(text)); }
std::u16string textFromPath(const fs::path& path) { return u16(path.string()); }

// The file's bytes, or the sentence that says why it could not be read. A page the folder turned
// into a pipe, socket or device is unreadable: opening never waits for a writer.
// `progress` hears the bytes read so far. A file larger than `limit` is read up to it, and its
// bytes end after the last line break there.
// `stamp`, when given, gets the file's stamp as it was opened, before the read: a change made
// while it is read then shows as a changed stamp, never the other way round.
std::expected<std::string, std::u16string> readFileBytes(const fs::path& url,
                                                         const std::function<void(size_t)>& progress = {},
                                                         size_t limit = std::numeric_limits<size_t>::max(),
                                                         std::optional<FileStamp>* stamp = nullptr,
                                                         const fs::path& root = {}, bool* refused = nullptr) {
    auto unreadable = [&] { return std::unexpected(SiteFileError{SiteFileError::Reason::unreadableFile, url}.description()); };
    // With a root, a page that now leads out of it is not read.
    auto opened = root.empty() ? RegularFileReader::openRegular(url) : RegularFileReader::openRegularBeneath(root, url);
    if (!opened) {
        if (refused) *refused = opened.error().refused;
        return unreadable();
    }
    if (stamp) *stamp = FileStamp::ofDescriptor(opened->first.get());
    std::string bytes;
    if (RegularFileReader::readPrefix(opened->first.get(), opened->second, limit, bytes, progress) != 0)
        return unreadable();
    opened->first = {};
    if (bytes.size() >= limit) {
        auto lineEnd = bytes.rfind('\n');
        bytes.resize(lineEnd != std::string::npos ? lineEnd + 1 : UTF8::completePrefixLength(bytes));
    }
    return bytes;
}

// The bytes' text, or the sentence that says the file is not UTF-8. The bytes are dropped once
// decoded, so a page costs its size plus its UTF-16 text at the peak, and only its text
// afterwards.
std::expected<std::u16string, std::u16string> decodedFile(std::expected<std::string, std::u16string> bytes,
                                                          const fs::path& url) {
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto text = UTF8::decode(*bytes);
    std::string().swap(*bytes);
    if (!text) return std::unexpected(SiteFileError{SiteFileError::Reason::notUTF8, url}.description());
    return std::move(*text);
}

// The file's text, or the sentence that says why it could not be read (see readFileBytes).
std::expected<std::u16string, std::u16string> readUTF8File(const fs::path& url,
                                                           const std::function<void(size_t)>& progress = {},
                                                           size_t limit = std::numeric_limits<size_t>::max(),
                                                           std::optional<FileStamp>* stamp = nullptr,
                                                           const fs::path& root = {}, bool* refused = nullptr) {
    return decodedFile(readFileBytes(url, progress, limit, stamp, root, refused), url);
}

// Whether the file inside `root` holds exactly `text`; false when it cannot be read there.
bool fileHoldsText(const fs::path& root, const fs::path& url, std::u16string_view text) {
    auto opened = RegularFileReader::openRegularBeneath(root, url);
    if (!opened) return false;
    std::string bytes;
    if (RegularFileReader::readAll(opened->first.get(), opened->second, bytes) != 0) return false;
    auto decoded = UTF8::decode(bytes);
    return decoded && identicalText(*decoded, text);
}

// The folder to open for a path given as a site: a folder as it is, the folder of a file with
// the file's name (a page to select), or the sentence that says why neither can be opened.
std::expected<std::pair<fs::path, std::optional<std::u16string>>, std::u16string> siteFolder(const fs::path& path) {
    std::error_code error;
    auto status = fs::status(path, error);
    fs::path folder = path;
    std::optional<std::u16string> page;
    if (status.type() == fs::file_type::regular) {
        folder = fs::absolute(path).lexically_normal().parent_path();
        page = textFromPath(path.filename());
        status = fs::status(folder, error);
    }
    auto name = textFromPath(folderName(folder));
    if (status.type() == fs::file_type::not_found)
        return std::unexpected(u"The folder \u201C" + name + u"\u201D couldn\u2019t be opened because it doesn\u2019t exist.");
    if (status.type() != fs::file_type::directory) {
        if (error) return std::unexpected(u"The folder \u201C" + name + u"\u201D couldn\u2019t be opened: " + u16(error.message()) + u".");
        return std::unexpected(u"\u201C" + name + u"\u201D couldn\u2019t be opened because it is neither a folder nor a page.");
    }
    // A folder that cannot be listed would open as a site without pages.
    if (DIR* listing = opendir(folder.c_str()))
        closedir(listing);
    else
        return std::unexpected(u"The folder \u201C" + name + u"\u201D couldn\u2019t be opened: " + u16(g_strerror(errno)) + u".");
    return std::pair{std::move(folder), std::move(page)};
}

} // namespace

const size_t WorkspaceStore::longestShownLine = [] {
    const char* limit = std::getenv("TARNWICK_LONGEST_EDITABLE_LINE");
    if (!limit || !*limit) return defaultLongestShownLine;
    char* end = nullptr;
    const unsigned long long units = std::strtoull(limit, &end, 10);
    return *end == '\0' && units > 0 ? static_cast<size_t>(units) : defaultLongestShownLine;
}();

// --- Construction -----------------------------------------------------------------------------

WorkspaceStore::WorkspaceStore(WorkspaceRecentProjectsStore& recentProjectsStore,
                               DprintFormatterService formatterService)
    : recentProjectsStore_(recentProjectsStore), recentProjects_(recentProjectsStore.projects()),
      formatterStore_(std::move(formatterService), formatterStoreHost()),
      mainContext_(g_main_context_ref_thread_default()) {}

WorkspaceStore::~WorkspaceStore() {
    pageWatch_.reset();
    pendingDiskCheck_.disconnect();
    alive_.reset();
    siteLoadStop_.request_stop();
    siteRescanStop_.request_stop();
    autosaveTask_.cancel();
    g_main_context_unref(mainContext_);
}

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
                cancelAutosaveTask();
                return autosaveCurrentPageIfNeeded();
            },
        .dropPendingSave = [this] { cancelAutosaveTask(); },
        .selectedFileDiskRecord = [this]() -> std::shared_ptr<FileDiskRecord> {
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
    };
}

CorvallumStore::Host WorkspaceStore::corvallumStoreHost() {
    return CorvallumStore::Host{
        .selectedDocumentPath = [this] { return selectedDocumentPath(); },
        .editorText = [this]() -> const SharedText& { return editorSharedText(); },
        .previewShowsDevServer = [this] { return previewTarget().asFrontendServer() != nullptr; },
    };
}

// --- Derived values -----------------------------------------------------------------------------

std::optional<SitePage> WorkspaceStore::selectedPage() const {
    if (!siteMap_) return std::nullopt;
    return siteMap_->page(selectedPageID());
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
    if (found.list.lock() != editableDocuments_ || found.id != *id) {
        found.list = editableDocuments_;
        found.id = *id;
        found.document = nullptr;
        for (const auto& document : *editableDocuments_)
            if (document.relativePath() == *id) {
                found.document = &document;
                break;
            }
    }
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
    for (const auto& [id, document] : documents_) sessions.emplace(id, document.session());
    return sessions;
}

WorkspaceStore::UndoHistories WorkspaceStore::undoHistories() const {
    UndoHistories histories;
    for (const auto& [id, document] : documents_)
        if (!document.undoHistory().empty()) histories.emplace(id, document.undoHistory());
    return histories;
}

bool WorkspaceStore::selectedDocumentCanFormat() const {
    const auto* document = selectedDocument();
    if (!document) return false;
    if (!DprintFormatterService::supportsPath(document->relativePath())) return false;
    return formatterService().isAvailableForCurrentHost();
}

std::u16string WorkspaceStore::selectedPageDiff() const {
    return *selectedPageDiffWork()(std::stop_token());
}

UnifiedDiff::Work WorkspaceStore::selectedPageDiffWork() const {
    const auto* document = selectedDocument();
    const auto* session = selectedEditSession();
    if (!document || !session) {
        return [](std::stop_token) { return std::optional<std::u16string>(u"No file selected."); };
    }
    return UnifiedDiff::work(session->openedBaselineText(), session->currentText(), document->relativePath(), u"opened",
                             u"current");
}

std::u16string WorkspaceStore::editStateDescription() const {
    const auto* session = selectedEditSession();
    if (session && session->hasUnsavedChanges()) return u"Pending autosave";
    if (session && session->hasChangesFromOpenedBaseline()) return u"Autosaved changes";
    return u"At opened baseline";
}

std::u16string WorkspaceStore::suggestedNewPagePath() const {
    const auto* document = selectedDocument();
    return NewPagePath::suggested(document ? std::optional(document->relativePath()) : std::nullopt);
}

std::optional<std::u16string> WorkspaceStore::pageCreationObstacle() const {
    if (rootURL() && gitStore_.status().state == GitStatusSnapshot::State::notRepository)
        return std::u16string(NewPageWriter::notInRepositoryMessage);
    return std::nullopt;
}

const std::vector<PageUndoSnapshot>& WorkspaceStore::selectedPageUndoHistory() const {
    static const std::vector<PageUndoSnapshot> none;
    const auto* document = selectedPageDocument();
    return document ? document->undoHistory() : none;
}

// --- Opening, creating and loading a site ---------------------------------------------------------

void WorkspaceStore::openWorkspacePanel() {
    if (!folderPicker_) return;
    WorkspaceFolderRequest request{.title = u"",
                                   .prompt = u"Open Site",
                                   .message = u"Choose an existing local website or frontend project folder.",
                                   .suggestedName = u"",
                                   .canCreateDirectories = false};
    std::weak_ptr<bool> alive = alive_;
    folderPicker_->chooseExistingFolder(request, [this, alive](std::optional<fs::path> folder) {
        if (!alive.lock() || !folder) return;
        loadWorkspace(*folder);
    });
}

void WorkspaceStore::createWorkspacePanel() {
    if (!folderPicker_) return;
    WorkspaceFolderRequest request{.title = u"Create New Site",
                                   .prompt = u"Create Site",
                                   .message = u"Choose a folder name for a new local site.",
                                   .suggestedName = u"Untitled Site",
                                   .canCreateDirectories = true};
    std::weak_ptr<bool> alive = alive_;
    folderPicker_->chooseNewFolder(request, [this, alive](std::optional<fs::path> folder) {
        if (!alive.lock() || !folder) return;
        createStarterWorkspace(*folder);
    });
}

bool WorkspaceStore::createStarterWorkspace(const fs::path& folder) {
    cancelAutosaveTask();
    if (!autosaveCurrentPageIfNeeded()) return false;

    auto target = fs::absolute(folder).lexically_normal();
    if (!target.has_filename() && target.has_parent_path()) target = target.parent_path();
    auto name = textFromPath(target.filename());
    if (NewPageWriter::itemExists(target)) {
        setErrorMessage(name + u" already exists.");
        return false;
    }
    std::error_code error;
    fs::create_directories(target, error);
    if (error) {
        setErrorMessage(u"The folder " + name + u" could not be created: " + u16(error.message()) + u".");
        return false;
    }
    auto page = PageTemplate::text(PageTemplate::pageTitle(name));
    auto written = FileWriteQueue::shared().writeNow(target / "index.html", page, target);
    if (!written) {
        setErrorMessage(u16(written.error().description()));
        return false;
    }
    // Pages are created only in folders Git tracks, so a starter site outside every repository
    // would never take a second page: it becomes a repository of its own with its first page
    // added (nothing is committed). A site made inside a repository is left to its owner. Should
    // git fail, the site is still made; New Page then says why it cannot add pages.
    GitStatusService git;
    if (git.trackedFolderStatus(target, "").status == GitStatusService::TrackedFolderStatus::notRepository &&
        git.startRepository(target))
        (void)git.addFileToTracking(target, target / "index.html");
    loadWorkspace(target);
    return !errorMessage().has_value();
}

void WorkspaceStore::openRecentWorkspace(const WorkspaceRecentProject& project) {
    auto folder = pathFromText(project.path).lexically_normal();
    std::error_code error;
    if (fs::exists(folder, error)) {
        // An entry that is no folder (a page recorded as a site) gives way to the folder the
        // load opens for it.
        if (!fs::is_directory(folder, error)) {
            recentProjectsStore_.removeProject(project.path);
            recentProjects_.set(recentProjectsStore_.projects());
        }
        loadWorkspace(folder);
        return;
    }
    recentProjectsStore_.removeProject(project.path);
    recentProjects_.set(recentProjectsStore_.projects());
    setErrorMessage(project.name + u" no longer exists at " + project.path + u".");
}

SiteGraphBuilder::Observer WorkspaceStore::siteReadObserver(const TaskSlot& slot, Ticket ticket,
                                                            const fs::path& folder, std::stop_token stop) {
    // Progress reaches the main loop through one pending post at a time. A rescan's counts give
    // way to those of an open under way.
    struct Counts {
        std::atomic<size_t> found = 0, read = 0;
        std::atomic<bool> posted = false;
    };
    auto counts = std::make_shared<Counts>();
    std::weak_ptr<bool> alive = alive_;
    GMainContext* context = mainContext_;
    const TaskSlot* task = &slot;
    return SiteGraphBuilder::Observer{
        .progress =
            [this, alive, context, task, ticket, counts, folder](size_t found, size_t read) {
                counts->found = found;
                counts->read = read;
                if (counts->posted.exchange(true)) return;
                BackgroundTask::post(context, [this, alive, task, ticket, counts, folder] {
                    counts->posted = false;
                    if (!alive.lock() || !task->isCurrent(ticket)) return;
                    if (task != &siteLoadTask_ && siteLoadTask_.isActive()) return;
                    siteLoadProgress_.set(SiteLoadProgress{folder, counts->found, counts->read});
                });
            },
        .stop = std::move(stop),
    };
}

void WorkspaceStore::loadWorkspace(const fs::path& rootURL) {
    if (!leaveCurrentPage(LeavePageAction::openSite, [this, rootURL] { loadWorkspace(rootURL); })) return;
    // The read runs on a worker: a folder of many thousand pages takes seconds, and the window
    // answers meanwhile. A newer open drops the read under way and a rescan of the site before.
    cancelSiteRescan();
    siteLoadStop_.request_stop();
    siteLoadStop_ = std::stop_source();
    Ticket ticket = siteLoadTask_.start();
    // A page given where the folder belongs is read as its folder: the folder is named.
    std::error_code error;
    const fs::path folder =
        fs::is_regular_file(rootURL, error) ? fs::absolute(rootURL).lexically_normal().parent_path() : rootURL;
    siteLoadProgress_.set(SiteLoadProgress{folder, 0, 0});
    runInBackground(
        [rootURL, observer = siteReadObserver(siteLoadTask_, ticket, folder, siteLoadStop_.get_token()),
         tools = FrontendToolAvailability::current()] {
            return std::make_shared<SiteLoad>(readSite(rootURL, observer, tools));
        },
        [this, ticket](std::shared_ptr<SiteLoad> load) {
            if (!siteLoadTask_.isCurrent(ticket)) return;
            siteLoadTask_.finish(ticket);
            siteLoadProgress_.set(std::nullopt);
            // The page shown meanwhile may hold edits made during the read: saved first, or
            // the question is asked and the site opens once it is answered.
            if (!leaveCurrentPage(LeavePageAction::openSite, [this, load] { applySiteLoad(std::move(*load)); })) return;
            applySiteLoad(std::move(*load));
        });
}

void WorkspaceStore::cancelSiteLoad() {
    if (!siteLoadTask_.isActive() && !siteRescanTask_.isActive()) return;
    siteLoadStop_.request_stop();
    siteLoadTask_.cancel();
    cancelSiteRescan();
    siteLoadProgress_.set(std::nullopt);
}

void WorkspaceStore::cancelSiteRescan() {
    if (!siteRescanTask_.isActive()) return;
    siteRescanStop_.request_stop();
    siteRescanTask_.cancel();
    if (!siteLoadTask_.isActive()) siteLoadProgress_.set(std::nullopt);
}

WorkspaceStore::SiteLoad WorkspaceStore::readSite(const fs::path& rootURL, const SiteGraphBuilder::Observer& observer,
                                                  const FrontendToolAvailability& tools) {
    SiteLoad load;
    // A page given where the folder belongs (`tarnwick site/index.html`) opens its folder with
    // that page selected.
    load.root = rootURL;
    if (auto opened = siteFolder(rootURL)) {
        load.root = std::move(opened->first);
        load.requestedPage = std::move(opened->second);
    } else {
        load.failure = std::move(opened.error());
        return load;
    }
    if (auto scanned = SiteGraphBuilder().build(load.root, observer))
        load.map = std::move(*scanned);
    else
        load.failure = scanned.error().description();
    if (!load.failure && !observer.stop.stop_requested()) {
        auto detected = FrontendProjectDetector(tools).detect(load.root);
        if (detected)
            load.project = std::move(*detected);
        else
            load.failure = detected.error().description();
    }
    if (!load.failure && !observer.stop.stop_requested()) {
        if (auto built = EditableDocumentBuilder().build(load.root, *load.map, load.project.has_value())) {
            load.documents = std::move(*built);
            load.search = DocumentSearchIndex(load.documents);
        } else {
            load.failure = built.error().description();
        }
    }
    // The scan's own lists (its page paths, every page's links, the folder index) are freed by
    // now, into a heap of this thread that glibc keeps for reuse: given back here, the memory of
    // a large scan does not stay taken after the site opens.
    FreedMemory::giveBack();
    return load;
}

void WorkspaceStore::applySiteLoad(SiteLoad load) {
    cancelSiteRescan();
    frontendPreviewStore_.leaveSite();
    auto& [root, requestedPage, failure, map, project, documents, search] = load;
    if (failure) {
        setErrorMessage(std::move(failure));
        setSiteMap(std::nullopt);
        setEditableDocuments({});
        frontendProject_.set(std::nullopt);
        frontendPreviewStore_.configureUnsupported(u"No frontend project detected.");
        frontendPreviewStore_.setLogText(u"");
        selectedPageID_.set(std::nullopt);
        editorText_.set(u"");
        pageReadTask_.cancel();
        pageLoadProgress_.set(std::nullopt);
        readOnlyReason_.set(std::nullopt);
        documents_.clear();
        watchSelectedPage();
        diskCheckTask_.cancel();
        diskConflictChanged_.emit();
        notifySessionsChanged();
        notifyHistoriesChanged();
        // A refresh still running for the old folder must not overwrite this.
        gitStore_.showNoWorkspace();
        corvallumStore_.resetForNewPage();
        pageInspectionStore_.clear();
        return;
    }

    rootURL_.set(root);
    // Saves killed inside their write leave temporary files behind; clear them away from the
    // window's thread.
    runInBackground([root] { return FileWriteQueue::shared().removeAbandonedTemporaries(root); }, [](size_t) {});
    setSiteMap(std::move(map));
    frontendProject_.set(project);
    if (project)
        frontendPreviewStore_.configure(project);
    else
        frontendPreviewStore_.configureUnsupported(u"No Vite React project detected.");
    frontendPreviewStore_.setLogText(u"");
    setEditableDocuments(std::move(documents), std::move(search));
    setErrorMessage(std::nullopt);
    documents_.clear();
    notifySessionsChanged();
    notifyHistoriesChanged();
    gitStore_.forgetSelectedFileSnapshot();
    corvallumStore_.resetForNewPage();
    pageInspectionStore_.clear();
    auto isDocument = [this](const std::u16string& path) {
        return std::ranges::any_of(editableDocuments(), [&](const auto& document) { return document.relativePath() == path; });
    };
    selectedPageID_.set(requestedPage && isDocument(*requestedPage)
                            ? requestedPage
                            : defaultSelectedDocumentID(*siteMap_, editableDocuments(), frontendProject()));
    loadSelectedPage();
    gitStore_.refresh();
    recentProjectsStore_.recordOpenedProject(root);
    recentProjects_.set(recentProjectsStore_.projects());
}

std::optional<std::u16string> WorkspaceStore::defaultSelectedDocumentID(const SiteMap& siteMap,
                                                                        const std::vector<EditableDocument>& documents,
                                                                        const std::optional<FrontendProject>& project) {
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

// The map, the document list and its search texts a site was opened with go, once the last
// view lets go of them, on a thread of their own.
void WorkspaceStore::setSiteMap(std::optional<SiteMap> map) {
    siteMap_ = map ? FreedOffThread::share(std::move(*map)) : nullptr;
    siteMapChanged_.emit();
}

// The list that lands replaces the one shown: every load and rescan replaces the map as well, and
// with it the sidebar, so nothing is saved by first comparing the list, document by document, with
// the one before (some 6 ms of the window's thread for two lists of 200,000 pages).
void WorkspaceStore::setEditableDocuments(std::vector<EditableDocument> documents, DocumentSearchIndex search) {
    if (search.size() != documents.size()) search = DocumentSearchIndex(documents);
    editableDocuments_ = FreedOffThread::share(std::move(documents));
    documentSearch_ = FreedOffThread::share(std::move(search));
    editableDocumentsChanged_.emit();
}

// --- Selection, editing and autosave --------------------------------------------------------------

bool WorkspaceStore::requestSelectDocument(const std::optional<std::u16string>& id) {
    if (id == selectedPageID()) return true;
    if (!leaveCurrentPage(LeavePageAction::selectDocument, [this, id] { requestSelectDocument(id); })) return false;
    corvallumStore_.resetForNewPage();
    pageInspectionStore_.clear();
    selectedPageID_.set(id);
    gitStore_.forgetSelectedFileSnapshot();
    loadSelectedPage();
    gitStore_.refreshSelectedFileSnapshot();
    return true;
}

void WorkspaceStore::loadSelectedPage() {
    // A read still running for the page selected before is no longer wanted.
    pageReadTask_.cancel();
    diskCheckTask_.cancel();
    pageLoadProgress_.set(std::nullopt);
    readOnlyReason_.set(std::nullopt);
    watchSelectedPage();
    diskConflictChanged_.emit();
    const auto* document = selectedDocument();
    if (!document) {
        setEditorTextFromStore(u"");
        return;
    }
    auto found = documents_.find(document->relativePath());
    if (found != documents_.end()) {
        setEditorTextFromStore(found->second.text());
        reloadPreview();
        setErrorMessage(std::nullopt);
        // Another program may have written the file while another page was shown.
        checkSelectedPageOnDisk();
        return;
    }
    std::error_code error;
    size_t size = fs::is_regular_file(document->url(), error) ? fs::file_size(document->url(), error) : 0;
    if (!error && size > backgroundReadBytes) {
        readPageInBackground(document->relativePath(), document->url(), size);
        return;
    }
    std::optional<FileStamp> stamp;
    auto bytes = readFileBytes(document->url(), {}, std::numeric_limits<size_t>::max(), &stamp);
    if (bytes && LongLineBreaker::mayHaveLineLongerThan(*bytes, longestShownLine)) {
        // Decoded and cut off the window's thread: a page of long lines is shown cut, and that
        // work grows with the page.
        prepareReadPageInBackground(document->relativePath(), document->url(), std::move(*bytes), size, stamp);
        return;
    }
    auto text = preparedForShowing(decodedFile(std::move(bytes), document->url()), size);
    showReadPage(document->relativePath(), std::move(text), size, stamp);
}

void WorkspaceStore::prepareReadPageInBackground(const std::u16string& pageID, const fs::path& url, std::string bytes,
                                                 size_t size, std::optional<FileStamp> stamp) {
    Ticket ticket = pageReadTask_.start();
    setEditorTextFromStore(u"");
    setErrorMessage(std::nullopt);
    pageLoadProgress_.set(PageLoadProgress{pageID, bytes.size(), bytes.size()});
    runInBackground(
        [url, bytes = std::move(bytes), size]() mutable {
            return preparedForShowing(decodedFile(std::move(bytes), url), size);
        },
        [this, ticket, pageID, size, stamp](std::expected<ReadText, std::u16string> text) {
            if (!pageReadTask_.isCurrent(ticket)) return;
            pageReadTask_.finish(ticket);
            pageLoadProgress_.set(std::nullopt);
            if (selectedPageID() != pageID) return;
            showReadPage(pageID, std::move(text), size, stamp);
        });
}

void WorkspaceStore::readPageInBackground(const std::u16string& pageID, const fs::path& url, size_t size) {
    Ticket ticket = pageReadTask_.start();
    setEditorTextFromStore(u"");
    setErrorMessage(std::nullopt);
    pageLoadProgress_.set(PageLoadProgress{pageID, 0, std::min(size, largestShownPageBytes)});
    std::weak_ptr<bool> alive = alive_;
    GMainContext* context = mainContext_;
    auto report = [this, alive, context, ticket, pageID, size](size_t done) {
        BackgroundTask::post(context, [this, alive, ticket, pageID, size, done] {
            if (alive.lock() && pageReadTask_.isCurrent(ticket))
                pageLoadProgress_.set(PageLoadProgress{pageID, done, std::min(size, largestShownPageBytes)});
        });
    };
    using Read = std::pair<std::expected<ReadText, std::u16string>, std::optional<FileStamp>>;
    runInBackground(
        [url, report, size] {
            std::optional<FileStamp> stamp;
            auto text = preparedForShowing(readUTF8File(url, report, largestShownPageBytes, &stamp), size);
            return Read{std::move(text), stamp};
        },
        [this, ticket, pageID, size](Read read) {
            if (!pageReadTask_.isCurrent(ticket)) return;
            pageReadTask_.finish(ticket);
            pageLoadProgress_.set(std::nullopt);
            if (selectedPageID() != pageID) return;
            showReadPage(pageID, std::move(read.first), size, read.second);
        });
}

std::expected<WorkspaceStore::ReadText, std::u16string> WorkspaceStore::preparedForShowing(
    std::expected<std::u16string, std::u16string> read, size_t size) {
    if (!read) return std::unexpected(std::move(read.error()));
    std::u16string text = std::move(*read);
    ReadText shown;
    shown.longestLine = LongLineBreaker::longestLine(text);
    if (size > largestEditablePageBytes || shown.longestLine > longestShownLine) {
        // The text view holds no NUL character; nothing shown read-only is ever saved, so a
        // visible stand-in takes its place.
        shown.heldNul = std::ranges::find(text, u'\0') != text.end();
        if (shown.heldNul) std::ranges::replace(text, u'\0', nulStandIn);
        if (shown.longestLine > longestShownLine) text = LongLineBreaker::broken(text, shownPieceLength);
    }
    shown.text = SharedText(text);
    return shown;
}

void WorkspaceStore::showReadPage(const std::u16string& pageID, std::expected<ReadText, std::u16string> text,
                                  size_t size, std::optional<FileStamp> stamp) {
    if (!text) {
        // Nothing of the page is shown, and nothing typed in its place could be saved: the editor
        // stays read-only and says why.
        readOnlyReason_.set(text.error());
        setErrorMessage(std::move(text.error()));
        setEditorTextFromStore(u"");
        return;
    }
    const size_t longestLine = text->longestLine;
    if (size > largestEditablePageBytes || longestLine > longestShownLine) {
        // Shown without an edit session: the editor cannot change it, and no copy of the text
        // is kept for a baseline.
        std::string reason;
        if (size > largestEditablePageBytes)
            reason = fmt::format("This page is {} MB, too large to edit here without slowing the window "
                                 "(pages up to {} MB can be edited), so it is shown read-only.",
                                 (size + (1 << 20) - 1) >> 20, largestEditablePageBytes >> 20);
        else
            reason = fmt::format("This page has a line of {} characters, too long to edit here without stalling the "
                                 "window (lines up to {} characters can be edited), so it is shown read-only.",
                                 longestLine, longestShownLine);
        if (size > SiteGraphBuilder::scannedBytesPerPage)
            reason += fmt::format(" The site map takes its title and links from its first {} MB.",
                                  SiteGraphBuilder::scannedBytesPerPage >> 20);
        if (size > largestShownPageBytes)
            reason += fmt::format(" Only its first {} MB are shown here.", largestShownPageBytes >> 20);
        if (longestLine > longestShownLine)
            reason += fmt::format(" Lines longer than {} characters are shown cut into pieces of {}; the file keeps "
                                  "them whole.", shownPieceLength, shownPieceLength);
        if (text->heldNul)
            reason += fmt::format(" Its NUL characters are shown as \u201C{}\u201D.", u8(std::u16string(1, nulStandIn)));
        readOnlyReason_.set(u16(reason));
        setEditorTextFromStore(std::move(text->text));
        reloadPreview();
        setErrorMessage(std::nullopt);
        return;
    }
    // The document's texts and the editor's are one shared text.
    SharedText shared = std::move(text->text);
    documents_.insert_or_assign(pageID, PageDocument(pageID, shared, stamp));
    notifySessionsChanged();
    setEditorTextFromStore(std::move(shared));
    reloadPreview();
    setErrorMessage(std::nullopt);
}

void WorkspaceStore::setEditorTextFromStore(SharedText text) {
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
    if (found != documents_.end() && found->second.acceptEdit(editorSharedText())) {
        notifyHistoriesChanged();
        notifySessionsChanged();
    }
    ++autosaveGeneration_;
    scheduleAutosave();
}

void WorkspaceStore::scheduleAutosave() {
    auto ticket = autosaveTask_.start();
    auto generation = autosaveGeneration_;
    autosaveTask_.setTimer(Glib::signal_timeout().connect(
        [this, ticket, generation] {
            if (autosaveTask_.isCurrent(ticket)) {
                autosaveTask_.finish(ticket);
                autosaveCurrentPageInBackgroundIfNeeded(generation);
            }
            return false;
        },
        static_cast<unsigned>(autosaveDelay.count())));
}

void WorkspaceStore::autosaveCurrentPageInBackgroundIfNeeded(std::int64_t generation) {
    if (generation != autosaveGeneration_ || !rootURL()) return;
    const auto* document = selectedDocument();
    const auto* page = selectedPageDocument();
    if (!document || !page || !page->session().hasUnsavedChanges()) return;
    // The file changed under the page: nothing is written until the user chooses.
    if (page->diskConflict() != FileConflict::none) return;

    const SharedText text = page->text();
    const FileWriteGuard guard{page->diskRecord(), text};
    auto fileURL = document->url();
    auto root = *rootURL();
    auto relativePath = document->relativePath();
    // The place in the file's line of writes is taken now, on the main thread, so a save that
    // the user's later actions cause always lands after this one.
    auto ticket = FileWriteQueue::shared().reserve(fileURL, root);

    struct Outcome {
        std::optional<std::u16string> error = std::nullopt;
        bool superseded = false;
        FileConflict conflict = FileConflict::none;
    };
    ++autosaveWritesUnderWay_;
    runInBackground(
        [text, ticket, guard]() -> Outcome {
            // A save after every pause in typing: the window's thread comes first. A save the
            // window makes itself waits for this one in the file's line, which is rare and short.
            lowerThisThreadsPriority();
            // The page's bytes are made here, off the main thread, for the write alone: straight
            // from its chunks, with no page-sized UTF-16 copy on the way.
            auto written = FileWriteQueue::shared().write(ticket, UTF8::encode(text), guard);
            // Chunks of replaced texts and the string above are freed by now. Freed memory is
            // given back only once it adds up: each key's analysis and save reuse it, and pages
            // given back at every save were faulted in afresh at the next key.
            FreedMemory::giveBackOnceGrownBy(freedMemoryKeptWhileTyping);
            if (!written) return Outcome{.error = u16(written.error().description()), .conflict = written.error().conflict};
            if (*written == FileWriteOutcome::superseded) return Outcome{.superseded = true};
            return Outcome{};
        },
        [this, generation, text, root, relativePath, record = guard.record](Outcome outcome) {
            --autosaveWritesUnderWay_;
            if (generation != autosaveGeneration_ || rootURL() != root || selectedPageID() != relativePath) return;
            auto found = documents_.find(relativePath);
            // A file changed under the page stops its saving, whatever text this save held; a
            // newer save, or the user's answer since, has its own outcome.
            if (outcome.conflict != FileConflict::none && found != documents_.end() && found->second.diskRecord() == record) {
                setDiskConflict(found->second, outcome.conflict);
                return;
            }
            if (found == documents_.end() || !(found->second.text() == text)) return;
            // A newer write of the same file already landed; its own caller records it.
            if (outcome.superseded) return;
            if (outcome.error) {
                setErrorMessage(std::move(outcome.error));
                return;
            }
            found->second.markSaved(text);
            notifySessionsChanged();
            showPageLandedOnDisk();
        });
}

bool WorkspaceStore::autosaveCurrentPageIfNeeded() {
    const auto* document = selectedDocument();
    if (!document) return true;
    auto found = documents_.find(document->relativePath());
    if (found == documents_.end() || !found->second.session().hasUnsavedChanges()) return true;
    if (found->second.diskConflict() != FileConflict::none) {
        setErrorMessage(u16(FileWriteError::conflictMessage(document->url(), found->second.diskConflict())));
        return false;
    }

    const SharedText text = found->second.text();
    auto written = FileWriteQueue::shared().writeNow(document->url(), text.string(), *rootURL(),
                                                     FileWriteGuard{found->second.diskRecord(), text});
    if (!written) {
        setErrorMessage(u16(written.error().description()));
        if (written.error().conflict != FileConflict::none) setDiskConflict(found->second, written.error().conflict);
        return false;
    }
    found->second.markCurrentSaved();
    notifySessionsChanged();
    showPageLandedOnDisk();
    return true;
}

bool WorkspaceStore::leaveCurrentPage(LeavePageAction action, std::function<void()> proceed) {
    cancelAutosaveTask();
    if (autosaveCurrentPageIfNeeded()) return true;
    // The failed save has put its reason into the error line; the question repeats it.
    afterUnsavedChangesQuestion_ = std::move(proceed);
    unsavedChangesQuestion_.set(UnsavedChangesQuestion{selectedPageID().value_or(u""), errorMessage().value_or(u""),
                                                       action, selectedPageDiskConflict()});
    return false;
}

bool WorkspaceStore::prepareToClose(std::function<void()> close) {
    return leaveCurrentPage(LeavePageAction::closeWindow, std::move(close));
}

void WorkspaceStore::answerUnsavedChangesQuestion(UnsavedChangesAnswer answer) {
    if (!unsavedChangesQuestion()) return;
    const auto question = *unsavedChangesQuestion();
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
    if (found == documents_.end() || !found->second.session().hasUnsavedChanges()) return;
    // Kept one undo away for as long as the window keeps the page's history.
    found->second.discardUnsavedChanges();
    notifyHistoriesChanged();
    // A save of the dropped text still on its way is not applied.
    ++autosaveGeneration_;
    notifySessionsChanged();
    setEditorTextFromStore(found->second.text());
    reloadPreview();
    pageInspectionStore_.clear();
    setErrorMessage(std::nullopt);
}

// --- Files changed by other programs ----------------------------------------------------------------

FileConflict WorkspaceStore::selectedPageDiskConflict() const {
    const auto* page = selectedPageDocument();
    return page ? page->diskConflict() : FileConflict::none;
}

std::u16string WorkspaceStore::selectedPageDiskConflictMessage() const {
    const auto* document = selectedDocument();
    auto conflict = selectedPageDiskConflict();
    if (!document || conflict == FileConflict::none) return {};
    return u16(FileWriteError::conflictMessage(document->url(), conflict));
}

void WorkspaceStore::setDiskConflict(PageDocument& page, FileConflict conflict) {
    if (page.diskConflict() == conflict) return;
    page.setDiskConflict(conflict);
    if (selectedPageID() == page.pageID()) {
        if (conflict != FileConflict::none) {
            // Nothing is written until the user chooses; the error line says why too.
            cancelAutosaveTask();
            setErrorMessage(selectedPageDiskConflictMessage());
        } else {
            if (errorMessage() && errorMessage()->ends_with(u"by another program.")) setErrorMessage(std::nullopt);
            if (page.session().hasUnsavedChanges()) scheduleAutosave();
        }
    }
    diskConflictChanged_.emit();
}

void WorkspaceStore::watchSelectedPage() {
    pageWatch_.reset();
    pendingDiskCheck_.disconnect();
    const auto* document = selectedDocument();
    if (!document) return;
    pageWatch_ = std::make_unique<FileWatch>(document->url(), [this] {
        // A checkout or a build writes in bursts: one check after the burst's first event.
        if (pendingDiskCheck_.connected()) return;
        pendingDiskCheck_ = Glib::signal_timeout().connect(
            [this] {
                checkSelectedPageOnDisk();
                return false;
            },
            diskCheckDelay);
    });
}

void WorkspaceStore::checkSelectedPageOnDisk() {
    const auto* document = selectedDocument();
    auto* page = selectedPageDocument();
    if (!document || !page || !rootURL()) return;
    const auto record = page->diskRecord();
    // Unchanged (or still gone): nothing is read.
    if (FileStamp::ofPath(document->url()) == record->state().stamp) return;

    auto ticket = diskCheckTask_.start();
    runInBackground(
        [url = document->url(), root = *rootURL()] {
            DiskRead read{.gone = false, .refused = false, .stamp = std::nullopt, .text = std::unexpected(std::u16string())};
            read.text = readUTF8File(url, {}, std::numeric_limits<size_t>::max(), &read.stamp, root, &read.refused);
            std::error_code error;
            read.gone = !read.text && !fs::exists(url, error) && !error;
            return read;
        },
        [this, ticket, pageID = document->relativePath(), record](DiskRead read) {
            if (!diskCheckTask_.isCurrent(ticket)) return;
            diskCheckTask_.finish(ticket);
            auto found = documents_.find(pageID);
            if (found == documents_.end() || found->second.diskRecord() != record || selectedPageID() != pageID) return;
            applyDiskRead(found->second, std::move(read));
        });
}

void WorkspaceStore::applyDiskRead(PageDocument& page, DiskRead read) {
    const auto seen = page.diskRecord()->state();
    // A page that now leads out of the site is neither read nor followed; its writes say why.
    if (read.refused) return;
    if (read.gone) {
        if (!seen.stamp) return;
        // The page keeps its text; it is written again only when the user asks.
        page.diskRecord()->set({std::nullopt, seen.text});
        setDiskConflict(page, FileConflict::removed);
        return;
    }
    // The window's own write got there first.
    if (read.text && read.stamp && read.stamp == seen.stamp) return;
    if (read.text && seen.text == *read.text) {
        // Touched, or back as the window last saw it: no change of text.
        page.diskRecord()->set({read.stamp, seen.text});
        setDiskConflict(page, FileConflict::none);
        return;
    }
    if (read.text && page.text() == seen.text) {
        // No text of its own: the page follows the file.
        SharedText shared(std::move(*read.text));
        page.takeDiskText(shared);
        page.replaceDiskRecord({read.stamp, shared});
        ++autosaveGeneration_;
        cancelAutosaveTask();
        notifyHistoriesChanged();
        notifySessionsChanged();
        diskConflictChanged_.emit();
        setEditorTextFromStore(std::move(shared));
        reloadPreview();
        pageInspectionStore_.clear();
        gitStore_.refreshAfterSave();
        return;
    }
    setDiskConflict(page, FileConflict::changed);
    gitStore_.refreshAfterSave();
}

bool WorkspaceStore::reloadSelectedPageFromDisk() {
    const auto* document = selectedDocument();
    auto* page = selectedPageDocument();
    if (!document || !page) return false;
    cancelAutosaveTask();
    diskCheckTask_.cancel();
    std::optional<FileStamp> stamp;
    auto text = readUTF8File(document->url(), {}, std::numeric_limits<size_t>::max(), &stamp,
                             rootURL().value_or(fs::path()));
    if (!text) {
        setErrorMessage(std::move(text.error()));
        return false;
    }
    SharedText shared(std::move(*text));
    // The page's own text becomes the newest snapshot; a save of it still under way holds the
    // record given up here, so it can never land over the file.
    page->takeDiskText(shared);
    page->replaceDiskRecord({stamp, shared});
    ++autosaveGeneration_;
    notifyHistoriesChanged();
    notifySessionsChanged();
    diskConflictChanged_.emit();
    setEditorTextFromStore(std::move(shared));
    showPageLandedOnDisk();
    return true;
}

bool WorkspaceStore::keepSelectedPageText() {
    const auto* document = selectedDocument();
    auto* page = selectedPageDocument();
    if (!document || !page || !rootURL()) return false;
    cancelAutosaveTask();
    diskCheckTask_.cancel();
    const SharedText text = page->text();
    auto written = FileWriteQueue::shared().writeNow(document->url(), text.string(), *rootURL(),
                                                     FileWriteGuard{page->diskRecord(), text, true});
    if (!written) {
        setErrorMessage(u16(written.error().description()));
        return false;
    }
    page->markCurrentSaved();
    // A save refused before the user's answer reports back to no one.
    ++autosaveGeneration_;
    setDiskConflict(*page, FileConflict::none);
    notifySessionsChanged();
    showPageLandedOnDisk();
    return true;
}

// The preview shows the written page at once; git's view of it follows on its own worker.
void WorkspaceStore::showPageLandedOnDisk() {
    reloadPreview();
    pageInspectionStore_.clear();
    setErrorMessage(std::nullopt);
    gitStore_.refreshAfterSave();
}

void WorkspaceStore::refreshPreview() {
    cancelAutosaveTask();
    autosaveCurrentPageIfNeeded();
    reloadPreview();
    pageInspectionStore_.clear();
}

// --- Undo snapshots and revert ----------------------------------------------------------------------

bool WorkspaceStore::undoSelectedPageChange(const std::optional<UUID>& id) {
    auto* document = selectedPageDocument();
    if (!document) return false;
    auto restored = document->undo(id);
    if (!restored) return false;
    notifySessionsChanged();
    notifyHistoriesChanged();

    setEditorTextFromStore(*restored);
    reloadPreview();
    pageInspectionStore_.clear();
    scheduleAutosave();
    return true;
}

void WorkspaceStore::revertSelectedPageToOpenedBaseline() {
    cancelAutosaveTask();
    const auto* document = selectedDocument();
    if (!document) return;
    auto found = documents_.find(document->relativePath());
    if (found == documents_.end()) return;

    const SharedText baseline = found->second.session().openedBaselineText();
    const std::u16string baselineString = baseline.string();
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
    if (!written && !fileHoldsText(*rootURL(), document->url(), baselineString)) {
        setErrorMessage(u16(written.error().description()));
        return;
    }
    // The text the revert throws away becomes the newest undo snapshot, so one undo brings it back.
    found->second.revertToOpenedBaseline();
    notifySessionsChanged();
    notifyHistoriesChanged();
    setEditorTextFromStore(baseline);
    reloadPreview();
    pageInspectionStore_.clear();
    setErrorMessage(std::nullopt);
    gitStore_.refresh();
}

// --- Page creation ----------------------------------------------------------------------------------

std::u16string WorkspaceStore::newPageTitle(std::u16string_view normalizedPath) const {
    // A root index page has no folder of its own inside the site: it is named after the site.
    auto site = rootURL() ? textFromPath(folderName(*rootURL())) : std::u16string();
    return PageTemplate::pageTitle(normalizedPath, site);
}

bool WorkspaceStore::createPage(std::u16string_view relativePath, bool addToGitTracking,
                                std::function<void(bool)> finished) {
    auto fail = [this](std::u16string message) {
        setErrorMessage(std::move(message));
        return false;
    };
    // A failed load leaves the old root without a site map: pages must not land in that folder.
    if (!rootURL() || !siteMap_) return fail(u"Open a local site before creating a page.");
    // One page at a time: a second Create while git works on the first would race it to the file.
    if (pageCreationTask_.isActive()) return false;
    // A page that cannot be saved asks first, as leaving it any other way does.
    if (!leaveCurrentPage(LeavePageAction::createPage,
                          [this, path = std::u16string(relativePath), addToGitTracking, finished] {
                              if (!createPage(path, addToGitTracking, finished) && finished) finished(false);
                          }))
        return false;

    auto validated = NewPagePath::validated(relativePath);
    if (!validated) return fail(std::move(validated.error()));

    // Git checks that the folder is tracked and stages the page: in a large repository that
    // takes a while, so it runs on a worker, and the answer lands here.
    struct Created {
        std::optional<std::u16string> failure;  // nothing was written
        std::optional<std::u16string> refusal;  // written, but git would not add it
    };
    Ticket ticket = pageCreationTask_.start();
    pageCreationAnswerWanted_ = true;
    runInBackground(
        [root = *rootURL(), normalized = *validated, text = PageTemplate::text(newPageTitle(*validated)),
         addToGitTracking] {
            Created created;
            if (auto written = NewPageWriter::write(root, normalized, text); !written) {
                created.failure = std::move(written.error());
                return created;
            }
            if (addToGitTracking) {
                if (auto result = GitStatusService().addFileToTracking(root, root / pathFromText(normalized)); !result) {
                    const auto& message = result.error().message;
                    created.refusal = message.empty() ? u"Git could not add the selected file." : u16(message);
                }
            }
            return created;
        },
        [this, ticket, root = *rootURL(), normalized = *validated, finished](Created created) {
            pageCreationTask_.finish(ticket);
            // Another folder opened meanwhile: the page is made in the old one, which is no longer shown.
            if (rootURL() == root && siteMap_) {
                if (pageCreationAnswerWanted_) setErrorMessage(created.failure ? created.failure : created.refusal);
                // The page is on disk from here on; a refused add leaves it created, with git's reason.
                if (!created.failure) rescanSiteForCreatedPage(root, normalized, created.refusal);
            }
            if (finished) finished(!created.failure && !created.refusal);
        });
    return true;
}

void WorkspaceStore::rescanSiteForCreatedPage(const fs::path& root, const std::u16string& page,
                                              std::optional<std::u16string> refusal) {
    // The new page can change other pages' links and the tree, so the whole folder is read again,
    // on a worker as an open is: in a folder of many thousand pages that takes seconds.
    cancelSiteRescan();
    siteRescanStop_ = std::stop_source();
    Ticket ticket = siteRescanTask_.start();
    if (!siteLoadTask_.isActive()) siteLoadProgress_.set(SiteLoadProgress{root, 0, 0});
    runInBackground(
        [root, hasProject = frontendProject().has_value(),
         observer = siteReadObserver(siteRescanTask_, ticket, root, siteRescanStop_.get_token())] {
            auto scan = std::make_shared<SiteLoad>();
            scan->root = root;
            if (auto scanned = SiteGraphBuilder().build(root, observer))
                scan->map = std::move(*scanned);
            else
                scan->failure = scanned.error().description();
            if (!scan->failure && !observer.stop.stop_requested()) {
                if (auto built = EditableDocumentBuilder().build(root, *scan->map, hasProject)) {
                    scan->documents = std::move(*built);
                    scan->search = DocumentSearchIndex(scan->documents);
                } else {
                    scan->failure = built.error().description();
                }
            }
            FreedMemory::giveBack();
            return scan;
        },
        [this, ticket, page, refusal, selectionBefore = selectedPageID()](std::shared_ptr<SiteLoad> scan) {
            if (!siteRescanTask_.isCurrent(ticket)) return;
            siteRescanTask_.finish(ticket);
            if (!siteLoadTask_.isActive()) siteLoadProgress_.set(std::nullopt);
            if (rootURL() != scan->root || !siteMap_) return;
            if (scan->failure) return setErrorMessage(std::move(scan->failure));
            setSiteMap(std::move(scan->map));
            setEditableDocuments(std::move(scan->documents), std::move(scan->search));
            // Chosen elsewhere meanwhile, the selection stays: the new page is listed.
            if (selectedPageID() != selectionBefore) return;
            if (!leaveCurrentPage(LeavePageAction::createPage, [this, page, refusal] { showCreatedPage(page, refusal); }))
                return;
            showCreatedPage(page, refusal);
        });
}

void WorkspaceStore::showCreatedPage(const std::u16string& page, const std::optional<std::u16string>& refusal) {
    selectedPageID_.set(page);
    documents_.erase(page);
    notifySessionsChanged();
    notifyHistoriesChanged();
    corvallumStore_.resetForNewPage();
    pageInspectionStore_.clear();
    gitStore_.forgetSelectedFileSnapshot();
    loadSelectedPage();
    // Git's refusal to add the page still stands over the page it left untracked, while the
    // sheet that asked is there to show it.
    if (refusal && pageCreationAnswerWanted_) setErrorMessage(refusal);
    gitStore_.refresh();
}

// --- Git ------------------------------------------------------------------------------------------------

void WorkspaceStore::showRestoredText(const std::u16string& relativePath, std::u16string text) {
    // An edit typed while git ran must not be saved over the restored file either.
    cancelAutosaveTask();
    SharedText shared(text);
    // A fresh document: the restored text is its opened text, and its history starts empty. The
    // restore's write has left its stamp in the page's record, which the new document keeps.
    auto found = documents_.find(relativePath);
    auto document = found != documents_.end()
                        ? PageDocument(relativePath, shared, found->second.diskRecord())
                        : PageDocument(relativePath, shared,
                                       rootURL() ? FileStamp::ofPath(*rootURL() / pathFromText(relativePath)) : std::nullopt);
    documents_.insert_or_assign(relativePath, std::move(document));
    diskConflictChanged_.emit();
    notifySessionsChanged();
    notifyHistoriesChanged();
    if (selectedPageID() == relativePath) {
        setEditorTextFromStore(std::move(shared));
        reloadPreview();
        corvallumStore_.setResult(std::nullopt);
        corvallumStore_.setPreviewDirective(CorvallumPreviewDirective::empty());
        pageInspectionStore_.clear();
    }
}

} // namespace tarnwick

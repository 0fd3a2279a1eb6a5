#include "TarnwickApp/Workspace/SiteLoader.h"

#include "TarnwickApp/Support/FolderName.h"
#include "TarnwickApp/Support/FreedMemory.h"
#include "TarnwickApp/Support/FreedOffThread.h"
#include "TarnwickCore/Frontend/FrontendProjectDetector.h"
#include "TarnwickCore/Site/EditableDocumentBuilder.h"
#include "TarnwickCore/Text/UTF8.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {
std::mutex readEndedMutex;
std::function<void(const fs::path&)> readEnded;
} // namespace

void SiteLoader::setReadEndedHook(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(readEndedMutex);
    readEnded = std::move(hook);
}

void SiteLoader::runReadEndedHook(const fs::path& root) {
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(readEndedMutex);
        hook = readEnded;
    }
    if (hook) hook(root);
}

SiteLoader::SiteLoader() : mainContext_(g_main_context_ref_thread_default()) {}

SiteLoader::~SiteLoader() {
    alive_.reset();
    openStop_.request_stop();
    rereadStop_.request_stop();
    g_main_context_unref(mainContext_);
}

// The map, the document list and its search texts a site was shown with go, once the last view
// lets go of them, on a thread of their own. The list that lands replaces the one shown: every
// read replaces the map as well, and with it the sidebar, so nothing is saved by first comparing
// the list, document by document, with the one before (some 6 ms of the window's thread for two
// lists of 200,000 pages).
void SiteLoader::show(std::optional<SiteMap> map, std::vector<EditableDocument> documents, DocumentSearchIndex search) {
    siteMap_ = map ? FreedOffThread::share(std::move(*map)) : nullptr;
    siteMapChanged_.emit();
    if (search.size() != documents.size()) search = DocumentSearchIndex(documents);
    documents_ = FreedOffThread::share(std::move(documents));
    search_ = FreedOffThread::share(std::move(search));
    documentsChanged_.emit();
}

SiteGraphBuilder::Observer SiteLoader::observer(const TaskSlot& slot, Ticket ticket, const fs::path& folder,
                                                std::stop_token stop) {
    // Progress reaches the main loop through one pending post at a time. A re-read's counts give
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
                    if (task != &openTask_ && openTask_.isActive()) return;
                    progress_.set(SiteLoadProgress{folder, counts->found, counts->read});
                });
            },
        .stop = std::move(stop),
    };
}

void SiteLoader::open(const fs::path& path, Landed landed) {
    cancelReread();
    // Another site, or this one read whole again.
    pageTask_.cancel();
    pageTexts_.clear();
    pageTextsDuringReread_.clear();
    openStop_.request_stop();
    openStop_ = std::stop_source();
    Ticket ticket = openTask_.start();
    // A page given where the folder belongs is read as its folder: the folder is named.
    std::error_code error;
    const fs::path folder = fs::is_regular_file(path, error) ? fs::absolute(path).lexically_normal().parent_path() : path;
    progress_.set(SiteLoadProgress{folder, 0, 0});
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [path, observer = observer(openTask_, ticket, folder, openStop_.get_token()),
         tools = FrontendToolAvailability::current()] { return std::make_shared<Read>(readSite(path, observer, tools)); },
        [this, ticket, landed = std::move(landed)](std::shared_ptr<Read> read) {
            if (!openTask_.isCurrent(ticket)) return;
            openTask_.finish(ticket);
            progress_.set(std::nullopt);
            landed(std::move(read));
        });
}

void SiteLoader::reread(const fs::path& root, bool frontendProject, Landed landed) {
    cancelReread();
    rereadStop_ = std::stop_source();
    Ticket ticket = rereadTask_.start();
    pageTextsDuringReread_.clear();
    if (!openTask_.isActive()) progress_.set(SiteLoadProgress{root, 0, 0});
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [root, frontendProject, observer = observer(rereadTask_, ticket, root, rereadStop_.get_token())] {
            return std::make_shared<Read>(rereadSite(root, frontendProject, observer));
        },
        [this, ticket, landed = std::move(landed)](std::shared_ptr<Read> read) {
            if (!rereadTask_.isCurrent(ticket)) return;
            rereadTask_.finish(ticket);
            if (!openTask_.isActive()) progress_.set(std::nullopt);
            landed(std::move(read));
            // The read may have found a page before the window wrote it.
            for (auto& page : std::exchange(pageTextsDuringReread_, {})) rereadPage(page.relativePath, std::move(page.text));
        });
}

bool SiteLoader::holds(const std::vector<PageText>& texts, const std::u16string& relativePath) {
    return std::ranges::find(texts, relativePath, &PageText::relativePath) != texts.end();
}

void SiteLoader::keep(std::vector<PageText>& texts, PageText text) {
    auto same = std::ranges::find(texts, text.relativePath, &PageText::relativePath);
    if (same != texts.end())
        *same = std::move(text);
    else
        texts.push_back(std::move(text));
}

void SiteLoader::rereadPage(const std::u16string& relativePath, SharedText text) {
    if (!siteMap_ || !siteMap_->routeResolver().page(relativePath)) return;
    if (rereadTask_.isActive()) keep(pageTextsDuringReread_, {relativePath, text});
    keep(pageTexts_, {relativePath, std::move(text)});
    if (!pageTask_.isActive()) startPageRead();
}

void SiteLoader::startPageRead() {
    if (!siteMap_) {
        pageTexts_.clear();
        return;
    }
    struct Shown {
        std::optional<SiteMap> map;
        std::vector<EditableDocument> documents;
        DocumentSearchIndex search;
    };
    auto texts = std::make_shared<const std::vector<PageText>>(std::exchange(pageTexts_, {}));
    Ticket ticket = pageTask_.start();
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [base = siteMap_, documents = documents_, texts]() -> std::shared_ptr<Shown> {
            const SiteGraphBuilder builder;
            std::optional<SiteMap> made;
            for (const auto& page : *texts)
                if (auto next = builder.withPageText(made ? *made : *base, page.relativePath, UTF8::encode(page.text)))
                    made = std::move(next);
            if (!made) return nullptr;
            // The list's pages share their records with the map's.
            auto shown = std::make_shared<Shown>(Shown{.map = std::move(made), .documents = *documents, .search = {}});
            for (auto& document : shown->documents) {
                if (document.kind() != EditableDocumentKind::htmlPage) continue;
                if (!holds(*texts, document.relativePath())) continue;
                if (const SitePage* page = shown->map->routeResolver().page(document.relativePath()))
                    document = EditableDocument(page->record(), EditableDocumentKind::htmlPage);
            }
            shown->search = DocumentSearchIndex(shown->documents);
            return shown;
        },
        [this, ticket, base = siteMap_, texts](std::shared_ptr<Shown> shown) {
            if (!pageTask_.isCurrent(ticket)) return;
            pageTask_.finish(ticket);
            if (siteMap_ != base) {
                // Another site shown meanwhile (a re-read of the folder): the texts go onto it,
                // unless a newer text of the same page waits already.
                for (const auto& page : *texts)
                    if (!holds(pageTexts_, page.relativePath))
                        pageTexts_.push_back(page);
            } else if (shown) {
                show(std::move(shown->map), std::move(shown->documents), std::move(shown->search));
            }
            if (!pageTexts_.empty()) startPageRead();
        });
}

void SiteLoader::cancelReread() {
    if (!rereadTask_.isActive()) return;
    rereadStop_.request_stop();
    rereadTask_.cancel();
    if (!openTask_.isActive()) progress_.set(std::nullopt);
}

void SiteLoader::cancel() {
    if (!openTask_.isActive() && !rereadTask_.isActive()) return;
    openStop_.request_stop();
    openTask_.cancel();
    cancelReread();
    progress_.set(std::nullopt);
}

std::expected<std::pair<fs::path, std::optional<std::u16string>>, std::u16string> SiteLoader::siteFolder(
    const fs::path& path) {
    std::error_code error;
    auto status = fs::status(path, error);
    fs::path folder = path;
    std::optional<std::u16string> page;
    if (status.type() == fs::file_type::regular) {
        folder = fs::absolute(path).lexically_normal().parent_path();
        page = u16(path.filename().string());
        status = fs::status(folder, error);
    }
    auto name = u16(folderName(folder).string());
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

SiteLoader::Read SiteLoader::readSite(const fs::path& path, const SiteGraphBuilder::Observer& observer,
                                      const FrontendToolAvailability& tools) {
    Read read;
    read.root = path;
    if (auto opened = siteFolder(path)) {
        read.root = std::move(opened->first);
        read.requestedPage = std::move(opened->second);
    } else {
        read.failure = std::move(opened.error());
        return read;
    }
    readPages(read, observer);
    if (!read.failure && !observer.stop.stop_requested()) {
        auto detected = FrontendProjectDetector(tools).detect(read.root);
        if (detected)
            read.project = std::move(*detected);
        else
            read.failure = detected.error().description();
    }
    readDocuments(read, read.project.has_value(), observer);
    runReadEndedHook(read.root);
    // The scan's own lists (its page paths, every page's links, the folder index) are freed by
    // now, into a heap of this thread that glibc keeps for reuse: given back here, the memory of
    // a large scan does not stay taken after the site opens.
    FreedMemory::giveBack();
    return read;
}

std::u16string SiteLoader::goneMessage(const fs::path& root, const std::optional<fs::path>& movedTo) {
    const auto name = u"The site\u2019s folder \u201C" + u16(folderName(root).string()) + u"\u201D";
    if (movedTo) return name + u" was moved to " + u16(movedTo->string()) + u": open it there to go on editing.";
    return name + u" was deleted or moved away: open it again to go on editing.";
}

SiteLoader::Read SiteLoader::rereadSite(const fs::path& root, bool frontendProject,
                                        const SiteGraphBuilder::Observer& observer) {
    Read read;
    read.root = root;
    // A folder gone would read as a site without pages.
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        read.failure = goneMessage(root);
        read.folderGone = true;
        return read;
    }
    readPages(read, observer);
    readDocuments(read, frontendProject, observer);
    runReadEndedHook(read.root);
    FreedMemory::giveBack();
    return read;
}

void SiteLoader::readPages(Read& read, const SiteGraphBuilder::Observer& observer) {
    if (auto scanned = SiteGraphBuilder().build(read.root, observer))
        read.map = std::move(*scanned);
    else
        read.failure = scanned.error().description();
}

void SiteLoader::readDocuments(Read& read, bool sources, const SiteGraphBuilder::Observer& observer) {
    if (read.failure || observer.stop.stop_requested()) return;
    if (auto built = EditableDocumentBuilder().build(read.root, *read.map, sources)) {
        read.documents = std::move(*built);
        read.search = DocumentSearchIndex(read.documents);
    } else {
        read.failure = built.error().description();
    }
}

} // namespace tarnwick

#pragma once
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickApp/Workspace/SiteLoadProgress.h"
#include "TarnwickCore/Frontend/FrontendProject.h"
#include "TarnwickCore/Frontend/FrontendToolAvailability.h"
#include "TarnwickCore/Site/DocumentSearchIndex.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Site/SiteMap.h"
#include "TarnwickCore/Text/SharedText.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnwick {

// Reads a site's folder on a worker (its pages, their titles and links, its documents) and holds
// the site it shows: the map, the document list and the list's search texts, shared with the
// views that show them. A folder of many thousand pages takes seconds; the window answers
// meanwhile, and the read's counts are its progress.
//
// Two kinds of read: opening a folder as the site, and reading the open site's folder again
// (after New Page, or when its pages change on disk). A newer open drops the read under way of
// either kind; a newer re-read drops the re-read under way, and its counts give way to an open's.
// A read's result reaches its caller only while it is still the current one. Lives on the main
// thread.
class SiteLoader {
public:
    // What a read found on its worker.
    struct Read {
        std::filesystem::path root;
        // The page named where the folder belongs (`tarnwick site/index.html`), to be selected.
        std::optional<std::u16string> requestedPage;
        std::optional<std::u16string> failure;
        // A re-read found the site's folder gone: the failure is goneMessage's.
        bool folderGone = false;
        std::optional<SiteMap> map;
        std::optional<FrontendProject> project;
        std::vector<EditableDocument> documents;
        DocumentSearchIndex search;
    };
    using Landed = std::function<void(std::shared_ptr<Read>)>;

    // Lives on the thread-default main context of the thread that makes it.
    SiteLoader();
    ~SiteLoader();
    SiteLoader(const SiteLoader&) = delete;
    SiteLoader& operator=(const SiteLoader&) = delete;

    // --- The site shown -------------------------------------------------------------------------
    const std::shared_ptr<const SiteMap>& siteMap() const { return siteMap_; }
    const std::shared_ptr<const std::vector<EditableDocument>>& documents() const { return documents_; }
    const std::shared_ptr<const DocumentSearchIndex>& search() const { return search_; }
    // The folder being read, and how far; absent when no read is under way.
    const std::optional<SiteLoadProgress>& progress() const { return progress_.get(); }
    // Applies what a read found: the map, and the list with its search texts (made again when
    // they do not match). Every call notifies, without comparing with the site before.
    void show(std::optional<SiteMap> map, std::vector<EditableDocument> documents, DocumentSearchIndex search = {});
    // No site: no map and an empty list.
    void clear() { show(std::nullopt, {}); }

    sigc::signal<void()>& signal_siteMap_changed() { return siteMapChanged_; }
    sigc::signal<void()>& signal_documents_changed() { return documentsChanged_; }
    sigc::signal<void()>& signal_progress_changed() { return progress_.signal_changed(); }

    // --- Reading ------------------------------------------------------------------------------
    // Reads `path` to open it as the site: a folder, or a page's file (its folder is read, the
    // page named in the result). Drops the reads under way; `landed` runs on the main thread
    // once the read ends, unless a newer open or cancel() came first. Nothing is applied here.
    void open(const std::filesystem::path& path, Landed landed);
    bool isOpening() const { return openTask_.isActive(); }

    // Reads the open site's folder `root` again: its pages, links and documents (sources too
    // when `frontendProject`), not the project's tools. The site shown stays, and usable, until
    // the caller applies the result with show(). `landed` runs on the main thread once the read
    // ends, unless a newer re-read, an open or cancel() came first; a failed read carries its
    // reason in `failure`.
    void reread(const std::filesystem::path& root, bool frontendProject, Landed landed);
    bool isRereading() const { return rereadTask_.isActive(); }
    void cancelReread();

    // Drops every read under way; the site shown stays.
    void cancel();

    // For tests, in every loader of the process: called on a read's worker once the folder is
    // read, before the result goes back, so a test can hold a read that has done its scan.
    static void setReadEndedHook(std::function<void(const std::filesystem::path& root)> hook);

    // Takes one page's title and links again from its text (what the window just wrote to its
    // file, or read there) into the site shown, as a read of the folder would, without reading
    // the folder: on a worker, for the map is made again around the page. A result lands only on
    // the site it was made from (made again on a newer one), and a re-read of the folder under
    // way when the text came has it taken again onto what it found. Nothing is shown when the
    // page's title and links stay as they were; a file that is no page of the map is left alone.
    void rereadPage(const std::u16string& relativePath, SharedText text);
    bool isRereadingPage() const { return pageTask_.isActive(); }

    // The folder to open for a path given as a site: a folder as it is, the folder of a file
    // with the file's name (a page to select), or the sentence that says why neither can be
    // opened.
    static std::expected<std::pair<std::filesystem::path, std::optional<std::u16string>>, std::u16string> siteFolder(
        const std::filesystem::path& path);
    // The sentence that says the open site's folder `root` is gone, and where to when known.
    static std::u16string goneMessage(const std::filesystem::path& root,
                                      const std::optional<std::filesystem::path>& movedTo = std::nullopt);

private:
    using Ticket = TaskSlot::Ticket;

    static Read readSite(const std::filesystem::path& path, const SiteGraphBuilder::Observer& observer,
                         const FrontendToolAvailability& tools);
    static Read rereadSite(const std::filesystem::path& root, bool frontendProject,
                           const SiteGraphBuilder::Observer& observer);
    // The folder's site map, and then (unless the read failed or was stopped) its documents,
    // sources too when `sources`, with their search texts.
    static void readPages(Read& read, const SiteGraphBuilder::Observer& observer);
    static void readDocuments(Read& read, bool sources, const SiteGraphBuilder::Observer& observer);
    static void runReadEndedHook(const std::filesystem::path& root);
    // Reports a folder read's counts, while `slot` holds `ticket`, as progress.
    SiteGraphBuilder::Observer observer(const TaskSlot& slot, Ticket ticket, const std::filesystem::path& folder,
                                        std::stop_token stop);

    struct PageText {
        std::u16string relativePath;
        SharedText text;
    };
    // Replaces the text waiting for the same page, or adds it.
    static void keep(std::vector<PageText>& texts, PageText text);
    static bool holds(const std::vector<PageText>& texts, const std::u16string& relativePath);
    void startPageRead();

    std::shared_ptr<const SiteMap> siteMap_;  // no equality: every assignment notifies
    sigc::signal<void()> siteMapChanged_;
    std::shared_ptr<const std::vector<EditableDocument>> documents_ =
        std::make_shared<const std::vector<EditableDocument>>();
    std::shared_ptr<const DocumentSearchIndex> search_ = std::make_shared<const DocumentSearchIndex>();
    sigc::signal<void()> documentsChanged_;
    StoreProperty<std::optional<SiteLoadProgress>> progress_;

    TaskSlot openTask_;
    std::stop_source openStop_;
    TaskSlot rereadTask_;
    std::stop_source rereadStop_;
    // Pages' texts waiting for the worker, and those taken since the re-read under way began.
    std::vector<PageText> pageTexts_;
    std::vector<PageText> pageTextsDuringReread_;
    TaskSlot pageTask_;
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the loader.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick

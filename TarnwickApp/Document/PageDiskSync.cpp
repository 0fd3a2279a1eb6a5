#include "TarnwickApp/Document/PageDiskSync.h"

#include "TarnwickApp/Document/PageFileReader.h"
#include "TarnwickApp/Document/PageFileSearch.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace fs = std::filesystem;

PageDiskSync::PageDiskSync(Host host) : host_(std::move(host)), mainContext_(g_main_context_ref_thread_default()) {}

PageDiskSync::~PageDiskSync() {
    watch_.reset();
    pendingCheck_.disconnect();
    alive_.reset();
    g_main_context_unref(mainContext_);
}

FileConflict PageDiskSync::conflict() const {
    const auto* page = host_.page.selectedDocument();
    return page ? page->diskConflict() : FileConflict::none;
}

std::u16string PageDiskSync::conflictMessage() const {
    auto file = host_.page.selectedFile();
    auto conflict = this->conflict();
    if (!file || conflict == FileConflict::none) return {};
    // A link put in the page's place says where it leads: Keep Mine writes the page's own name,
    // not the file the link leads to.
    if (const auto* page = host_.page.selectedDocument(); page && page->diskRecord()->seesNewLinkAt(*file))
        return u16(FileWriteError::linkMessage(*file, host_.page.root().value_or(fs::path())));
    return u16(FileWriteError::conflictMessage(*file, conflict));
}

void PageDiskSync::setConflict(PageDocument& page, FileConflict conflict) {
    if (page.diskConflict() == conflict) return;
    page.setDiskConflict(conflict);
    if (host_.page.selectedPageID() == page.pageID()) {
        if (conflict != FileConflict::none) {
            // Nothing is written until the user chooses; the error line says why too.
            host_.cancelAutosave();
            host_.setErrorMessage(conflictMessage());
            // The preview shows the file as it is now on disk, not the text saved here before.
            host_.reloadPreview();
        } else {
            const auto& error = host_.errorMessage();
            if (error && (error->ends_with(u"by another program.") || error->find(u"\u201D is now a link ") != std::u16string::npos))
                host_.setErrorMessage(std::nullopt);
            if (page.session().hasUnsavedChanges()) host_.scheduleAutosave();
        }
    }
    conflictChanged_.emit();
}

void PageDiskSync::watchSelectedPage() {
    checkTask_.cancel();
    searchedForGonePage_.reset();
    watch_.reset();
    pendingCheck_.disconnect();
    if (auto file = host_.page.selectedFile()) {
        watch_ = std::make_unique<FileWatch>(*file, [this] {
            // A checkout or a build writes in bursts: one check after the burst's first event.
            if (pendingCheck_.connected()) return;
            pendingCheck_ = Glib::signal_timeout().connect(
                [this] {
                    check();
                    return false;
                },
                checkDelay);
        });
    }
    conflictChanged_.emit();
}

void PageDiskSync::check() {
    auto file = host_.page.selectedFile();
    auto* page = host_.page.selectedDocument();
    auto root = host_.page.root();
    if (!file || !page || !root) return;
    const auto record = page->diskRecord();
    const auto seen = record->state().stamp;
    // The page's file as the window last saw it, also once it was found gone from its name.
    const auto lost = seen ? seen : page->goneFileStamp();
    auto listed = host_.listedPages ? host_.listedPages() : nullptr;
    // Unchanged: nothing is read. A page found gone is looked for again only in a new list.
    if (FileStamp::ofPath(*file) == seen) {
        if (seen || !lost || !listed || searchedForGonePage_.lock() == listed) return;
        searchedForGonePage_ = listed;
    }

    auto ticket = checkTask_.start();
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [url = *file, root = *root, listed, ownPath = page->pageID(), lost] {
            DiskRead read{.gone = false, .refused = false, .stamp = std::nullopt, .text = std::unexpected(std::u16string())};
            // The page's name holds another file, or none: its own may stand under another name.
            if (lost && listed && PageFileSearch::nameLostFile(FileStamp::ofPath(url), *lost)) {
                read.movedTo = PageFileSearch::find(*listed, ownPath, *lost);
                if (read.movedTo) return read;
            }
            read.text = PageFileReader::text(url, {}, std::numeric_limits<size_t>::max(), &read.stamp, root, &read.refused);
            // A folder, a pipe or a socket in the page's place: the page's file is gone from there.
            struct stat status {};
            const bool notAFile = ::lstat(url.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode);
            std::error_code error;
            read.gone = !read.text && ((!fs::exists(url, error) && !error) || notAFile);
            return read;
        },
        [this, ticket, pageID = *host_.page.selectedPageID(), record](DiskRead read) {
            if (!checkTask_.isCurrent(ticket)) return;
            checkTask_.finish(ticket);
            auto* document = host_.page.document(pageID);
            if (!document || document->diskRecord() != record || host_.page.selectedPageID() != pageID) return;
            apply(*document, std::move(read));
        });
}

void PageDiskSync::follow(PageDocument& page, const std::u16string& to) {
    auto file = host_.page.selectedFile();
    auto listed = host_.listedPages();
    if (!file || !listed) return;
    const auto target = std::ranges::find_if(*listed, [&](const auto& document) { return document.relativePath() == to; });
    // The name first, the record after: a save of the window's own that put a new file at the
    // name has updated the record by the time the name shows it.
    const auto now = FileStamp::ofPath(*file);
    const auto seen = page.diskRecord()->state();
    const auto lost = seen.stamp ? seen.stamp : page.goneFileStamp();
    if (!lost || !PageFileSearch::nameLostFile(now, *lost)) return;
    if (target == listed->end() || !PageFileSearch::holdsFile(target->url(), *lost)) {
        // Moved on again since the search: looked at afresh.
        check();
        return;
    }
    auto* moved = host_.moveSelectedPage(page.pageID(), to);
    if (!moved) return;
    // What the window last saw of the file holds again at its new name, so its saves go on
    // there; a save still on its way to the old name finds another file there, or none, and is
    // refused.
    if (!seen.stamp) moved->diskRecord()->set({lost, seen.text});
    moved->setGoneFileStamp(std::nullopt);
    watchSelectedPage();
    setConflict(*moved, FileConflict::none);
    if (moved->session().hasUnsavedChanges()) host_.scheduleAutosave();
    host_.showFollowedPage();
    // A change made with the move is found as any other.
    check();
}

void PageDiskSync::apply(PageDocument& page, DiskRead read) {
    if (read.movedTo) {
        follow(page, *read.movedTo);
        return;
    }
    const auto seen = page.diskRecord()->state();
    // A page that now leads out of the site is neither read nor followed; its writes say why. One
    // put there as a link since the page was read asks the user, as any change does.
    if (read.refused) {
        if (auto file = host_.page.selectedFile(); file && page.diskRecord()->seesNewLinkAt(*file))
            setConflict(page, FileConflict::changed);
        return;
    }
    if (read.gone) {
        if (!seen.stamp) return;
        // The page keeps its text; it is written again only when the user asks.
        page.setGoneFileStamp(seen.stamp);
        page.diskRecord()->set({std::nullopt, seen.text});
        setConflict(page, FileConflict::removed);
        return;
    }
    // The window's own write got there first.
    if (read.text && read.stamp && read.stamp == seen.stamp) return;
    // A link put in the page's place asks the user, even a page without text of its own and even
    // where it leads to the same text: the page's saves must not follow it unasked.
    if (read.stamp && read.stamp->link != 0 && !(seen.stamp && seen.stamp->link == read.stamp->link)) {
        setConflict(page, FileConflict::changed);
        // Already asking for a change of text: Reload is no longer offered.
        conflictChanged_.emit();
        host_.refreshGitAfterSave();
        return;
    }
    if (read.text && seen.text == *read.text) {
        // Touched, or back as the window last saw it: no change of text.
        page.diskRecord()->set({read.stamp, seen.text});
        setConflict(page, FileConflict::none);
        return;
    }
    if (read.text && page.text() == seen.text) {
        // No text of its own: the page follows the file.
        SharedText shared(std::move(*read.text));
        page.takeDiskText(shared);
        page.replaceDiskRecord({read.stamp, shared});
        host_.dropSavesUnderWay();
        host_.cancelAutosave();
        host_.notifyHistoriesChanged();
        host_.notifySessionsChanged();
        conflictChanged_.emit();
        host_.showText(std::move(shared));
        host_.reloadPreview();
        host_.clearPageInspection();
        host_.refreshGitAfterSave();
        return;
    }
    setConflict(page, FileConflict::changed);
    host_.refreshGitAfterSave();
}

namespace {

// A link in the page's place leads to another file: read through it, the page's saves would go
// there too.
bool holdsFileOfItsOwn(const fs::path& file) { return FileStamp::linkAt(file) == 0 && FileStamp::ofPath(file).has_value(); }

} // namespace

bool PageDiskSync::canReload() const {
    auto file = host_.page.selectedFile();
    return file && conflict() == FileConflict::changed && holdsFileOfItsOwn(*file);
}

bool PageDiskSync::reload() {
    auto file = host_.page.selectedFile();
    auto* page = host_.page.selectedDocument();
    if (!file || !page) return false;
    if (!holdsFileOfItsOwn(*file)) {
        if (conflict() != FileConflict::none) host_.setErrorMessage(conflictMessage());
        return false;
    }
    host_.cancelAutosave();
    checkTask_.cancel();
    std::optional<FileStamp> stamp;
    auto text = PageFileReader::text(*file, {}, std::numeric_limits<size_t>::max(), &stamp,
                                     host_.page.root().value_or(fs::path()));
    if (!text) {
        host_.setErrorMessage(std::move(text.error()));
        return false;
    }
    SharedText shared(std::move(*text));
    // The page's own text becomes the newest snapshot; a save of it still under way holds the
    // record given up here, so it can never land over the file.
    page->takeDiskText(shared);
    page->replaceDiskRecord({stamp, shared});
    host_.dropSavesUnderWay();
    host_.notifyHistoriesChanged();
    host_.notifySessionsChanged();
    conflictChanged_.emit();
    host_.showText(std::move(shared));
    host_.showPageLandedOnDisk();
    return true;
}

bool PageDiskSync::keepMine() {
    auto file = host_.page.selectedFile();
    auto* page = host_.page.selectedDocument();
    auto root = host_.page.root();
    if (!file || !page || !root) return false;
    host_.cancelAutosave();
    checkTask_.cancel();
    const SharedText text = page->text();
    auto written = FileWriteQueue::shared().writeNow(*file, text.string(), *root,
                                                     FileWriteGuard{page->diskRecord(), text, true, true});
    if (!written) {
        host_.setErrorMessage(u16(written.error().description()));
        return false;
    }
    page->markCurrentSaved();
    // A save refused before the user's answer reports back to no one.
    host_.dropSavesUnderWay();
    setConflict(*page, FileConflict::none);
    host_.notifySessionsChanged();
    host_.showPageLandedOnDisk();
    return true;
}

} // namespace tarnwick

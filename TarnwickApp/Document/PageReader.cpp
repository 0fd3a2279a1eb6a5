/*
 * Turns a selected page's file into what the editor shows. read() decodes a small page on the main
 * thread and hands a large one, or one that may hold a long line, to a worker. The workers'
 * results return to the main context and pass through show(), but only while the reader is alive,
 * its ticket is current and the page is still selected. show() either opens an editable document
 * with the file's stamp, or shows the text read-only and publishes the reason in readOnlyReason_.
 * progress_ is set while a worker runs and cleared when its result lands or cancel() is called.
 */
#include "TarnwickApp/Document/PageReader.h"

#include "TarnwickApp/Document/PageFileReader.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/LongLineBreaker.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tarnwick {

namespace fs = std::filesystem;

// Evaluated once at static initialisation. The variable must be all decimal digits and above zero:
// "20000" gives 20000, while "20k" (parsing stops at 'k') and "0" both fall back to the default.
const size_t PageReader::longestShownLine = [] {
    const char* limit = std::getenv("TARNWICK_LONGEST_EDITABLE_LINE");
    if (!limit || !*limit) return defaultLongestShownLine;
    char* end = nullptr;
    const unsigned long long units = std::strtoull(limit, &end, 10);
    return *end == '\0' && units > 0 ? static_cast<size_t>(units) : defaultLongestShownLine;
}();

PageReader::PageReader(Host host) : host_(std::move(host)), mainContext_(g_main_context_ref_thread_default()) {}

// Resetting alive_ first makes the weak pointers held by pending worker results and progress posts
// expire, so none of them touches the reader after this. The context reference taken in the
// constructor is then released.
PageReader::~PageReader() {
    alive_.reset();
    g_main_context_unref(mainContext_);
}

void PageReader::cancel() {
    task_.cancel();
    progress_.set(std::nullopt);
    readOnlyReason_.set(std::nullopt);
}

void PageReader::read(const std::u16string& pageID, const fs::path& url) {
    std::error_code error;
    // A path that is not a regular file, or whose size cannot be read, counts as size 0 and is
    // read here at once; PageFileReader then reports it as unreadable.
    size_t size = fs::is_regular_file(url, error) ? fs::file_size(url, error) : 0;
    if (!error && size > backgroundReadBytes) {
        readInBackground(pageID, url, size);
        return;
    }
    std::optional<FileStamp> stamp;
    auto bytes = PageFileReader::bytes(url, {}, std::numeric_limits<size_t>::max(), &stamp);
    // mayHaveLineLongerThan is a quick check on the raw bytes; the exact longest line is measured
    // later in preparedForShowing.
    if (bytes && LongLineBreaker::mayHaveLineLongerThan(*bytes, longestShownLine)) {
        // Decoded and cut off the window's thread: a page of long lines is shown cut, and that
        // work grows with the page.
        prepareInBackground(pageID, url, std::move(*bytes), size, stamp);
        return;
    }
    auto text = preparedForShowing(PageFileReader::decoded(std::move(bytes), url), size);
    show(pageID, std::move(text), size, stamp);
}

void PageReader::prepareInBackground(const std::u16string& pageID, const fs::path& url, std::string bytes,
                                     size_t size, std::optional<FileStamp> stamp) {
    Ticket ticket = task_.start();
    host_.showText(u"");
    host_.setErrorMessage(std::nullopt);
    // The bytes are already read, so progress starts at bytes.size() of bytes.size(), a fraction
    // of 1, while the decoding runs.
    progress_.set(PageLoadProgress{pageID, bytes.size(), bytes.size()});
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [url, bytes = std::move(bytes), size]() mutable {
            return preparedForShowing(PageFileReader::decoded(std::move(bytes), url), size);
        },
        [this, ticket, pageID, size, stamp](std::expected<ReadText, std::u16string> text) {
            // A newer read or cancel() makes this ticket stale, and its result is dropped without
            // touching progress. A current result finishes its ticket, but it is shown only if its
            // page is still the selected one.
            if (!task_.isCurrent(ticket)) return;
            task_.finish(ticket);
            progress_.set(std::nullopt);
            if (host_.selectedPageID() != pageID) return;
            show(pageID, std::move(text), size, stamp);
        });
}

void PageReader::readInBackground(const std::u16string& pageID, const fs::path& url, size_t size) {
    Ticket ticket = task_.start();
    host_.showText(u"");
    host_.setErrorMessage(std::nullopt);
    // The bar's total is capped at largestShownPageBytes because the read stops there. A 100 MB
    // page counts toward 32 MB, not 100.
    progress_.set(PageLoadProgress{pageID, 0, std::min(size, largestShownPageBytes)});
    std::weak_ptr<bool> alive = alive_;
    GMainContext* context = mainContext_;
    // Runs on the worker and posts each count to the main context. The post checks alive and the
    // ticket there before setting progress, since the reader may be gone or the read superseded by
    // then.
    auto report = [this, alive, context, ticket, pageID, size](size_t done) {
        BackgroundTask::post(context, [this, alive, ticket, pageID, size, done] {
            if (alive.lock() && task_.isCurrent(ticket))
                progress_.set(PageLoadProgress{pageID, done, std::min(size, largestShownPageBytes)});
        });
    };
    using Read = std::pair<std::expected<ReadText, std::u16string>, std::optional<FileStamp>>;
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [url, report, size] {
            std::optional<FileStamp> stamp;
            auto text = preparedForShowing(PageFileReader::text(url, report, largestShownPageBytes, &stamp), size);
            return Read{std::move(text), stamp};
        },
        [this, ticket, pageID, size](Read read) {
            if (!task_.isCurrent(ticket)) return;
            task_.finish(ticket);
            progress_.set(std::nullopt);
            if (host_.selectedPageID() != pageID) return;
            show(pageID, std::move(read.first), size, read.second);
        });
}

std::expected<PageReader::ReadText, std::u16string> PageReader::preparedForShowing(
    std::expected<std::u16string, std::u16string> read, size_t size) {
    if (!read) return std::unexpected(std::move(read.error()));
    std::u16string text = std::move(*read);
    ReadText shown;
    shown.longestLine = LongLineBreaker::longestLine(text);
    // size is the file's size, not the text's. A 12 MB page, even one cut to its first 32 MB,
    // opens read-only, so its NULs are replaced even when every line is short. Editable text is
    // kept exactly as read.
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

void PageReader::show(const std::u16string& pageID, std::expected<ReadText, std::u16string> text,
                   size_t size, std::optional<FileStamp> stamp) {
    if (!text) {
        // Nothing of the page is shown, and nothing typed in its place could be saved: the editor
        // stays read-only and says why.
        readOnlyReason_.set(text.error());
        host_.setErrorMessage(std::move(text.error()));
        host_.showText(u"");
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
        host_.showText(std::move(text->text));
        host_.reloadPreview();
        host_.setErrorMessage(std::nullopt);
        return;
    }
    // The document's texts and the editor's are one shared text.
    SharedText shared = std::move(text->text);
    // The document is opened before the editor is given the same SharedText, so the two share one
    // text.
    host_.openDocument(pageID, shared, stamp);
    host_.showText(std::move(shared));
    host_.reloadPreview();
    host_.setErrorMessage(std::nullopt);
}

} // namespace tarnwick

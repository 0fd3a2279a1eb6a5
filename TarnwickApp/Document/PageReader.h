#pragma once
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/FileStamp.h"
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickApp/Document/PageLoadProgress.h"
#include "TarnwickCore/Text/SharedText.h"

#include <glib.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// Reads the selected page's file for the editor: a small page at once, a large one on a worker
// with its progress shown. An editable page becomes an opened document with its file's stamp;
// a page too large, or with a line too long, to edit here is shown read-only with the reason
// why; a page that cannot be read shows nothing and says why. A read lands only while it is
// still current and its page still selected. Lives on the main thread; the selection, the
// documents and the editor are its host's, the workspace's.
class PageReader {
public:
    struct Host {
        std::function<std::optional<std::u16string>()> selectedPageID;
        // The editor shows the page's text (or nothing while it is read).
        std::function<void(SharedText)> showText;
        std::function<void(std::optional<std::u16string>)> setErrorMessage;
        std::function<void()> reloadPreview;
        // An editable page was read: its document is made with the text and its file's stamp.
        std::function<void(const std::u16string& pageID, SharedText text, std::optional<FileStamp> stamp)> openDocument;
    };

    // A page larger than this is read and decoded off the main thread, with its progress shown.
    static constexpr size_t backgroundReadBytes = size_t(4) << 20;
    // Above this size the editor cannot keep up with typing: a keystroke's share of the main
    // thread grows about 3 ms per MB (25 ms at 8 MB, over 50 ms at 16 MB, where two frames are
    // 33 ms), so such a page opens read-only. The bare text view stays fast far beyond this.
    static constexpr size_t largestEditablePageBytes = size_t(10) << 20;
    // A page larger than this shows only its start (up to its last line break within this
    // size): reading a page of gigabytes whole would take minutes and several times its size
    // in memory, and the text view could not show it anyway.
    static constexpr size_t largestShownPageBytes = size_t(32) << 20;
    // A text view lays out a line whole, at a cost that grows faster than its length: typing in
    // the middle of a minified line took from key to screen 15 to 25 ms at 5,000 characters, 28
    // to 35 ms at 10,000 (two frames), 60 to 90 ms at 20,000, a quarter of a second at 50,000
    // and 0.7 s at 100,000 (LongLineTypingFigures), most of it the text view's own work,
    // and one line of 32 MB held the window for minutes. A page with a longer line opens
    // read-only.
    static constexpr size_t defaultLongestShownLine = 10'000;
    // The limit in force: the default, or TARNWICK_LONGEST_EDITABLE_LINE when the program starts
    // with it (for measuring what longer lines cost to edit; never a setting for users).
    static const size_t longestShownLine;
    // The lines of a page shown read-only for a long line are cut into pieces of this many
    // UTF-16 code units: the text view lays out and draws each piece in one go, and a piece of
    // 10,000 took it 15 to 60 ms.
    static constexpr size_t shownPieceLength = 1'000;
    // What a NUL character of a page shown read-only shows as (the text view holds none): one
    // that common monospace fonts have, since looking for a font for each character that none
    // has costs the text view several times a plain character's time.
    static constexpr char16_t nulStandIn = u'\uFFFD';

    explicit PageReader(Host host);
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // The selected page while it is read in the background; absent otherwise.
    const std::optional<PageLoadProgress>& progress() const { return progress_.get(); }
    // Why the page shown cannot be edited; absent for an editable page.
    const std::optional<std::u16string>& readOnlyReason() const { return readOnlyReason_.get(); }
    sigc::signal<void()>& signal_progress_changed() { return progress_.signal_changed(); }
    sigc::signal<void()>& signal_readOnlyReason_changed() { return readOnlyReason_.signal_changed(); }

    // Reads the page `pageID` from `url`: the text read (or why it could not be read) becomes
    // the editor's, opened for editing unless the file is too large or a line too long.
    void read(const std::u16string& pageID, const std::filesystem::path& url);
    // Another page is selected: a read still running is no longer wanted, and nothing is shown
    // read-only.
    void cancel();

private:
    using Ticket = TaskSlot::Ticket;

    // Reading the page on a worker, with its progress.
    void readInBackground(const std::u16string& pageID, const std::filesystem::path& url, size_t size);
    // The bytes of a page read on the window's thread, decoded and made ready to show on a worker.
    void prepareInBackground(const std::u16string& pageID, const std::filesystem::path& url, std::string bytes,
                             size_t size, std::optional<FileStamp> stamp);
    // A page's text as read, made ready to show: a page that opens read-only has its NUL
    // characters and over-long lines replaced for the text view (work done on the reading thread
    // for a large page).
    struct ReadText {
        // Made into chunks where it was read: for a large page that copy is the reading thread's.
        SharedText text;
        size_t longestLine = 0;
        bool heldNul = false;
    };
    static std::expected<ReadText, std::u16string> preparedForShowing(std::expected<std::u16string, std::u16string> read,
                                                                     size_t size);
    void show(const std::u16string& pageID, std::expected<ReadText, std::u16string> text, size_t size,
              std::optional<FileStamp> stamp);

    Host host_;
    StoreProperty<std::optional<PageLoadProgress>> progress_;
    StoreProperty<std::optional<std::u16string>> readOnlyReason_;
    TaskSlot task_;
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the reader.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick

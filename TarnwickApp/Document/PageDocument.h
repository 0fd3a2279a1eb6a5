#pragma once
#include "TarnwickApp/Document/PageUndoSnapshot.h"
#include "TarnwickApp/Support/FileDiskRecord.h"
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickCore/Site/PageEditSession.h"
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UUID.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One opened page's text and its history: the text it had when first opened in this visit, the
// text last written to its file, the text the editor shows now (the three of its edit session),
// and the whole-page undo snapshots of its accepted changes, newest first. All of them are shared
// texts, so a page with its baselines and five snapshots costs about one page plus the chunks
// that differ, and an accepted keystroke copies no page.
//
// It also keeps what its file was when last read or written (the record every write of the
// page is checked against) and whether the file has since been changed or removed by another
// program while the page held text of its own.
//
// It holds the rules of the text alone; the workspace decides when they apply and does the
// writing, the editor and the preview.
class PageDocument {
public:
    static constexpr size_t undoHistoryLimit = 5;

    // All three texts start as the opened text; the history starts empty. `stamp` is the file's
    // when the text was read from it, or `record` the one its writes already keep.
    PageDocument(std::u16string pageID, SharedText openedText, std::optional<FileStamp> stamp = std::nullopt)
        : session_(std::move(pageID), openedText),
          disk_(std::make_shared<FileDiskRecord>(FileDiskRecord::State{stamp, std::move(openedText)})) {}
    PageDocument(std::u16string pageID, SharedText openedText, std::shared_ptr<FileDiskRecord> record)
        : session_(std::move(pageID), std::move(openedText)), disk_(std::move(record)) {}

    const std::u16string& pageID() const { return session_.pageID(); }
    // Which opened document this is, unique in the process and kept when the page follows its
    // file to another name: the editor tells a page followed from another page by it.
    std::uint64_t serial() const { return serial_; }
    const PageEditSession& session() const { return session_; }
    const SharedText& text() const { return session_.currentText(); }
    const std::vector<PageUndoSnapshot>& undoHistory() const { return history_; }

    // The editor's text after a change. When it differs from the current text, the current text
    // becomes the newest undo snapshot and the given one the current. Returns whether it differed.
    bool acceptEdit(SharedText text);
    // Restores the newest snapshot (no id) or the one with `id`, which leaves the history; the
    // text it replaces becomes the newest snapshot unless it is the restored text itself. Returns
    // the restored text, or nothing (and changes nothing) when there is no such snapshot.
    std::optional<SharedText> undo(const std::optional<UUID>& id);
    // The opened text has been written to the file: it becomes the current and the saved text;
    // the text it replaces becomes the newest snapshot, so one undo brings it back.
    void revertToOpenedBaseline();
    // Gives up the text not written yet: the last saved text becomes the current one, and the
    // dropped text the newest snapshot.
    void discardUnsavedChanges();
    // A write of `written` (possibly older than the current text) has landed.
    void markSaved(SharedText written) { session_.setLastAutosavedText(std::move(written)); }
    void markCurrentSaved() { session_.markAutosaved(); }

    // What the file was when this window last read or wrote it.
    const std::shared_ptr<FileDiskRecord>& diskRecord() const { return disk_; }
    // A record no write under way holds: one started for a text given up can never land.
    void replaceDiskRecord(FileDiskRecord::State state) { disk_ = std::make_shared<FileDiskRecord>(std::move(state)); }
    // Another program changed or removed the file while this page held text not on disk: no
    // write until the user chooses.
    FileConflict diskConflict() const { return conflict_; }
    void setDiskConflict(FileConflict conflict) { conflict_ = conflict; }
    // The file's stamp when last seen, kept once the file was found gone: should the same file
    // show up under another name (moved by another program), it is known by it.
    const std::optional<FileStamp>& goneFileStamp() const { return goneFileStamp_; }
    void setGoneFileStamp(std::optional<FileStamp> stamp) { goneFileStamp_ = stamp; }
    // Another program moved the page's file: the page goes with it, its texts and history kept.
    void rename(std::u16string pageID) { session_.rename(std::move(pageID)); }
    // The file's text, read now, becomes the current and the saved text; the text it replaces
    // becomes the newest snapshot, so one undo brings it back.
    void takeDiskText(SharedText text);

private:
    void recordUndoSnapshot(SharedText text);

    static std::uint64_t nextSerial() {
        static std::atomic<std::uint64_t> next{0};
        return ++next;
    }

    std::uint64_t serial_ = nextSerial();
    PageEditSession session_;
    std::vector<PageUndoSnapshot> history_;
    std::shared_ptr<FileDiskRecord> disk_;
    FileConflict conflict_ = FileConflict::none;
    std::optional<FileStamp> goneFileStamp_;
};

} // namespace tarnwick

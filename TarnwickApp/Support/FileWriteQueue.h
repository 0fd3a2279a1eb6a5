#pragma once
#include "TarnwickApp/Support/FileDiskRecord.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <sys/types.h>

namespace tarnwick {

// How a file differs from what its guard's record last saw.
enum class FileConflict {
    none,
    changed, // another program wrote something else into it
    removed, // it was deleted or moved away
};

// Why a file could not be written; `description()` is the sentence shown to the user.
struct FileWriteError {
    std::string message;
    int code = 0; // errno of the failing call, 0 when there is none
    FileConflict conflict = FileConflict::none; // set when a guard refused the write
    // "“index.html” was changed by another program.", "… was deleted or moved by another program."
    static std::string conflictMessage(const std::filesystem::path& file, FileConflict conflict);
    // Where the link now at `file` leads: "“b1.html” is now a link to index.html." (a path in the
    // site at `root`), or "… is now a link that leads outside the site."
    static std::string linkMessage(const std::filesystem::path& file, const std::filesystem::path& root);
    const std::string& description() const { return message; }
    friend bool operator==(const FileWriteError&, const FileWriteError&) = default;
};

enum class FileWriteOutcome {
    written,    // the bytes are in the file
    superseded, // a text captured later for the same file had already landed; nothing was written
};

using FileWriteResult = std::expected<FileWriteOutcome, FileWriteError>;

// Keeps a write from replacing what another program put into the file. The write goes ahead
// only while the file is still what `record` last saw: the same stamp, or else the same text (a
// touch is no change); a file gone that the record saw, or one come back that it saw gone, is a
// conflict too. The check is made right before the replace, with the record locked, and a write
// that lands leaves the file's new stamp and `text` in the record.
struct FileWriteGuard {
    std::shared_ptr<FileDiskRecord> record;
    SharedText text;             // what the written bytes say
    bool replaceAnyway = false;  // the user chose to write over whatever is there: no check
    // The user chose to write a page again whose folder is gone (moved or deleted): the folders
    // on its way inside the site are made again. Only with a root.
    bool makeFolders = false;
    // A file that is gone may be written again (a restore of the committed file): nothing of
    // another program's is lost by that, whether or not the window has seen it go.
    bool mayRecreate = false;
};

// A place in one file's line of writes, taken where the text is captured.
class FileWriteTicket {
public:
    const std::filesystem::path& target() const { return target_; }
    std::uint64_t sequence() const { return sequence_; }

private:
    friend class FileWriteQueue;
    FileWriteTicket(std::filesystem::path file, std::filesystem::path target, std::filesystem::path root,
                    std::uint64_t sequence, bool ownName = false)
        : file_(std::move(file)), target_(std::move(target)), root_(std::move(root)), sequence_(sequence),
          ownName_(ownName) {}
    std::filesystem::path file_; // as the caller named it, for messages
    std::filesystem::path target_;
    std::filesystem::path root_;
    std::uint64_t sequence_ = 0;
    bool ownName_ = false; // a link at the file's name is replaced, not followed
};

// The one writer of every file the application changes. A write is atomic (a temporary
// file in the same folder, flushed to disk, renamed over the target; the new file takes the old
// one's mode, and its owner and group as far as this process may set them). A file with more
// than one name (hard links) is written in place instead, so every name keeps seeing the same
// text: not atomic, but the room is reserved first, so a full disk stops the write before the
// file is touched; where the file system cannot reserve, the free room is checked instead, and a
// write that fails part-way puts the file's old text back. Writes of one file are kept in order: each write holds a ticket taken when
// its text was captured, and a write whose ticket is older than one that already landed is
// skipped, so an older text can never replace a newer one, whichever thread finishes first.
//
// Tickets taken on the main thread follow the order of the texts the user produced there.
// `write` may run on any thread; writes of one file run one at a time.
//
// A write given a `root` (the site's folder) stays inside it at the moment it happens: the links
// on the way are resolved, the result must lie below the root, and the folder is then opened
// from the root one component at a time following no link, the temporary file created and
// renamed inside that open folder. A page or folder that has become a link out of the root since
// it was opened is not written; the error says so.
class FileWriteQueue {
public:
    FileWriteQueue() = default;
    FileWriteQueue(const FileWriteQueue&) = delete;
    FileWriteQueue& operator=(const FileWriteQueue&) = delete;

    static FileWriteQueue& shared();

    // Takes the next place in the file's line. A symbolic link at `file` is followed when it
    // leads to an existing file, so the link stays and its target gets the text. A guarded write
    // never follows a link its record has not seen at `file`: the write is refused as another
    // program's change, or, written anyway, replaces the link with a file of the page's own.
    // With a `root`, the write is kept inside it.
    FileWriteTicket reserve(const std::filesystem::path& file, const std::filesystem::path& root = {});

    // Writes the ticket's file unless a later ticket of that file has already been written.
    FileWriteResult write(const FileWriteTicket& ticket, std::string_view bytes);
    // The text as UTF-8.
    FileWriteResult write(const FileWriteTicket& ticket, std::u16string_view text);
    // Guarded: nothing is written, and the error names the conflict, when the file is no longer
    // what the guard's record saw.
    FileWriteResult write(const FileWriteTicket& ticket, std::string_view bytes, const FileWriteGuard& guard);

    // Reserve and write at once, on the calling thread; never superseded.
    FileWriteResult writeNow(const std::filesystem::path& file, std::u16string_view text,
                             const std::filesystem::path& root = {});
    FileWriteResult writeBytesNow(const std::filesystem::path& file, std::string_view bytes,
                                  const std::filesystem::path& root = {});
    FileWriteResult writeNow(const std::filesystem::path& file, std::u16string_view text,
                             const std::filesystem::path& root, const FileWriteGuard& guard);
    FileWriteResult writeBytesNow(const std::filesystem::path& file, std::string_view bytes,
                                  const std::filesystem::path& root, const FileWriteGuard& guard);

    // Removes the temporary files of writes that never finished (a killed process leaves them)
    // from `folder` and the folders below it that a site scan visits (not hidden folders, not
    // node_modules). Only regular files of this writer's exact name pattern go, and only those
    // nothing has written for `untouchedFor` (a save under way in another process keeps its
    // file), never one a write of this process is using. Returns how many were removed.
    static constexpr std::chrono::seconds abandonedAfter{5 * 60};
    size_t removeAbandonedTemporaries(const std::filesystem::path& folder,
                                      std::chrono::seconds untouchedFor = abandonedAfter);
    // Whether a file name has the pattern of this writer's temporary files.
    static bool isTemporaryName(std::string_view name);

    // Called with the target after the temporary file is complete (for a write in place: before
    // anything is written) and before a guard's check and the replace, while the file's write
    // lock is held. Lets tests hold a write at its worst moment.
    void setBeforeReplaceHook(std::function<void(const std::filesystem::path&)> hook);

    // The calls of a write in place that a file system or a full disk can refuse. Tests stand in
    // for a file system without reservation, or one that fills up in the middle of the write.
    struct InPlaceCalls {
        // Reserves the room for `length` bytes; 0, or the errno (EOPNOTSUPP: cannot reserve).
        std::function<int(int fd, off_t length)> reserve;
        // The bytes this process may still take on the file's file system; none when unknown.
        std::function<std::optional<std::uint64_t>(int fd)> freeRoom;
        // Writes the new text from the file's start; false with errno set when it failed.
        std::function<bool(int fd, std::string_view bytes)> write;
    };
    // Empty members are the real calls.
    void setInPlaceCalls(InPlaceCalls calls);

private:
    struct FileLine {
        std::mutex writing;            // one write of this file at a time
        std::uint64_t nextSequence = 0; // guarded by the queue's mutex
        std::uint64_t landed = 0;      // newest sequence written; guarded by `writing`
        bool anyLanded = false;
    };
    std::shared_ptr<FileLine> line(const std::filesystem::path& target);
    FileWriteResult writeLocked(FileLine& line, const FileWriteTicket& ticket, std::string_view bytes,
                                const FileWriteGuard* guard);
    FileWriteResult writeInPlace(FileLine& line, const FileWriteTicket& ticket, int folder, const std::string& name,
                                 std::string_view bytes, const FileWriteGuard* guard, std::uint64_t link);
    void runBeforeReplaceHook(const std::filesystem::path& target);

    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<FileLine>> lines_;
    // Names of the temporary files of writes under way (unique by their random part, and kept
    // by name since a folder may be reached by more than one path); guarded by mutex_, which is
    // also held while one is created, so a removal never sees one before it is listed here.
    std::unordered_set<std::string> temporaries_;
    std::function<void(const std::filesystem::path&)> beforeReplace_;
    InPlaceCalls inPlace_; // guarded by mutex_
};

} // namespace tarnwick

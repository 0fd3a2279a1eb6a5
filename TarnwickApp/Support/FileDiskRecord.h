#pragma once
#include "TarnwickApp/Support/FileStamp.h"
#include "TarnwickCore/Text/SharedText.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace tarnwick {

// What one window last saw of one file: the file's stamp when it was last read or written
// (none once it was found gone) and the text it held then. Shared by a page's document and the
// writes under way for it: the file writer checks it at the moment of a write and updates it
// once the write has landed, so a check never mistakes the window's own write for another
// program's. Thread-safe.
class FileDiskRecord {
public:
    struct State {
        std::optional<FileStamp> stamp;
        SharedText text;
    };

    explicit FileDiskRecord(State state) : state_(std::move(state)) {}
    FileDiskRecord(const FileDiskRecord&) = delete;
    FileDiskRecord& operator=(const FileDiskRecord&) = delete;

    State state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    void set(State state) {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
    }
    // Whether a symbolic link stands at `file`'s own name that the record has not seen there: one
    // put in the file's place since it was last read or written through this record.
    bool seesNewLinkAt(const std::filesystem::path& file) const {
        const auto link = FileStamp::linkAt(file);
        if (link == 0) return false;
        const auto seen = state().stamp;
        return !seen || seen->link != link;
    }

private:
    friend class FileWriteQueue;  // holds the lock from its check to the replace
    mutable std::mutex mutex_;
    State state_;
};

} // namespace tarnwick

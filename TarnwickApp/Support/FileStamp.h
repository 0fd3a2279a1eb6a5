#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

struct stat;

namespace tarnwick {

// What a file is at one moment, as far as telling a change needs: which file (device and inode,
// so a file renamed into its place is another file), when its contents last changed (to the
// nanosecond) and its size. Equal stamps mean the file has not been written since; different
// ones only that it may have been (a touch changes the stamp and not the text). A file reached
// through a symbolic link at the path's own name also keeps which link that was: a link put in
// the path's place is another way to a file, even to the same one.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t size = 0;
    std::uint64_t link = 0; // the link's own inode; 0 when the path is the file's own name

    static FileStamp of(const struct stat& status);
    // The regular file at `path` (links followed, the one at its own name kept); none when there
    // is no regular file there.
    static std::optional<FileStamp> ofPath(const std::filesystem::path& path);
    // The open file `fd`; none when it cannot be asked. It knows no link.
    static std::optional<FileStamp> ofDescriptor(int fd);
    // The inode of the symbolic link at `path`'s own name (the folders on its way followed); 0
    // when there is none.
    static std::uint64_t linkAt(const std::filesystem::path& path);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

} // namespace tarnwick

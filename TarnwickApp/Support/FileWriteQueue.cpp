#include "TarnwickApp/Support/FileWriteQueue.h"

#include "TarnwickApp/Support/OwnWrites.h"
#include "TarnwickCore/Site/RegularFileReader.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glib.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The process's file-creation mask, read without changing it (umask() would race with
// other threads creating files).
mode_t processUmask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) {
                try {
                    return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
                } catch (...) {
                    break;
                }
            }
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

using RegularFileReader::FileHandle;

FileWriteError errorFor(const fs::path& file, int code, std::string_view reason = {}) {
    std::string name = file.filename().string();
    return FileWriteError{"The file \u201C" + name + "\u201D couldn\u2019t be saved: " +
                              (reason.empty() ? std::string(g_strerror(code)) : std::string(reason)) + ".",
                          code};
}

FileWriteError outsideError(const fs::path& file) {
    return errorFor(file, EXDEV, "it leads outside the site folder");
}

// The file a write of `file` goes to: a link at its own name is followed, unless `followName`
// is false (the link is to be replaced).
fs::path resolveTarget(const fs::path& file, bool followName = true) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec) absolute = file;
    absolute = absolute.lexically_normal();
    if (followName && fs::exists(absolute, ec)) {
        fs::path real = fs::canonical(absolute, ec);
        if (!ec) return real;
    }
    // Not there (or a dangling link, which is replaced rather than written through):
    // resolve the folder only.
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    if (ec) return absolute;
    return folder / absolute.filename();
}

bool writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Writes `bytes` over the file from its start.
bool writeFromStart(int fd, std::string_view bytes) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, bytes);
}

int reserveRoom(int fd, off_t length) {
    // fallocate(2) itself: posix_fallocate, on a file system that cannot reserve, writes into the
    // file instead, which is the very write that must not fail half-way.
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0 ? 0 : errno;
}

std::optional<std::uint64_t> freeRoom(int fd) {
    struct statvfs disk {};
    if (::fstatvfs(fd, &disk) != 0) return std::nullopt;
    // Root may also take the blocks the file system keeps back for it.
    const auto blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    return static_cast<std::uint64_t>(blocks) * disk.f_frsize;
}

// The room `length` bytes take in the file `status` describes beyond the blocks it already has,
// with the blocks that point to them (a block of pointers per block-size/4 blocks, as ext2 keeps
// them) and a little to spare.
std::uint64_t roomNeeded(const struct stat& status, std::uint64_t length) {
    const std::uint64_t block = status.st_blksize > 0 ? static_cast<std::uint64_t>(status.st_blksize) : 4096;
    const std::uint64_t has = static_cast<std::uint64_t>(status.st_blocks) * 512 / block;
    const std::uint64_t wants = (length + block - 1) / block;
    if (wants <= has) return 0;
    const std::uint64_t added = wants - has;
    return (added + added / (block / 4) + 3) * block;
}

// A temporary file is named ".tarnwick-" + the target's name + "-" + six random letters and
// digits + ".saving": a shape a user's own file does not take by chance.
constexpr std::string_view temporaryPrefix = ".tarnwick-";
constexpr std::string_view temporarySuffix = ".saving";
constexpr size_t temporaryRandomLength = 6;

void syncFolder(int folder) {
    // The folder was opened only as a place; syncing needs it open for reading. Some file
    // systems cannot sync a folder, and a folder may not be readable: the file itself is
    // already on disk.
    FileHandle readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable) ::fsync(readable.get());
}

// Creates a new temporary file for `name` in `folder`, never through a link; the name has the
// pattern `isTemporaryName` knows.
FileHandle createTemporary(int folder, std::string name, std::string& temporary) {
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (name.size() > 200) name.resize(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = std::string(temporaryPrefix) + name + "-";
        for (size_t i = 0; i < temporaryRandomLength; ++i)
            temporary += letters[static_cast<size_t>(g_random_int_range(0, static_cast<gint32>(letters.size())))];
        temporary += temporarySuffix;
        OwnWrites::creating(temporary);
        FileHandle fd(::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) OwnWrites::notCreated(temporary);
        if (fd || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return FileHandle();
}

// The open folder a write goes into and the name it replaces there.
struct Destination {
    FileHandle folder;
    std::string name;
};

// Opens the folder of `target` for a write. Without a root, as the path says. With one, the
// target is resolved again now (it may have become a link since it was reserved), must lie
// below the root, and its folder is opened beneath the root following no link.
// Opens `relative` below `base` as openFolderBeneath does, making the folders that are missing.
std::expected<FileHandle, RegularFileReader::Failure> makeFoldersBeneath(int base, const fs::path& relative) {
    FileHandle folder(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::unexpected(RegularFileReader::Failure{errno});
    for (const auto& component : relative) {
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::unexpected(RegularFileReader::Failure{EXDEV, true});
        const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        FileHandle next(::openat(folder.get(), component.c_str(), flags));
        if (!next && errno == ENOENT && (::mkdirat(folder.get(), component.c_str(), 0777) == 0 || errno == EEXIST))
            next = FileHandle(::openat(folder.get(), component.c_str(), flags));
        if (!next) return std::unexpected(RegularFileReader::Failure{errno, errno == ELOOP || errno == ENOTDIR});
        folder = std::move(next);
    }
    return folder;
}

// Why the folder `relative` below `realRoot` could not be opened for `file` when something on the
// way is not a folder: a link there that leads nowhere inside the site means the folder is gone;
// one that leads (or would lead) out of it, that the file leads outside the site.
FileWriteError folderError(const fs::path& file, const fs::path& realRoot, const fs::path& relative, int code) {
    fs::path at = realRoot;
    for (const auto& component : relative) {
        at /= component;
        struct stat status {};
        if (::lstat(at.c_str(), &status) != 0) break;
        if (!S_ISLNK(status.st_mode)) continue;
        std::error_code ec;
        fs::path led = fs::read_symlink(at, ec);
        if (ec) break;
        if (led.is_relative()) led = at.parent_path() / led;
        const fs::path real = fs::weakly_canonical(led, ec);
        if (ec || !RegularFileReader::isInside(real, realRoot)) return outsideError(file);
        if (!fs::exists(real, ec)) return errorFor(file, ENOENT, "its folder \u201C" + component.string() + "\u201D is gone");
        break;
    }
    return errorFor(file, code);
}

std::expected<Destination, FileWriteError> openDestination(const fs::path& file, const fs::path& target,
                                                           const fs::path& root, bool makeFolders, bool followName) {
    if (root.empty()) {
        FileHandle folder(::open(target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return std::unexpected(errorFor(file, errno));
        return Destination{std::move(folder), target.filename().string()};
    }
    std::error_code ec;
    fs::path realRoot = fs::canonical(root, ec);
    if (ec) return std::unexpected(errorFor(file, ec.value()));
    fs::path now = resolveTarget(target, followName);
    if (!RegularFileReader::isInside(now, realRoot)) return std::unexpected(outsideError(file));
    FileHandle rootFolder(::open(realRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFolder) return std::unexpected(errorFor(file, errno));
    const fs::path relative = now.parent_path().lexically_relative(realRoot);
    auto folder = makeFolders ? makeFoldersBeneath(rootFolder.get(), relative)
                              : RegularFileReader::openFolderBeneath(rootFolder.get(), relative);
    if (!folder) {
        // A folder on the way that is now a link was swapped after the check above.
        if (folder.error().code == ELOOP) return std::unexpected(outsideError(file));
        if (folder.error().refused) return std::unexpected(folderError(file, realRoot, relative, folder.error().code));
        return std::unexpected(errorFor(file, folder.error().code));
    }
    return Destination{std::move(*folder), now.filename().string()};
}

// How the file `name` in `folder`, reached through the link `link` (0: none), differs from what
// `seen` says it was: nothing when its stamp is the same or, its stamp changed, it still holds the
// same text.
FileConflict conflictWith(int folder, const std::string& name, const FileDiskRecord::State& seen, std::uint64_t link) {
    struct stat now {};
    const bool present = ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present) return seen.stamp ? FileConflict::removed : FileConflict::none;
    auto stamp = FileStamp::of(now);
    stamp.link = link;
    if (seen.stamp && stamp == *seen.stamp) return FileConflict::none;
    // Read only when the stamp differs: the text decides.
    FileHandle fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return FileConflict::changed;
    std::string bytes;
    if (RegularFileReader::readAll(fd.get(), static_cast<size_t>(opened.st_size), bytes) != 0) return FileConflict::changed;
    auto text = UTF8::decode(bytes);
    return text && seen.text == *text ? FileConflict::none : FileConflict::changed;
}

// Whether a guarded write finds a link put in the page's place since its record last saw it.
bool linkPutInPlace(const fs::path& file, const FileWriteGuard* guard) {
    return guard && guard->record && guard->record->seesNewLinkAt(file);
}

// Gives the new file `fd` the owner and group of the file it replaces, as far as this process
// may: all of it as root, else the group when the saver belongs to it. Otherwise the saver owns
// the new file, as any new file of theirs.
void keepOwner(int fd, const struct stat& replaced) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return;
    if (made.st_uid == replaced.st_uid && made.st_gid == replaced.st_gid) return;
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) == 0) return;
    if (made.st_gid != replaced.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
}

} // namespace

bool FileWriteQueue::isTemporaryName(std::string_view name) {
    if (!name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix)) return false;
    name.remove_prefix(temporaryPrefix.size());
    name.remove_suffix(temporarySuffix.size());
    // The target's name (at least one character), "-", the random part.
    if (name.size() < 1 + 1 + temporaryRandomLength) return false;
    if (name[name.size() - temporaryRandomLength - 1] != '-') return false;
    for (char c : name.substr(name.size() - temporaryRandomLength)) {
        if (!g_ascii_isalnum(c)) return false;
    }
    return true;
}

size_t FileWriteQueue::removeAbandonedTemporaries(const fs::path& folder, std::chrono::seconds untouchedFor) {
    size_t removed = 0;
    std::error_code ec;
    auto options = fs::directory_options::skip_permission_denied;
    for (auto it = fs::recursive_directory_iterator(folder, options, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        std::error_code typeError;
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
            // Folders a site scan does not visit: nothing of ours is ever written there.
            if (SiteGraphBuilder::isSkippedName(name)) it.disable_recursion_pending();
            continue;
        }
        if (!isTemporaryName(name)) continue;
        // Another process's save (a second instance's window) may be writing this one now: only
        // a file nothing has written for a while is abandoned. A save writes its temporary file
        // within moments; the clock is read for each file, after the file's stamp.
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec - status.st_mtim.tv_sec < untouchedFor.count()) continue;
        std::lock_guard lock(mutex_);
        if (temporaries_.contains(name)) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

FileWriteQueue& FileWriteQueue::shared() {
    static FileWriteQueue* queue = new FileWriteQueue(); // lives to the end of the process
    return *queue;
}

std::shared_ptr<FileWriteQueue::FileLine> FileWriteQueue::line(const fs::path& target) {
    // Called with mutex_ held.
    auto& slot = lines_[target.string()];
    if (!slot) slot = std::make_shared<FileLine>();
    return slot;
}

FileWriteTicket FileWriteQueue::reserve(const fs::path& file, const fs::path& root) {
    fs::path target = resolveTarget(file);
    std::lock_guard lock(mutex_);
    auto fileLine = line(target);
    return FileWriteTicket(file, target, root, ++fileLine->nextSequence);
}

FileWriteResult FileWriteQueue::write(const FileWriteTicket& ticket, std::string_view bytes) {
    std::shared_ptr<FileLine> fileLine;
    {
        std::lock_guard lock(mutex_);
        fileLine = line(ticket.target());
    }
    std::lock_guard writing(fileLine->writing);
    return writeLocked(*fileLine, ticket, bytes, nullptr);
}

FileWriteResult FileWriteQueue::write(const FileWriteTicket& ticket, std::string_view bytes, const FileWriteGuard& guard) {
    std::shared_ptr<FileLine> fileLine;
    {
        std::lock_guard lock(mutex_);
        fileLine = line(ticket.target());
    }
    std::lock_guard writing(fileLine->writing);
    return writeLocked(*fileLine, ticket, bytes, &guard);
}

FileWriteResult FileWriteQueue::write(const FileWriteTicket& ticket, std::u16string_view text) {
    return write(ticket, std::string_view(UTF8::encode(text)));
}

FileWriteResult FileWriteQueue::writeBytesNow(const fs::path& file, std::string_view bytes, const fs::path& root) {
    return writeBytesNow(file, bytes, root, FileWriteGuard{});
}

FileWriteResult FileWriteQueue::writeNow(const fs::path& file, std::u16string_view text, const fs::path& root,
                                         const FileWriteGuard& guard) {
    std::string bytes = UTF8::encode(text);
    return writeBytesNow(file, bytes, root, guard);
}

FileWriteResult FileWriteQueue::writeBytesNow(const fs::path& file, std::string_view bytes, const fs::path& root,
                                              const FileWriteGuard& guard) {
    // The user's choice to write the page over a link put in its place replaces the link: the
    // page's own name gets a file of its own, and what the link leads to stays as it was.
    const bool ownName = guard.replaceAnyway && linkPutInPlace(file, &guard);
    fs::path target = resolveTarget(file, !ownName);
    std::shared_ptr<FileLine> fileLine;
    {
        std::lock_guard lock(mutex_);
        fileLine = line(target);
    }
    // The sequence is taken with the file's write lock held, so no write of this file can
    // land between taking it and writing: this write is never superseded.
    std::lock_guard writing(fileLine->writing);
    std::uint64_t sequence;
    {
        std::lock_guard lock(mutex_);
        sequence = ++fileLine->nextSequence;
    }
    return writeLocked(*fileLine, FileWriteTicket(file, target, root, sequence, ownName), bytes,
                       guard.record ? &guard : nullptr);
}

FileWriteResult FileWriteQueue::writeNow(const fs::path& file, std::u16string_view text, const fs::path& root) {
    std::string bytes = UTF8::encode(text);
    return writeBytesNow(file, bytes, root);
}

void FileWriteQueue::setBeforeReplaceHook(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(mutex_);
    beforeReplace_ = std::move(hook);
}

std::string FileWriteError::linkMessage(const fs::path& file, const fs::path& root) {
    const std::string name = "\u201C" + file.filename().string() + "\u201D";
    std::error_code ec;
    fs::path led = fs::read_symlink(file, ec);
    if (ec) return conflictMessage(file, FileConflict::changed);
    if (led.is_relative()) led = file.parent_path() / led;
    std::error_code rootError;
    const fs::path realRoot = root.empty() ? fs::path() : fs::canonical(root, rootError);
    const fs::path real = fs::weakly_canonical(led, ec);
    if (!root.empty() && !ec && !rootError && RegularFileReader::isInside(real, realRoot))
        return name + " is now a link to " + real.lexically_relative(realRoot).generic_string() + ".";
    return name + " is now a link that leads outside the site.";
}

std::string FileWriteError::conflictMessage(const fs::path& file, FileConflict conflict) {
    std::string name = "\u201C" + file.filename().string() + "\u201D";
    if (conflict == FileConflict::removed) return name + " was deleted or moved by another program.";
    return name + " was changed by another program.";
}

FileWriteResult FileWriteQueue::writeLocked(FileLine& fileLine, const FileWriteTicket& ticket, std::string_view bytes,
                                            const FileWriteGuard* guard) {
    if (fileLine.anyLanded && ticket.sequence() < fileLine.landed) return FileWriteOutcome::superseded;
    const fs::path& file = ticket.file_;
    const fs::path& target = ticket.target();

    // A link put in the page's place since the window last read or wrote it is never written
    // through: whatever it leads to is another file, another page's perhaps. Only the user's
    // choice to write anyway goes ahead, over the page's own name (its ticket says so).
    if (!ticket.ownName_ && linkPutInPlace(file, guard))
        return std::unexpected(FileWriteError{FileWriteError::linkMessage(file, ticket.root_), 0, FileConflict::changed});
    // The link the page is reached through, one the record has seen; none for its own name.
    const std::uint64_t link = ticket.ownName_ ? 0 : FileStamp::linkAt(file);

    auto destination = openDestination(file, target, ticket.root_, guard && guard->makeFolders, !ticket.ownName_);
    if (!destination) return std::unexpected(destination.error());
    const int folder = destination->folder.get();
    const std::string& name = destination->name;

    struct stat existing {};
    bool exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(existing.st_mode)) {
        // A link that leads nowhere is replaced, as it would be when reserved; one that leads
        // somewhere appeared after the target was resolved, and is never written through.
        struct stat led {};
        if (!ticket.ownName_ && ::fstatat(folder, name.c_str(), &led, 0) == 0)
            return std::unexpected(ticket.root_.empty() ? errorFor(file, EAGAIN, "it was replaced by a link while saving")
                                                        : outsideError(file));
        exists = false;
    }
    if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(errorFor(file, EISDIR));
    // Renaming would replace a file the user made read-only; respect its permissions instead.
    if (exists && ::faccessat(folder, name.c_str(), W_OK, 0) != 0) return std::unexpected(errorFor(file, errno));

    // A page with other names keeps them all: only writing the file itself reaches every name.
    if (exists && S_ISREG(existing.st_mode) && existing.st_nlink > 1)
        return writeInPlace(fileLine, ticket, folder, name, bytes, guard, link);

    std::string temporary;
    FileHandle fd;
    {
        std::lock_guard lock(mutex_);
        fd = createTemporary(folder, name, temporary);
        if (!fd) return std::unexpected(errorFor(file, errno));
        temporaries_.insert(temporary);
    }
    auto fail = [&](int code) -> FileWriteResult {
        fd = FileHandle();
        ::unlinkat(folder, temporary.c_str(), 0);
        std::lock_guard lock(mutex_);
        temporaries_.erase(temporary);
        return std::unexpected(errorFor(file, code));
    };
    mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~processUmask());
    if (!writeAll(fd.get(), bytes)) return fail(errno);
    // Before the mode: a change of owner clears the set-user and set-group bits.
    if (exists) keepOwner(fd.get(), existing);
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    // The file the rename puts in place is this one: its stamp is what the guard's record keeps.
    auto writtenStamp = FileStamp::ofDescriptor(fd.get());
    if (writtenStamp) writtenStamp->link = link;
    if (::close(fd.release()) != 0) return fail(errno);

    runBeforeReplaceHook(target);

    // From the check to the replace the record stays locked, so a check of the window's own
    // never sees the new file before the record does.
    std::unique_lock<std::mutex> recordLock;
    if (guard && guard->record) {
        recordLock = std::unique_lock(guard->record->mutex_);
        if (!guard->replaceAnyway) {
            const auto conflict = conflictWith(folder, name, guard->record->state_, link);
            if (conflict != FileConflict::none && !(conflict == FileConflict::removed && guard->mayRecreate)) {
                fail(0);
                return std::unexpected(FileWriteError{FileWriteError::conflictMessage(file, conflict), 0, conflict});
            }
        }
    }

    OwnWrites::renaming(temporary, name);
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) return fail(errno);
    if (recordLock) {
        guard->record->state_ = FileDiskRecord::State{writtenStamp, guard->text};
        recordLock.unlock();
    }
    {
        std::lock_guard lock(mutex_);
        temporaries_.erase(temporary);
    }
    // The rename is durable only once the folder's entry is on disk: without this a power cut
    // can bring back the old file, or none.
    syncFolder(folder);
    fileLine.landed = ticket.sequence();
    fileLine.anyLanded = true;
    return FileWriteOutcome::written;
}

void FileWriteQueue::setInPlaceCalls(InPlaceCalls calls) {
    std::lock_guard lock(mutex_);
    inPlace_ = std::move(calls);
}

void FileWriteQueue::runBeforeReplaceHook(const fs::path& target) {
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = beforeReplace_;
    }
    if (hook) hook(target);
}

FileWriteResult FileWriteQueue::writeInPlace(FileLine& fileLine, const FileWriteTicket& ticket, int folder,
                                             const std::string& name, std::string_view bytes,
                                             const FileWriteGuard* guard, std::uint64_t link) {
    const fs::path& file = ticket.file_;
    runBeforeReplaceHook(ticket.target());

    // The record stays locked from the check to the end of the write, as for a replace.
    std::unique_lock<std::mutex> recordLock;
    if (guard && guard->record) {
        recordLock = std::unique_lock(guard->record->mutex_);
        if (!guard->replaceAnyway) {
            if (auto conflict = conflictWith(folder, name, guard->record->state_, link); conflict != FileConflict::none)
                return std::unexpected(FileWriteError{FileWriteError::conflictMessage(file, conflict), 0, conflict});
        }
    }
    InPlaceCalls calls;
    {
        std::lock_guard lock(mutex_);
        calls = inPlace_;
    }
    // Not blocking: a pipe put in the page's place fails here instead of waiting for a reader.
    // Open for reading too: the page's text is kept, to be put back should the write fail part-way.
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool keepsOldText = true;
    FileHandle fd(::openat(folder, name.c_str(), O_RDWR | flags));
    if (!fd && errno == EACCES) {
        // A page its owner may write but not read has no copy to put back.
        keepsOldText = false;
        fd = FileHandle(::openat(folder, name.c_str(), O_WRONLY | flags));
    }
    if (!fd) return std::unexpected(errorFor(file, errno == ELOOP ? EAGAIN : errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return std::unexpected(errorFor(file, errno));
    if (!S_ISREG(opened.st_mode)) return std::unexpected(errorFor(file, EAGAIN, "it was replaced while saving"));
    std::string oldText;
    if (keepsOldText) {
        if (int error = RegularFileReader::readAll(fd.get(), static_cast<size_t>(opened.st_size), oldText); error != 0)
            return std::unexpected(errorFor(file, error));
    }
    // The room for the whole text is taken first, so a full disk stops the save before the page
    // is touched. Where the file system cannot reserve room, the free room is counted instead.
    const auto size = static_cast<off_t>(bytes.size());
    if (size > 0) {
        const int reserved = calls.reserve ? calls.reserve(fd.get(), size) : reserveRoom(fd.get(), size);
        if (reserved == EOPNOTSUPP || reserved == ENOSYS) {
            const auto room = calls.freeRoom ? calls.freeRoom(fd.get()) : freeRoom(fd.get());
            if (room && *room < roomNeeded(opened, bytes.size())) return std::unexpected(errorFor(file, ENOSPC));
        } else if (reserved != 0) {
            return std::unexpected(errorFor(file, reserved));
        }
    }
    // A write that fails part-way (the disk filled up meanwhile, or the room could not be
    // counted) puts the old text back: it fits in the blocks it had.
    auto putBack = [&](int code) -> FileWriteResult {
        if (keepsOldText && writeFromStart(fd.get(), oldText))
            (void)(::ftruncate(fd.get(), static_cast<off_t>(oldText.size())) == 0 && ::fsync(fd.get()) == 0);
        return std::unexpected(errorFor(file, code));
    };
    if (!(calls.write ? calls.write(fd.get(), bytes) : writeFromStart(fd.get(), bytes))) return putBack(errno);
    if (::ftruncate(fd.get(), size) != 0) return putBack(errno);
    if (::fsync(fd.get()) != 0) return putBack(errno);
    auto writtenStamp = FileStamp::ofDescriptor(fd.get());
    if (writtenStamp) writtenStamp->link = link;
    if (::close(fd.release()) != 0) return std::unexpected(errorFor(file, errno));
    if (recordLock) guard->record->state_ = FileDiskRecord::State{writtenStamp, guard->text};
    fileLine.landed = ticket.sequence();
    fileLine.anyLanded = true;
    return FileWriteOutcome::written;
}

} // namespace tarnwick

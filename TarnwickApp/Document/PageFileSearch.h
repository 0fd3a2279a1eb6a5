#pragma once
#include "TarnwickApp/Support/FileStamp.h"
#include "TarnwickCore/Site/EditableDocument.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Where a page's own file stands now that its name no longer holds it: another program moved it
// (or swapped it with another page, moved it over one, or kept a second name of it and deleted
// the first). A file is the page's only when it is exactly what the window last saw there: the
// same device and inode, and the size and modification time the window last saw (a move keeps
// them, and the window's own saves update them). A new file given the inode of one deleted is
// another file; so is a link to the page's file, which is not a page of the site.
struct PageFileSearch {
    // Whether the file `now` at the page's name (none: no regular file there) is no longer the
    // one the window last saw there, `seen`: another file, or the page's own reached through a
    // link put in its place. The page's file then may stand under another name.
    static bool nameLostFile(const std::optional<FileStamp>& now, const FileStamp& seen);
    // Whether `file` is the one the window last saw as the page's, as described above.
    static bool holdsFile(const std::filesystem::path& file, const FileStamp& seen);
    // The listed name, other than `ownPath`, that holds the page's file; none when no listed
    // name does. Reads each listed file's status: a worker's job on a large site.
    static std::optional<std::u16string> find(const std::vector<EditableDocument>& listed, std::u16string_view ownPath,
                                              const FileStamp& seen);
};

} // namespace tarnwick

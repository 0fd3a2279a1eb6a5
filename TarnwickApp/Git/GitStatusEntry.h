#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One entry of git's machine-readable status ("status --porcelain=v1 -z"): its two status
// letters and its path exactly as the file system names it (git's bytes, never quoted, relative
// to the repository's top level), with the path it came from for a rename or a copy.
struct GitStatusEntry {
    std::string letters; // two characters, as in git's short status
    std::string path;
    std::optional<std::string> originalPath;

    // Every entry of such output, in git's order.
    static std::vector<GitStatusEntry> parse(std::string_view output);

    // Whether the entry is about `path`: as its path or, for a rename or copy, as the one it
    // came from. Exact and case-sensitive, byte for byte.
    bool names(std::string_view path) const;

    // The entry as a line for people: the letters, a blank and the path ("R  old -> new" for a
    // rename), each name shown as the file is named (see shownPath).
    std::string line() const;
    // A path on one line of text: UTF-8 as it is; a line break, tab or other control character
    // as its visible symbol (U+2400 on); a byte that is not UTF-8 as git writes it, "\ooo".
    static std::string shownPath(std::string_view path);

    friend bool operator==(const GitStatusEntry&, const GitStatusEntry&) = default;
};

// The lines of a list of entries, in order.
std::vector<std::string> statusLines(const std::vector<GitStatusEntry>& entries);

} // namespace tarnwick

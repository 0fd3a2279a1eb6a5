#include "TarnwickApp/Git/GitStatusEntry.h"

#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>

namespace tarnwick {

namespace {

// The length of the UTF-8 sequence `bytes` starts with; 0 when it does not start with one.
size_t sequenceLength(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    if (lead < 0x80) return 1;
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > bytes.size()) return 0;
    return UTF8::decode(bytes.substr(0, length)) ? length : 0;
}

// U+2400 + c for the controls below a blank, U+2421 for DEL, U+2424 (newline) for the line
// breaks beyond ASCII: a name holding one must not break the line it is shown on.
std::string_view visibleSymbol(std::string_view sequence, std::string& buffer) {
    if (sequence.size() == 1) {
        const auto c = static_cast<unsigned char>(sequence.front());
        if (c >= 0x20 && c != 0x7F) return sequence;
        buffer = u8(std::u16string(1, static_cast<char16_t>(c == 0x7F ? 0x2421 : 0x2400 + c)));
        return buffer;
    }
    if (sequence == "\xC2\x85" || sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") return "\xE2\x90\xA4";
    return sequence;
}

} // namespace

std::vector<GitStatusEntry> GitStatusEntry::parse(std::string_view output) {
    std::vector<GitStatusEntry> entries;
    auto next = [&]() -> std::optional<std::string_view> {
        if (output.empty()) return std::nullopt;
        const size_t end = output.find('\0');
        std::string_view piece = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        return piece;
    };
    while (auto piece = next()) {
        // "XY PATH"; a rename or copy (R or C in either column) is followed by the path it came from.
        if (piece->size() < 4 || (*piece)[2] != ' ') continue;
        GitStatusEntry entry{std::string(piece->substr(0, 2)), std::string(piece->substr(3)), std::nullopt};
        if (entry.letters.find_first_of("RC") != std::string::npos) {
            if (auto original = next()) entry.originalPath = std::string(*original);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool GitStatusEntry::names(std::string_view file) const { return path == file || originalPath == file; }

std::string GitStatusEntry::line() const {
    std::string text = letters + ' ';
    if (originalPath) text += shownPath(*originalPath) + " -> ";
    return text + shownPath(path);
}

std::string GitStatusEntry::shownPath(std::string_view path) {
    std::string shown;
    shown.reserve(path.size());
    std::string buffer;
    while (!path.empty()) {
        const size_t length = sequenceLength(path);
        if (length == 0) {
            shown += fmt::format("\\{:03o}", static_cast<unsigned char>(path.front()));
            path.remove_prefix(1);
            continue;
        }
        shown += visibleSymbol(path.substr(0, length), buffer);
        path.remove_prefix(length);
    }
    return shown;
}

std::vector<std::string> statusLines(const std::vector<GitStatusEntry>& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const auto& entry : entries) lines.push_back(entry.line());
    return lines;
}

} // namespace tarnwick

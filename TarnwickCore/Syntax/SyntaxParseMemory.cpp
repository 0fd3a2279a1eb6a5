#include "TarnwickCore/Syntax/SyntaxParseMemory.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {

// The point (row, byte column) of a UTF-16 offset in the UTF-16LE encoding tree-sitter reads:
// rows count line feeds, as tree-sitter does.
TSPoint pointAt(std::u16string_view text, size_t offset) {
    const std::u16string_view before = text.substr(0, offset);
    const auto rows = static_cast<uint32_t>(std::count(before.begin(), before.end(), u'\n'));
    const size_t lineFeed = before.rfind(u'\n');
    const size_t lineStart = lineFeed == std::u16string_view::npos ? 0 : lineFeed + 1;
    return TSPoint{rows, static_cast<uint32_t>((offset - lineStart) * 2)};
}

// The point `offset` reaches from `start` (at `startPoint`), reading only the text between them.
TSPoint pointFrom(std::u16string_view text, size_t start, TSPoint startPoint, size_t offset) {
    const std::u16string_view between = text.substr(start, offset - start);
    const auto rows = static_cast<uint32_t>(std::count(between.begin(), between.end(), u'\n'));
    if (rows == 0) return TSPoint{startPoint.row, startPoint.column + static_cast<uint32_t>((offset - start) * 2)};
    const size_t lineStart = start + between.rfind(u'\n') + 1;
    return TSPoint{startPoint.row + rows, static_cast<uint32_t>((offset - lineStart) * 2)};
}

} // namespace

SyntaxParseMemory::~SyntaxParseMemory() { forgetTree(); }

void SyntaxParseMemory::update(const SharedText& text) {
    if (shared_.sharesStorageWith(text) && text_.size() == text.size()) return;
    const size_t oldLength = text_.size(), newLength = text.size();
    // What the string holds is `shared_` exactly, so the two compare chunk by chunk.
    const size_t prefix = shared_.commonPrefix(text);
    const size_t suffix = shared_.commonSuffix(text, std::min(oldLength, newLength) - prefix);
    const size_t oldEnd = oldLength - suffix, newEnd = newLength - suffix;
    TSInputEdit edit{};
    edit.start_byte = static_cast<uint32_t>(prefix * 2);
    edit.old_end_byte = static_cast<uint32_t>(oldEnd * 2);
    edit.new_end_byte = static_cast<uint32_t>(newEnd * 2);
    edit.start_point = pointAt(text_, prefix);
    edit.old_end_point = pointFrom(text_, prefix, edit.start_point, oldEnd);
    // In place: the string keeps its storage unless the text outgrows it.
    text_.replace(prefix, oldEnd - prefix, text.substr(prefix, newEnd - prefix));
    shared_ = text;
    edit.new_end_point = pointFrom(text_, prefix, edit.start_point, newEnd);
    if (tree_) ts_tree_edit(tree_, &edit);
    ++version_;
    lastEdit_ = edit;
}

SyntaxParseMemory::Edit SyntaxParseMemory::editSince(uint64_t version) const {
    if (version == version_) return {};
    if (version + 1 == version_) return {Edit::Count::one, lastEdit_};
    return {Edit::Count::several, {}};
}

TSTree* SyntaxParseMemory::takeTree(const TSLanguage* language) {
    if (!tree_ || language_ != language) {
        forgetTree();
        return nullptr;
    }
    language_ = nullptr;
    return std::exchange(tree_, nullptr);
}

void SyntaxParseMemory::keepTree(const TSTree* tree, const TSLanguage* language) {
    forgetTree();
    if (!tree) return;
    tree_ = ts_tree_copy(tree);
    language_ = language;
}

void SyntaxParseMemory::forgetTree() {
    if (tree_) ts_tree_delete(tree_);
    tree_ = nullptr;
    language_ = nullptr;
}

} // namespace tarnwick

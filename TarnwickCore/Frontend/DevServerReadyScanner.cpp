#include "TarnwickCore/Frontend/DevServerReadyScanner.h"

#include <algorithm>

namespace tarnwick {

namespace {
constexpr size_t longestWord() {
    size_t longest = 0;
    for (auto word : DevServerReadyScanner::readyWords) longest = std::max(longest, word.size());
    return longest;
}
} // namespace

bool DevServerReadyScanner::scan(std::u16string_view piece) {
    const size_t carried = tail_.size();
    std::u16string text = std::move(tail_);
    text += filter_.feed(piece);
    // Only words that end in this piece count: one that ended in the piece before was told then.
    const bool found = std::ranges::any_of(readyWords, [&](std::u16string_view word) {
        const size_t from = carried + 1 > word.size() ? carried + 1 - word.size() : 0;
        return text.find(word, from) != std::u16string::npos;
    });
    const size_t keep = std::min(text.size(), longestWord() - 1);
    tail_ = text.substr(text.size() - keep);
    return found;
}

void DevServerReadyScanner::reset() {
    filter_.reset();
    tail_.clear();
}

} // namespace tarnwick

/*
 * Renders a line diff of two texts. Canonically equivalent texts give a fixed message. Otherwise
 * the leading lines that are identical in both are set aside, each remaining line gets an integer
 * for its NFC form, and LineTableWalk turns the two number lists into equal, remove and insert
 * steps. Every step is then written under a single "@@". The stop token is checked after numbering
 * and is also passed into the walk, so abandoned work yields no text. work() wraps the texts into
 * a callable to run elsewhere.
 */
#include "TarnwickCore/Site/UnifiedDiff.h"

#include "TarnwickCore/Site/LineTableWalk.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace tarnwick {

namespace {

using Step = LineTableWalk::Step;

bool isASCII(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

// Lines compare as Unicode text (canonical equivalence): each distinct NFC form gets a number,
// so the algorithms below compare integers. The keys are views into the texts themselves; only
// a line whose NFC form differs from it is copied.
void numberLines(const std::vector<std::u16string_view>& oldLines, const std::vector<std::u16string_view>& newLines,
                 size_t from, std::vector<uint32_t>& a, std::vector<uint32_t>& b) {
    // Only lines after the common prefix are counted. The table size is a power of two at least
    // twice that count, so it is at most half full and every probe reaches an empty slot. Example:
    // 5 and 7 lines with 2 shared give a total of 8 and a capacity of 16.
    const size_t total = oldLines.size() + newLines.size() - 2 * from;
    size_t capacity = 16;
    while (capacity < total * 2) capacity *= 2;
    std::vector<uint32_t> slots(capacity, 0);  // a distinct line's number + 1; 0 is empty
    std::vector<std::u16string_view> keys;
    // A deque keeps its elements in place as it grows, so the views held in keys stay valid. A
    // vector could move the strings and leave those views dangling.
    std::deque<std::u16string> normalizedCopies;
    keys.reserve(total);
    const std::hash<std::u16string_view> hash;
    auto number = [&](std::u16string_view line) {
        std::u16string_view key = line;
        if (!isASCII(line)) {
            std::u16string normalized = TextUtilities::nfc(line);
            // A line that NFC leaves unchanged is keyed by a view into the original text, with no
            // copy.
            if (normalized != line) key = normalizedCopies.emplace_back(std::move(normalized));
        }
        for (size_t slot = hash(key) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
            if (slots[slot] == 0) {
                keys.push_back(key);
                slots[slot] = static_cast<uint32_t>(keys.size());
                // Numbers start at zero; slots store the number plus one so that 0 can mark an
                // empty slot.
                return static_cast<uint32_t>(keys.size() - 1);
            }
            // Lines with the same NFC form share a number, so lines that differ only in
            // composition compare as equal.
            if (keys[slots[slot] - 1] == key) return slots[slot] - 1;
        }
    };
    a.reserve(oldLines.size() - from);
    b.reserve(newLines.size() - from);
    for (size_t i = from; i < oldLines.size(); ++i) a.push_back(number(oldLines[i]));
    for (size_t j = from; j < newLines.size(); ++j) b.push_back(number(newLines[j]));
}

std::vector<std::u16string_view> lines(std::u16string_view text) { return TextUtilities::split(text, u'\n'); }

} // namespace

std::u16string UnifiedDiff::make(std::u16string_view oldText, std::u16string_view newText, std::u16string_view filePath,
                                 std::u16string_view oldLabel, std::u16string_view newLabel) {
    // A default-constructed stop_token never reports a stop request, so the stop checks in the
    // stoppable version never fire here.
    return *make(oldText, newText, filePath, oldLabel, newLabel, std::stop_token());
}

UnifiedDiff::Work UnifiedDiff::work(SharedText oldText, SharedText newText, std::u16string filePath,
                                    std::u16string oldLabel, std::u16string newLabel) {
    // The texts are made one string each where the work runs, not where it is asked for.
    return [oldText = std::move(oldText), newText = std::move(newText), filePath = std::move(filePath),
            oldLabel = std::move(oldLabel), newLabel = std::move(newLabel)](std::stop_token stop) {
        return make(oldText.string(), newText.string(), filePath, oldLabel, newLabel, stop);
    };
}

std::optional<std::u16string> UnifiedDiff::make(std::u16string_view oldText, std::u16string_view newText,
                                                std::u16string_view filePath, std::u16string_view oldLabel,
                                                std::u16string_view newLabel, std::stop_token stop) {
    // Equivalence is tested on the whole texts, so texts that differ only in composition give this
    // message instead of a diff.
    if (TextUtilities::canonicallyEquivalent(oldText, newText)) return u"No changes from opened baseline.";
    const auto oldLines = lines(oldText);
    const auto newLines = lines(newText);
    // Lines equal code unit for code unit at the start are kept whatever the rest holds, so only
    // the lines after them are numbered and compared.
    size_t same = 0;
    while (same < oldLines.size() && same < newLines.size() && oldLines[same] == newLines[same]) ++same;
    std::vector<uint32_t> a, b;
    numberLines(oldLines, newLines, same, a, b);
    if (stop.stop_requested()) return std::nullopt;

    auto operations = LineTableWalk::operations(a, b, stop);
    if (!operations) return std::nullopt;
    std::vector<LineTableWalk::Operation> ops;
    ops.reserve(same + operations->size());
    // Prefix lines are identical in both texts, so each index names the same line on both sides.
    for (size_t i = 0; i < same; ++i) ops.push_back({Step::equal, static_cast<uint32_t>(i)});
    for (auto op : *operations) ops.push_back({op.step, static_cast<uint32_t>(op.line + same)});
    // Frees the step list from the walk before the output string is built.
    operations.reset();

    std::u16string out;
    // Reserves space for both headers (path twice, both labels, and the 18 fixed characters within
    // the 20) plus each line with its mark and newline, so the appends below need no reallocation.
    size_t size = filePath.size() * 2 + oldLabel.size() + newLabel.size() + 20;
    for (const auto& op : ops) size += (op.step == Step::insert ? newLines[op.line] : oldLines[op.line]).size() + 2;
    out.reserve(size);
    out.append(u"--- ").append(filePath).append(u" (").append(oldLabel).append(u")\n");
    out.append(u"+++ ").append(filePath).append(u" (").append(newLabel).append(u")\n");
    // A single hunk marker with no line ranges; every line of both texts follows it.
    out.append(u"@@");
    for (const auto& op : ops) {
        out += u'\n';
        switch (op.step) {
        // Equal lines are printed from the old text, so a line that changed only in composition
        // shows its old form.
        case Step::equal: out.append(u" ").append(oldLines[op.line]); break;
        case Step::remove: out.append(u"-").append(oldLines[op.line]); break;
        case Step::insert: out.append(u"+").append(newLines[op.line]); break;
        }
    }
    return out;
}

} // namespace tarnwick

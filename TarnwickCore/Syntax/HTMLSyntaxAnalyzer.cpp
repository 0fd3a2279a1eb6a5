#include "TarnwickCore/Syntax/HTMLSyntaxAnalyzer.h"

#include "TarnwickCore/Syntax/SyntaxParseMemory.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>

namespace tarnwick {

namespace {

using Text = std::u16string_view;

bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isNameUnit(char16_t c) {
    return isLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u':' || c == u'_';
}
bool isReferenceUnit(char16_t c) { return isNameUnit(c) || c == u'#'; }
bool isWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Index just after the first `marker` at or after `from`, or the text's length.
size_t skipUntil(Text text, size_t from, Text marker) {
    if (from > text.size()) return text.size();
    size_t found = text.find(marker, from);
    return found == Text::npos ? text.size() : found + marker.size();
}

// Index just after the first `unit` at or after `from`, or the text's length.
size_t skipPast(Text text, size_t from, char16_t unit) {
    if (from >= text.size()) return text.size();
    size_t found = text.find(unit, from);
    return found == Text::npos ? text.size() : found + 1;
}

bool startsWith(Text text, size_t at, Text marker) {
    return at <= text.size() && text.size() - at >= marker.size() && text.substr(at, marker.size()) == marker;
}

std::string lowercasedASCII(Text text, size_t from, size_t to) {
    std::string name;
    name.reserve(to - from);
    for (size_t k = from; k < to; ++k) {
        char16_t c = text[k];
        name += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    return name;
}

void add(std::vector<HTMLSyntaxSpan>& spans, HTMLSyntaxKind kind, size_t from, size_t to) {
    spans.push_back({kind, TextRange{from, to - from}});
}

struct TagScan {
    std::optional<size_t> end;  // just after the tag; nothing when the tag was not complete
    bool ranOffEnd = false;     // the tag was cut off by the end of the text
};

TagScan scanTagSpans(Text text, size_t i, std::vector<HTMLSyntaxSpan>& spans) {
    const size_t n = text.size();
    const TagScan offEnd{std::nullopt, true};
    size_t p = i + 1;
    if (p >= n) return offEnd;
    bool closing = false;
    if (text[p] == u'/') {
        closing = true;
        ++p;
        if (p >= n) return offEnd;
    }
    if (!isLetter(text[p])) return {};
    add(spans, HTMLSyntaxKind::tagBracket, i, closing ? i + 2 : i + 1);
    size_t nameEnd = p;
    while (nameEnd < n && isNameUnit(text[nameEnd])) ++nameEnd;
    add(spans, HTMLSyntaxKind::tagName, p, nameEnd);
    if (nameEnd >= n) return offEnd;

    size_t r = nameEnd;
    while (true) {
        while (r < n && isWhite(text[r])) ++r;
        if (r >= n) return offEnd;
        if (text[r] == u'/') {
            if (r + 1 < n && text[r + 1] == u'>') {
                add(spans, HTMLSyntaxKind::tagBracket, r, r + 2);
                return {r + 2, false};
            }
            ++r;
            if (r >= n) return offEnd;
            continue;
        }
        if (text[r] == u'>') {
            add(spans, HTMLSyntaxKind::tagBracket, r, r + 1);
            return {r + 1, false};
        }
        size_t nameStop = r;
        while (nameStop < n && !isWhite(text[nameStop]) && text[nameStop] != u'/' && text[nameStop] != u'=' &&
               text[nameStop] != u'>') {
            ++nameStop;
        }
        if (nameStop == r) {  // a stray "="
            ++r;
            continue;
        }
        add(spans, HTMLSyntaxKind::attributeName, r, nameStop);
        r = nameStop;
        while (r < n && isWhite(text[r])) ++r;
        if (r >= n) return offEnd;
        if (text[r] != u'=') continue;  // an attribute without a value
        add(spans, HTMLSyntaxKind::attributeOperator, r, r + 1);
        ++r;
        while (r < n && isWhite(text[r])) ++r;
        if (r >= n) return offEnd;
        size_t valueEnd = r;
        if (text[r] == u'"' || text[r] == u'\'') {
            size_t close = text.find(text[r], r + 1);
            valueEnd = close == Text::npos ? n : close + 1;
        } else {
            while (valueEnd < n && !isWhite(text[valueEnd]) && text[valueEnd] != u'/' && text[valueEnd] != u'>') {
                ++valueEnd;
            }
        }
        if (valueEnd > r) add(spans, HTMLSyntaxKind::attributeValue, r, valueEnd);
        r = valueEnd;
        if (r >= n) return offEnd;
    }
}

// Where the ">" of an opening tag lies when the search for it starts outside quotes at a
// position, and whether a "/" outside quotes came before it. Searches from different "<" that
// reach the same position share the rest of the way, so each position is walked once. Only
// positions from `base` on are asked about; the memo covers as much of the text as was walked.
class OpeningTagEnds {
public:
    OpeningTagEnds(Text text, size_t base) : text_(text), base_(base) {}

    struct End {
        size_t close = 0;  // index of ">"
        bool selfClosing = false;
    };

    std::optional<End> find(size_t from) {
        path_.clear();
        const size_t n = text_.size();
        size_t q = from;
        int32_t result = failed;
        bool slashAhead = false;  // at the position where the walk stopped
        while (true) {
            if (q >= n) break;
            if (known(q)) {
                result = memo_[q - base_];
                slashAhead = result >= 0 && slash_[q - base_];
                break;
            }
            path_.push_back(q);
            char16_t c = text_[q];
            if (c == u'>') {
                result = static_cast<int32_t>(q);
                break;
            }
            if (c == u'"' || c == u'\'') {
                size_t close = text_.find(c, q + 1);
                if (close == Text::npos) break;
                q = close + 1;
            } else {
                ++q;
            }
        }
        // Fill the walked positions from the back so each learns whether a "/" lies ahead.
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            size_t position = *it;
            if (result >= 0 && static_cast<size_t>(result) == position) {
                slashAhead = false;
            } else if (text_[position] == u'/') {
                slashAhead = true;
            }
            cover(position);
            memo_[position - base_] = result;
            slash_[position - base_] = result >= 0 && slashAhead;
        }
        if (result < 0) return std::nullopt;
        return End{static_cast<size_t>(result), slash_[from - base_]};
    }

private:
    static constexpr int32_t unknown = -2;
    static constexpr int32_t failed = -1;

    bool known(size_t position) const { return position - base_ < memo_.size() && memo_[position - base_] != unknown; }

    void cover(size_t position) {
        const size_t needed = position - base_ + 1;
        if (needed <= memo_.size()) return;
        const size_t size = std::min(text_.size() + 1 - base_, std::max(needed, memo_.size() * 2 + 1024));
        memo_.resize(size, unknown);
        slash_.resize(size, false);
    }

    Text text_;
    size_t base_;
    std::vector<int32_t> memo_;
    std::vector<bool> slash_;
    std::vector<size_t> path_;
};

struct OpenTag {
    std::string tagName;
    size_t start = 0;
    size_t openTagEnd = 0;
    size_t startLine = 0;  // 0-based line of `start`

    friend bool operator==(const OpenTag&, const OpenTag&) = default;
};

const std::unordered_set<std::string>& voidElements() {
    // Never destroyed: an analysis still running on a worker when the process exits may read it.
    static const auto* names = new std::unordered_set<std::string>{
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
    return *names;
}

} // namespace

std::vector<HTMLSyntaxSpan> HTMLSyntaxAnalyzer::spans(std::u16string_view text) const {
    std::vector<HTMLSyntaxSpan> result;
    const size_t n = text.size();
    size_t i = 0;
    // A tag cut off by the end of the text is read to the end, and its inside is then read
    // again, where later complete tags get their spans. Each further cut-off tag is read to the
    // end again, and a text of many (every "<a " without ">") would take a read of the tail per
    // tag, its spans as many: after the second, the tail is plain text for tags.
    int tagsCutOff = 0;
    while (i < n) {
        char16_t c = text[i];
        if (c == u'&') {
            if (i + 1 < n && isReferenceUnit(text[i + 1])) {
                size_t run = i + 1;
                while (run < n && isReferenceUnit(text[run])) ++run;
                if (run < n && text[run] == u';') {
                    add(result, HTMLSyntaxKind::entity, i, run + 1);
                    i = run + 1;
                    continue;
                }
            }
            ++i;
            continue;
        }
        if (c != u'<') {
            ++i;
            continue;
        }
        if (startsWith(text, i + 1, u"!--")) {
            size_t end = skipUntil(text, i + 4, u"-->");
            add(result, HTMLSyntaxKind::comment, i, end);
            i = end;
            continue;
        }
        if (i + 1 < n && (text[i + 1] == u'!' || text[i + 1] == u'?')) {
            size_t end = skipPast(text, i, u'>');
            add(result, HTMLSyntaxKind::declaration, i, end);
            i = end;
            continue;
        }
        if (tagsCutOff >= 2) {
            ++i;
            continue;
        }
        TagScan scan = scanTagSpans(text, i, result);
        if (scan.end) {
            i = *scan.end;
        } else {
            if (scan.ranOffEnd) ++tagsCutOff;
            ++i;
        }
    }
    return result;
}

namespace {

// Scanner states are kept about this many units apart, for a later scan to resume from.
constexpr size_t foldCheckpointSpacing = 4096;

// Where the fold scanner stood at the top of its loop.
struct FoldState {
    size_t position = 0;
    size_t line = 0;         // 0-based line of `position`
    size_t examined = 0;     // past every unit read to get here (conservatively)
    size_t regionCount = 0;  // regions made before
    std::vector<OpenTag> stack;
};

// Moves positions and lines of the text before an edit to the text after it; a position inside
// the replaced units has no place.
struct EditMap {
    size_t start = 0, oldEnd = 0, newEnd = 0;
    ptrdiff_t lineDelta = 0;

    std::optional<size_t> position(size_t p) const {
        if (p < start) return p;
        if (p >= oldEnd) return p - oldEnd + newEnd;
        return std::nullopt;
    }
    size_t line(size_t p, size_t line) const {
        return p >= oldEnd ? static_cast<size_t>(static_cast<ptrdiff_t>(line) + lineDelta) : line;
    }
    std::optional<OpenTag> tag(const OpenTag& tag) const {
        auto start = position(tag.start), end = position(tag.openTagEnd);
        if (!start || !end) return std::nullopt;
        return OpenTag{tag.tagName, *start, *end, line(tag.start, tag.startLine)};
    }
};

HTMLFoldRegion makeRegion(const OpenTag& open, size_t closeStart, size_t closeEnd, size_t endLine) {
    HTMLFoldRegion region;
    region.id = open.tagName + "-" + std::to_string(open.start) + "-" + std::to_string(closeEnd);
    region.tagName = open.tagName;
    region.fullRange = TextRange{open.start, closeEnd - open.start};
    region.hiddenRange = TextRange{open.openTagEnd, closeStart - open.openTagEnd};
    region.startLine = static_cast<int>(open.startLine) + 1;
    region.endLine = static_cast<int>(endLine) + 1;
    return region;
}

// The fold scan from a state to the end of the text, recording states on the way. Given the
// states of an earlier scan of the text before an edit, it stops at the first of them after the
// edit that it reaches with the same open elements: from there both scans read the same text
// the same way, so what the earlier one made after it is the rest, moved by the edit.
class FoldScan {
public:
    FoldScan(Text text, FoldState from, std::vector<HTMLFoldRegion>& regions, std::vector<FoldState>& states)
        : text_(text), state_(std::move(from)), regions_(regions), states_(states), tagEnds_(text, state_.position),
          linePosition_(state_.position), line_(state_.line) {}

    // Returns the index of the earlier state it met, if it met one.
    std::optional<size_t> run(const std::vector<FoldState>* earlier = nullptr, size_t firstEarlier = 0,
                              const EditMap* edit = nullptr) {
        const size_t n = text_.size();
        size_t& i = state_.position;
        size_t nextEarlier = firstEarlier;
        size_t nextState = i;
        while (i < n) {
            if (earlier && i >= edit->newEnd) {
                auto movedPosition = [&] { return (*earlier)[nextEarlier].position - edit->oldEnd + edit->newEnd; };
                while (nextEarlier < earlier->size() && movedPosition() < i) ++nextEarlier;
                if (nextEarlier < earlier->size() && movedPosition() == i &&
                    sameOpenTags((*earlier)[nextEarlier].stack, *edit)) {
                    return nextEarlier;
                }
            }
            if (i >= nextState) {
                record();
                nextState = i + foldCheckpointSpacing;
            }
            step();
        }
        return std::nullopt;
    }

    // Past every unit read so far.
    size_t examined() const { return state_.examined; }

private:
    void record() {
        state_.line = lineAt(state_.position);
        state_.regionCount = regions_.size();
        states_.push_back(state_);
    }

    bool sameOpenTags(const std::vector<OpenTag>& earlier, const EditMap& edit) const {
        if (earlier.size() != state_.stack.size()) return false;
        for (size_t k = 0; k < earlier.size(); ++k) {
            auto moved = edit.tag(earlier[k]);
            if (!moved || *moved != state_.stack[k]) return false;
        }
        return true;
    }

    // 0-based line of a position at or after the last one asked about.
    size_t lineAt(size_t position) {
        if (position > linePosition_) {
            line_ += static_cast<size_t>(std::count(text_.begin() + static_cast<ptrdiff_t>(linePosition_),
                                                    text_.begin() + static_cast<ptrdiff_t>(position), u'\n'));
            linePosition_ = position;
        }
        return line_;
    }

    // Notes that the units before `end` were read; a search that ran to the text's end read
    // where it ends too, so it passes `size + 1`.
    void readTo(size_t end) { state_.examined = std::max(state_.examined, end); }
    // The same for a scan that stopped at `end`, which may be where the text ends.
    void readUpTo(size_t end) { readTo(end >= text_.size() ? text_.size() + 1 : end); }

    void step() {
        const Text text = text_;
        const size_t n = text.size();
        size_t& i = state_.position;
        std::vector<OpenTag>& stack = state_.stack;
        if (text[i] != u'<') {
            readTo(i + 1);
            ++i;
            return;
        }
        // What every branch may read right after the "<" ("!--" and a name's first unit).
        readUpTo(i + 4);
        if (startsWith(text, i + 1, u"!--")) {
            size_t found = text.find(u"-->", i + 4);
            if (found == Text::npos) {  // the rest of the text is inside the comment
                readUpTo(n);
                i = n;
                return;
            }
            i = found + 3;
            readTo(i);
            return;
        }
        if (i + 1 >= n) {
            ++i;
            return;
        }
        char16_t next = text[i + 1];
        if (next == u'?' || next == u'!') {
            i = skipPast(text, i, u'>');
            readUpTo(i);
            return;
        }
        if (next == u'/') {
            size_t nameEnd = i + 2;
            while (nameEnd < n && isNameUnit(text[nameEnd])) ++nameEnd;
            std::string name = lowercasedASCII(text, std::min(i + 2, n), nameEnd);
            size_t closeEnd = skipPast(text, nameEnd, u'>');
            readUpTo(std::max(closeEnd, nameEnd + 1));
            size_t closeStart = i;
            i = closeEnd;
            if (name.empty() || stack.empty()) return;
            std::optional<OpenTag> match;
            while (!stack.empty()) {
                OpenTag top = std::move(stack.back());
                stack.pop_back();
                if (top.tagName == name) {
                    match = std::move(top);
                    break;
                }
            }
            if (!match) return;
            if (closeStart < match->openTagEnd + 1) return;
            const size_t endLine = lineAt(closeEnd);
            if (match->startLine >= endLine) return;
            regions_.push_back(makeRegion(*match, closeStart, closeEnd, endLine));
            return;
        }
        if (!isLetter(next)) {
            ++i;
            return;
        }
        size_t nameEnd = i + 1;
        while (nameEnd < n && isNameUnit(text[nameEnd])) ++nameEnd;
        auto end = tagEnds_.find(nameEnd);
        if (!end) {
            readUpTo(n);
            ++i;
            return;
        }
        readUpTo(std::max(end->close + 1, nameEnd + 1));
        std::string name = lowercasedASCII(text, i + 1, nameEnd);
        if (!end->selfClosing && !voidElements().contains(name)) {
            stack.push_back(OpenTag{std::move(name), i, end->close + 1, lineAt(i)});
        }
        i = end->close + 1;
    }

    Text text_;
    FoldState state_;
    std::vector<HTMLFoldRegion>& regions_;
    std::vector<FoldState>& states_;
    OpeningTagEnds tagEnds_;
    size_t linePosition_;
    size_t line_;
};

std::vector<HTMLFoldRegion> inLineOrder(std::vector<HTMLFoldRegion> regions) {
    std::stable_sort(regions.begin(), regions.end(), [](const HTMLFoldRegion& a, const HTMLFoldRegion& b) {
        if (a.startLine != b.startLine) return a.startLine < b.startLine;
        return a.fullRange.length > b.fullRange.length;
    });
    return regions;
}

} // namespace

// What the last fold scan of a document found: its regions in the order it made them (by
// closing tag) and its states along the way.
struct HTMLKeptFolds {
    uint64_t version = 0;  // of the memory's text
    std::vector<HTMLFoldRegion> regions;
    std::vector<FoldState> states;
};

namespace {

// After the new scan met the earlier one's state `met`: the earlier scan's regions and states
// from there on, moved by the edit. False if one has no place after the edit (which a meeting
// rules out).
bool takeTheRest(HTMLKeptFolds& kept, std::vector<FoldState>& earlier, size_t met,
                 const std::vector<HTMLFoldRegion>& earlierRegions, const EditMap& map, size_t examined) {
    for (size_t k = earlier[met].regionCount; k < earlierRegions.size(); ++k) {
        const HTMLFoldRegion& region = earlierRegions[k];
        const auto open = map.tag(OpenTag{region.tagName, region.fullRange.location, region.hiddenRange.location,
                                          static_cast<size_t>(region.startLine - 1)});
        const auto closeStart = map.position(region.hiddenRange.end());
        const auto closeEnd = map.position(region.fullRange.end());
        if (!open || !closeStart || !closeEnd) return false;
        const size_t endLine = map.line(region.fullRange.end(), static_cast<size_t>(region.endLine - 1));
        kept.regions.push_back(makeRegion(*open, *closeStart, *closeEnd, endLine));
    }
    const ptrdiff_t regionShift =
        static_cast<ptrdiff_t>(kept.regions.size()) - static_cast<ptrdiff_t>(earlierRegions.size());
    for (size_t k = met; k < earlier.size(); ++k) {
        FoldState state = std::move(earlier[k]);
        for (auto& tag : state.stack) {
            auto moved = map.tag(tag);
            if (!moved) return false;
            tag = std::move(*moved);
        }
        state.line = map.line(state.position, state.line);
        state.position = *map.position(state.position);
        // What the earlier scan read after the meeting, and whatever this one read before it.
        state.examined = std::max(*map.position(state.examined), examined);
        state.regionCount = static_cast<size_t>(static_cast<ptrdiff_t>(state.regionCount) + regionShift);
        kept.states.push_back(std::move(state));
    }
    return true;
}

} // namespace

std::vector<HTMLFoldRegion> HTMLSyntaxAnalyzer::foldRegions(std::u16string_view text) const {
    std::vector<HTMLFoldRegion> regions;
    std::vector<FoldState> states;
    FoldScan(text, FoldState{}, regions, states).run();
    return inLineOrder(std::move(regions));
}

std::vector<HTMLFoldRegion> HTMLSyntaxAnalyzer::foldRegions(SyntaxParseMemory& memory) const {
    using Count = SyntaxParseMemory::Edit::Count;
    const Text text = memory.text();
    std::shared_ptr<HTMLKeptFolds> kept = std::move(memory.keptFolds);
    const auto edit = kept ? memory.editSince(kept->version) : SyntaxParseMemory::Edit{Count::several, {}};
    if (edit.count == Count::several) {
        kept = std::make_shared<HTMLKeptFolds>();
        FoldScan(text, FoldState{}, kept->regions, kept->states).run();
    }
    kept->version = memory.version();
    if (edit.count != Count::one) {
        memory.keptFolds = kept;
        return inLineOrder(kept->regions);
    }
    const EditMap map{edit.edit.start_byte / 2, edit.edit.old_end_byte / 2, edit.edit.new_end_byte / 2,
                      static_cast<ptrdiff_t>(edit.edit.new_end_point.row) -
                          static_cast<ptrdiff_t>(edit.edit.old_end_point.row)};
    // Resume from the last state that read nothing at or after the edit.
    std::vector<FoldState> earlier = std::move(kept->states);
    std::vector<HTMLFoldRegion> earlierRegions = std::move(kept->regions);
    size_t resume = 0;
    while (resume < earlier.size() && earlier[resume].examined <= map.start) ++resume;
    FoldState from;
    if (resume > 0) from = earlier[resume - 1];
    const auto regionsBefore = earlierRegions.begin() + static_cast<ptrdiff_t>(from.regionCount);
    kept->regions.assign(std::make_move_iterator(earlierRegions.begin()), std::make_move_iterator(regionsBefore));
    const auto statesBefore = earlier.begin() + static_cast<ptrdiff_t>(resume > 0 ? resume - 1 : 0);
    kept->states.assign(std::make_move_iterator(earlier.begin()), std::make_move_iterator(statesBefore));
    // The earlier states after the edit, where the new scan may meet the earlier one again.
    size_t firstAfter = resume;
    while (firstAfter < earlier.size() && earlier[firstAfter].position < map.oldEnd) ++firstAfter;
    FoldScan scan(text, std::move(from), kept->regions, kept->states);
    const auto met = scan.run(&earlier, firstAfter, &map);
    if (met && !takeTheRest(*kept, earlier, *met, earlierRegions, map, scan.examined())) {
        kept = std::make_shared<HTMLKeptFolds>();
        kept->version = memory.version();
        FoldScan(text, FoldState{}, kept->regions, kept->states).run();
    }
    memory.keptFolds = kept;
    return inLineOrder(kept->regions);
}

} // namespace tarnwick

#include "TarnwickCore/Syntax/HTMLSyntaxAnalyzer.h"

#include "TarnwickCore/Syntax/SourceLineIndex.h"

#include <algorithm>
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
// reach the same position share the rest of the way, so each position is walked once.
class OpeningTagEnds {
public:
    explicit OpeningTagEnds(Text text) : text_(text) {}

    struct End {
        size_t close = 0;  // index of ">"
        bool selfClosing = false;
    };

    std::optional<End> find(size_t from) {
        if (memo_.empty()) memo_.assign(text_.size() + 1, unknown);
        path_.clear();
        const size_t n = text_.size();
        size_t q = from;
        int32_t result = failed;
        bool slashAhead = false;  // at the position where the walk stopped
        while (true) {
            if (q >= n) break;
            if (memo_[q] != unknown) {
                result = memo_[q];
                slashAhead = result >= 0 && slash_[q];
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
            memo_[position] = result;
            if (result >= 0) setSlash(position, slashAhead);
        }
        if (result < 0) return std::nullopt;
        return End{static_cast<size_t>(result), slash_[from]};
    }

private:
    static constexpr int32_t unknown = -2;
    static constexpr int32_t failed = -1;

    void setSlash(size_t position, bool value) {
        if (slash_.empty()) slash_.assign(text_.size() + 1, false);
        slash_[position] = value;
    }

    Text text_;
    std::vector<int32_t> memo_;
    std::vector<bool> slash_;
    std::vector<size_t> path_;
};

struct OpenTag {
    std::string tagName;
    size_t start = 0;
    size_t openTagEnd = 0;
    bool isSelfClosing = false;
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
    // Once a tag runs off the end of the text, every later "<" would run off it again: the
    // tail is plain text for tags, which keeps the scan linear.
    bool tailIsText = false;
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
        if (tailIsText) {
            ++i;
            continue;
        }
        TagScan scan = scanTagSpans(text, i, result);
        if (scan.end) {
            i = *scan.end;
        } else {
            tailIsText = scan.ranOffEnd;
            ++i;
        }
    }
    return result;
}

std::vector<HTMLFoldRegion> HTMLSyntaxAnalyzer::foldRegions(std::u16string_view text) const {
    std::vector<HTMLFoldRegion> regions;
    const size_t n = text.size();
    if (n == 0) return regions;
    std::optional<SourceLineIndex> lines;
    OpeningTagEnds tagEnds(text);
    std::vector<OpenTag> stack;
    size_t i = 0;
    while (i < n) {
        if (text[i] != u'<') {
            ++i;
            continue;
        }
        if (startsWith(text, i + 1, u"!--")) {
            size_t found = text.find(u"-->", i + 4);
            if (found == Text::npos) break;  // the rest of the text is inside the comment
            i = found + 3;
            continue;
        }
        if (i + 1 >= n) {
            ++i;
            continue;
        }
        char16_t next = text[i + 1];
        if (next == u'?' || next == u'!') {
            i = skipPast(text, i, u'>');
            continue;
        }
        if (next == u'/') {
            size_t nameEnd = i + 2;
            while (nameEnd < n && isNameUnit(text[nameEnd])) ++nameEnd;
            std::string name = lowercasedASCII(text, std::min(i + 2, n), nameEnd);
            size_t closeEnd = skipPast(text, nameEnd, u'>');
            size_t closeStart = i;
            i = closeEnd;
            if (name.empty() || stack.empty()) continue;
            std::optional<OpenTag> match;
            while (!stack.empty()) {
                OpenTag top = std::move(stack.back());
                stack.pop_back();
                if (top.tagName == name) {
                    match = std::move(top);
                    break;
                }
            }
            if (!match) continue;
            if (closeStart < match->openTagEnd + 1) continue;
            if (!lines) lines.emplace(text);
            int startLine = static_cast<int>(lines->lineIndex(static_cast<std::ptrdiff_t>(match->start))) + 1;
            int endLine = static_cast<int>(lines->lineIndex(static_cast<std::ptrdiff_t>(closeEnd))) + 1;
            if (startLine >= endLine) continue;
            HTMLFoldRegion region;
            region.id = match->tagName + "-" + std::to_string(match->start) + "-" + std::to_string(closeEnd);
            region.tagName = match->tagName;
            region.fullRange = TextRange{match->start, closeEnd - match->start};
            region.hiddenRange = TextRange{match->openTagEnd, closeStart - match->openTagEnd};
            region.startLine = startLine;
            region.endLine = endLine;
            regions.push_back(std::move(region));
            continue;
        }
        if (!isLetter(next)) {
            ++i;
            continue;
        }
        size_t nameEnd = i + 1;
        while (nameEnd < n && isNameUnit(text[nameEnd])) ++nameEnd;
        auto end = tagEnds.find(nameEnd);
        if (!end) {
            ++i;
            continue;
        }
        std::string name = lowercasedASCII(text, i + 1, nameEnd);
        if (!end->selfClosing && !voidElements().contains(name)) {
            stack.push_back(OpenTag{std::move(name), i, end->close + 1, false});
        }
        i = end->close + 1;
    }
    std::stable_sort(regions.begin(), regions.end(), [](const HTMLFoldRegion& a, const HTMLFoldRegion& b) {
        if (a.startLine != b.startLine) return a.startLine < b.startLine;
        return a.fullRange.length > b.fullRange.length;
    });
    return regions;
}

} // namespace tarnwick

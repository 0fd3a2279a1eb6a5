/*
 * Indexes the elements of HTML text in one forward scan, keeping open elements on a stack. Each
 * start tag becomes an IndexedTag with its lowercased name, full and inner ranges, attributes with
 * value ranges, classes, ancestors, and its index among same-named siblings. An end tag closes the
 * nearest open element of its name, and the elements above that one keep only their start tag as
 * range. Void, self-closed and raw-text elements are emitted at once. Inner texts are filled in
 * after the scan, either from one shared tag-stripping walk or, in the plain mode, per element,
 * and the plain mode skips the dead-end memo.
 */
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <cstdint>
#include <limits>
#include <unordered_map>

namespace tarnwick {

namespace {

bool isASCIILetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// Tag names stop at the first unit outside this set; attribute names follow the looser rule in
// readOpeningTag.
bool isNameChar(char16_t c) {
    return isASCIILetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u':' || c == u'_';
}
// U+000B is not white space inside a tag.
bool isTagWhitespace(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
// These are emitted at their start tag with no content and are never pushed, so no end tag is
// looked for.
bool isVoidElement(std::u16string_view name) {
    static constexpr std::u16string_view names[] = {u"area", u"base", u"br",   u"col",    u"embed", u"hr",  u"img",
                                                    u"input", u"link", u"meta", u"source", u"track", u"wbr"};
    for (auto n : names)
        if (n == name) return true;
    return false;
}
// Content of these is not scanned for tags; it runs up to the first matching end tag found by
// findRawTextClose.
bool isRawTextElement(std::u16string_view name) { return name == u"script" || name == u"style" || name == u"template"; }
// The Unicode White_Space set: what `\s` matches and what trimming removes.
bool isWhite(char16_t c) { return TextUtilities::isWhitespaceOrNewline(c); }

// One start tag as read, before handleOpeningTag places it in the tree.
struct ParsedOpenTag {
    std::u16string tagName;
    size_t openTagStart = 0;
    size_t openTagEnd = 0;
    bool isSelfClosing = false;
    std::map<std::u16string, IndexedAttribute> attributes;
    std::vector<std::u16string> classes;
};

// An element still on the open stack, waiting for its end tag or the end of the text.
struct PartialTag {
    std::u16string tagName;
    size_t openTagStart = 0;
    size_t openTagEnd = 0;
    std::map<std::u16string, IndexedAttribute> attributes;
    std::vector<std::u16string> classes;
    TagAncestry ancestorTags;
    TagAncestry childAncestry; // ancestorTags with this element innermost
    // Counted from 0 among the start tags of the same name under the same parent.
    int siblingIndex = 0;
};

// States of the attribute loop of a start tag. From a given state at a given offset the rest
// of the read is fixed, so once a read has run into the end of the text, every (state, offset)
// it passed leads there too; later reads stop as soon as they reach one. This keeps text full
// of unclosed quotes or stray "<" linear instead of rescanning to the end from every "<".
enum ReadState : uint8_t {
    // Each state is its own bit, so one byte per offset in deadEnds_ can mark several states.
    betweenAttributes = 1 << 0,
    inName = 1 << 1,
    afterName = 1 << 2,
    afterEquals = 1 << 3,
    inDoubleQuoted = 1 << 4,
    inSingleQuoted = 1 << 5,
    inBareValue = 1 << 6,
};

// Key of the top-level parent in siblingCounts_; no start offset reaches it because offsets stay
// below the text's size.
constexpr size_t topLevelKey = std::numeric_limits<size_t>::max();

class Scan {
public:
    // In plain mode the dead-end memo is off and inner texts are filled per element.
    Scan(std::u16string_view html, bool plainly) : u_(html), n_(html.size()), plainly_(plainly) {}

    std::vector<IndexedTag> run() {
        // Every element starts at its own "<" and a letter: room for that many at once, rather
        // than moving tens of thousands of entries each time the list grows.
        size_t starts = 0;
        // The count also takes in "<" plus letter inside comments and raw text, so it can only
        // overstate what is needed.
        for (size_t at = u_.find(u'<'); at != std::u16string_view::npos && at + 1 < n_; at = u_.find(u'<', at + 1))
            if (isASCIILetter(u_[at + 1])) ++starts;
        out_.reserve(starts);
        size_t i = 0;
        while (i < n_) {
            if (u_[i] != u'<') {
                i = u_.find(u'<', i);
                if (i == std::u16string_view::npos) break;
                continue;
            }
            // Comments are tested before "</" and "<!" so that "<!--" is never read as another
            // "<!" form.
            if (i + 3 < n_ && u_[i + 1] == u'!' && u_[i + 2] == u'-' && u_[i + 3] == u'-') {
                size_t j = u_.find(u"-->", i);
                if (j == std::u16string_view::npos) break; // the rest is comment
                i = j + 3;
            } else if (i + 1 < n_ && u_[i + 1] == u'/') {
                i = readClosingTag(i);
            } else if (i + 1 < n_ && u_[i + 1] == u'!') {
                size_t j = u_.find(u'>', i);
                i = j == std::u16string_view::npos ? n_ : j + 1;
            } else if (auto tag = readOpeningTag(i)) {
                i = handleOpeningTag(std::move(*tag));
            } else {
                // A "<" that starts no readable tag, as in "a < b" or a start tag cut off by the
                // end, is text.
                ++i;
            }
        }
        // Elements left open run to the end of the text, and their content runs from their start
        // tag's end to the end.
        while (!stack_.empty()) {
            PartialTag t = pop();
            std::optional<TextRange> inner;
            if (t.openTagEnd < n_) inner = TextRange{t.openTagEnd, n_ - t.openTagEnd};
            size_t start = t.openTagStart;
            emit(std::move(t), {start, n_ - start}, inner);
        }
        if (plainly_) {
            fillInnerTextsPlainly();
        } else {
            fillInnerTexts();
        }
        return std::move(out_);
    }

private:
    std::u16string lowercaseString(size_t start, size_t length) const {
        std::u16string s(u_.substr(start, length));
        for (auto& c : s) c = asciiLower(c);
        return s;
    }

    PartialTag pop() {
        PartialTag t = std::move(stack_.back());
        stack_.pop_back();
        siblingCounts_.erase(t.openTagStart); // its children can never be counted again
        return t;
    }

    // Tags are appended as they close, so a child comes before its parent in out_, not in text
    // order.
    void emit(PartialTag t, TextRange full, std::optional<TextRange> content) {
        IndexedTag tag;
        tag.tagName = std::move(t.tagName);
        tag.fullRange = full;
        tag.innerTextRange = content; // kept only if it yields text, see fillInnerTexts
        tag.attributes = std::move(t.attributes);
        tag.classes = std::move(t.classes);
        tag.ancestorTags = std::move(t.ancestorTags);
        tag.siblingIndex = t.siblingIndex;
        out_.push_back(std::move(tag));
    }

    // Returns the offset to continue scanning at.
    size_t readClosingTag(size_t i) {
        size_t p = i + 2;
        while (p < n_ && isNameChar(u_[p])) ++p;
        std::u16string name = lowercaseString(i + 2, p - (i + 2));
        size_t close = u_.find(u'>', p);
        if (close == std::u16string_view::npos) close = n_;
        // "</>" names nothing and closes no element.
        if (name.empty()) return close + 1;
        // Pops up to the nearest open element of this name. Each one passed gets only its start
        // tag as range and no content, so in "<div><span></div>" the span covers just "<span>".
        // With no open element of that name the stack is emptied.
        while (!stack_.empty()) {
            PartialTag t = pop();
            if (t.tagName == name) {
                size_t end = close == n_ ? n_ : close + 1;
                std::optional<TextRange> inner;
                // The content ends where this end tag's "</" starts.
                if (t.openTagEnd < i) inner = TextRange{t.openTagEnd, i - t.openTagEnd};
                size_t start = t.openTagStart;
                emit(std::move(t), {start, end - start}, inner);
                break;
            }
            size_t start = t.openTagStart, length = t.openTagEnd - t.openTagStart;
            emit(std::move(t), {start, length}, std::nullopt);
        }
        // With no ">" found, close is n_, so this returns n_ + 1, which ends the main loop.
        return close + 1;
    }

    // False when this state has already been shown to run into the end of the text from this
    // offset; otherwise the step is kept in trail_ so a failure can mark it.
    bool visit(ReadState state, size_t p) {
        if (plainly_) return true;
        if (deadEnds_[p] & state) return false;
        trail_.emplace_back(state, p);
        return true;
    }

    // Marks every step of this read as a dead end, so a later "<" whose read reaches any of them
    // stops there.
    std::optional<ParsedOpenTag> failRead() {
        if (plainly_) return std::nullopt;
        for (auto [state, p] : trail_) deadEnds_[p] |= state;
        trail_.clear();
        return std::nullopt;
    }

    std::optional<ParsedOpenTag> readOpeningTag(size_t i) {
        if (!(i + 1 < n_ && isASCIILetter(u_[i + 1]))) return std::nullopt;
        // Allocated on the first start tag only, one byte per unit.
        if (deadEnds_.empty() && !plainly_) deadEnds_.assign(n_, 0);
        // Only the steps of the current read lead to its failure, and a read that reaches ">"
        // drops its trail at that point too.
        trail_.clear();
        ParsedOpenTag tag;
        size_t pos = i + 1;
        while (pos < n_ && isNameChar(u_[pos])) ++pos;
        tag.tagName = lowercaseString(i + 1, pos - (i + 1));
        tag.openTagStart = i;
        while (true) {
            // Between attributes: white space, "/", ">", a stray "=", or a name.
            while (pos < n_) {
                if (!visit(betweenAttributes, pos)) return failRead();
                if (!isTagWhitespace(u_[pos])) break;
                ++pos;
            }
            if (pos >= n_) return failRead();
            char16_t c = u_[pos];
            if (c == u'/') {
                tag.isSelfClosing = true; // anywhere among the attributes
                ++pos;
                continue;
            }
            if (c == u'>') {
                tag.openTagEnd = pos + 1;
                trail_.clear();
                return tag;
            }
            if (c == u'=') { // an empty name
                ++pos;
                continue;
            }
            // Anything up to white space, "/", "=" or ">" belongs to the name, so ".x" and quotes
            // can be names.
            size_t nameStart = pos;
            while (pos < n_) {
                char16_t d = u_[pos];
                if (isTagWhitespace(d) || d == u'/' || d == u'=' || d == u'>') break;
                if (!visit(inName, pos)) return failRead();
                ++pos;
            }
            std::u16string name = lowercaseString(nameStart, pos - nameStart);
            while (pos < n_) {
                if (!visit(afterName, pos)) return failRead();
                if (!isTagWhitespace(u_[pos])) break;
                ++pos;
            }
            IndexedAttribute attribute;
            if (pos < n_ && u_[pos] == u'=') {
                ++pos;
                while (pos < n_) {
                    if (!visit(afterEquals, pos)) return failRead();
                    if (!isTagWhitespace(u_[pos])) break;
                    ++pos;
                }
                if (pos < n_ && (u_[pos] == u'"' || u_[pos] == u'\'')) {
                    char16_t quote = u_[pos];
                    ReadState state = quote == u'"' ? inDoubleQuoted : inSingleQuoted;
                    size_t start = pos + 1, end = start;
                    while (end < n_) {
                        if (!visit(state, end)) return failRead();
                        if (u_[end] == quote) break;
                        ++end;
                    }
                    attribute.valueRange = {start, end - start};
                    // With an unclosed quote, pos lands on n_, and the check after storing the
                    // attribute fails the read.
                    pos = end < n_ ? end + 1 : n_;
                } else {
                    size_t start = pos;
                    while (pos < n_) {
                        char16_t d = u_[pos];
                        if (isTagWhitespace(d) || d == u'/' || d == u'>') break;
                        if (!visit(inBareValue, pos)) return failRead();
                        ++pos;
                    }
                    attribute.valueRange = {start, pos - start};
                }
                attribute.value = std::u16string(u_.substr(attribute.valueRange.location, attribute.valueRange.length));
            } else {
                // With no value, the range is empty and sits just after the name and its white
                // space.
                attribute.valueRange = {pos, 0};
            }
            if (name == u"class") tag.classes = splitClasses(attribute.value);
            // A repeated name keeps the last value, so a="1" a="2" gives 2, and the same holds for
            // classes.
            tag.attributes[std::move(name)] = std::move(attribute);
            // Running out of text inside the tag means no ">" came, so there is no start tag here.
            if (pos >= n_) return failRead();
        }
    }

    // Splits on Unicode White_Space and drops empty pieces, so "  a  b " gives a and b.
    static std::vector<std::u16string> splitClasses(std::u16string_view value) {
        std::vector<std::u16string> classes;
        size_t start = 0;
        for (size_t k = 0; k <= value.size(); ++k) {
            if (k == value.size() || isWhite(value[k])) {
                if (k > start) classes.emplace_back(value.substr(start, k - start));
                start = k + 1;
            }
        }
        return classes;
    }

    size_t handleOpeningTag(ParsedOpenTag tag) {
        size_t parentKey = stack_.empty() ? topLevelKey : stack_.back().openTagStart;
        // The third li under one ul gets 2, and top-level elements count under topLevelKey.
        int siblingIndex = siblingCounts_[parentKey][tag.tagName]++;
        TagAncestry ancestors = stack_.empty() ? TagAncestry() : stack_.back().childAncestry;
        PartialTag partial{tag.tagName,          tag.openTagStart,     tag.openTagEnd, std::move(tag.attributes),
                           std::move(tag.classes), std::move(ancestors), {},             siblingIndex};
        size_t start = tag.openTagStart, end = tag.openTagEnd;
        if (tag.isSelfClosing || isVoidElement(tag.tagName)) {
            emit(std::move(partial), {start, end - start}, std::nullopt);
            return end;
        }
        if (isRawTextElement(tag.tagName)) {
            size_t close = findRawTextClose(end, tag.tagName);
            std::optional<TextRange> inner;
            if (end < close) inner = TextRange{end, close - end}; // includes the end tag
            emit(std::move(partial), {start, close - start}, inner);
            return close;
        }
        // Children of this element see its ancestors with its name as the innermost entry.
        partial.childAncestry = partial.ancestorTags.pushing(tag.tagName);
        stack_.push_back(std::move(partial));
        // This element's children are counted from zero, and pop erases the entry again.
        siblingCounts_[start].clear();
        return end;
    }

    // Just after the ">" that follows the first "</name" (ASCII case folded), or the end.
    size_t findRawTextClose(size_t from, std::u16string_view name) const {
        size_t p = from;
        while ((p = u_.find(u"</", p)) != std::u16string_view::npos) {
            size_t q = p + 2;
            bool matches = q + name.size() <= n_;
            for (size_t k = 0; matches && k < name.size(); ++k) matches = asciiLower(u_[q + k]) == name[k];
            if (matches) {
                size_t close = u_.find(u'>', q + name.size());
                return close == std::u16string_view::npos ? n_ : close + 1;
            }
            p += 2;
        }
        return n_;
    }

    // The inner text of an element is its content with every "<...>" removed, normalised. All
    // contents start just after a ">", where a single tag-stripping walk over the whole text is
    // never inside a skipped stretch, so each content's stripped text is one slice of that
    // walk's output: nested elements cost what their text costs, not what their markup costs.
    void fillInnerTexts() {
        // Without any non-empty content, the stripping tables are skipped and every content range
        // is dropped.
        bool any = false;
        for (const auto& tag : out_) any = any || (tag.innerTextRange && tag.innerTextRange->length > 0);
        if (!any) {
            for (auto& tag : out_) tag.innerTextRange.reset();
            return;
        }
        // For "a<b>c" the stripped text is "ac" and strippedBefore is 0,1,1,1,1,2, so a content
        // starting at 4 maps to stripped offset 1.
        std::vector<uint32_t> strippedBefore(n_ + 1); // stripped units before each offset
        std::u16string stripped;
        size_t p = 0;
        while (p < n_) {
            if (u_[p] != u'<') {
                strippedBefore[p] = static_cast<uint32_t>(stripped.size());
                stripped.push_back(u_[p]);
                ++p;
                continue;
            }
            size_t close = u_.find(u'>', p + 1);
            size_t resume = close == std::u16string_view::npos ? n_ : close + 1;
            // An unclosed "<" hides the rest of the text.
            for (; p < resume; ++p) strippedBefore[p] = static_cast<uint32_t>(stripped.size());
        }
        strippedBefore[n_] = static_cast<uint32_t>(stripped.size());

        // White-space runs collapsed to one space; a position inside a run maps to that space.
        std::u16string collapsed;
        // For stripped " a  b" the collapsed text is " a b" and collapsedAt is 0,1,2,2,3,4.
        std::vector<uint32_t> collapsedAt(stripped.size() + 1);
        for (size_t k = 0; k < stripped.size(); ++k) {
            if (isWhite(stripped[k])) {
                if (k == 0 || !isWhite(stripped[k - 1])) collapsed.push_back(u' ');
                collapsedAt[k] = static_cast<uint32_t>(collapsed.size() - 1);
            } else {
                collapsedAt[k] = static_cast<uint32_t>(collapsed.size());
                collapsed.push_back(stripped[k]);
            }
        }
        collapsedAt[stripped.size()] = static_cast<uint32_t>(collapsed.size());

        for (auto& tag : out_) {
            if (!tag.innerTextRange || tag.innerTextRange->length < 1) {
                tag.innerTextRange.reset();
                continue;
            }
            // Maps the content's ends through both tables to a slice of the collapsed text.
            size_t from = collapsedAt[strippedBefore[tag.innerTextRange->location]];
            size_t to = collapsedAt[strippedBefore[tag.innerTextRange->end()]];
            // Only a single collapsed space can stand at either end.
            if (from < to && collapsed[from] == u' ') ++from;
            if (from < to && collapsed[to - 1] == u' ') --to;
            // A content of only tags or white space gets no inner text, and its range is dropped.
            if (from >= to) {
                tag.innerTextRange.reset();
                continue;
            }
            tag.innerText = collapsed.substr(from, to - from);
        }
    }

    // Each element walks only its own content, so nested elements are read once per ancestor.
    void fillInnerTextsPlainly() {
        for (auto& tag : out_) {
            if (!tag.innerTextRange || tag.innerTextRange->length < 1) {
                tag.innerTextRange.reset();
                continue;
            }
            std::u16string_view content = u_.substr(tag.innerTextRange->location, tag.innerTextRange->length);
            // Content of only white space is dropped before any stripping.
            if (TextUtilities::trimmingWhitespaceAndNewlines(content).empty()) {
                tag.innerTextRange.reset();
                continue;
            }
            std::u16string direct;
            for (size_t k = 0; k < content.size(); ++k) {
                if (content[k] != u'<') {
                    direct.push_back(content[k]);
                    continue;
                }
                size_t close = content.find(u'>', k + 1);
                // A "<" with no ">" after it drops the rest of the content.
                if (close == std::u16string_view::npos) break;
                k = close;
            }
            std::u16string text = CorvallumSourceMapper::normalize(direct);
            if (text.empty()) {
                tag.innerTextRange.reset();
            } else {
                tag.innerText = std::move(text);
            }
        }
    }

    std::u16string_view u_;
    size_t n_;
    bool plainly_;
    std::vector<IndexedTag> out_;
    std::vector<PartialTag> stack_;
    // Parent's openTagStart (or topLevelKey) -> tag name -> start tags seen so far.
    std::unordered_map<size_t, std::unordered_map<std::u16string, int>> siblingCounts_;
    // One byte of ReadState bits per unit of the text, shared by all reads of one scan.
    std::vector<uint8_t> deadEnds_;
    // The (state, offset) steps of the current read, marked in deadEnds_ only if the read fails.
    std::vector<std::pair<ReadState, size_t>> trail_;
};

} // namespace

// Uses the shared stripping walk and the dead-end memo, which keeps text full of stray "<" or
// unclosed quotes linear.
std::vector<IndexedTag> HTMLTagIndexer::index(std::u16string_view html) const { return Scan(html, false).run(); }

// Fills inner texts per element with CorvallumSourceMapper::normalize and reads every start tag
// without the memo.
std::vector<IndexedTag> HTMLTagIndexer::indexPlainly(std::u16string_view html) { return Scan(html, true).run(); }

} // namespace tarnwick

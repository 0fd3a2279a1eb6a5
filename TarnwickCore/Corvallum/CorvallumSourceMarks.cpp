/*
 * Builds the marked copy by indexing the page's start tags, grouping them by tag name and ranking
 * each group in text order. It then records an attribute to insert right after each tag name the
 * tokenizer would read the same way, and notes the content range of each <noscript>. Next it sorts
 * both lists and rebuilds the text in one pass, copying the page between marks and dropping the
 * noted ranges along with any marks inside them. `key` reduces a text to a 64-bit hash.
 */
#include "TarnwickCore/Corvallum/CorvallumSourceMarks.h"

#include "TarnwickCore/Corvallum/CorvallumSourceLookup.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tarnwick {

namespace {

bool isTagSpace(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Where the start tag whose name ends at `at` ends, just after its ">", as the HTML tokenizer
// reads its attributes; npos when the text ends first.
size_t startTagEnd(std::u16string_view html, size_t at) {
    // Quotes only open after "=" has followed an attribute name, so a ">" inside a quoted value
    // never ends the tag: for `<a title="x>y">`, the first ">" is read in doubleQuoted and the
    // result is just past the last one.
    enum { between, name, value, doubleQuoted, singleQuoted, bare } state = between;
    for (; at < html.size(); ++at) {
        const char16_t c = html[at];
        switch (state) {
        case between:
        case name:
            if (c == u'>') return at + 1;
            if (c == u'=' && state == name) state = value;
            else if (isTagSpace(c) || c == u'/') state = between;
            else state = name;
            break;
        case value:
            if (c == u'>') return at + 1;
            if (c == u'"') state = doubleQuoted;
            else if (c == u'\'') state = singleQuoted;
            else if (!isTagSpace(c)) state = bare;
            break;
        case doubleQuoted:
            if (c == u'"') state = between;
            break;
        case singleQuoted:
            if (c == u'\'') state = between;
            break;
        case bare:
            if (c == u'>') return at + 1;
            if (isTagSpace(c)) state = between;
            break;
        }
    }
    return std::u16string_view::npos;
}

// Where the text of an element the parser reads as raw text ends: at its first end tag.
size_t rawTextEnd(std::u16string_view html, size_t at, std::u16string_view tagName) {
    // Only the page's characters are lowered, so `tagName` must already be lowercase; "</NOSCRIPT
    // >" matches "noscript", while "</noscripts" does not, since the next character is neither
    // space, "/", ">" nor the end.
    for (at = html.find(u"</", at); at != std::u16string_view::npos; at = html.find(u"</", at + 2)) {
        const size_t after = at + 2 + tagName.size();
        if (after > html.size()) break;
        bool same = true;
        for (size_t i = 0; i < tagName.size() && same; ++i) same = asciiLower(html[at + 2 + i]) == tagName[i];
        if (same && (after == html.size() || isTagSpace(html[after]) || html[after] == u'/' || html[after] == u'>'))
            return at;
    }
    // With no end tag, the raw text runs to the end of the page.
    return html.size();
}

struct Mark {
    size_t at;
    std::u16string text;
};

// The do-while gives "0" for zero rather than an empty string.
std::u16string decimal(size_t n) {
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n);
    return out;
}

} // namespace

std::u16string CorvallumSourceMarks::markedCopy(std::u16string_view html) {
    const std::vector<IndexedTag> indexed = HTMLTagIndexer().index(html);
    std::unordered_map<std::u16string, CorvallumEntries> byName;
    for (const IndexedTag& e : indexed) byName[e.tagName].push_back(&e);

    std::vector<Mark> marks;
    // Content of <noscript> left out: [first, second).
    std::vector<std::pair<size_t, size_t>> left;
    for (const auto& [tagName, named] : byName) {
        const CorvallumEntries order = CorvallumRules::startTagOrder(named);
        // Every mark of this name shares the count, so the mark for k = 3 of 12 `a` tags reads
        // `data-tarnwick-source-tag="a 3 12"`.
        const std::u16string suffix = u" " + decimal(order.size()) + u"\"";
        for (size_t k = 0; k < order.size(); ++k) {
            const size_t start = order[k]->fullRange.location;
            const size_t nameEnd = start + 1 + tagName.size();
            // Only where the tokenizer's tag name ends with the indexer's: elsewhere the mark
            // would make another element.
            if (nameEnd > html.size() || html[start] != u'<') continue;
            if (nameEnd < html.size() && !isTagSpace(html[nameEnd]) && html[nameEnd] != u'/' && html[nameEnd] != u'>')
                continue;
            marks.push_back({nameEnd, u" " + std::u16string(markName) + u"=\"" + tagName + u" " + decimal(k) + suffix});
            if (tagName == u"noscript") {
                // A start tag that never closes leaves no content range to drop.
                const size_t contentStart = startTagEnd(html, nameEnd);
                if (contentStart != std::u16string_view::npos)
                    left.emplace_back(contentStart, rawTextEnd(html, contentStart, tagName));
            }
        }
    }
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
    std::sort(left.begin(), left.end());

    std::u16string out;
    // The marks' total length is an upper bound, since dropped ranges only shorten the output.
    size_t markedLength = html.size();
    for (const Mark& m : marks) markedLength += m.text.size();
    out.reserve(markedLength);
    size_t from = 0;
    // `from` never moves backwards, so a range ending before text already copied cannot make text
    // repeat.
    auto copyTo = [&](size_t to) {
        if (to > from) out.append(html.substr(from, to - from));
        from = std::max(from, to);
    };
    auto nextLeft = left.begin();
    for (const Mark& m : marks) {
        // A region left out before this mark, and marks inside it, are skipped.
        while (nextLeft != left.end() && nextLeft->first <= m.at) {
            copyTo(nextLeft->first);
            from = std::max(from, nextLeft->second);
            ++nextLeft;
        }
        if (m.at < from) continue;
        copyTo(m.at);
        out += m.text;
    }
    // Ranges past the last mark are still dropped before the tail is copied.
    for (; nextLeft != left.end(); ++nextLeft) {
        copyTo(nextLeft->first);
        from = std::max(from, nextLeft->second);
    }
    copyTo(html.size());
    return out;
}

uint64_t CorvallumSourceMarks::key(std::u16string_view html) {
    // FNV-1a over each UTF-16 unit, using the standard 64-bit offset basis and prime.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char16_t c : html) {
        hash ^= static_cast<uint64_t>(c);
        hash *= 0x100000001b3ull;
    }
    // Mixing in the length means texts whose FNV values collide still differ if their lengths do.
    return hash ^ (static_cast<uint64_t>(html.size()) << 1);
}

} // namespace tarnwick

/*
 * Measures and cuts long lines in UTF-16 text, and gives a quick check on raw UTF-8 bytes for
 * whether any line could be too long.
 */
#include "TarnwickCore/Text/LongLineBreaker.h"

#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {

bool endsLine(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

size_t LongLineBreaker::longestLine(std::u16string_view text) {
    size_t longest = 0, start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!endsLine(text[i])) continue;
        // A CR LF pair counts as one line and then an empty one, which leaves the maximum
        // unchanged.
        longest = std::max(longest, i - start);
        start = i + 1;
    }
    return std::max(longest, text.size() - start);
}

std::u16string LongLineBreaker::broken(std::u16string_view text, size_t limit) {
    if (limit == 0 || longestLine(text) <= limit) return std::u16string(text);
    std::u16string out;
    out.reserve(text.size() + text.size() / limit + 1);
    size_t run = 0;  // units since the last line end, in `out`
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (endsLine(c)) {
            run = 0;
        } else if (run >= limit && !isLowSurrogate(c)) {
            out += u'\n';
            run = 0;
        }
        if (!endsLine(c)) ++run;
        out += c;
    }
    return out;
}

bool LongLineBreaker::mayHaveLineLongerThan(std::string_view utf8, size_t limit) {
    const char* at = utf8.data();
    const char* end = at + utf8.size();
    while (static_cast<size_t>(end - at) > limit) {
        // The window is `limit` bytes plus room for their LF; when it holds no LF, some line has
        // more than `limit` bytes.
        const void* lineEnd = std::memchr(at, '\n', limit + 1);
        if (!lineEnd) return true;
        at = static_cast<const char*>(lineEnd) + 1;
    }
    return false;
}

} // namespace tarnwick

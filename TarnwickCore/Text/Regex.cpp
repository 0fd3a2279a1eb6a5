/*
 * Holds one compiled ICU regular expression per object: `make` compiles it, copies clone it, and
 * moves hand the pointer over. All matching goes through `forEachMatch`, which points the matcher
 * at the caller's text, gives each match's groups as UTF-16 offsets, and detaches the text again.
 * `matches`, `firstMatch` and `replacingMatches` are built on it.
 */
#include "TarnwickCore/Text/Regex.h"

#include "TarnwickCore/Text/UTF8.h"

#include <unicode/uregex.h>

#include <cstdlib>

namespace tarnwick {

std::optional<Regex> Regex::make(std::u16string_view pattern, unsigned flags) {
    uint32_t icuFlags = 0;
    // Each flag maps to one ICU flag; any other bits are ignored.
    if (flags & caseInsensitive) icuFlags |= UREGEX_CASE_INSENSITIVE;
    if (flags & dotMatchesLineSeparators) icuFlags |= UREGEX_DOTALL;
    if (flags & anchorsMatchLines) icuFlags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    URegularExpression* regex = uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), icuFlags,
                                            &parseError, &status);
    if (U_FAILURE(status)) {
        // ICU may hand back an object even on failure; it is closed, and the caller gets nothing.
        if (regex) uregex_close(regex);
        return std::nullopt;
    }
    return Regex(regex);
}

Regex Regex::literal(std::string_view utf8Pattern, unsigned flags) {
    auto regex = make(u16(utf8Pattern), flags);
    if (!regex) std::abort();
    return std::move(*regex);
}

Regex::Regex(const Regex& other) {
    UErrorCode status = U_ZERO_ERROR;
    // A moved-from source has a null matcher, so its copy is null as well and finds no matches.
    regex_ = other.regex_ ? uregex_clone(other.regex_, &status) : nullptr;
}

Regex& Regex::operator=(const Regex& other) {
    if (this != &other) {
        // Copy and swap: the old matcher ends up in `copy` and is closed by its destructor.
        Regex copy(other);
        std::swap(regex_, copy.regex_);
    }
    return *this;
}

Regex::Regex(Regex&& other) noexcept : regex_(other.regex_) { other.regex_ = nullptr; }

Regex& Regex::operator=(Regex&& other) noexcept {
    // `other` takes this object's former matcher and closes it when it is destroyed.
    std::swap(regex_, other.regex_);
    return *this;
}

Regex::~Regex() {
    if (regex_) uregex_close(regex_);
}

template <typename Visit>
void Regex::forEachMatch(std::u16string_view text, std::optional<TextRange> searchRange, Visit&& visit) const {
    if (!regex_) return;
    UErrorCode status = U_ZERO_ERROR;
    // ICU needs a non-null pointer even for an empty text.
    static const char16_t empty = 0;
    uregex_setText(regex_, text.empty() ? &empty : text.data(), static_cast<int32_t>(text.size()), &status);
    if (searchRange) {
        // The search range is clamped to the text, end first: range {8, 10} on a 12-unit text
        // gives the region 8 to 12.
        size_t end = std::min(searchRange->end(), text.size());
        size_t start = std::min(searchRange->location, end);
        uregex_setRegion64(regex_, static_cast<int64_t>(start), static_cast<int64_t>(end), &status);
    }
    if (U_FAILURE(status)) return;
    const int32_t groupCount = uregex_groupCount(regex_, &status);
    while (uregex_findNext(regex_, &status) && U_SUCCESS(status)) {
        RegexMatch match;
        match.groups.reserve(static_cast<size_t>(groupCount) + 1);
        for (int32_t g = 0; g <= groupCount; ++g) {
            int64_t start = uregex_start64(regex_, g, &status);
            int64_t end = uregex_end64(regex_, g, &status);
            // ICU reports -1 for a group that took no part in the match.
            if (start < 0 || end < 0) {
                match.groups.emplace_back(std::nullopt);
            } else {
                match.groups.emplace_back(TextRange{static_cast<size_t>(start), static_cast<size_t>(end - start)});
            }
        }
        // A visitor returning false stops the search; `firstMatch` relies on this.
        if (!visit(std::move(match))) break;
    }
    // Do not keep a pointer to the caller's text.
    status = U_ZERO_ERROR;
    uregex_setText(regex_, &empty, 0, &status);
}

std::vector<RegexMatch> Regex::matches(std::u16string_view text, std::optional<TextRange> searchRange) const {
    std::vector<RegexMatch> out;
    forEachMatch(text, searchRange, [&](RegexMatch&& m) {
        out.push_back(std::move(m));
        return true;
    });
    return out;
}

std::optional<RegexMatch> Regex::firstMatch(std::u16string_view text, std::optional<TextRange> searchRange) const {
    std::optional<RegexMatch> out;
    forEachMatch(text, searchRange, [&](RegexMatch&& m) {
        out = std::move(m);
        return false;
    });
    return out;
}

std::u16string Regex::replacingMatches(std::u16string_view text, std::u16string_view replacement) const {
    std::u16string out;
    size_t last = 0;
    for (const auto& m : matches(text)) {
        auto whole = m.range();
        out.append(text.substr(last, whole.location - last));
        // A backslash takes the next unit literally. A $ followed by one digit inserts that group,
        // which is empty when the group is absent, so "$12" gives group 1 and then '2'. A lone
        // trailing backslash or $ is kept. Example: (\w+)@ with "[$1]" on "a@b" gives "[a]b".
        for (size_t i = 0; i < replacement.size(); ++i) {
            char16_t c = replacement[i];
            if (c == u'\\' && i + 1 < replacement.size()) {
                out.push_back(replacement[++i]);
            } else if (c == u'$' && i + 1 < replacement.size() && replacement[i + 1] >= u'0' && replacement[i + 1] <= u'9') {
                out.append(m.text(text, static_cast<size_t>(replacement[++i] - u'0')));
            } else {
                out.push_back(c);
            }
        }
        last = whole.end();
    }
    out.append(text.substr(last));
    return out;
}

} // namespace tarnwick

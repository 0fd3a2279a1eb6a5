#pragma once
#include "TarnwickCore/Text/TextRange.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct URegularExpression;

namespace tarnwick {

struct RegexMatch {
    // Group 0 is the whole match; a group that did not take part is nullopt.
    std::vector<std::optional<TextRange>> groups;

    TextRange range() const { return *groups.front(); }
    std::optional<TextRange> group(size_t index) const {
        return index < groups.size() ? groups[index] : std::nullopt;
    }
    std::u16string_view text(std::u16string_view in, size_t index = 0) const {
        auto g = group(index);
        return g ? in.substr(g->location, g->length) : std::u16string_view();
    }
};

// A compiled ICU regular expression over UTF-16 text. `\s`, `\w` and `\b` are Unicode-aware,
// as in the platform regex engine the behaviour is modelled on. Matching mutates the ICU
// matcher, so one object must not be used from two threads at once; copies are independent.
class Regex {
public:
    enum Flags : unsigned {
        none = 0,
        caseInsensitive = 1u << 0,
        dotMatchesLineSeparators = 1u << 1,
        anchorsMatchLines = 1u << 2,
    };

    static std::optional<Regex> make(std::u16string_view pattern, unsigned flags = none);
    // For patterns written in the source code: aborts on a pattern that does not compile.
    static Regex literal(std::string_view utf8Pattern, unsigned flags = none);

    Regex(const Regex& other);
    Regex& operator=(const Regex& other);
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // All non-overlapping matches inside `searchRange` (the whole text when omitted).
    std::vector<RegexMatch> matches(std::u16string_view text, std::optional<TextRange> searchRange = {}) const;
    std::optional<RegexMatch> firstMatch(std::u16string_view text, std::optional<TextRange> searchRange = {}) const;
    bool isMatch(std::u16string_view text) const { return firstMatch(text).has_value(); }

    // Replaces every match with `replacement`, where $1... name groups.
    std::u16string replacingMatches(std::u16string_view text, std::u16string_view replacement) const;

private:
    explicit Regex(URegularExpression* regex) : regex_(regex) {}
    template <typename Visit>
    void forEachMatch(std::u16string_view text, std::optional<TextRange> searchRange, Visit&& visit) const;

    URegularExpression* regex_ = nullptr;
};

} // namespace tarnwick

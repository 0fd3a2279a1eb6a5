#pragma once
#include <tree_sitter/api.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Why a language configuration could not be made.
struct SyntaxConfigurationError {
    std::string file;     // the query file that failed, or empty
    uint32_t offset = 0;  // byte offset of the error in that file
    TSQueryError kind = TSQueryErrorNone;

    std::string description() const;
};

// A text predicate of one query pattern (#eq?, #not-eq?, #match?, #not-match?, #any-of?).
struct SyntaxQueryPredicate {
    enum class Operator { equal, notEqual, match, notMatch, anyOf };
    Operator op = Operator::equal;
    uint32_t captureID = 0;
    std::optional<uint32_t> otherCaptureID;  // #eq? @a @b
    std::vector<std::u16string> values;      // literal operands
    size_t regexIndex = 0;                   // into SyntaxQuery::regexPatterns for the match forms
};

// A compiled query with what its patterns ask beyond structure.
struct SyntaxQuery {
    TSQuery* query = nullptr;
    std::vector<std::vector<SyntaxQueryPredicate>> predicates;  // by pattern
    // #set! properties by pattern, as key and value (the value may be empty).
    std::vector<std::vector<std::pair<std::string, std::string>>> properties;
    std::vector<std::u16string> regexPatterns;
    std::vector<std::string> captureNames;  // by capture id
    // How many levels of nodes the deepest pattern spans, from the node a match starts at (or
    // the parent its sibling patterns share) down to the deepest node it looks at.
    uint32_t nesting = 0;

    SyntaxQuery() = default;
    SyntaxQuery(const SyntaxQuery&) = delete;
    SyntaxQuery& operator=(const SyntaxQuery&) = delete;
    SyntaxQuery(SyntaxQuery&& other) noexcept;
    SyntaxQuery& operator=(SyntaxQuery&& other) noexcept;
    ~SyntaxQuery();

    bool empty() const { return query == nullptr || ts_query_pattern_count(query) == 0; }
    std::optional<std::string_view> property(uint32_t pattern, std::string_view key) const;
};

// A grammar with its compiled highlight and injection queries. Immutable once made, so one
// configuration serves any number of analyses on any threads.
class SyntaxLanguageConfiguration {
public:
    // Reads "highlights.scm" and "injections.scm" from the folder; a file that is not there is
    // an empty query (not every grammar ships every kind). A query that does not compile fails.
    static std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, SyntaxConfigurationError>
    make(const TSLanguage* language, std::string name, const std::filesystem::path& queriesFolder);
    // From query sources, for tests and tools.
    static std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, SyntaxConfigurationError>
    make(const TSLanguage* language, std::string name, std::string_view highlightsSource,
         std::string_view injectionsSource);

    const TSLanguage* language() const { return language_; }
    const std::string& name() const { return name_; }
    const SyntaxQuery& highlights() const { return highlights_; }
    const SyntaxQuery& injections() const { return injections_; }
    // The injection patterns followed by the highlight patterns, for one walk over a tree;
    // its first injectionPatternCount() patterns are the injections'.
    const SyntaxQuery& injectionsAndHighlights() const { return both_ ? *both_ : highlights_; }
    uint32_t injectionPatternCount() const { return both_ ? ts_query_pattern_count(injections_.query) : 0; }

private:
    SyntaxLanguageConfiguration() = default;

    const TSLanguage* language_ = nullptr;
    std::string name_;
    SyntaxQuery highlights_;
    SyntaxQuery injections_;
    std::optional<SyntaxQuery> both_;  // only when there are injection patterns
};

} // namespace tarnwick

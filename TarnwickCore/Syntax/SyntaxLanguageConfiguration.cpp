/*
 * Compiles a grammar's highlight and injection query sources with tree-sitter into SyntaxQuery
 * objects, and pulls out what tree-sitter leaves to its caller: capture names by id, `#set!`
 * properties and text predicates by pattern, and the regex patterns the match predicates use.
 * `make` compiles highlights, then injections, and when the injection query has patterns, a third
 * query of the injection source followed by the highlight source, so that one walk can serve both.
 * The first compile that fails ends `make` with an error naming the file. The hand-written scanner
 * PatternDepth measures how deep the deepest pattern reaches, and the result is stored as
 * `SyntaxQuery::nesting`. SyntaxQuery owns its TSQuery and deletes it on destruction or when
 * another is moved over it.
 */
#include "TarnwickCore/Syntax/SyntaxLanguageConfiguration.h"

#include "TarnwickCore/Text/UTF8.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

namespace tarnwick {

namespace {

// Pairs tree-sitter's string for `id` with its reported length; the view points at what the query
// returned, so it should not outlive the query.
std::string_view stringValue(const TSQuery* query, uint32_t id) {
    uint32_t length = 0;
    const char* value = ts_query_string_value_for_id(query, id, &length);
    return {value, length};
}

// How many levels of nodes the patterns of a query source span, from a match's first node to
// its deepest: a node pattern is a level above its children, a string (anonymous node) or "_"
// is one level, a predicate none, an alternation its deepest choice, and a group of sibling
// patterns its deepest one, plus one for the parent they share when there are several.
class PatternDepth {
public:
    // Keeps only a view, so `source` must stay alive while the scanner runs.
    explicit PatternDepth(std::string_view source) : source_(source) {}

    // Measures each top-level item in turn and keeps the largest depth. For example, "(call
    // (identifier))" gives 2: "(identifier)" has no children and counts 1, and "call" adds one
    // level above it.
    uint32_t deepest() {
        uint32_t deepest = 0;
        while (skipSpace()) deepest = std::max(deepest, item().depth);
        return deepest;
    }

private:
    struct Item {
        uint32_t depth = 0;
        bool node = false;  // a pattern of a node, not a predicate, capture, field or quantifier
    };

    // Steps over blanks and ';' comments; returns true with `at_` on the next meaningful
    // character, and false at the end of the source.
    bool skipSpace() {
        while (at_ < source_.size()) {
            const char c = source_[at_];
            // A comment runs up to the line feed; the line feed itself is skipped on the next pass
            // of the loop.
            if (c == ';') {
                while (at_ < source_.size() && source_[at_] != '\n') ++at_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at_;
            } else {
                return true;
            }
        }
        return false;
    }

    // Items up to the closing `close`, which is consumed.
    std::vector<Item> items(char close) {
        std::vector<Item> inside;
        while (skipSpace()) {
            if (source_[at_] == close) {
                ++at_;
                break;
            }
            if (source_[at_] == ')' || source_[at_] == ']') {  // unbalanced: the compiler says so
                ++at_;
                break;
            }
            inside.push_back(item());
        }
        return inside;
    }

    // Chooses the kind of item from its first character: a string, an alternation, a parenthesised
    // node, predicate or group, or else a single token.
    Item item() {
        const char c = source_[at_];
        // Each backslash makes the loop step over the character after it, so an escaped quote does
        // not end the string.
        if (c == '"') {
            for (++at_; at_ < source_.size() && source_[at_] != '"'; ++at_) {
                if (source_[at_] == '\\') ++at_;
            }
            ++at_;
            return {1, true};
        }
        // An alternation is as deep as its deepest choice: "[(a) (b (c))]" gives 2.
        if (c == '[') {
            ++at_;
            uint32_t deepest = 0;
            for (const Item& choice : items(']')) deepest = std::max(deepest, choice.depth);
            return {deepest, true};
        }
        if (c == '(') {
            ++at_;
            skipSpace();
            // A parenthesis that opens with '#' is a predicate or directive; its operands are
            // consumed and it adds no depth.
            if (at_ < source_.size() && source_[at_] == '#') {
                items(')');
                return {0, false};
            }
            // A parenthesis that starts with another pattern, a bracket or a string has no node
            // type of its own, so it groups sibling patterns.
            const bool group = at_ < source_.size() && (source_[at_] == '(' || source_[at_] == '[' || source_[at_] == '"');
            if (!group) {  // the node's type first
                // The node type runs up to a blank or a delimiter, so in "(identifier)" the
                // closing ')' is left for `items`.
                while (at_ < source_.size() && !std::isspace(static_cast<unsigned char>(source_[at_])) &&
                       source_[at_] != '(' && source_[at_] != ')' && source_[at_] != '[' && source_[at_] != '"') {
                    ++at_;
                }
            }
            uint32_t deepest = 0;
            size_t nodes = 0;
            for (const Item& child : items(')')) {
                deepest = std::max(deepest, child.depth);
                if (child.node) ++nodes;
            }
            if (!group) return {deepest + 1, true};
            // A group adds a level for the shared parent only when it holds more than one node:
            // "((a) (b (c)))" gives 2 + 1 = 3, while "((a) @x)" gives 1.
            return {deepest + (nodes > 1 ? 1 : 0), true};
        }
        // A capture, field name, anchor, quantifier, negated field or wildcard: one token.
        const size_t begin = at_;
        while (at_ < source_.size() && !std::isspace(static_cast<unsigned char>(source_[at_])) && source_[at_] != '(' &&
               source_[at_] != ')' && source_[at_] != '[' && source_[at_] != ']' && source_[at_] != '"') {
            ++at_;
        }
        // When the token loop stops at once on a delimiter, such as a stray ']' at top level, that
        // character is still consumed so the walk always moves forward.
        if (at_ == begin) ++at_;
        const std::string_view token = source_.substr(begin, at_ - begin);
        // Only the wildcard "_" stands for a node; captures, field names, anchors and quantifiers
        // add no depth.
        return token == "_" ? Item{1, true} : Item{0, false};
    }

    std::string_view source_;
    size_t at_ = 0;
};

// On failure the error carries `file` together with tree-sitter's byte offset and error kind.
std::expected<SyntaxQuery, SyntaxConfigurationError> compile(const TSLanguage* language, std::string_view source,
                                                             const std::string& file) {
    SyntaxQuery result;
    uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    result.query = ts_query_new(language, source.data(), static_cast<uint32_t>(source.size()), &errorOffset, &error);
    if (!result.query) return std::unexpected(SyntaxConfigurationError{file, errorOffset, error});
    // Depth is measured only once tree-sitter has accepted the source, so the scanner only ever
    // reads well-formed patterns.
    result.nesting = PatternDepth(source).deepest();

    // Capture names are copied into owned strings, so `captureNames[id]` works for every capture
    // id.
    const uint32_t captureCount = ts_query_capture_count(result.query);
    for (uint32_t id = 0; id < captureCount; ++id) {
        uint32_t length = 0;
        const char* name = ts_query_capture_name_for_id(result.query, id, &length);
        result.captureNames.emplace_back(name, length);
    }

    const uint32_t patternCount = ts_query_pattern_count(result.query);
    // Both tables are sized to the pattern count, so any pattern index is valid even when that
    // pattern has no predicates or properties.
    result.predicates.resize(patternCount);
    result.properties.resize(patternCount);
    for (uint32_t pattern = 0; pattern < patternCount; ++pattern) {
        uint32_t stepCount = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(result.query, pattern, &stepCount);
        size_t start = 0;
        for (size_t k = 0; k < stepCount; ++k) {
            // Tree-sitter lists each pattern's predicates as one flat run, ending each predicate
            // with a Done step. `#eq? @a "x"` is String, Capture, String, Done, which gives
            // `count` 3 starting at `start`.
            if (steps[k].type != TSQueryPredicateStepTypeDone) continue;
            const TSQueryPredicateStep* p = steps + start;
            const size_t count = k - start;
            start = k + 1;
            // An empty predicate, or one that does not start with an operator name, is skipped.
            if (count == 0 || p[0].type != TSQueryPredicateStepTypeString) continue;
            const std::string_view op = stringValue(result.query, p[0].value_id);
            // Errors in predicates are reported at the start byte of their pattern, as a syntax
            // error.
            auto invalid = [&] {
                return std::unexpected(SyntaxConfigurationError{file, ts_query_start_byte_for_pattern(result.query, pattern),
                                                                TSQueryErrorSyntax});
            };
            // `#set! priority 105` stores ("priority", "105"). A key with no string after it, or
            // with a capture after it, stores an empty value.
            if (op == "set!") {
                if (count < 2 || p[1].type != TSQueryPredicateStepTypeString) return invalid();
                std::string key(stringValue(result.query, p[1].value_id));
                std::string value;
                if (count >= 3 && p[2].type == TSQueryPredicateStepTypeString) {
                    value = stringValue(result.query, p[2].value_id);
                }
                result.properties[pattern].emplace_back(std::move(key), std::move(value));
                continue;
            }
            SyntaxQueryPredicate predicate;
            if (op == "eq?" || op == "not-eq?") {
                predicate.op = op == "eq?" ? SyntaxQueryPredicate::Operator::equal
                                           : SyntaxQueryPredicate::Operator::notEqual;
            } else if (op == "match?" || op == "not-match?") {
                predicate.op = op == "match?" ? SyntaxQueryPredicate::Operator::match
                                              : SyntaxQueryPredicate::Operator::notMatch;
            } else if (op == "any-of?") {
                predicate.op = SyntaxQueryPredicate::Operator::anyOf;
            } else {
                // "#is-not? local" holds: locals are not tracked, so no identifier is known to be
                // local. Directives for other tools (#offset!, #strip!, ...) do not apply here.
                continue;
            }
            // Every remaining operator needs a capture first, followed by at least one operand.
            if (count < 3 || p[1].type != TSQueryPredicateStepTypeCapture) return invalid();
            predicate.captureID = p[1].value_id;
            // For `#any-of?`, every operand after the capture must be a string; each is stored as
            // UTF-16 so it can be compared with the UTF-16 text.
            if (predicate.op == SyntaxQueryPredicate::Operator::anyOf) {
                for (size_t a = 2; a < count; ++a) {
                    if (p[a].type != TSQueryPredicateStepTypeString) return invalid();
                    predicate.values.push_back(u16(stringValue(result.query, p[a].value_id)));
                }
            } else {
                // The equality and match forms take exactly one operand after the capture.
                if (count != 3) return invalid();
                if (p[2].type == TSQueryPredicateStepTypeCapture) {
                    // Comparing two captures is allowed only for the equality forms, because a
                    // regex must be a literal.
                    if (predicate.op == SyntaxQueryPredicate::Operator::match ||
                        predicate.op == SyntaxQueryPredicate::Operator::notMatch) {
                        return invalid();
                    }
                    predicate.otherCaptureID = p[2].value_id;
                } else {
                    predicate.values.push_back(u16(stringValue(result.query, p[2].value_id)));
                }
                if (predicate.op == SyntaxQueryPredicate::Operator::match ||
                    predicate.op == SyntaxQueryPredicate::Operator::notMatch) {
                    // `regexIndex` counts across all patterns of the query, so the second match
                    // predicate anywhere in the source gets index 1.
                    predicate.regexIndex = result.regexPatterns.size();
                    result.regexPatterns.push_back(predicate.values.front());
                }
            }
            result.predicates[pattern].push_back(std::move(predicate));
        }
    }
    return result;
}

// Returns nullopt when the file cannot be opened. Otherwise it reads the whole file in binary
// mode, so line endings reach the query compiler unchanged.
std::optional<std::string> readIfPresent(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

// The message uses "text" when no file is named, and it does not include the error kind.
std::string SyntaxConfigurationError::description() const {
    return "The query " + (file.empty() ? std::string("text") : file) + " does not compile at byte " +
           std::to_string(offset) + ".";
}

// Delegates to move assignment; `query` starts as null here, so nothing is deleted.
SyntaxQuery::SyntaxQuery(SyntaxQuery&& other) noexcept { *this = std::move(other); }

// The self-check keeps the object from deleting its own query. Nulling `other.query` stops its
// destructor from deleting the query this object now owns.
SyntaxQuery& SyntaxQuery::operator=(SyntaxQuery&& other) noexcept {
    if (this != &other) {
        if (query) ts_query_delete(query);
        query = std::exchange(other.query, nullptr);
        predicates = std::move(other.predicates);
        properties = std::move(other.properties);
        regexPatterns = std::move(other.regexPatterns);
        captureNames = std::move(other.captureNames);
        nesting = other.nesting;
    }
    return *this;
}

SyntaxQuery::~SyntaxQuery() {
    if (query) ts_query_delete(query);
}

// The first property with a matching key wins; a pattern index past the table gives nullopt.
std::optional<std::string_view> SyntaxQuery::property(uint32_t pattern, std::string_view key) const {
    if (pattern >= properties.size()) return std::nullopt;
    for (const auto& [k, v] : properties[pattern]) {
        if (k == key) return std::string_view(v);
    }
    return std::nullopt;
}

// Compiles the highlight query first, then the injection query, and returns the first error it
// meets.
std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, SyntaxConfigurationError>
SyntaxLanguageConfiguration::make(const TSLanguage* language, std::string name, std::string_view highlightsSource,
                                  std::string_view injectionsSource) {
    auto highlights = compile(language, highlightsSource, "highlights.scm");
    if (!highlights) return std::unexpected(highlights.error());
    auto injections = compile(language, injectionsSource, "injections.scm");
    if (!injections) return std::unexpected(injections.error());
    // Built with `new` because the constructor is private.
    std::shared_ptr<SyntaxLanguageConfiguration> configuration(new SyntaxLanguageConfiguration());
    configuration->language_ = language;
    configuration->name_ = std::move(name);
    configuration->highlights_ = std::move(*highlights);
    configuration->injections_ = std::move(*injections);
    // The combined query is made only when the injection query has patterns; otherwise
    // `injectionsAndHighlights()` returns the highlight query.
    if (!configuration->injections_.empty()) {
        // Injections come first, so their patterns take the first `injectionPatternCount()`
        // indices. The line feed keeps a last injection line that lacks one, such as a ';'
        // comment, from running into the first highlight line. Error offsets then point into this
        // joined text.
        std::string bothSource(injectionsSource);
        bothSource += "\n";
        bothSource += highlightsSource;
        auto both = compile(language, bothSource, "injections.scm and highlights.scm");
        if (!both) return std::unexpected(both.error());
        configuration->both_ = std::move(*both);
    }
    return configuration;
}

std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, SyntaxConfigurationError>
SyntaxLanguageConfiguration::make(const TSLanguage* language, std::string name,
                                  const std::filesystem::path& queriesFolder) {
    // A missing or unreadable file becomes an empty source.
    const std::string highlights = readIfPresent(queriesFolder / "highlights.scm").value_or("");
    const std::string injections = readIfPresent(queriesFolder / "injections.scm").value_or("");
    return make(language, std::move(name), highlights, injections);
}

} // namespace tarnwick

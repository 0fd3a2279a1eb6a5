/*
 * Maps each SourceLanguage to a tree-sitter grammar and a query bundle, and compiles one
 * configuration per language and query folder in a process-wide cache. It runs LayeredHighlighter
 * over a document, resolving injected languages by name through the same cache. The highlighter's
 * byte ranges and capture names are then turned into HTMLSyntaxSpan values in UTF-16 units. The
 * entry points return nullopt or false for empty text, for a path with no language, for a
 * configuration that failed, and for a failed highlight, and leave the fallback to their caller.
 */
#include "TarnwickCore/Syntax/TreeSitterSourceSyntaxAnalyzer.h"

#include <tarnwick_grammars.h>

#include <atomic>
#include <map>
#include <mutex>

namespace tarnwick {

namespace {

// The grammar's entry point, the name given to its configuration, and the bundle name the locator
// searches for.
struct Grammar {
    const TSLanguage* (*entryPoint)();
    const char* configurationName;
    const char* bundle;
};

Grammar grammarOf(SourceLanguage language) {
    switch (language) {
    case SourceLanguage::html: return {tree_sitter_html, "HTML", "html"};
    case SourceLanguage::css: return {tree_sitter_css, "CSS", "css"};
    case SourceLanguage::javascript: return {tree_sitter_javascript, "JavaScript", "javascript"};
    case SourceLanguage::typescript: return {tree_sitter_typescript, "TypeScript", "typescript"};
    case SourceLanguage::tsx: return {tree_sitter_tsx, "TSX", "tsx"};
    }
    // Reached only for a value outside the listed enumerators, which is then treated as HTML.
    return {tree_sitter_html, "HTML", "html"};
}

// Configurations are immutable, so one per language and query folder serves every call.
class ConfigurationCache {
public:
    // The lock is held through `make`, so concurrent requests for the same key compile once.
    // Failures are cached too, as their description, so a broken query folder is not compiled
    // again on every call.
    std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, std::string>
    get(SourceLanguage language, const std::filesystem::path& folder) {
        std::lock_guard lock(mutex_);
        // The key includes the folder, so the same language found under different roots gets
        // separate entries.
        auto key = std::make_pair(language, folder.string());
        auto found = entries_.find(key);
        if (found != entries_.end()) return found->second;
        const Grammar grammar = grammarOf(language);
        auto made = SyntaxLanguageConfiguration::make(grammar.entryPoint(), grammar.configurationName, folder);
        std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, std::string> entry =
            made ? decltype(entry)(*made) : std::unexpected(made.error().description());
        entries_.emplace(key, entry);
        return entry;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<SourceLanguage, std::string>,
             std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, std::string>>
        entries_;
};

ConfigurationCache& cache() {
    // Never destroyed: an analysis still running on a worker when the process exits may use it.
    static auto* instance = new ConfigurationCache();
    return *instance;
}

} // namespace

std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, std::string>
TreeSitterSourceSyntaxAnalyzer::configuration(SourceLanguage language) const {
    // The locator searches its roots on every call; only the compile step is cached.
    auto folder = locator.queriesURL(grammarOf(language).bundle);
    if (!folder) return std::unexpected(folder.error().message());
    return cache().get(language, *folder);
}

namespace {
std::atomic<int> preparing{0};
}

bool TreeSitterSourceSyntaxAnalyzer::isPreparing() { return preparing.load() > 0; }

// The counter stays raised while any thread is preparing. The results are discarded, because only
// filling the cache matters here.
void TreeSitterSourceSyntaxAnalyzer::prepareAllLanguages() const {
    ++preparing;
    for (auto language : {SourceLanguage::html, SourceLanguage::javascript, SourceLanguage::css, SourceLanguage::typescript,
                          SourceLanguage::tsx}) {
        (void)configuration(language);
    }
    --preparing;
}

// An injection name that maps to no language, or a language whose configuration failed, gives
// nullptr.
std::shared_ptr<const SyntaxLanguageConfiguration>
TreeSitterSourceSyntaxAnalyzer::languageProvider(std::string_view injectionName) const {
    auto language = sourceLanguageForInjectionName(injectionName);
    if (!language) return nullptr;
    auto made = configuration(*language);
    return made ? *made : nullptr;
}

std::optional<std::vector<HTMLSyntaxSpan>> TreeSitterSourceSyntaxAnalyzer::spans(std::u16string_view text,
                                                                                 std::string_view documentPath) const {
    // Empty text gives nullopt, so the caller uses its own fallback.
    if (text.empty()) return std::nullopt;
    auto language = sourceLanguageForPath(documentPath);
    if (!language) return std::nullopt;
    auto root = configuration(*language);
    if (!root) return std::nullopt;
    auto highlights = LayeredHighlighter::highlight(
        text, *root, [this](std::string_view name) { return languageProvider(name); }, maximumDepth);
    if (!highlights) return std::nullopt;
    return spans(*highlights);
}

std::optional<std::vector<HTMLSyntaxSpan>> TreeSitterSourceSyntaxAnalyzer::spans(SyntaxParseMemory& memory,
                                                                                 std::string_view documentPath) const {
    // Returns a copy of `memory.spans`, which `spansInMemory` has just filled.
    if (!spansInMemory(memory, documentPath)) return std::nullopt;
    return memory.spans;
}

bool TreeSitterSourceSyntaxAnalyzer::spansInMemory(SyntaxParseMemory& memory, std::string_view documentPath) const {
    if (memory.text().empty()) return false;
    auto language = sourceLanguageForPath(documentPath);
    if (!language) return false;
    auto root = configuration(*language);
    if (!root) return false;
    auto highlights = LayeredHighlighter::highlight(
        memory, *root, [this](std::string_view name) { return languageProvider(name); }, maximumDepth);
    if (!highlights) return false;
    // Writes into `memory.spans` in place, reusing that buffer's capacity.
    spans(*highlights, memory.spans);
    return true;
}

std::vector<HTMLSyntaxSpan> TreeSitterSourceSyntaxAnalyzer::spans(const SyntaxHighlights& highlights) {
    std::vector<HTMLSyntaxSpan> result;
    spans(highlights, result);
    return result;
}

// Each capture name is mapped to a kind once; each range then looks up its kind by `nameIndex`.
// Clearing `into` keeps its capacity.
void TreeSitterSourceSyntaxAnalyzer::spans(const SyntaxHighlights& highlights, std::vector<HTMLSyntaxSpan>& into) {
    std::vector<HTMLSyntaxKind> kinds;
    kinds.reserve(highlights.names.size());
    for (const auto& name : highlights.names) kinds.push_back(htmlSyntaxKind(name));
    into.clear();
    into.reserve(highlights.ranges.size());
    for (const auto& range : highlights.ranges) {
        // Byte offsets are halved because the text is UTF-16LE, two bytes per unit: bytes 10 to 16
        // become location 5 with length 3.
        const size_t location = range.startByte / 2;
        const size_t end = range.endByte / 2;
        // Ranges that are empty or inverted after halving are dropped.
        if (end <= location) continue;
        into.push_back(HTMLSyntaxSpan{kinds[range.nameIndex], TextRange{location, end - location}});
    }
}

} // namespace tarnwick

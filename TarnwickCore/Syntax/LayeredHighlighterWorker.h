#pragma once
#include "TarnwickCore/Syntax/LayeredHighlighter.h"
#include "TarnwickCore/Text/Regex.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The layers of one analysis and the worker that runs them: LayeredHighlighter's own parts (see
// there), parsing a layer and running its highlight and injection queries on one thread. Only the
// highlighter includes this.

namespace tarnwick {

// A layer injected into the root (a unit: it and everything injected into it), or a layer
// injected into a unit's top layer, as the last analysis left it.
struct SyntaxKeptUnit {
    std::shared_ptr<const SyntaxLanguageConfiguration> configuration;
    uint32_t firstByte = 0;  // of its injection's content nodes: the order of layers
    std::vector<TSRange> ranges;
    bool combined = false;  // made of several matches: the edit may fall between its ranges
    // Its layers' keys start at this in the low half of its unit's keys (a unit's own: 0) and
    // number this many: itself and what is injected into it, in document order.
    uint32_t firstKey = 0;
    uint32_t layers = 0;
    // A unit's top layer's tree, from which it is parsed again, edited by the kept edits before
    // `editsApplied` (see SyntaxKeptHighlights::edits); and the layers injected into that layer.
    std::shared_ptr<TSTree> tree;
    size_t editsApplied = 0;
    std::vector<SyntaxKeptUnit> children;

    uint32_t start() const { return ranges.front().start_byte; }
    uint32_t end() const { return ranges.back().end_byte; }
};

namespace layered {

struct Layer {
    std::shared_ptr<const SyntaxLanguageConfiguration> configuration;
    TSTree* tree = nullptr;
    std::vector<TSRange> ranges;  // empty: the whole text
    uint32_t depth = 0;
    uint64_t key = 0;  // document order of layers: see LayeredHighlighter
};

struct Injection {
    std::string language;
    std::vector<TSNode> nodes;
    bool includeChildren = false;
    uint32_t firstByte = 0;
    bool combined = false;
};

// An injected layer waiting to be parsed.
struct PendingLayer {
    std::shared_ptr<const SyntaxLanguageConfiguration> configuration;
    std::vector<TSRange> ranges;
    uint32_t firstByte = 0;  // of its injection's content nodes: the order of layers
    bool combined = false;
};

inline SyntaxKeptUnit keptUnitOf(const PendingLayer& layer) {
    SyntaxKeptUnit unit;
    unit.configuration = layer.configuration;
    unit.firstByte = layer.firstByte;
    unit.ranges = layer.ranges;
    unit.combined = layer.combined;
    return unit;
}

// Where the root layer is queried again after an edit: the byte range of a node of the new
// tree, and the edit's new text within it.
struct Window {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t editStart = 0;
    uint32_t editEnd = 0;
    // A match around the window tests the text of a node the edit changed, or an injection
    // reaches across the window's edge: what lies outside may have changed too.
    bool unsafe = false;

    bool holds(uint32_t from, uint32_t to) const { return from >= start && to <= end; }
};

struct Record {
    uint32_t start;
    uint32_t end;
    uint64_t layer;
    uint32_t name;
    uint16_t depth;
    uint16_t pattern;
};

inline bool precedes(const Record& a, const Record& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.layer != b.layer) return a.layer < b.layer;
    return a.pattern < b.pattern;
}

// What the workers of one analysis share; each part is safe to use from several threads.
class Shared {
public:
    Shared(std::u16string_view text, const SyntaxInjectionProvider& provider, uint32_t maximumDepth)
        : text(text), maximumDepth(maximumDepth), provider_(provider) {}

    const std::u16string_view text;
    const uint32_t maximumDepth;

    std::shared_ptr<const SyntaxLanguageConfiguration> configurationFor(const std::string& language) {
        std::lock_guard lock(mutex_);
        auto found = provided_.find(language);
        if (found != provided_.end()) return found->second;
        auto configuration = provider_ ? provider_(language) : nullptr;
        provided_.emplace(language, configuration);
        return configuration;
    }

    // Global indices of a query's capture names; `hidden` for names starting with "_".
    std::vector<uint32_t> nameIndices(const SyntaxQuery& query) {
        std::lock_guard lock(mutex_);
        std::vector<uint32_t> indices;
        for (const auto& name : query.captureNames) {
            if (!name.empty() && name.front() == '_') {
                indices.push_back(hidden);
                continue;
            }
            auto [it, inserted] = nameTable_.emplace(name, static_cast<uint32_t>(names_.size()));
            if (inserted) names_.push_back(name);
            indices.push_back(it->second);
        }
        return indices;
    }

    // Capture names keep their indices from one analysis of a document to the next, so that
    // kept records and new ones name alike.
    void adoptNames(std::vector<std::string> names, std::unordered_map<std::string, uint32_t> table) {
        names_ = std::move(names);
        nameTable_ = std::move(table);
    }
    const std::vector<std::string>& names() const { return names_; }
    std::vector<std::string> takeNames() { return std::move(names_); }
    std::unordered_map<std::string, uint32_t> takeNameTable() { return std::move(nameTable_); }

    static constexpr uint32_t hidden = std::numeric_limits<uint32_t>::max();

private:
    const SyntaxInjectionProvider& provider_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const SyntaxLanguageConfiguration>> provided_;
    std::unordered_map<std::string, uint32_t> nameTable_;
    std::vector<std::string> names_;
};

// One thread's parser, cursors and compiled regexes.
class Worker {
public:
    explicit Worker(Shared& shared);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    std::vector<Record> records;

    // `oldTree`, when given, is an earlier tree of this layer edited to the text: tree-sitter
    // reuses what the edit left alone.
    TSTree* parse(const SyntaxLanguageConfiguration& configuration, const std::vector<TSRange>& ranges,
                  const TSTree* oldTree = nullptr);

    // The layers injected into `layer`, in document order (none at the maximum depth), and
    // the layer's highlights, from one walk over its tree.
    // With a window, only the matches that reach into it are run; of those, only the records
    // and injected layers that lie inside it are kept.
    std::vector<PendingLayer> scanLayer(const Layer& layer, Window* window = nullptr);

    // Parses an injected layer and everything below it, collecting their highlights; layer
    // keys count on from `key` in document order. With `keep`, the layer's tree (`parsed`, when
    // given, is it already parsed) and what was injected into it are kept there.
    void runLayerTree(PendingLayer pending, uint32_t depth, uint64_t& key, SyntaxKeptUnit* keep = nullptr,
                      TSTree* parsed = nullptr);

    // How much text, in bytes, the layers this worker ran were queried over.
    size_t queriedBytes = 0;

private:
    // Runs a query whose first `injectionPatterns` patterns find injections and whose other
    // patterns are highlights; collects the highlights and returns the injected layers.
    std::vector<PendingLayer> scan(const Layer& layer, const SyntaxQuery& query, uint32_t injectionPatterns,
                                   Window* window);

    // A match the window's query met that starts around the window (outside it) is one the
    // edit left alone only if the text it reads outside the window did not change.
    static void checkAround(const TSQueryMatch& match, Window& window);

    void addInjection(const SyntaxQuery& query, const TSQueryMatch& match, std::vector<Injection>& injections,
                      std::map<std::pair<uint32_t, std::string>, size_t>& combined);

    std::u16string_view textOf(TSNode node) const;

    bool matches(const SyntaxQuery& query, const SyntaxQueryPredicate& predicate, std::u16string_view text);

    bool predicatesHold(const SyntaxQuery& query, const TSQueryMatch& match);

    std::vector<TSRange> includedRanges(const Injection& injection, const std::vector<TSRange>& hostRanges);

    Shared& shared_;
    std::u16string_view text_;
    TSParser* parser_ = nullptr;
    TSQueryCursor* cursor_ = nullptr;
    std::optional<TSTreeCursor> treeCursor_;
    std::unordered_map<const SyntaxQuery*, std::vector<std::optional<std::optional<Regex>>>> regexes_;
    std::unordered_map<const SyntaxQuery*, std::vector<uint32_t>> nameIndices_;
};

} // namespace layered
} // namespace tarnwick

#include "TarnwickCore/Syntax/LayeredHighlighter.h"

#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/UTF8.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tarnwick {

namespace {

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
};

// An injected layer waiting to be parsed.
struct PendingLayer {
    std::shared_ptr<const SyntaxLanguageConfiguration> configuration;
    std::vector<TSRange> ranges;
};

struct Record {
    uint32_t start;
    uint32_t end;
    uint32_t depth;
    uint32_t pattern;
    uint64_t layer;
    uint32_t name;
};

bool precedes(const Record& a, const Record& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.layer != b.layer) return a.layer < b.layer;
    return a.pattern < b.pattern;
}

TSRange rangeOf(TSNode node) {
    return TSRange{ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node),
                   ts_node_end_byte(node)};
}

// The parts of `range` that lie inside `clip` (sorted, disjoint); everything when `clip` is empty.
template <typename Emit>
void clipped(const TSRange& range, const std::vector<TSRange>& clip, Emit&& emit) {
    if (clip.empty()) {
        if (range.end_byte > range.start_byte) emit(range);
        return;
    }
    auto it = std::upper_bound(clip.begin(), clip.end(), range.start_byte,
                               [](uint32_t byte, const TSRange& r) { return byte < r.end_byte; });
    for (; it != clip.end() && it->start_byte < range.end_byte; ++it) {
        TSRange slice = range;
        if (it->start_byte > slice.start_byte) {
            slice.start_byte = it->start_byte;
            slice.start_point = it->start_point;
        }
        if (it->end_byte < slice.end_byte) {
            slice.end_byte = it->end_byte;
            slice.end_point = it->end_point;
        }
        if (slice.end_byte > slice.start_byte) emit(slice);
    }
}

// The same for byte ranges alone: captures need no row and column.
template <typename Emit>
void clippedBytes(uint32_t start, uint32_t end, const std::vector<TSRange>& clip, Emit&& emit) {
    if (clip.empty()) {
        if (end > start) emit(start, end);
        return;
    }
    auto it = std::upper_bound(clip.begin(), clip.end(), start,
                               [](uint32_t byte, const TSRange& r) { return byte < r.end_byte; });
    for (; it != clip.end() && it->start_byte < end; ++it) {
        const uint32_t sliceStart = std::max(start, it->start_byte);
        const uint32_t sliceEnd = std::min(end, it->end_byte);
        if (sliceEnd > sliceStart) emit(sliceStart, sliceEnd);
    }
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

    std::vector<std::string> takeNames() { return std::move(names_); }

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
    explicit Worker(Shared& shared) : shared_(shared), text_(shared.text) {
        parser_ = ts_parser_new();
        cursor_ = ts_query_cursor_new();
    }
    ~Worker() {
        if (treeCursor_) ts_tree_cursor_delete(&*treeCursor_);
        ts_query_cursor_delete(cursor_);
        ts_parser_delete(parser_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    std::vector<Record> records;

    // `oldTree`, when given, is an earlier tree of this layer edited to the text: tree-sitter
    // reuses what the edit left alone.
    TSTree* parse(const SyntaxLanguageConfiguration& configuration, const std::vector<TSRange>& ranges,
                  const TSTree* oldTree = nullptr) {
        if (!ts_parser_set_language(parser_, configuration.language())) return nullptr;
        if (!ts_parser_set_included_ranges(parser_, ranges.empty() ? nullptr : ranges.data(),
                                           static_cast<uint32_t>(ranges.size()))) {
            return nullptr;
        }
        TSTree* tree = ts_parser_parse_string_encoding(parser_, oldTree, reinterpret_cast<const char*>(text_.data()),
                                                       static_cast<uint32_t>(text_.size() * 2),
                                                       TSInputEncodingUTF16LE);
        ts_parser_reset(parser_);
        return tree;
    }

    // The layers injected into `layer`, in document order (none at the maximum depth), and
    // the layer's highlights, from one walk over its tree.
    std::vector<PendingLayer> scanLayer(const Layer& layer) {
        const SyntaxLanguageConfiguration& configuration = *layer.configuration;
        return scan(layer, configuration.injectionsAndHighlights(), configuration.injectionPatternCount());
    }

    // Parses an injected layer and everything below it, collecting their highlights; layer
    // keys count on from `key` in document order.
    void runLayerTree(PendingLayer pending, uint32_t depth, uint64_t& key) {
        TSTree* tree = parse(*pending.configuration, pending.ranges);
        if (!tree) return;
        Layer layer{std::move(pending.configuration), tree, std::move(pending.ranges), depth, key++};
        auto children = scanLayer(layer);
        for (auto& child : children) runLayerTree(std::move(child), depth + 1, key);
        ts_tree_delete(tree);
    }

private:
    // Runs a query whose first `injectionPatterns` patterns find injections and whose other
    // patterns are highlights; collects the highlights and returns the injected layers.
    std::vector<PendingLayer> scan(const Layer& layer, const SyntaxQuery& query, uint32_t injectionPatterns) {
        std::vector<PendingLayer> pending;
        if (query.empty()) return pending;
        const bool injecting = layer.depth < shared_.maximumDepth;
        auto known = nameIndices_.find(&query);
        if (known == nameIndices_.end()) known = nameIndices_.emplace(&query, shared_.nameIndices(query)).first;
        const std::vector<uint32_t>& nameIndices = known->second;
        std::vector<Injection> injections;
        std::map<std::pair<uint32_t, std::string>, size_t> combined;
        ts_query_cursor_exec(cursor_, query.query, ts_tree_root_node(layer.tree));
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor_, &match)) {
            if (match.pattern_index < injectionPatterns) {
                if (injecting && predicatesHold(query, match)) addInjection(query, match, injections, combined);
                continue;
            }
            if (!query.predicates[match.pattern_index].empty() && !predicatesHold(query, match)) continue;
            for (uint16_t c = 0; c < match.capture_count; ++c) {
                const uint32_t name = nameIndices[match.captures[c].index];
                if (name == Shared::hidden) continue;
                const TSNode node = match.captures[c].node;
                clippedBytes(ts_node_start_byte(node), ts_node_end_byte(node), layer.ranges,
                             [&](uint32_t start, uint32_t end) {
                                 records.push_back(Record{start, end, layer.depth, match.pattern_index, layer.key, name});
                             });
            }
        }
        std::stable_sort(injections.begin(), injections.end(),
                         [](const Injection& a, const Injection& b) { return a.firstByte < b.firstByte; });
        for (const auto& injection : injections) {
            auto configuration = shared_.configurationFor(injection.language);
            if (!configuration) continue;
            std::vector<TSRange> ranges = includedRanges(injection, layer.ranges);
            if (ranges.empty()) continue;
            pending.push_back(PendingLayer{std::move(configuration), std::move(ranges)});
        }
        return pending;
    }

    void addInjection(const SyntaxQuery& query, const TSQueryMatch& match, std::vector<Injection>& injections,
                      std::map<std::pair<uint32_t, std::string>, size_t>& combined) {
        std::string language;
        std::vector<TSNode> nodes;
        for (uint16_t c = 0; c < match.capture_count; ++c) {
            const std::string& name = query.captureNames[match.captures[c].index];
            if (name == "injection.language") {
                language = u8(textOf(match.captures[c].node));
            } else if (name == "injection.content") {
                nodes.push_back(match.captures[c].node);
            }
        }
        if (language.empty()) {
            if (auto set = query.property(match.pattern_index, "injection.language")) language = *set;
        }
        if (language.empty() || nodes.empty()) return;
        const bool includeChildren = query.property(match.pattern_index, "injection.include-children").has_value();
        uint32_t firstByte = ts_node_start_byte(nodes.front());
        for (TSNode node : nodes) firstByte = std::min(firstByte, ts_node_start_byte(node));
        if (query.property(match.pattern_index, "injection.combined")) {
            auto [it, inserted] = combined.emplace(std::make_pair(match.pattern_index, language), injections.size());
            if (inserted) injections.push_back(Injection{language, {}, includeChildren, firstByte});
            Injection& group = injections[it->second];
            group.nodes.insert(group.nodes.end(), nodes.begin(), nodes.end());
            group.firstByte = std::min(group.firstByte, firstByte);
        } else {
            injections.push_back(Injection{language, std::move(nodes), includeChildren, firstByte});
        }
    }

    std::u16string_view textOf(TSNode node) const {
        uint32_t start = ts_node_start_byte(node) / 2;
        uint32_t end = ts_node_end_byte(node) / 2;
        if (start > text_.size() || end < start) return {};
        return text_.substr(start, std::min<size_t>(end, text_.size()) - start);
    }

    bool matches(const SyntaxQuery& query, const SyntaxQueryPredicate& predicate, std::u16string_view text) {
        auto& compiled = regexes_[&query];
        if (compiled.empty()) compiled.resize(query.regexPatterns.size());
        auto& regex = compiled[predicate.regexIndex];
        if (!regex) {
            auto made = Regex::make(query.regexPatterns[predicate.regexIndex]);
            regex.emplace(made ? std::move(made) : std::nullopt);
        }
        return *regex && (*regex)->isMatch(text);
    }

    bool predicatesHold(const SyntaxQuery& query, const TSQueryMatch& match) {
        for (const auto& predicate : query.predicates[match.pattern_index]) {
            std::optional<std::u16string_view> other;
            if (predicate.otherCaptureID) {
                for (uint16_t c = 0; c < match.capture_count; ++c) {
                    if (match.captures[c].index == *predicate.otherCaptureID) {
                        other = textOf(match.captures[c].node);
                        break;
                    }
                }
                if (!other) continue;
            }
            for (uint16_t c = 0; c < match.capture_count; ++c) {
                if (match.captures[c].index != predicate.captureID) continue;
                const std::u16string_view text = textOf(match.captures[c].node);
                bool holds = true;
                switch (predicate.op) {
                case SyntaxQueryPredicate::Operator::equal:
                    holds = text == (other ? *other : std::u16string_view(predicate.values.front()));
                    break;
                case SyntaxQueryPredicate::Operator::notEqual:
                    holds = text != (other ? *other : std::u16string_view(predicate.values.front()));
                    break;
                case SyntaxQueryPredicate::Operator::match:
                    holds = matches(query, predicate, text);
                    break;
                case SyntaxQueryPredicate::Operator::notMatch:
                    holds = !matches(query, predicate, text);
                    break;
                case SyntaxQueryPredicate::Operator::anyOf:
                    holds = std::find(predicate.values.begin(), predicate.values.end(), text) != predicate.values.end();
                    break;
                }
                if (!holds) return false;
            }
        }
        return true;
    }

    std::vector<TSRange> includedRanges(const Injection& injection, const std::vector<TSRange>& hostRanges) {
        std::vector<TSRange> ranges;
        auto keep = [&](const TSRange& range) {
            clipped(range, hostRanges, [&](const TSRange& slice) { ranges.push_back(slice); });
        };
        for (TSNode node : injection.nodes) {
            if (injection.includeChildren) {
                keep(rangeOf(node));
                continue;
            }
            // The node's own text: the gaps between its children.
            TSRange gap = rangeOf(node);
            if (treeCursor_) {
                ts_tree_cursor_reset(&*treeCursor_, node);
            } else {
                treeCursor_ = ts_tree_cursor_new(node);
            }
            TSTreeCursor* cursor = &*treeCursor_;
            if (ts_tree_cursor_goto_first_child(cursor)) {
                do {
                    TSNode child = ts_tree_cursor_current_node(cursor);
                    if (ts_node_start_byte(child) > gap.start_byte) {
                        TSRange before = gap;
                        before.end_byte = ts_node_start_byte(child);
                        before.end_point = ts_node_start_point(child);
                        keep(before);
                    }
                    if (ts_node_end_byte(child) > gap.start_byte) {
                        gap.start_byte = ts_node_end_byte(child);
                        gap.start_point = ts_node_end_point(child);
                    }
                } while (ts_tree_cursor_goto_next_sibling(cursor));
            }
            if (gap.end_byte > gap.start_byte) keep(gap);
        }
        std::sort(ranges.begin(), ranges.end(),
                  [](const TSRange& a, const TSRange& b) { return a.start_byte < b.start_byte; });
        std::vector<TSRange> merged;
        for (const auto& range : ranges) {
            if (!merged.empty() && range.start_byte <= merged.back().end_byte) {
                if (range.end_byte > merged.back().end_byte) {
                    merged.back().end_byte = range.end_byte;
                    merged.back().end_point = range.end_point;
                }
            } else {
                merged.push_back(range);
            }
        }
        return merged;
    }

    Shared& shared_;
    std::u16string_view text_;
    TSParser* parser_ = nullptr;
    TSQueryCursor* cursor_ = nullptr;
    std::optional<TSTreeCursor> treeCursor_;
    std::unordered_map<const SyntaxQuery*, std::vector<std::optional<std::optional<Regex>>>> regexes_;
    std::unordered_map<const SyntaxQuery*, std::vector<uint32_t>> nameIndices_;
};

// Pages with many scripts and styles have many independent layers; past this many, the
// layers below the root are spread over a few threads.
constexpr size_t layersWorthThreads = 16;
constexpr unsigned maximumThreads = 4;

} // namespace

std::optional<SyntaxHighlights> LayeredHighlighter::highlight(
    std::u16string_view text, const std::shared_ptr<const SyntaxLanguageConfiguration>& root,
    const SyntaxInjectionProvider& provider, uint32_t maximumDepth, unsigned threadLimit) {
    return highlight(text, root, provider, maximumDepth, threadLimit, nullptr);
}

std::optional<SyntaxHighlights> LayeredHighlighter::highlight(
    SyntaxParseMemory& memory, const std::shared_ptr<const SyntaxLanguageConfiguration>& root,
    const SyntaxInjectionProvider& provider, uint32_t maximumDepth, unsigned threadLimit) {
    return highlight(memory.text(), root, provider, maximumDepth, threadLimit, &memory);
}

std::optional<SyntaxHighlights> LayeredHighlighter::highlight(
    std::u16string_view text, const std::shared_ptr<const SyntaxLanguageConfiguration>& root,
    const SyntaxInjectionProvider& provider, uint32_t maximumDepth, unsigned threadLimit, SyntaxParseMemory* memory) {
    if (!root || text.size() > std::numeric_limits<uint32_t>::max() / 2) {
        if (memory) memory->forgetTree();
        return std::nullopt;
    }
    Shared shared(text, provider, maximumDepth);
    Worker main(shared);
    TSTree* oldTree = memory ? memory->takeTree(root->language()) : nullptr;
    TSTree* rootTree = main.parse(*root, {}, oldTree);
    if (oldTree) ts_tree_delete(oldTree);
    if (!rootTree) return std::nullopt;
    if (memory) {
        memory->keepTree(rootTree, root->language());
        main.records.reserve(memory->lastRecordCount + memory->lastRecordCount / 8);
    }
    const Layer rootLayer{root, rootTree, {}, 0, 0};
    // One walk over the root finds its injections and its highlights: a separate walk for the
    // injections would cost about as much as the highlights themselves.
    std::vector<PendingLayer> children = main.scanLayer(rootLayer);

    // Task i is the root's i-th injected layer with everything below it; its layers' keys
    // start at (i + 1) << 32, so that they do not depend on which thread ran them.
    std::atomic<size_t> nextTask{0};
    auto runTasks = [&](Worker& worker) {
        for (size_t task = nextTask++; task < children.size(); task = nextTask++) {
            uint64_t key = static_cast<uint64_t>(task + 1) << 32;
            worker.runLayerTree(std::move(children[task]), 1, key);
        }
        std::sort(worker.records.begin(), worker.records.end(), precedes);
    };
    std::vector<std::unique_ptr<Worker>> helpers;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned limit = threadLimit == 0 ? std::min(hardware, maximumThreads) : threadLimit;
    const unsigned threads = children.size() >= layersWorthThreads ? limit : 1;
    {
        std::vector<std::jthread> running;
        for (unsigned k = 1; k < threads; ++k) {
            helpers.push_back(std::make_unique<Worker>(shared));
            try {
                running.emplace_back([&runTasks, worker = helpers.back().get()] { runTasks(*worker); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the tasks left run here
            }
        }
        runTasks(main);
    }
    ts_tree_delete(rootTree);

    // Each worker sorted its own records; merge the runs.
    std::vector<Record> records = std::move(main.records);
    for (auto& helper : helpers) {
        const auto middle = static_cast<std::ptrdiff_t>(records.size());
        records.insert(records.end(), helper->records.begin(), helper->records.end());
        helper.reset();
        std::inplace_merge(records.begin(), records.begin() + middle, records.end(), precedes);
    }
    if (memory) memory->lastRecordCount = records.size();
    // Names are numbered in order of first use, so the result does not depend on which
    // thread met a name first.
    const std::vector<std::string> names = shared.takeNames();
    std::vector<uint32_t> renumbered(names.size(), Shared::hidden);
    SyntaxHighlights result;
    result.ranges.reserve(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const Record& r = records[k];
        if (k + 1 < records.size()) {
            const Record& next = records[k + 1];
            if (next.start == r.start && next.end == r.end && next.layer == r.layer) continue;
        }
        if (renumbered[r.name] == Shared::hidden) {
            renumbered[r.name] = static_cast<uint32_t>(result.names.size());
            result.names.push_back(names[r.name]);
        }
        result.ranges.push_back(SyntaxHighlightRange{r.start, r.end, renumbered[r.name], r.depth});
    }
    return result;
}

} // namespace tarnwick

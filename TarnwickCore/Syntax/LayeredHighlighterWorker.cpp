/*
 * Parses each layer of the text with tree-sitter as UTF-16LE, runs that layer's query and turns
 * its matches into highlight records and the pending layers injected into it. runLayerTree drives
 * the walk depth first: it parses a pending layer, scans it, then recurses into each child in
 * document order, handing out layer keys in that order. scan appends clipped capture ranges to
 * `records` and returns children whose included ranges have been cut down to the host's ranges. A
 * Window restricts a scan to part of the text and sets `unsafe` when a match near the edit reaches
 * outside it. One parser, query cursor and tree cursor, plus per-query caches of name indices and
 * regexes, are reused across every layer a Worker handles.
 */
#include "TarnwickCore/Syntax/LayeredHighlighterWorker.h"

#include "TarnwickCore/Text/UTF8.h"

#include <algorithm>

namespace tarnwick::layered {

namespace {

// A node's extent in the form ts_parser_set_included_ranges takes, with rows and columns as well
// as bytes, so its slices can be passed to a parser as they are.
TSRange rangeOf(TSNode node) {
    return TSRange{ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node),
                   ts_node_end_byte(node)};
}

// The parts of `range` that lie inside `clip` (sorted, disjoint); everything when `clip` is empty.
template <typename Emit>
void clipped(const TSRange& range, const std::vector<TSRange>& clip, Emit&& emit) {
    // An empty clip list stands for a layer over the whole text; only an empty range is dropped.
    if (clip.empty()) {
        if (range.end_byte > range.start_byte) emit(range);
        return;
    }
    // The comparator finds the first clip range ending after the start, which needs `clip` sorted
    // and disjoint. With clip [0,10) and [20,30) and range [12,25), it lands on [20,30) and the
    // loop emits [12,25) cut to [20,25).
    auto it = std::upper_bound(clip.begin(), clip.end(), range.start_byte,
                               [](uint32_t byte, const TSRange& r) { return byte < r.end_byte; });
    for (; it != clip.end() && it->start_byte < range.end_byte; ++it) {
        TSRange slice = range;
        // Where a bound moves to the clip's edge, the point moves with it, so bytes and row/column
        // stay in step.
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
    // Same search as in clipped: the first clip range whose end lies after `start`.
    auto it = std::upper_bound(clip.begin(), clip.end(), start,
                               [](uint32_t byte, const TSRange& r) { return byte < r.end_byte; });
    for (; it != clip.end() && it->start_byte < end; ++it) {
        const uint32_t sliceStart = std::max(start, it->start_byte);
        const uint32_t sliceEnd = std::min(end, it->end_byte);
        if (sliceEnd > sliceStart) emit(sliceStart, sliceEnd);
    }
}

} // namespace

// The parser and query cursor live as long as the Worker and are freed in the destructor; the tree
// cursor is made on first use in includedRanges.
Worker::Worker(Shared& shared) : shared_(shared), text_(shared.text) {
    parser_ = ts_parser_new();
    cursor_ = ts_query_cursor_new();
}

Worker::~Worker() {
    if (treeCursor_) ts_tree_cursor_delete(&*treeCursor_);
    ts_query_cursor_delete(cursor_);
    ts_parser_delete(parser_);
}

TSTree* Worker::parse(const SyntaxLanguageConfiguration& configuration, const std::vector<TSRange>& ranges,
                      const TSTree* oldTree) {
    // Fails when the language cannot be set on the parser, for instance when its ABI version is
    // not supported; nullptr means no layer.
    if (!ts_parser_set_language(parser_, configuration.language())) return nullptr;
    // No ranges means the whole text. tree-sitter refuses ranges that overlap or are out of order,
    // which is why includedRanges sorts and merges.
    if (!ts_parser_set_included_ranges(parser_, ranges.empty() ? nullptr : ranges.data(),
                                       static_cast<uint32_t>(ranges.size()))) {
        return nullptr;
    }
    // The length is in bytes, two per UTF-16 code unit. The returned tree belongs to the caller.
    TSTree* tree = ts_parser_parse_string_encoding(parser_, oldTree, reinterpret_cast<const char*>(text_.data()),
                                                   static_cast<uint32_t>(text_.size() * 2),
                                                   TSInputEncodingUTF16LE);
    // Clears any parse left halfway, so the next call starts from the beginning, possibly with
    // another language.
    ts_parser_reset(parser_);
    return tree;
}

std::vector<PendingLayer> Worker::scanLayer(const Layer& layer, Window* window) {
    const SyntaxLanguageConfiguration& configuration = *layer.configuration;
    return scan(layer, configuration.injectionsAndHighlights(), configuration.injectionPatternCount(), window);
}

// Keys are handed out in preorder: this layer takes `key`, then each child's subtree takes the
// next ones. With `keep`, only direct children get a kept unit, and each holds its first key and
// its subtree's key count relative to this layer. For example, starting at key 5 with child A
// (which has one child) and child B, A has firstKey 1 and layers 2, B has firstKey 3 and layers 1,
// and this layer has 4.
void Worker::runLayerTree(PendingLayer pending, uint32_t depth, uint64_t& key, SyntaxKeptUnit* keep,
                          TSTree* parsed) {
    const uint64_t first = key;
    if (keep) *keep = keptUnitOf(pending);
    // A tree parsed already, such as an incrementally reparsed root, is used instead of parsing
    // again.
    TSTree* tree = parsed ? parsed : parse(*pending.configuration, pending.ranges);
    // A layer that cannot be parsed takes no key, gives no records and injects nothing.
    if (!tree) return;
    // A layer with no included ranges adds nothing to this count.
    for (const TSRange& range : pending.ranges) queriedBytes += range.end_byte - range.start_byte;
    Layer layer{std::move(pending.configuration), tree, std::move(pending.ranges), depth, key++};
    auto children = scanLayer(layer);
    for (auto& child : children) {
        if (!keep) {
            runLayerTree(std::move(child), depth + 1, key);
            continue;
        }
        SyntaxKeptUnit kept = keptUnitOf(child);
        kept.firstKey = static_cast<uint32_t>(key - first);
        runLayerTree(std::move(child), depth + 1, key);
        kept.layers = static_cast<uint32_t>(key - first) - kept.firstKey;
        keep->children.push_back(std::move(kept));
    }
    if (keep) {
        keep->layers = static_cast<uint32_t>(key - first);
        // The kept unit takes ownership of the tree. Otherwise it is freed once its children have
        // run, since they carry copied ranges and no nodes of it.
        keep->tree.reset(tree, ts_tree_delete);
    } else {
        ts_tree_delete(tree);
    }
}

std::vector<PendingLayer> Worker::scan(const Layer& layer, const SyntaxQuery& query, uint32_t injectionPatterns,
                                       Window* window) {
    std::vector<PendingLayer> pending;
    if (query.empty()) return pending;
    // A layer at the maximum depth still highlights but injects nothing.
    const bool injecting = layer.depth < shared_.maximumDepth;
    auto known = nameIndices_.find(&query);
    // The map from the query's capture indices to indices in the shared name list is built once
    // per query for each Worker.
    if (known == nameIndices_.end()) known = nameIndices_.emplace(&query, shared_.nameIndices(query)).first;
    const std::vector<uint32_t>& nameIndices = known->second;
    std::vector<Injection> injections;
    // Maps (pattern index, language) to the position of that combined group in `injections`.
    std::map<std::pair<uint32_t, std::string>, size_t> combined;
    // Set only for a windowed scan and restored to the whole text below, because the cursor is
    // reused for every scan.
    if (window) ts_query_cursor_set_byte_range(cursor_, window->start, window->end);
    ts_query_cursor_exec(cursor_, query.query, ts_tree_root_node(layer.tree));
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor_, &match)) {
        // Injection patterns come first in the combined query, so a pattern index below
        // `injectionPatterns` marks an injection.
        const bool injection = match.pattern_index < injectionPatterns;
        // Injections, and highlights whose predicates read captured text, depend on captures that
        // may lie outside the window.
        if (window && (injection || !query.predicates[match.pattern_index].empty())) checkAround(match, *window);
        // A layer made of several matches is found whole only by a query over the whole host.
        if (window && injection && query.property(match.pattern_index, "injection.combined")) window->unsafe = true;
        if (injection) {
            if (injecting && predicatesHold(query, match)) addInjection(query, match, injections, combined);
            continue;
        }
        if (!query.predicates[match.pattern_index].empty() && !predicatesHold(query, match)) continue;
        // Every capture of a passing match is recorded, except hidden ones (names starting with
        // "_").
        for (uint16_t c = 0; c < match.capture_count; ++c) {
            const uint32_t name = nameIndices[match.captures[c].index];
            if (name == Shared::hidden) continue;
            const TSNode node = match.captures[c].node;
            clippedBytes(ts_node_start_byte(node), ts_node_end_byte(node), layer.ranges,
                         [&](uint32_t start, uint32_t end) {
                             // In a windowed scan, a slice is kept only if the window holds all of
                             // it.
                             if (window && !window->holds(start, end)) return;
                             records.push_back(Record{start, end, layer.key, name,
                                                      static_cast<uint16_t>(layer.depth),
                                                      static_cast<uint16_t>(match.pattern_index)});
                         });
        }
    }
    if (window) ts_query_cursor_set_byte_range(cursor_, 0, std::numeric_limits<uint32_t>::max());
    // Children run in the order of their first content byte; the stable sort keeps match order for
    // ties.
    std::stable_sort(injections.begin(), injections.end(),
                     [](const Injection& a, const Injection& b) { return a.firstByte < b.firstByte; });
    for (const auto& injection : injections) {
        auto configuration = shared_.configurationFor(injection.language);
        // The provider gave no configuration, so this language is not highlighted.
        if (!configuration) continue;
        std::vector<TSRange> ranges = includedRanges(injection, layer.ranges);
        // Empty when the content lies outside the host's ranges or its children cover all of it.
        if (ranges.empty()) continue;
        // In a windowed scan, a child layer is kept only if the window holds it whole.
        if (window && !window->holds(ranges.front().start_byte, ranges.back().end_byte)) continue;
        pending.push_back(
            PendingLayer{std::move(configuration), std::move(ranges), injection.firstByte, injection.combined});
    }
    return pending;
}

void Worker::checkAround(const TSQueryMatch& match, Window& window) {
    for (uint16_t c = 0; c < match.capture_count; ++c) {
        const TSNode node = match.captures[c].node;
        const uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
        // A capture that reaches past the window while touching the edit, boundaries included,
        // makes the windowed result unreliable. For example, a window [80,200) and an edit
        // [100,110] with a capture [50,105] set `unsafe`.
        if (!window.holds(start, end) && start <= window.editEnd && end >= window.editStart) window.unsafe = true;
    }
}

void Worker::addInjection(const SyntaxQuery& query, const TSQueryMatch& match, std::vector<Injection>& injections,
                          std::map<std::pair<uint32_t, std::string>, size_t>& combined) {
    std::string language;
    std::vector<TSNode> nodes;
    for (uint16_t c = 0; c < match.capture_count; ++c) {
        const std::string& name = query.captureNames[match.captures[c].index];
        if (name == "injection.language") {
            // The captured text is converted to UTF-8; if several language captures occur, the
            // last one wins.
            language = u8(textOf(match.captures[c].node));
        } else if (name == "injection.content") {
            nodes.push_back(match.captures[c].node);
        }
    }
    if (language.empty()) {
        // A `#set! injection.language` property is used only when no capture named the language.
        if (auto set = query.property(match.pattern_index, "injection.language")) language = *set;
    }
    if (language.empty() || nodes.empty()) return;
    const bool includeChildren = query.property(match.pattern_index, "injection.include-children").has_value();
    // The earliest start among the content nodes, not the first node's start, orders this
    // injection among the others.
    uint32_t firstByte = ts_node_start_byte(nodes.front());
    for (TSNode node : nodes) firstByte = std::min(firstByte, ts_node_start_byte(node));
    if (query.property(match.pattern_index, "injection.combined")) {
        // The first match of a combined pattern in a language creates an empty group; later
        // matches append their nodes and can move its first byte earlier.
        auto [it, inserted] = combined.emplace(std::make_pair(match.pattern_index, language), injections.size());
        if (inserted) injections.push_back(Injection{language, {}, includeChildren, firstByte, true});
        Injection& group = injections[it->second];
        group.nodes.insert(group.nodes.end(), nodes.begin(), nodes.end());
        group.firstByte = std::min(group.firstByte, firstByte);
    } else {
        injections.push_back(Injection{language, std::move(nodes), includeChildren, firstByte});
    }
}

std::u16string_view Worker::textOf(TSNode node) const {
    // Byte offsets are halved into UTF-16 code units. A start past the text or an inverted range
    // gives an empty view, and the end is clamped to the text.
    uint32_t start = ts_node_start_byte(node) / 2;
    uint32_t end = ts_node_end_byte(node) / 2;
    if (start > text_.size() || end < start) return {};
    return text_.substr(start, std::min<size_t>(end, text_.size()) - start);
}

bool Worker::matches(const SyntaxQuery& query, const SyntaxQueryPredicate& predicate, std::u16string_view text) {
    auto& compiled = regexes_[&query];
    // The per-query cache has one slot per regex pattern, filled lazily.
    if (compiled.empty()) compiled.resize(query.regexPatterns.size());
    auto& regex = compiled[predicate.regexIndex];
    if (!regex) {
        auto made = Regex::make(query.regexPatterns[predicate.regexIndex]);
        // The outer optional marks that compiling was tried. An empty inner one means compiling
        // failed: it is not retried, #match? then fails and #not-match? holds.
        regex.emplace(made ? std::move(made) : std::nullopt);
    }
    return *regex && (*regex)->isMatch(text);
}

bool Worker::predicatesHold(const SyntaxQuery& query, const TSQueryMatch& match) {
    for (const auto& predicate : query.predicates[match.pattern_index]) {
        std::optional<std::u16string_view> other;
        if (predicate.otherCaptureID) {
            for (uint16_t c = 0; c < match.capture_count; ++c) {
                if (match.captures[c].index == *predicate.otherCaptureID) {
                    other = textOf(match.captures[c].node);
                    break;
                }
            }
            // When the compared capture is not in this match, the predicate is skipped and counts
            // as holding.
            if (!other) continue;
        }
        // Every capture with the predicate's id must pass, as with a quantified capture. If no
        // capture has that id, the predicate holds.
        for (uint16_t c = 0; c < match.capture_count; ++c) {
            if (match.captures[c].index != predicate.captureID) continue;
            const std::u16string_view text = textOf(match.captures[c].node);
            bool holds = true;
            switch (predicate.op) {
            case SyntaxQueryPredicate::Operator::equal:
                // With no other capture, the comparison is against the predicate's first literal
                // value.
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

// Builds a child layer's included ranges: each content node, or only its gaps between children,
// clipped to the host ranges, then sorted and merged.
std::vector<TSRange> Worker::includedRanges(const Injection& injection, const std::vector<TSRange>& hostRanges) {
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
                // For a node [0,20) with children [2,5) and [8,12), this emits [0,2) and [5,8)
                // here and [12,20) after the loop.
                if (ts_node_start_byte(child) > gap.start_byte) {
                    TSRange before = gap;
                    before.end_byte = ts_node_start_byte(child);
                    before.end_point = ts_node_start_point(child);
                    keep(before);
                }
                // The gap start only moves forward, so an overlapping or zero-width child cannot
                // pull it back.
                if (ts_node_end_byte(child) > gap.start_byte) {
                    gap.start_byte = ts_node_end_byte(child);
                    gap.start_point = ts_node_end_point(child);
                }
            } while (ts_tree_cursor_goto_next_sibling(cursor));
        }
        if (gap.end_byte > gap.start_byte) keep(gap);
    }
    // The nodes of a combined group can come out of order; tree-sitter needs included ranges in
    // order and not overlapping.
    std::sort(ranges.begin(), ranges.end(),
              [](const TSRange& a, const TSRange& b) { return a.start_byte < b.start_byte; });
    std::vector<TSRange> merged;
    for (const auto& range : ranges) {
        // Touching ranges merge as well: [0,2) and [2,5) become [0,5).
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

} // namespace tarnwick::layered

#include "TarnwickCore/Syntax/LayeredHighlighter.h"

#include "TarnwickCore/Syntax/LayeredHighlighterWorker.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tarnwick {

using namespace layered;

namespace {

// Pages with many scripts and styles have many independent layers; past this many, the
// layers below the root are spread over a few threads.
constexpr size_t layersWorthThreads = 16;
constexpr unsigned maximumThreads = 4;

constexpr uint64_t keyOfLayerInUnit = 0xffffffffu;

// Parses each injected layer of the root (a unit: it and everything below it) and collects
// their records, spread over threads when there are many; unit i's layers get the keys
// (units[i].first + 1) << 32 onwards, so that they do not depend on which thread ran them.
// The records of `main` and of every helper end up in `main`, sorted.
// With `keep`, unit i's tree and layers are kept in (*keep)[i].
void runUnits(Shared& shared, Worker& main, std::vector<std::pair<size_t, PendingLayer>>& units,
              unsigned threadLimit, std::vector<SyntaxKeptUnit>* keep = nullptr) {
    std::atomic<size_t> nextTask{0};
    auto runTasks = [&](Worker& worker) {
        for (size_t task = nextTask++; task < units.size(); task = nextTask++) {
            const size_t index = units[task].first;
            uint64_t key = static_cast<uint64_t>(index + 1) << 32;
            worker.runLayerTree(std::move(units[task].second), 1, key, keep ? &(*keep)[index] : nullptr);
        }
        std::sort(worker.records.begin(), worker.records.end(), precedes);
    };
    std::vector<std::unique_ptr<Worker>> helpers;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned limit = threadLimit == 0 ? std::min(hardware, maximumThreads) : threadLimit;
    const unsigned threads = units.size() >= layersWorthThreads ? limit : 1;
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
    // Each worker sorted its own records; merge the runs.
    for (auto& helper : helpers) {
        const auto middle = static_cast<std::ptrdiff_t>(main.records.size());
        main.records.insert(main.records.end(), helper->records.begin(), helper->records.end());
        main.queriedBytes += helper->queriedBytes;
        helper.reset();
        std::inplace_merge(main.records.begin(), main.records.begin() + middle, main.records.end(), precedes);
    }
}

// The ranges to apply, from every layer's records in `precedes` order. Names are numbered in
// order of first use, so the result does not depend on which thread met a name first.
SyntaxHighlights resultOf(const std::vector<Record>& records, const std::vector<std::string>& names) {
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

// The window of the root layer that an edit can have changed the highlights of: the node of the
// new tree that holds the edit's new text and every range whose structure changed (with a unit
// on either side, so that a node ending or starting at the edit counts), raised by as many
// levels as a query pattern reaches below the node it starts at. A match that reads a changed
// node starts at most that many levels above it, so inside the window; one starting outside
// reads nothing the edit changed (see Window::unsafe for the text it reads), and its records
// stay as they were. Nothing when the window would be the whole tree.
std::optional<Window> changedWindow(const TSTree* oldTree, const TSTree* newTree, const TSInputEdit& edit,
                                    uint32_t length, uint32_t levels) {
    uint32_t low = edit.start_byte, high = edit.new_end_byte;
    uint32_t count = 0;
    TSRange* changed = ts_tree_get_changed_ranges(oldTree, newTree, &count);
    for (uint32_t k = 0; k < count; ++k) {
        low = std::min(low, changed[k].start_byte);
        high = std::max(high, changed[k].end_byte);
    }
    free(changed);
    low = low >= 2 ? low - 2 : 0;
    high = std::min(high + 2, length);
    const TSNode root = ts_tree_root_node(newTree);
    TSNode node = ts_node_descendant_for_byte_range(root, low, high);
    while (!ts_node_is_null(node) && (ts_node_start_byte(node) > low || ts_node_end_byte(node) < high)) {
        node = ts_node_parent(node);
    }
    for (uint32_t k = 0; k < levels && !ts_node_is_null(node); ++k) node = ts_node_parent(node);
    if (ts_node_is_null(node) || ts_node_eq(node, root)) return std::nullopt;
    return Window{ts_node_start_byte(node), ts_node_end_byte(node), edit.start_byte, edit.new_end_byte};
}

} // namespace

// What the last analysis of a document found, for the next to refresh only what an edit changed.
struct SyntaxKeptHighlights {
    const SyntaxLanguageConfiguration* root = nullptr;
    uint32_t maximumDepth = 0;
    uint64_t version = 0;  // of the memory's text these are of
    std::vector<std::string> names;
    std::unordered_map<std::string, uint32_t> nameTable;
    std::vector<Record> records;  // every layer's, in `precedes` order
    // The root's injected layers in document order; the layers of unit i (it and what is
    // injected into it) have the keys (i + 1) << 32 onwards.
    std::vector<SyntaxKeptUnit> units;
    // The edits since the units' trees were last all brought up to date: a tree is edited only
    // when it is parsed again (a page has thousands of scripts and styles; editing each tree
    // after every key would cost more than the key's parse).
    std::vector<TSInputEdit> edits;

    static constexpr size_t editsKept = 256;
    // At the end of the log, a tree this far behind has not been parsed for a long while: it is
    // let go (the layer is parsed whole if a key comes there) rather than edited many times.
    static constexpr size_t editsToCatchUp = 16;

    void bringUpToDate(SyntaxKeptUnit& unit) const {
        for (; unit.editsApplied < edits.size(); ++unit.editsApplied) ts_tree_edit(unit.tree.get(), &edits[unit.editsApplied]);
    }
    // Notes an edit; when the log is full, brings the trees used lately up to date, lets the
    // others go, and starts the log afresh.
    void add(const TSInputEdit& edit) {
        if (edits.size() >= editsKept) {
            for (SyntaxKeptUnit& unit : units) {
                if (unit.tree && edits.size() - unit.editsApplied <= editsToCatchUp) {
                    bringUpToDate(unit);
                } else {
                    unit.tree.reset();
                }
                unit.editsApplied = 0;
            }
            edits.clear();
        }
        edits.push_back(edit);
    }
};

namespace {

// Where things stood before an edit and stand after it.
class Move {
public:
    explicit Move(const TSInputEdit& edit)
        : edit(edit), delta(static_cast<int64_t>(edit.new_end_byte) - static_cast<int64_t>(edit.old_end_byte)) {}

    const TSInputEdit& edit;
    const int64_t delta;

    uint32_t byte(uint32_t byte) const {
        return byte >= edit.old_end_byte ? static_cast<uint32_t>(static_cast<int64_t>(byte) + delta) : byte;
    }
    TSPoint point(TSPoint point, uint32_t byte) const {
        if (byte < edit.old_end_byte) return point;
        if (point.row == edit.old_end_point.row) {
            return TSPoint{edit.new_end_point.row, edit.new_end_point.column + (point.column - edit.old_end_point.column)};
        }
        return TSPoint{point.row + edit.new_end_point.row - edit.old_end_point.row, point.column};
    }
    // Whether the edit reaches text from `start` to `end` (touching counts: a key typed at a
    // layer's end goes into it).
    bool reaches(uint32_t start, uint32_t end) const { return end >= edit.start_byte && start <= edit.old_end_byte; }

    // A layer the edit did not reach, moved with the text (its tree follows later: see
    // SyntaxKeptHighlights::edits).
    void apply(SyntaxKeptUnit& unit) const {
        unit.firstByte = byte(unit.firstByte);
        for (TSRange& range : unit.ranges) {
            range.start_point = point(range.start_point, range.start_byte);
            range.end_point = point(range.end_point, range.end_byte);
            range.start_byte = byte(range.start_byte);
            range.end_byte = byte(range.end_byte);
        }
        for (SyntaxKeptUnit& child : unit.children) apply(child);
    }
};

// The layers injected into a layer after an edit that the window of that layer's query holds, in
// document order: each kept from before the edit (its index in the kept list) or found again by
// the window's query (or a layer of several matches, none in the window, that the edit fell
// between: made again from its ranges). Nothing when a kept layer cannot be told unchanged.
struct Slot {
    int64_t kept = -1;
    PendingLayer pending;
};

std::optional<std::vector<Slot>> slotsAfter(std::vector<SyntaxKeptUnit>& kept, std::vector<PendingLayer>& found,
                                            const Window& window, uint32_t oldWindowEnd, const Move& move) {
    std::vector<Slot> slots;
    slots.reserve(kept.size() + found.size());
    size_t next = 0;
    auto takeFound = [&](uint32_t before) {
        for (; next < found.size() && found[next].firstByte < before; ++next) slots.push_back({-1, std::move(found[next])});
    };
    for (size_t k = 0; k < kept.size(); ++k) {
        SyntaxKeptUnit& unit = kept[k];
        if (unit.combined) {
            // Its matches lie outside the window (the window's query met none): it is the same
            // layer, unless the edit or the window reaches one of its ranges.
            for (const TSRange& range : unit.ranges) {
                if (move.reaches(range.start_byte, range.end_byte)) return std::nullopt;
                if (range.end_byte >= window.start && range.start_byte <= oldWindowEnd) return std::nullopt;
            }
            if (move.reaches(unit.start(), unit.end())) {
                // The edit fell between its ranges: the text of a node spanning it changed.
                move.apply(unit);
                takeFound(unit.firstByte);
                slots.push_back({-1, PendingLayer{unit.configuration, std::move(unit.ranges), unit.firstByte, true}});
                continue;
            }
        } else if (unit.start() >= window.start && unit.end() <= oldWindowEnd) {
            continue;  // found again by the window's query if it is still there
        } else if (move.reaches(unit.start(), unit.end())) {
            return std::nullopt;
        }
        takeFound(move.byte(unit.firstByte));
        slots.push_back({static_cast<int64_t>(k), {}});
    }
    takeFound(std::numeric_limits<uint32_t>::max());
    return slots;
}

// What becomes of a kept unit of the root after an edit.
struct UnitFate {
    enum class Kind { dropped, kept, refreshed } kind = Kind::dropped;
    uint64_t index = 0;  // in the new list of units
    // Refreshed: its top layer's records from `windowStart` to `windowEnd` (before the edit)
    // were found again, and its injected layers' keys (low halves) move thus, or go.
    uint32_t windowStart = 0;
    uint32_t windowEnd = 0;
    struct Keys {
        uint32_t first;
        uint32_t count;
        int64_t newFirst;
    };
    std::vector<Keys> children;  // by `first`

    // The new key of a record of this unit's with key `key`, or nothing when it goes.
    std::optional<uint64_t> keyOf(const Record& record) const {
        const uint64_t unit = static_cast<uint64_t>(index + 1) << 32;
        if (kind == Kind::kept) return unit | (record.layer & keyOfLayerInUnit);
        if (kind == Kind::dropped) return std::nullopt;
        const auto low = static_cast<uint32_t>(record.layer & keyOfLayerInUnit);
        if (low == 0) {
            if (record.start >= windowStart && record.end <= windowEnd) return std::nullopt;
            return unit;
        }
        auto it = std::upper_bound(children.begin(), children.end(), low,
                                   [](uint32_t key, const Keys& keys) { return key < keys.first; });
        if (it == children.begin()) return std::nullopt;
        --it;
        if (low >= it->first + it->count || it->newFirst < 0) return std::nullopt;
        return unit | static_cast<uint64_t>(it->newFirst + (low - it->first));
    }
};

// A unit found again in the root's window that was there before the edit, with the same
// language and extent: parsed again from its tree, edited, and queried again only around what
// the edit changed in it, as the root is. Where that cannot be told apart safely, it is queried
// whole (from its new tree). Its records go to `worker`, its state to `unit`.
void refreshUnit(Worker& worker, const SyntaxKeptHighlights& kept, SyntaxKeptUnit& old, PendingLayer& pending,
                 const Move& move, size_t index, uint32_t textBytes, SyntaxKeptUnit& unit, UnitFate& fate) {
    const uint64_t base = static_cast<uint64_t>(index + 1) << 32;
    uint64_t key = base;
    kept.bringUpToDate(old);
    TSTree* oldTree = old.tree.get();
    TSTree* tree = worker.parse(*pending.configuration, pending.ranges, oldTree);
    if (!tree) {
        worker.runLayerTree(std::move(pending), 1, key, &unit);
        return;
    }
    const SyntaxQuery& query = pending.configuration->injectionsAndHighlights();
    std::optional<Window> window =
        changedWindow(oldTree, tree, move.edit, textBytes, std::max(query.nesting, 1u) - 1);
    if (window) {
        const size_t mark = worker.records.size();
        const Layer layer{pending.configuration, tree, pending.ranges, 1, base};
        std::vector<PendingLayer> found = worker.scanLayer(layer, &*window);
        const auto oldWindowEnd = static_cast<uint32_t>(static_cast<int64_t>(window->end) - move.delta);
        std::optional<std::vector<Slot>> slots;
        if (!window->unsafe) slots = slotsAfter(old.children, found, *window, oldWindowEnd, move);
        if (slots) {
            worker.queriedBytes += window->end - window->start;
            unit = keptUnitOf(pending);
            unit.tree.reset(tree, ts_tree_delete);
            fate = UnitFate{UnitFate::Kind::refreshed, index, window->start, oldWindowEnd, {}};
            uint32_t next = 1;
            for (Slot& slot : *slots) {
                if (slot.kept >= 0) {
                    SyntaxKeptUnit child = std::move(old.children[slot.kept]);
                    move.apply(child);
                    fate.children.push_back({child.firstKey, child.layers, next});
                    child.firstKey = next;
                    next += child.layers;
                    unit.children.push_back(std::move(child));
                    continue;
                }
                SyntaxKeptUnit child = keptUnitOf(slot.pending);
                child.firstKey = next;
                uint64_t childKey = base + next;
                worker.runLayerTree(std::move(slot.pending), 2, childKey);
                next = static_cast<uint32_t>(childKey - base);
                child.layers = next - child.firstKey;
                unit.children.push_back(std::move(child));
            }
            unit.layers = next;
            return;
        }
        worker.records.resize(mark);
    }
    worker.runLayerTree(std::move(pending), 1, key, &unit, tree);
}

// The highlights after an edit from those kept before it: the root's records and injected
// layers inside the window are found again, those outside it are kept, moved by the edit; a
// unit found again where it was is refreshed from its tree.
// Nothing when that cannot be told apart safely (a full run then follows).
std::optional<std::vector<Record>> splice(SyntaxKeptHighlights& kept, Shared& shared, Worker& main,
                                          const Layer& rootLayer, Window window, const TSInputEdit& edit,
                                          unsigned threadLimit) {
    std::vector<PendingLayer> found = main.scanLayer(rootLayer, &window);
    if (window.unsafe) return std::nullopt;
    const Move move(edit);
    const auto oldWindowEnd = static_cast<uint32_t>(static_cast<int64_t>(window.end) - move.delta);
    auto insideOldWindow = [&](uint32_t start, uint32_t end) { return start >= window.start && end <= oldWindowEnd; };
    std::optional<std::vector<Slot>> slots = slotsAfter(kept.units, found, window, oldWindowEnd, move);
    if (!slots) return std::nullopt;
    kept.add(edit);

    std::vector<Record> fresh = std::move(main.records);
    main.records.clear();
    // The kept units the window held, by where their text starts now: found there again with
    // the same language and end, they are parsed again from their trees.
    std::vector<UnitFate> fates(kept.units.size());
    std::unordered_map<uint32_t, size_t> inWindow;
    std::vector<bool> slotted(kept.units.size(), false);
    for (const Slot& slot : *slots) {
        if (slot.kept >= 0) slotted[slot.kept] = true;
    }
    for (size_t k = 0; k < kept.units.size(); ++k) {
        const SyntaxKeptUnit& unit = kept.units[k];
        if (!slotted[k] && unit.tree && !unit.combined) inWindow.emplace(move.byte(unit.start()), k);
    }
    std::vector<SyntaxKeptUnit> units(slots->size());
    std::vector<std::pair<size_t, PendingLayer>> toRun;
    const auto textBytes = static_cast<uint32_t>(shared.text.size() * 2);
    for (size_t i = 0; i < slots->size(); ++i) {
        Slot& slot = (*slots)[i];
        if (slot.kept >= 0) {
            units[i] = std::move(kept.units[slot.kept]);
            move.apply(units[i]);
            fates[slot.kept] = UnitFate{UnitFate::Kind::kept, i, 0, 0, {}};
            continue;
        }
        PendingLayer& pending = slot.pending;
        auto match = inWindow.find(pending.ranges.front().start_byte);
        if (match != inWindow.end()) {
            SyntaxKeptUnit& old = kept.units[match->second];
            if (old.configuration == pending.configuration && move.byte(old.end()) == pending.ranges.back().end_byte) {
                UnitFate& fate = fates[match->second];
                inWindow.erase(match);
                const bool same =
                    !move.reaches(old.start(), old.end()) && old.ranges.size() == pending.ranges.size() &&
                    std::equal(old.ranges.begin(), old.ranges.end(), pending.ranges.begin(),
                               [&](const TSRange& a, const TSRange& b) {
                                   return move.byte(a.start_byte) == b.start_byte && move.byte(a.end_byte) == b.end_byte;
                               });
                if (same) {
                    // Its text is as it was: nothing in it changed.
                    units[i] = std::move(old);
                    move.apply(units[i]);
                    fate = UnitFate{UnitFate::Kind::kept, i, 0, 0, {}};
                } else {
                    refreshUnit(main, kept, old, pending, move, i, textBytes, units[i], fate);
                    units[i].editsApplied = kept.edits.size();
                }
                continue;
            }
        }
        toRun.emplace_back(i, std::move(pending));
    }
    runUnits(shared, main, toRun, threadLimit, &units);
    for (const auto& [index, pending] : toRun) units[index].editsApplied = kept.edits.size();
    {
        std::sort(fresh.begin(), fresh.end(), precedes);
        const auto middle = static_cast<std::ptrdiff_t>(fresh.size());
        fresh.insert(fresh.end(), main.records.begin(), main.records.end());
        std::inplace_merge(fresh.begin(), fresh.begin() + middle, fresh.end(), precedes);
        main.records.clear();
    }

    // The kept records outside the window and of kept units, moved, in place.
    std::vector<Record>& records = kept.records;
    size_t write = 0;
    bool sorted = true;
    for (size_t read = 0; read < records.size(); ++read) {
        Record r = records[read];
        if (r.layer == 0) {
            if (insideOldWindow(r.start, r.end)) continue;
        } else {
            const std::optional<uint64_t> key = fates[(r.layer >> 32) - 1].keyOf(r);
            if (!key) continue;
            r.layer = *key;
        }
        r.start = move.byte(r.start);
        r.end = move.byte(r.end);
        if (write > 0 && sorted && precedes(r, records[write - 1])) sorted = false;
        records[write++] = r;
    }
    records.resize(write);
    if (!sorted) std::sort(records.begin(), records.end(), precedes);
    // The fresh records go in from the back, in the kept buffer: only the records after the
    // first fresh one move, and no page-sized buffer is made per key. Of equal records the
    // kept ones come first, as std::merge would put them.
    const size_t keptCount = records.size();
    records.resize(keptCount + fresh.size());
    size_t from = keptCount, to = records.size();
    for (size_t next = fresh.size(); next > 0;) {
        if (from > 0 && precedes(fresh[next - 1], records[from - 1])) {
            records[--to] = records[--from];
        } else {
            records[--to] = fresh[--next];
        }
    }
    kept.units = std::move(units);
    return std::move(records);
}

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
    // What the last analysis kept is used at most once: put back only after a success.
    std::shared_ptr<SyntaxKeptHighlights> kept;
    SyntaxParseMemory::Edit edit;
    if (memory) {
        kept = std::move(memory->keptHighlights);
        if (kept) edit = memory->editSince(kept->version);
    }
    if (!root || text.size() > std::numeric_limits<uint32_t>::max() / 2) {
        if (memory) memory->forgetTree();
        return std::nullopt;
    }
    if (kept && (kept->root != root.get() || kept->maximumDepth != maximumDepth ||
                 edit.count == SyntaxParseMemory::Edit::Count::several)) {
        kept.reset();
    }
    Shared shared(text, provider, maximumDepth);
    if (kept) shared.adoptNames(std::move(kept->names), std::move(kept->nameTable));
    Worker main(shared);
    TSTree* oldTree = memory ? memory->takeTree(root->language()) : nullptr;
    TSTree* rootTree = main.parse(*root, {}, oldTree);
    std::optional<Window> window;
    if (kept && oldTree && rootTree) {
        window = changedWindow(oldTree, rootTree, edit.edit, static_cast<uint32_t>(text.size() * 2),
                               std::max(root->injectionsAndHighlights().nesting, 1u) - 1);
    }
    if (oldTree) ts_tree_delete(oldTree);
    if (!rootTree) return std::nullopt;
    if (memory) {
        memory->keepTree(rootTree, root->language());
        main.records.reserve(memory->lastRecordCount + memory->lastRecordCount / 8);
    }
    const Layer rootLayer{root, rootTree, {}, 0, 0};

    std::optional<std::vector<Record>> spliced;
    if (window) {
        main.records.clear();
        spliced = splice(*kept, shared, main, rootLayer, *window, edit.edit, threadLimit);
        main.records.clear();
    }
    std::vector<Record> records;
    std::vector<SyntaxKeptUnit> units;
    if (spliced) {
        records = std::move(*spliced);
        units = std::move(kept->units);
    } else {
        // One walk over the root finds its injections and its highlights: a separate walk for
        // the injections would cost about as much as the highlights themselves.
        std::vector<PendingLayer> children = main.scanLayer(rootLayer);
        std::vector<std::pair<size_t, PendingLayer>> tasks;
        tasks.reserve(children.size());
        for (size_t k = 0; k < children.size(); ++k) tasks.emplace_back(k, std::move(children[k]));
        if (memory) units.resize(tasks.size());
        runUnits(shared, main, tasks, threadLimit, memory ? &units : nullptr);
        records = std::move(main.records);
    }
    ts_tree_delete(rootTree);

    SyntaxHighlights result = resultOf(records, shared.names());
    if (memory) {
        memory->lastQueriedBytes = spliced ? window->end - window->start : text.size() * 2;
        memory->lastQueriedInjectedBytes = main.queriedBytes;
        memory->lastRecordCount = records.size();
        if (!kept) kept = std::make_shared<SyntaxKeptHighlights>();
        kept->root = root.get();
        kept->maximumDepth = maximumDepth;
        kept->version = memory->version();
        kept->names = shared.takeNames();
        kept->nameTable = shared.takeNameTable();
        kept->records = std::move(records);
        kept->units = std::move(units);
        if (!spliced) kept->edits.clear();
        memory->keptHighlights = std::move(kept);
    }
    return result;
}

} // namespace tarnwick

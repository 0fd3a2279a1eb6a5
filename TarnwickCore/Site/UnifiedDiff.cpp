#include "TarnwickCore/Site/UnifiedDiff.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

namespace tarnwick {

namespace {

enum class Step : uint8_t { equal, remove, insert };

struct Operation {
    Step step;
    uint32_t line;  // index into the old lines for equal and remove, the new lines for insert
};

bool isASCII(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

// Lines compare as Unicode text (canonical equivalence): each distinct NFC form gets a number,
// so the algorithms below compare integers. The keys are views into the texts themselves; only
// a line whose NFC form differs from it is copied.
void numberLines(const std::vector<std::u16string_view>& oldLines, const std::vector<std::u16string_view>& newLines,
                 std::vector<uint32_t>& a, std::vector<uint32_t>& b) {
    const size_t total = oldLines.size() + newLines.size();
    size_t capacity = 16;
    while (capacity < total * 2) capacity *= 2;
    std::vector<uint32_t> slots(capacity, 0);  // a distinct line's number + 1; 0 is empty
    std::vector<std::u16string_view> keys;
    std::deque<std::u16string> normalizedCopies;
    keys.reserve(total);
    const std::hash<std::u16string_view> hash;
    auto number = [&](std::u16string_view line) {
        std::u16string_view key = line;
        if (!isASCII(line)) {
            std::u16string normalized = TextUtilities::nfc(line);
            if (normalized != line) key = normalizedCopies.emplace_back(std::move(normalized));
        }
        for (size_t slot = hash(key) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
            if (slots[slot] == 0) {
                keys.push_back(key);
                slots[slot] = static_cast<uint32_t>(keys.size());
                return static_cast<uint32_t>(keys.size() - 1);
            }
            if (keys[slots[slot] - 1] == key) return slots[slot] - 1;
        }
    };
    a.reserve(oldLines.size());
    b.reserve(newLines.size());
    for (auto line : oldLines) a.push_back(number(line));
    for (auto line : newLines) b.push_back(number(line));
}

// The walk over the longest-common-subsequence table (ties delete first), reproduced without
// the table. The walk only ever asks whether deleting the current old line keeps the longest
// common subsequence, that is whether the edit distance to the end drops by one. Distances to
// the end come from Myers' furthest-reaching paths run backwards from the end: on diagonal k the
// points within distance d of the end are exactly those at or past row d's entry for k, because
// the distance never grows along a diagonal towards the end. The walk needs rows in falling
// order of d; large searches keep every s-th row and recompute the rows between.
//
// Lines that occur in only one of the texts never take part in a common subsequence, so the
// search runs on the other lines alone; the walk steps over the left-out ones by the same rule.
class TableWalk {
public:
    TableWalk(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<Operation>& ops)
        : a_(a), b_(b), ops_(ops) {}

    void run() {
        keepLinesInBoth();
        kEnd_ = static_cast<long>(a2_.size()) - static_cast<long>(b2_.size());
        const long distance = searchDistance();
        prepareRows(distance);
        walk(distance);
    }

private:
    static constexpr int32_t unreachable = INT32_MAX;
    // Rows kept whole while they total at most this many entries (4 MB).
    static constexpr size_t keptEntriesBudget = 1u << 20;

    void keepLinesInBoth() {
        uint32_t ids = 0;
        for (auto id : a_) ids = std::max(ids, id + 1);
        for (auto id : b_) ids = std::max(ids, id + 1);
        std::vector<uint8_t> seen(ids, 0);
        for (auto id : a_) seen[id] |= 1;
        for (auto id : b_) seen[id] |= 2;
        matchedA_.resize(a_.size());
        matchedB_.resize(b_.size());
        for (size_t i = 0; i < a_.size(); ++i) {
            matchedA_[i] = seen[a_[i]] == 3;
            if (matchedA_[i]) a2_.push_back(a_[i]);
        }
        for (size_t j = 0; j < b_.size(); ++j) {
            matchedB_[j] = seen[b_[j]] == 3;
            if (matchedB_[j]) b2_.push_back(b_[j]);
        }
    }

    // Row d holds, for diagonals k = kEnd - d, kEnd - d + 2, ..., kEnd + d, the smallest x
    // (old-line index) on k from which the end can be reached with d edits.
    void firstRow(std::vector<int32_t>& row) const {
        long x = static_cast<long>(a2_.size()), y = static_cast<long>(b2_.size());
        while (x > 0 && y > 0 && a2_[x - 1] == b2_[y - 1]) --x, --y;
        row.assign(1, static_cast<int32_t>(x));
    }

    void nextRow(const std::vector<int32_t>& previous, long d, std::vector<int32_t>& row) const {
        row.resize(static_cast<size_t>(d) + 1);
        const long firstK = kEnd_ - d;
        for (long index = 0; index <= d; ++index) {
            const long k = firstK + 2 * index;
            long best = unreachable;
            // One old line deleted: from diagonal k + 1, one step back along x.
            if (index < d && previous[index] != unreachable && previous[index] - 1 >= 0 && previous[index] - 1 - k >= 0) {
                best = previous[index] - 1;
            }
            // One new line inserted: from diagonal k - 1, one step back along y.
            if (index > 0 && previous[index - 1] != unreachable && previous[index - 1] - k >= 0) {
                best = std::min<long>(best, previous[index - 1]);
            }
            if (best != unreachable) {
                long x = best, y = best - k;
                while (x > 0 && y > 0 && a2_[x - 1] == b2_[y - 1]) --x, --y;
                best = x;
            }
            row[index] = static_cast<int32_t>(best);
        }
    }

    bool reachesStart(const std::vector<int32_t>& row, long d) const {
        // The start (0, 0) lies on diagonal 0.
        const long index = (0 - (kEnd_ - d));
        if (index < 0 || index > 2 * d || index % 2 != 0) return false;
        return row[index / 2] == 0;
    }

    long searchDistance() {
        std::vector<int32_t> row, next;
        firstRow(row);
        long d = 0;
        size_t entries = row.size();
        bool keepAll = true;
        kept_.clear();
        kept_.push_back(row);
        while (!reachesStart(row, d)) {
            ++d;
            nextRow(row, d, next);
            std::swap(row, next);
            entries += row.size();
            if (keepAll && entries > keptEntriesBudget) {
                keepAll = false;
                kept_.clear();
            }
            if (keepAll) kept_.push_back(row);
        }
        keptAll_ = keepAll;
        return d;
    }

    void prepareRows(long distance) {
        if (keptAll_) return;
        // Keep every s-th row; the rows of one stretch are recomputed when the walk needs them.
        stride_ = std::max<long>(1, static_cast<long>(std::sqrt(static_cast<double>(distance + 1))));
        checkpoints_.clear();
        std::vector<int32_t> row, next;
        firstRow(row);
        for (long d = 0;; ++d) {
            if (d > 0) {
                nextRow(row, d, next);
                std::swap(row, next);
            }
            if (d % stride_ == 0) checkpoints_.push_back(row);
            if (d == distance) break;
        }
        stretchStart_ = -1;
    }

    const std::vector<int32_t>& rowAt(long d) {
        if (keptAll_) return kept_[static_cast<size_t>(d)];
        const long start = (d / stride_) * stride_;
        if (start != stretchStart_) {
            stretchStart_ = start;
            kept_.clear();
            kept_.push_back(checkpoints_[static_cast<size_t>(start / stride_)]);
            for (long r = start + 1; r < start + stride_; ++r) {
                std::vector<int32_t> next;
                nextRow(kept_.back(), r, next);
                kept_.push_back(std::move(next));
            }
        }
        return kept_[static_cast<size_t>(d - start)];
    }

    // Whether the point (p, q) of the kept lines is within `limit` edits of the end.
    bool within(long p, long q, long limit) {
        if (limit < 0) return false;
        const long index = (p - q) - (kEnd_ - limit);
        if (index < 0 || index > 2 * limit || index % 2 != 0) return false;
        const auto& row = rowAt(limit);
        return row[index / 2] <= p;
    }

    void walk(long distance) {
        const size_t m = a_.size(), n = b_.size();
        const long n2 = static_cast<long>(b2_.size());
        size_t i = 0, j = 0;
        long p = 0, q = 0, d = distance;
        while (i < m && j < n) {
            if (a_[i] == b_[j]) {
                ops_.push_back({Step::equal, static_cast<uint32_t>(i)});
                ++i, ++j, ++p, ++q;
                continue;
            }
            bool remove;
            if (!matchedA_[i]) remove = true;
            else if (q == n2) remove = true;
            else if (d == 0) remove = false;
            else remove = within(p + 1, q, d - 1);
            if (remove) {
                ops_.push_back({Step::remove, static_cast<uint32_t>(i)});
                if (matchedA_[i]) ++p, --d;
                ++i;
            } else {
                ops_.push_back({Step::insert, static_cast<uint32_t>(j)});
                if (matchedB_[j]) ++q, --d;
                ++j;
            }
        }
        for (; i < m; ++i) ops_.push_back({Step::remove, static_cast<uint32_t>(i)});
        for (; j < n; ++j) ops_.push_back({Step::insert, static_cast<uint32_t>(j)});
    }

    const std::vector<uint32_t>& a_;
    const std::vector<uint32_t>& b_;
    std::vector<Operation>& ops_;
    std::vector<uint32_t> a2_, b2_;
    std::vector<bool> matchedA_, matchedB_;
    long kEnd_ = 0;
    bool keptAll_ = true;
    long stride_ = 1;
    long stretchStart_ = -1;
    std::vector<std::vector<int32_t>> kept_, checkpoints_;
};

std::vector<std::u16string_view> lines(std::u16string_view text) { return TextUtilities::split(text, u'\n'); }

} // namespace

std::u16string UnifiedDiff::make(std::u16string_view oldText, std::u16string_view newText, std::u16string_view filePath,
                                 std::u16string_view oldLabel, std::u16string_view newLabel) {
    if (TextUtilities::canonicallyEquivalent(oldText, newText)) return u"No changes from opened baseline.";
    const auto oldLines = lines(oldText);
    const auto newLines = lines(newText);
    std::vector<uint32_t> a, b;
    numberLines(oldLines, newLines, a, b);

    std::vector<Operation> ops;
    ops.reserve(a.size() + b.size());
    TableWalk(a, b, ops).run();

    std::u16string out;
    size_t size = filePath.size() * 2 + oldLabel.size() + newLabel.size() + 20;
    for (const auto& op : ops) size += (op.step == Step::insert ? newLines[op.line] : oldLines[op.line]).size() + 2;
    out.reserve(size);
    out.append(u"--- ").append(filePath).append(u" (").append(oldLabel).append(u")\n");
    out.append(u"+++ ").append(filePath).append(u" (").append(newLabel).append(u")\n");
    out.append(u"@@");
    for (const auto& op : ops) {
        out += u'\n';
        switch (op.step) {
        case Step::equal: out.append(u" ").append(oldLines[op.line]); break;
        case Step::remove: out.append(u"-").append(oldLines[op.line]); break;
        case Step::insert: out.append(u"+").append(newLines[op.line]); break;
        }
    }
    return out;
}

} // namespace tarnwick

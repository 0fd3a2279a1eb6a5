#include "TarnwickCore/Site/LineTableWalk.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tarnwick {

namespace {

using Step = LineTableWalk::Step;
using Operation = LineTableWalk::Operation;

// The texts past their common start, with the lines that occur in both texts picked out. Equal
// lines at the start are kept whatever the table says, so the walk starts after them. Lines that
// occur in one text only never take part in a common subsequence: the table's values depend on
// the other lines alone, so both methods below work on those (a2, b2), and the walk steps over the
// left-out ones by the same rule (deleting a line that matches nothing never loses a common line).
struct Lines {
    const std::vector<uint32_t>& a;
    const std::vector<uint32_t>& b;
    size_t start = 0;
    std::vector<uint32_t> a2, b2;
    std::vector<bool> matchedA, matchedB;  // indexed from `start`

    Lines(const std::vector<uint32_t>& oldLines, const std::vector<uint32_t>& newLines) : a(oldLines), b(newLines) {
        while (start < a.size() && start < b.size() && a[start] == b[start]) ++start;
        uint32_t ids = 0;
        for (size_t i = start; i < a.size(); ++i) ids = std::max(ids, a[i] + 1);
        for (size_t j = start; j < b.size(); ++j) ids = std::max(ids, b[j] + 1);
        std::vector<uint8_t> seen(ids, 0);
        for (size_t i = start; i < a.size(); ++i) seen[a[i]] |= 1;
        for (size_t j = start; j < b.size(); ++j) seen[b[j]] |= 2;
        matchedA.resize(a.size() - start);
        matchedB.resize(b.size() - start);
        for (size_t i = start; i < a.size(); ++i) {
            matchedA[i - start] = seen[a[i]] == 3;
            if (matchedA[i - start]) a2.push_back(a[i]);
        }
        for (size_t j = start; j < b.size(); ++j) {
            matchedB[j - start] = seen[b[j]] == 3;
            if (matchedB[j - start]) b2.push_back(b[j]);
        }
    }
};

// The walk itself. `Table` answers for the kept lines: p and q count the kept old and new lines
// passed so far; `removeKeepsLength()` says whether deleting the current (kept) old line keeps
// the longest common subsequence, that is whether cell (p + 1, q) equals cell (p, q).
template <typename Table>
bool walk(const Lines& lines, Table& table, std::stop_token stop, std::vector<Operation>& ops) {
    const size_t m = lines.a.size(), n = lines.b.size();
    size_t i = 0, j = 0;
    for (; i < lines.start; ++i) ops.push_back({Step::equal, static_cast<uint32_t>(i)});
    j = i;
    size_t steps = 0;
    while (i < m && j < n) {
        if ((++steps & 0xFFFF) == 0 && stop.stop_requested()) return false;
        if (lines.a[i] == lines.b[j]) {
            ops.push_back({Step::equal, static_cast<uint32_t>(i)});
            table.passBoth();
            ++i, ++j;
            continue;
        }
        const bool kept = lines.matchedA[i - lines.start];
        if (!kept || table.removeKeepsLength()) {
            ops.push_back({Step::remove, static_cast<uint32_t>(i)});
            if (kept) table.passOld();
            ++i;
        } else {
            ops.push_back({Step::insert, static_cast<uint32_t>(j)});
            if (lines.matchedB[j - lines.start]) table.passNew();
            ++j;
        }
    }
    for (; i < m; ++i) ops.push_back({Step::remove, static_cast<uint32_t>(i)});
    for (; j < n; ++j) ops.push_back({Step::insert, static_cast<uint32_t>(j)});
    return true;
}

// The table's answers from edit distances to the end: cell (p, q) is (m2 - p + n2 - q - D(p, q)) / 2
// where D is the edit distance (insertions and deletions) from (p, q) to the end, so deleting the
// old line keeps the length exactly when D drops by one. Distances come from Myers' furthest-
// reaching paths run backwards from the end: on diagonal k the points within distance d of the
// end are exactly those at or past row d's entry for k, because the distance never grows along a
// diagonal towards the end. The walk needs rows in falling order of d; large searches keep every
// s-th row and recompute the rows between. Cost about (m + n) × D: it gives up past `budget`.
class DistanceTable {
public:
    DistanceTable(const std::vector<uint32_t>& a2, const std::vector<uint32_t>& b2) : a2_(a2), b2_(b2) {
        kEnd_ = static_cast<long>(a2_.size()) - static_cast<long>(b2_.size());
    }

    // False when the search would cost more than `budget` steps or `stop` was requested.
    bool search(size_t budget, std::stop_token stop) {
        std::vector<int32_t> row, next;
        work_ = 0;
        firstRow(row);
        long d = 0;
        size_t entries = row.size();
        bool keepAll = true;
        kept_.clear();
        kept_.push_back(row);
        while (!reachesStart(row, d)) {
            if (work_ > budget || stop.stop_requested()) return false;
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
        d_ = d;
        if (!keptAll_) prepareRows(d);
        return true;
    }

    void passBoth() { ++p_, ++q_; }
    void passOld() { ++p_, --d_; }
    void passNew() { ++q_, --d_; }
    bool removeKeepsLength() {
        if (q_ == static_cast<long>(b2_.size())) return true;
        if (d_ == 0) return false;
        return within(p_ + 1, q_, d_ - 1);
    }

private:
    static constexpr int32_t unreachable = INT32_MAX;
    // Rows kept whole while they total at most this many entries (4 MB).
    static constexpr size_t keptEntriesBudget = 1u << 20;

    // Row d holds, for diagonals k = kEnd - d, kEnd - d + 2, ..., kEnd + d, the smallest x
    // (old-line index) on k from which the end can be reached with d edits.
    void firstRow(std::vector<int32_t>& row) {
        long x = static_cast<long>(a2_.size()), y = static_cast<long>(b2_.size());
        while (x > 0 && y > 0 && a2_[x - 1] == b2_[y - 1]) --x, --y, ++work_;
        row.assign(1, static_cast<int32_t>(x));
    }

    void nextRow(const std::vector<int32_t>& previous, long d, std::vector<int32_t>& row) {
        row.resize(static_cast<size_t>(d) + 1);
        const long firstK = kEnd_ - d;
        work_ += static_cast<size_t>(d) + 1;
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
                while (x > 0 && y > 0 && a2_[x - 1] == b2_[y - 1]) --x, --y, ++work_;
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

    void prepareRows(long distance) {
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

    const std::vector<uint32_t>& a2_;
    const std::vector<uint32_t>& b2_;
    long kEnd_ = 0;
    long d_ = 0, p_ = 0, q_ = 0;
    size_t work_ = 0;
    bool keptAll_ = true;
    long stride_ = 1;
    long stretchStart_ = -1;
    std::vector<std::vector<int32_t>> kept_, checkpoints_;
};

// The set bits below bit `c`; with the processor's own count where it has one.
__attribute__((target_clones("popcnt", "default"))) size_t onesBelow(const uint64_t* row, size_t c) {
    size_t ones = 0;
    for (size_t w = 0; w < c / 64; ++w) ones += static_cast<size_t>(__builtin_popcountll(row[w]));
    if (c % 64) ones += static_cast<size_t>(__builtin_popcountll(row[c / 64] & ((uint64_t{1} << (c % 64)) - 1)));
    return ones;
}

// The table's rows packed 64 cells to a word (Allison and Dix; Hyyrö): with both line lists read
// backwards, row r of the table of prefixes, P(r, c) = LCS of the last r old lines and the last
// c new lines, is kept as a word array V_r whose bit c is 0 exactly where P(r, c + 1) = P(r, c) + 1.
// V_0 is all ones and V_r = (V + (V & M)) | (V & ~M) with M the columns whose line equals the
// r-th old line from the end, one addition carried across the words. Cell (p, q) of the walk's
// table is P(m2 - p, n2 - q) = (n2 - q) - popcount(V_(m2-p) below column n2 - q).
//
// The walk reads rows from r = m2 down, the reverse of the order they are made in, so every s-th
// row is kept (s about sqrt(m2)) and the rows between two kept ones are made again when the walk
// gets there: twice the row work, and memory for about 2 sqrt(m2) rows.
class PackedTable {
public:
    PackedTable(const std::vector<uint32_t>& a2, const std::vector<uint32_t>& b2)
        : a2_(a2), b2_(b2), m2_(a2.size()), n2_(b2.size()), words_((b2.size() + 63) / 64) {}

    bool build(std::stop_token stop) {
        if (m2_ == 0 || n2_ == 0) return true;
        prepareMasks();
        const size_t rows = m2_ + 1;
        // Every row while they fit in 16 MB; otherwise every stride-th row.
        stride_ = rows * words_ <= (size_t{1} << 21) ? 1 : static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(rows))));
        checkpoints_.assign(((rows + stride_ - 1) / stride_) * words_, 0);
        std::vector<uint64_t> row(words_, ~uint64_t{0});
        for (size_t r = 0; r < rows; ++r) {
            if (r > 0) advance(row, r);
            if (r % stride_ == 0) std::copy(row.begin(), row.end(), checkpoints_.begin() + static_cast<long>(r / stride_ * words_));
            if ((r & 255) == 0 && stop.stop_requested()) return false;
        }
        if (stride_ > 1) block_.assign(stride_ * words_, 0);
        blockStart_ = SIZE_MAX;
        cur_ = valueAt(m2_, n2_);
        below_ = valueAt(m2_ - 1, n2_);
        return true;
    }

    void passBoth() {
        passNew();
        passOld();
    }
    void passOld() {
        ++p_;
        cur_ = below_;
        if (p_ < m2_) below_ = valueAt(m2_ - p_ - 1, n2_ - q_);
    }
    void passNew() {
        if (n2_ == 0) return;
        const size_t column = n2_ - q_ - 1;
        cur_ -= increases(m2_ - p_, column);
        if (p_ < m2_) below_ -= increases(m2_ - p_ - 1, column);
        ++q_;
    }
    bool removeKeepsLength() const { return below_ == cur_; }

private:
    void prepareMasks() {
        // Column c holds new line n2 - 1 - c. Lines that fill at least a quarter as many
        // columns as a row has words get a whole mask; the others set and clear their few bits
        // in a scratch mask around each row, which costs less than the row itself.
        uint32_t ids = 0;
        for (auto id : a2_) ids = std::max(ids, id + 1);
        for (auto id : b2_) ids = std::max(ids, id + 1);
        std::vector<uint32_t> counts(ids, 0);
        for (auto id : b2_) ++counts[id];
        columnsStart_.assign(ids + 1, 0);
        for (uint32_t id = 0; id < ids; ++id) columnsStart_[id + 1] = columnsStart_[id] + counts[id];
        columns_.resize(n2_);
        std::vector<uint32_t> fill(columnsStart_.begin(), columnsStart_.end() - 1);
        for (size_t c = 0; c < n2_; ++c) columns_[fill[b2_[n2_ - 1 - c]]++] = static_cast<uint32_t>(c);
        denseIndex_.assign(ids, UINT32_MAX);
        const size_t denseFrom = std::max<size_t>(1, words_ / 4);
        for (uint32_t id = 0; id < ids; ++id) {
            if (counts[id] < denseFrom) continue;
            denseIndex_[id] = static_cast<uint32_t>(dense_.size() / words_);
            dense_.resize(dense_.size() + words_, 0);
            uint64_t* mask = dense_.data() + denseIndex_[id] * words_;
            for (uint32_t k = columnsStart_[id]; k < columnsStart_[id + 1]; ++k) mask[columns_[k] / 64] |= uint64_t{1} << (columns_[k] % 64);
        }
        scratch_.assign(words_, 0);
    }

    // Row r from row r - 1, in place.
    void advance(std::vector<uint64_t>& row, size_t r) { advance(row.data(), r); }
    void advance(uint64_t* row, size_t r) {
        const uint32_t id = a2_[m2_ - r];
        const uint64_t* mask = scratch_.data();
        if (denseIndex_[id] != UINT32_MAX) {
            mask = dense_.data() + denseIndex_[id] * words_;
        } else {
            for (uint32_t k = columnsStart_[id]; k < columnsStart_[id + 1]; ++k) scratch_[columns_[k] / 64] |= uint64_t{1} << (columns_[k] % 64);
        }
        unsigned long long carry = 0;
        for (size_t w = 0; w < words_; ++w) {
            const uint64_t v = row[w], u = v & mask[w];
            unsigned long long sum;
            const bool c1 = __builtin_uaddll_overflow(v, u, &sum);
            const bool c2 = __builtin_uaddll_overflow(sum, carry, &sum);
            carry = (c1 || c2) ? 1 : 0;
            row[w] = sum | (v & ~mask[w]);
        }
        if (mask == scratch_.data()) {
            for (uint32_t k = columnsStart_[id]; k < columnsStart_[id + 1]; ++k) scratch_[columns_[k] / 64] = 0;
        }
    }

    const uint64_t* rowAt(size_t r) {
        if (r % stride_ == 0) return checkpoints_.data() + r / stride_ * words_;
        const size_t start = r / stride_ * stride_;
        if (start != blockStart_) {
            // Rows start + 1 .. start + stride - 1, made again from the kept row.
            blockStart_ = start;
            const uint64_t* from = checkpoints_.data() + start / stride_ * words_;
            for (size_t k = 1; k < stride_ && start + k <= m2_; ++k) {
                uint64_t* to = block_.data() + k * words_;
                std::copy(from, from + words_, to);
                advance(to, start + k);
                from = to;
            }
        }
        return block_.data() + (r - start) * words_;
    }

    // P(r, c): the columns below c minus the ones among them that do not increase.
    size_t valueAt(size_t r, size_t c) { return c - onesBelow(rowAt(r), c); }

    // P(r, c + 1) - P(r, c).
    size_t increases(size_t r, size_t c) { return ((rowAt(r)[c / 64] >> (c % 64)) & 1) ? 0 : 1; }

    const std::vector<uint32_t>& a2_;
    const std::vector<uint32_t>& b2_;
    const size_t m2_, n2_, words_;
    size_t stride_ = 1, blockStart_ = SIZE_MAX;
    std::vector<uint64_t> checkpoints_, block_, dense_, scratch_;
    std::vector<uint32_t> columnsStart_, columns_, denseIndex_;
    size_t p_ = 0, q_ = 0, cur_ = 0, below_ = 0;
};

} // namespace

std::optional<std::vector<Operation>> LineTableWalk::operations(const std::vector<uint32_t>& oldLines,
                                                                const std::vector<uint32_t>& newLines,
                                                                std::stop_token stop, Method method) {
    const Lines lines(oldLines, newLines);
    std::vector<Operation> ops;
    ops.reserve(oldLines.size() + newLines.size());
    const size_t m2 = lines.a2.size(), n2 = lines.b2.size();
    // A step of the distance search costs about twice a word of the packed rows, which take
    // about three passes over m2 × n2 / 64 words; the search gives up at half of that, so a
    // search given up adds at most half to the packed rows' time.
    const size_t packedCost = 3 * m2 * ((n2 + 63) / 64) + m2 + n2;
    if (method != Method::packedRows) {
        DistanceTable table(lines.a2, lines.b2);
        const size_t budget = method == Method::distances ? SIZE_MAX : packedCost / 4;
        if (table.search(budget, stop)) {
            if (!walk(lines, table, stop, ops)) return std::nullopt;
            return ops;
        }
        if (stop.stop_requested()) return std::nullopt;
    }
    PackedTable table(lines.a2, lines.b2);
    if (!table.build(stop)) return std::nullopt;
    if (!walk(lines, table, stop, ops)) return std::nullopt;
    return ops;
}

} // namespace tarnwick

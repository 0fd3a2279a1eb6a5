#include "TarnwickCore/Site/UnifiedDiff.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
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
// so the algorithms below compare integers.
void numberLines(const std::vector<std::u16string_view>& oldLines, const std::vector<std::u16string_view>& newLines,
                 std::vector<uint32_t>& a, std::vector<uint32_t>& b) {
    std::unordered_map<std::u16string, uint32_t> ids;
    ids.reserve(oldLines.size() + newLines.size());
    auto number = [&](std::u16string_view line) {
        std::u16string key = isASCII(line) ? std::u16string(line) : TextUtilities::nfc(line);
        return ids.try_emplace(std::move(key), static_cast<uint32_t>(ids.size())).first->second;
    };
    a.reserve(oldLines.size());
    b.reserve(newLines.size());
    for (auto line : oldLines) a.push_back(number(line));
    for (auto line : newLines) b.push_back(number(line));
}

// The longest-common-subsequence table over a[lo..] and b[lo..]; ties delete first. A cell
// holds at most min(m, n), which under the cell bound stays below 5,000.
void tableOperations(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t lo,
                     std::vector<Operation>& ops) {
    const size_t m = a.size() - lo, n = b.size() - lo;
    const size_t width = n + 1;
    std::vector<uint16_t> table((m + 1) * width, 0);
    auto cell = [&](size_t i, size_t j) -> uint16_t& { return table[i * width + j]; };
    for (size_t i = m; i-- > 0;) {
        for (size_t j = n; j-- > 0;) {
            cell(i, j) = a[lo + i] == b[lo + j] ? static_cast<uint16_t>(cell(i + 1, j + 1) + 1)
                                                : std::max(cell(i + 1, j), cell(i, j + 1));
        }
    }
    size_t i = 0, j = 0;
    while (i < m && j < n) {
        if (a[lo + i] == b[lo + j]) {
            ops.push_back({Step::equal, static_cast<uint32_t>(lo + i)});
            ++i, ++j;
        } else if (cell(i + 1, j) < cell(i, j + 1)) {
            ops.push_back({Step::insert, static_cast<uint32_t>(lo + j)});
            ++j;
        } else {
            ops.push_back({Step::remove, static_cast<uint32_t>(lo + i)});
            ++i;
        }
    }
    for (; i < m; ++i) ops.push_back({Step::remove, static_cast<uint32_t>(lo + i)});
    for (; j < n; ++j) ops.push_back({Step::insert, static_cast<uint32_t>(lo + j)});
}

// A minimal edit script in linear space: Myers' middle-snake divide and conquer.
class LinearSpaceDiff {
public:
    LinearSpaceDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<Operation>& ops)
        : a_(a), b_(b), ops_(ops) {
        size_t size = 2 * ((a.size() + b.size() + 1) / 2) + 3;
        forward_.resize(size);
        backward_.resize(size);
    }

    void run(long aLo, long aHi, long bLo, long bHi) {
        while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) {
            ops_.push_back({Step::equal, static_cast<uint32_t>(aLo)});
            ++aLo, ++bLo;
        }
        long suffix = 0;
        while (aLo < aHi - suffix && bLo < bHi - suffix && a_[aHi - 1 - suffix] == b_[bHi - 1 - suffix]) ++suffix;
        aHi -= suffix, bHi -= suffix;
        if (aLo == aHi) {
            for (long j = bLo; j < bHi; ++j) ops_.push_back({Step::insert, static_cast<uint32_t>(j)});
        } else if (bLo == bHi) {
            for (long i = aLo; i < aHi; ++i) ops_.push_back({Step::remove, static_cast<uint32_t>(i)});
        } else {
            auto [x0, y0, x1, y1] = middleSnake(aLo, aHi, bLo, bHi);
            run(aLo, x0, bLo, y0);
            for (long i = x0; i < x1; ++i) ops_.push_back({Step::equal, static_cast<uint32_t>(i)});
            run(x1, aHi, y1, bHi);
        }
        for (long i = 0; i < suffix; ++i) ops_.push_back({Step::equal, static_cast<uint32_t>(aHi + i)});
    }

private:
    struct Snake {
        long x0, y0, x1, y1;
    };

    // The middle snake of a shortest edit script of a[aLo..aHi) into b[bLo..bHi), in absolute
    // coordinates. Both ranges are non-empty.
    Snake middleSnake(long aLo, long aHi, long bLo, long bHi) {
        const long n = aHi - aLo, m = bHi - bLo, delta = n - m;
        const bool odd = (delta & 1) != 0;
        const long maxD = (n + m + 1) / 2;
        const long offset = maxD + 1;
        long* vf = forward_.data();
        long* vb = backward_.data();
        vf[offset + 1] = 0;
        vb[offset + 1] = 0;
        for (long d = 0; d <= maxD; ++d) {
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && vf[offset + k - 1] < vf[offset + k + 1])) ? vf[offset + k + 1]
                                                                                            : vf[offset + k - 1] + 1;
                long y = x - k;
                const long sx = x, sy = y;
                while (x < n && y < m && a_[aLo + x] == b_[bLo + y]) ++x, ++y;
                vf[offset + k] = x;
                if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && x + vb[offset + delta - k] >= n) {
                    return {aLo + sx, bLo + sy, aLo + x, bLo + y};
                }
            }
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && vb[offset + k - 1] < vb[offset + k + 1])) ? vb[offset + k + 1]
                                                                                            : vb[offset + k - 1] + 1;
                long y = x - k;
                const long sx = x, sy = y;
                while (x < n && y < m && a_[aHi - 1 - x] == b_[bHi - 1 - y]) ++x, ++y;
                vb[offset + k] = x;
                if (!odd && delta - k >= -d && delta - k <= d && x + vf[offset + delta - k] >= n) {
                    return {aHi - x, bHi - y, aHi - sx, bHi - sy};
                }
            }
        }
        return {aLo, bLo, aLo, bLo};  // not reached: the paths always meet by maxD
    }

    const std::vector<uint32_t>& a_;
    const std::vector<uint32_t>& b_;
    std::vector<Operation>& ops_;
    std::vector<long> forward_, backward_;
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
    // A common prefix comes out as equal lines under either algorithm, so it never counts
    // against the table's bound. A common suffix does not: ties would fall differently.
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
        ops.push_back({Step::equal, static_cast<uint32_t>(prefix)});
        ++prefix;
    }
    const size_t m = a.size() - prefix, n = b.size() - prefix;
    if (m == 0 || n == 0 || (m + 1) * (n + 1) <= maximumTableCells) {
        tableOperations(a, b, prefix, ops);
    } else {
        LinearSpaceDiff(a, b, ops).run(static_cast<long>(prefix), static_cast<long>(a.size()),
                                       static_cast<long>(prefix), static_cast<long>(b.size()));
    }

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

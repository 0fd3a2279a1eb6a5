#include "TarnwickCore/Site/LineTableWalk.h"
#include "TarnwickCore/Site/UnifiedDiff.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnwick;

namespace {

using Ids = std::vector<uint32_t>;
using Operation = LineTableWalk::Operation;
using Step = LineTableWalk::Step;
using Method = LineTableWalk::Method;

// The walk over the whole table, as plainly as it can be written.
std::vector<Operation> referenceWalk(const Ids& a, const Ids& b) {
    const size_t m = a.size(), n = b.size();
    std::vector<uint32_t> t((m + 1) * (n + 1), 0);
    auto c = [&](size_t i, size_t j) -> uint32_t& { return t[i * (n + 1) + j]; };
    for (size_t i = m; i-- > 0;)
        for (size_t j = n; j-- > 0;) c(i, j) = a[i] == b[j] ? c(i + 1, j + 1) + 1 : std::max(c(i + 1, j), c(i, j + 1));
    std::vector<Operation> out;
    size_t i = 0, j = 0;
    while (i < m && j < n) {
        if (a[i] == b[j]) out.push_back({Step::equal, static_cast<uint32_t>(i++)}), ++j;
        else if (c(i + 1, j) < c(i, j + 1)) out.push_back({Step::insert, static_cast<uint32_t>(j++)});
        else out.push_back({Step::remove, static_cast<uint32_t>(i++)});
    }
    while (i < m) out.push_back({Step::remove, static_cast<uint32_t>(i++)});
    while (j < n) out.push_back({Step::insert, static_cast<uint32_t>(j++)});
    return out;
}

Ids randomIds(std::mt19937& random, size_t count, uint32_t alphabet, uint32_t first = 0) {
    std::uniform_int_distribution<uint32_t> pick(first, first + alphabet - 1);
    Ids out(count);
    for (auto& id : out) id = pick(random);
    return out;
}

// A page-like list: mostly a few repeated markup lines, the rest lines of their own.
Ids markupPage(std::mt19937& random, size_t count, uint32_t ownFirst) {
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<uint32_t> markup(0, 5);
    Ids out;
    for (size_t i = 0; i < count; ++i) out.push_back(percent(random) < 70 ? markup(random) : ownFirst + static_cast<uint32_t>(i));
    return out;
}

Ids swappedHalves(const Ids& page) {
    Ids out(page.begin() + static_cast<long>(page.size() / 2), page.end());
    out.insert(out.end(), page.begin(), page.begin() + static_cast<long>(page.size() / 2));
    return out;
}

std::vector<Operation> walk(const Ids& a, const Ids& b, Method method) {
    auto ops = LineTableWalk::operations(a, b, {}, method);
    return ops ? *ops : std::vector<Operation>{};
}

constexpr Method everyMethod[] = {Method::automatic, Method::distances, Method::packedRows};

TEST(LineTableWalk, EveryMethodFollowsTheTableOnSmallInputs) {
    // Few distinct lines make many ties, which is where the walk's order shows; lines of one
    // side only, empty lists and shared starts and ends are all drawn.
    std::mt19937 random(2026);
    std::uniform_int_distribution<size_t> length(0, 90);
    std::uniform_int_distribution<int> shape(0, 5);
    for (int round = 0; round < 3000; ++round) {
        const uint32_t alphabet = 1 + static_cast<uint32_t>(round % 6);
        Ids a = randomIds(random, length(random), alphabet);
        Ids b;
        switch (shape(random)) {
        case 0: b = randomIds(random, length(random), alphabet); break;
        case 1: b = randomIds(random, length(random), alphabet + 2, alphabet / 2); break;  // some new lines
        case 2: b = swappedHalves(a); break;
        case 3: b = a, b.resize(b.size() / 2); break;
        case 4: {
            b = a;
            for (auto& id : b) id = random() % 4 == 0 ? static_cast<uint32_t>(random() % (alphabet + 3)) : id;
            break;
        }
        default: b = Ids(a.rbegin(), a.rend()); break;
        }
        if (round % 2) std::swap(a, b);
        const auto expected = referenceWalk(a, b);
        for (Method method : everyMethod) {
            ASSERT_EQ(walk(a, b, method), expected) << "round " << round << " method " << static_cast<int>(method);
        }
    }
}

TEST(LineTableWalk, EveryMethodFollowsTheTableOnLargerPages) {
    // Pages of markup lines with their halves swapped, cut short or replaced, a few thousand
    // lines long: many rows to a word, many words to a row, and the automatic choice gives up
    // on distances partway for the packed rows.
    std::mt19937 random(17);
    for (size_t count : {64u, 65u, 1000u, 2500u}) {
        const Ids page = markupPage(random, count, 100);
        const Ids other = markupPage(random, count + 7, 100000);
        const Ids cases[][2] = {{page, swappedHalves(page)},
                                {page, Ids(page.begin(), page.begin() + static_cast<long>(count / 2))},
                                {page, other},
                                {swappedHalves(page), page}};
        for (const auto& pair : cases) {
            const auto expected = referenceWalk(pair[0], pair[1]);
            for (Method method : everyMethod) {
                ASSERT_EQ(walk(pair[0], pair[1], method), expected) << count << " method " << static_cast<int>(method);
            }
        }
    }
}

TEST(LineTableWalk, PackedRowsAgreeWithDistancesWhenRowsAreMadeAgain) {
    // Too many rows to keep them all: the walk makes the rows between the kept ones again.
    std::mt19937 random(99);
    Ids a = randomIds(random, 14000, 5);
    Ids b = a;
    for (size_t i = 0; i < b.size(); i += 37) b[i] = static_cast<uint32_t>(random() % 7);
    b.insert(b.begin() + 9000, 6);
    b.erase(b.begin() + 3000, b.begin() + 3040);
    const auto packed = walk(a, b, Method::packedRows);
    EXPECT_EQ(packed, walk(a, b, Method::distances));
    EXPECT_EQ(walk(a, b, Method::automatic), packed);
}

TEST(LineTableWalk, StopsWhenAsked) {
    std::mt19937 random(4);
    const Ids page = markupPage(random, 3000, 100);
    std::stop_source stop;
    stop.request_stop();
    for (Method method : everyMethod) {
        EXPECT_FALSE(LineTableWalk::operations(page, swappedHalves(page), stop.get_token(), method).has_value());
    }
    EXPECT_FALSE(UnifiedDiff::make(u"a\nb", u"b\na", u"p", u"o", u"n", stop.get_token()).has_value());
}

} // namespace

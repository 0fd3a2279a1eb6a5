#include "TarnwickCore/Site/UnifiedDiff.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

using namespace tarnwick;

namespace {

using Lines = std::vector<std::u16string>;

std::u16string join(const Lines& lines) {
    std::u16string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += u'\n';
        out += lines[i];
    }
    return out;
}

Lines body(const std::u16string& diff) {
    Lines out;
    for (auto line : TextUtilities::split(diff, u'\n')) out.emplace_back(line);
    return Lines(out.begin() + 3, out.end());
}

// The table walk of the longest common subsequence, as plainly as it can be written, on
// small inputs: the exact output below the cell bound.
Lines referenceBody(const Lines& a, const Lines& b) {
    const size_t m = a.size(), n = b.size();
    std::vector<uint16_t> t((m + 1) * (n + 1), 0);
    auto c = [&](size_t i, size_t j) -> uint16_t& { return t[i * (n + 1) + j]; };
    for (size_t i = m; i-- > 0;)
        for (size_t j = n; j-- > 0;) c(i, j) = a[i] == b[j] ? c(i + 1, j + 1) + 1 : std::max(c(i + 1, j), c(i, j + 1));
    Lines out;
    size_t i = 0, j = 0;
    while (i < m && j < n) {
        if (a[i] == b[j]) out.push_back(u" " + a[i++]), ++j;
        else if (c(i + 1, j) < c(i, j + 1)) out.push_back(u"+" + b[j++]);
        else out.push_back(u"-" + a[i++]);
    }
    while (i < m) out.push_back(u"-" + a[i++]);
    while (j < n) out.push_back(u"+" + b[j++]);
    return out;
}

// The body must turn the old lines into the new ones, keeping as many lines as possible.
void expectMinimalScript(const Lines& result, const Lines& a, const Lines& b, size_t lcs) {
    Lines oldSide, newSide;
    size_t equal = 0;
    for (const auto& line : result) {
        ASSERT_FALSE(line.empty());
        std::u16string text = line.substr(1);
        if (line[0] == u' ') oldSide.push_back(text), newSide.push_back(text), ++equal;
        else if (line[0] == u'-') oldSide.push_back(text);
        else if (line[0] == u'+') newSide.push_back(text);
        else FAIL() << "bad marker";
    }
    EXPECT_EQ(oldSide, a);
    EXPECT_EQ(newSide, b);
    EXPECT_EQ(equal, lcs);
}

Lines randomLines(std::mt19937& random, size_t count, int alphabet, const Lines& prefix = {}) {
    Lines out = prefix;
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    for (size_t i = 0; i < count; ++i) out.push_back(std::u16string(1, static_cast<char16_t>(u'a' + pick(random))));
    return out;
}

} // namespace

TEST(UnifiedDiff, RendersEveryLineOfBothTexts) {
    struct Case {
        std::u16string oldText, newText;
        Lines body;
    } cases[] = {
        {u"a\nb\nc", u"a\nx\nc", {u" a", u"-b", u"+x", u" c"}},
        {u"a", u"a\n", {u" a", u"+"}},
        {u"", u"x", {u"-", u"+x"}},
        {u"a\nb", u"b\na", {u"-a", u" b", u"+a"}},
        {u"a\nb\nc\nd", u"a\nc\nb\nd", {u" a", u"-b", u" c", u"+b", u" d"}},
        {u"a\nb1\nb2\nc", u"a\nx1\nx2\nc", {u" a", u"-b1", u"-b2", u"+x1", u"+x2", u" c"}},
        {u"1\n2\n3\n4\n5\n6", u"1\n2\n3\n4\n5\n7", {u" 1", u" 2", u" 3", u" 4", u" 5", u"-6", u"+7"}},
        {u"a\r\nb", u"a\nb", {u"-a\r", u"+a", u" b"}},
    };
    for (const auto& c : cases) {
        auto diff = UnifiedDiff::make(c.oldText, c.newText, u"p.html", u"opened", u"current");
        const std::u16string header = u"--- p.html (opened)\n+++ p.html (current)\n@@\n";
        EXPECT_EQ(diff.substr(0, header.size()), header) << u8(c.oldText);
        EXPECT_EQ(body(diff), c.body) << u8(c.oldText);
        EXPECT_NE(diff.back(), u'\n');
    }
    EXPECT_EQ(UnifiedDiff::make(u"same", u"same", u"p.html", u"opened", u"current"), u"No changes from opened baseline.");
    EXPECT_EQ(UnifiedDiff::make(u"", u"", u"p", u"x", u"y"), u"No changes from opened baseline.");
}

TEST(UnifiedDiff, ComparesTextsAsTheReaderSeesThem) {
    // Canonically equivalent texts show no changes; an equivalent line is kept in its old form.
    EXPECT_EQ(UnifiedDiff::make(u"caf\u00E9", u"cafe\u0301", u"p", u"opened", u"current"),
              u"No changes from opened baseline.");
    EXPECT_EQ(body(UnifiedDiff::make(u"caf\u00E9\nx", u"cafe\u0301\ny", u"p", u"opened", u"current")),
              (Lines{u" caf\u00E9", u"-x", u"+y"}));
}

TEST(UnifiedDiff, FollowsTheTableWalkBelowTheBound) {
    // Few distinct lines make many ties, which is where the walk's order shows.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        Lines prefix = randomLines(random, round % 3 == 0 ? 50 : 0, 3);
        Lines a = randomLines(random, 40 + round * 7, 3 + round % 3, prefix);
        Lines b = randomLines(random, 30 + round * 9, 3 + round % 3, prefix);
        EXPECT_EQ(body(UnifiedDiff::make(join(a), join(b), u"p", u"o", u"n")), referenceBody(a, b)) << round;
    }
}

TEST(UnifiedDiff, FollowsTheTableWalkOnTextsWithEveryLineEnd) {
    // Lines split at line feeds only: a carriage return stays part of its line, and empty
    // lines count, at the end too.
    const std::u16string pieces[] = {u"a", u"b", u"</div>", u"", u"a\r", u"\r", u"<div>"};
    const std::u16string separators[] = {u"\n", u"\r\n", u"\n\n", u"\r"};
    std::mt19937 random(8);
    auto text = [&] {
        std::u16string out;
        const size_t count = random() % 12;
        for (size_t i = 0; i < count; ++i) {
            out += pieces[random() % std::size(pieces)];
            if (i + 1 < count || random() % 3 == 0) out += separators[random() % std::size(separators)];
        }
        return out;
    };
    auto split = [](const std::u16string& s) {
        Lines out;
        for (auto line : TextUtilities::split(s, u'\n')) out.emplace_back(line);
        return out;
    };
    for (int round = 0; round < 2000; ++round) {
        const std::u16string oldText = text(), newText = round % 5 == 0 ? oldText + u"\n" : text();
        const auto diff = UnifiedDiff::make(oldText, newText, u"p.html", u"opened", u"current");
        if (oldText == newText) {
            EXPECT_EQ(diff, u"No changes from opened baseline.");
            continue;
        }
        ASSERT_EQ(diff.substr(0, 44), u"--- p.html (opened)\n+++ p.html (current)\n@@\n") << round;
        ASSERT_EQ(body(diff), referenceBody(split(oldText), split(newText))) << round;
    }
}

TEST(UnifiedDiff, FollowsTheTableWalkWhereTheTableWouldBeLarge) {
    std::mt19937 random(11);
    Lines prefix = randomLines(random, 3000, 4);
    Lines a = randomLines(random, 4999, 4, prefix);
    Lines b = randomLines(random, 4999, 4, prefix);
    EXPECT_EQ(body(UnifiedDiff::make(join(a), join(b), u"p", u"o", u"n")), referenceBody(a, b));

    // Far apart: many edits, so the search keeps only some of its rows and recomputes the rest.
    Lines c = randomLines(random, 5100, 4);
    Lines d = randomLines(random, 5000, 4);
    EXPECT_EQ(body(UnifiedDiff::make(join(c), join(d), u"p", u"o", u"n")), referenceBody(c, d));
}

TEST(UnifiedDiff, FollowsTheTableWalkWhenLinesOccurOnOneSideOnly) {
    // Lines found in one text only never match; the walk still has to place them exactly as
    // the table does, between and around the lines both texts share.
    std::mt19937 random(5);
    auto mixed = [&](size_t count, char16_t ownFirst, int own, int shared, int ownPercent) {
        Lines out;
        std::uniform_int_distribution<int> percent(0, 99), pickOwn(0, own - 1), pickShared(0, shared - 1);
        for (size_t i = 0; i < count; ++i) {
            char16_t c = percent(random) < ownPercent ? static_cast<char16_t>(ownFirst + pickOwn(random))
                                                      : static_cast<char16_t>(u'a' + pickShared(random));
            out.push_back(std::u16string(1, c));
        }
        return out;
    };
    for (int round = 0; round < 60; ++round) {
        const int ownPercent = (round * 17) % 101;
        Lines a = mixed(10 + round * 5, u'A', 1 + round % 4, 2 + round % 3, ownPercent);
        Lines b = mixed(8 + round * 6, u'N', 1 + round % 5, 2 + round % 3, (ownPercent * 3) % 101);
        if (round % 5 == 0) a.clear(), a.push_back(u"");
        if (round % 7 == 0) b = a, b.insert(b.begin() + b.size() / 2, u"Z");
        EXPECT_EQ(body(UnifiedDiff::make(join(a), join(b), u"p", u"o", u"n")), referenceBody(a, b)) << round;
    }
}

TEST(UnifiedDiff, DiffsLargePagesInLinearSpace) {
    // 20,000 lines each: the full table would take 400 million cells.
    std::mt19937 random(3);
    Lines a, b;
    for (int i = 0; i < 20000; ++i) a.push_back(u"<p>line " + u16(std::to_string(i)) + u"</p>");
    b = a;
    for (size_t i = 0; i < b.size(); i += 97) b[i] = u"changed " + u16(std::to_string(i));
    b.insert(b.begin() + 5000, u"inserted");
    b.erase(b.begin() + 12000, b.begin() + 12010);
    // Every old line is distinct and the survivors keep their order, so they are the longest
    // common subsequence.
    std::unordered_set<std::u16string> inNew(b.begin(), b.end());
    size_t survivors = std::count_if(a.begin(), a.end(), [&](const auto& line) { return inNew.contains(line); });
    EXPECT_EQ(survivors, 20000u - 207u - 10u);
    expectMinimalScript(body(UnifiedDiff::make(join(a), join(b), u"big.html", u"opened", u"current")), a, b, survivors);
}

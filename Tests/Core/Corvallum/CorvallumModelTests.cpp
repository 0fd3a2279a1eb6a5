/*
 * Tests the Corvallum value types: rectangle geometry, and how a DOM record lower-cases its tag
 * fields and decides it is visually suppressed. It also covers how a candidate clamps its overlap,
 * the confidence and kind enumerations, how CorvallumResult ranks candidates, how the source
 * mapper lists a written container, and that equal values hash alike. Records come from
 * visibleRecord and candidates from candidateFor. CorvallumResultTesting exposes
 * CorvallumResult::visualPriority so the priority table can be checked on its own.
 */
#include "CorvallumTestSupport.h"

#include "TarnwickCore/Corvallum/CorvallumConfidence.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/IndexedTag.h"
#include "Tests/Support/HashConsistency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

// It is declared in namespace tarnwick, outside the anonymous namespace, and only forwards the
// call to CorvallumResult::visualPriority.
struct CorvallumResultTesting {
    static int visualPriority(const CorvallumCandidate& c) { return CorvallumResult::visualPriority(c); }
};

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(CorvallumRect, IntersectionAndOverlapArea) {
    struct Case {
        // Each case is checked in both orders, so intersection and overlap must be symmetric. The
        // intersection starts at the larger of the two minimum corners: for {0,0,10,10} and
        // {5,5,10,10} it is {5,5,5,5} with area 25. Rectangles that only touch, or lie apart, get
        // that corner with zero size.
        CorvallumRect a, b, intersection;
        double overlap;
    } cases[] = {
        {{0, 0, 10, 10}, {20, 5, 5, 5}, {20, 5, 0, 0}, 0},   // apart: keeps the origin, zero size
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {10, 0, 0, 0}, 0}, // touching along an edge
        {{0, 0, 10, 10}, {10, 10, 5, 5}, {10, 10, 0, 0}, 0}, // touching at a corner
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, 25},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, 20},    // contained
        {{0, 0, -10, 10}, {-5, 0, 10, 10}, {0, 0, 0, 0}, 0}, // negative width: max edge left of min
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersection(c.b), c.intersection) << c.b.x << "," << c.b.y;
        EXPECT_EQ(c.b.intersection(c.a), c.intersection);
        EXPECT_EQ(c.a.overlapArea(c.b), c.overlap);
        EXPECT_EQ(c.b.overlapArea(c.a), c.overlap);
    }
}

TEST(CorvallumRect, AreaAndEmptinessTreatBadExtentsAsZero) {
    // A width or height that is negative, zero or NaN gives area 0 and counts as empty. An
    // infinite width with zero height gives 0, not NaN, while an infinite width with height 2
    // stays infinite.
    struct Case {
        CorvallumRect rect;
        double area;
        bool empty;
    } cases[] = {
        {{0, 0, 4, 5}, 20, false}, {{0, 0, -5, 10}, 0, true}, {{0, 0, 0, 10}, 0, true},
        {{0, 0, 10, 0}, 0, true},  {{0, 0, nan, 10}, 0, true}, {{0, 0, inf, 0}, 0, true},
        {{0, 0, inf, 2}, inf, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rect.area(), c.area) << c.rect.width << "x" << c.rect.height;
        EXPECT_EQ(c.rect.isEmpty(), c.empty) << c.rect.width << "x" << c.rect.height;
    }
    CorvallumRect r{1, 2, 3, 4};
    EXPECT_EQ(r.minX(), 1);
    EXPECT_EQ(r.minY(), 2);
    // maxX and maxY add the extent to the origin: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(r.maxX(), 4);
    EXPECT_EQ(r.maxY(), 6);
    // An undefined edge never yields an undefined overlap.
    EXPECT_EQ((CorvallumRect{nan, 0, 10, 10}).overlapArea({0, 0, 10, 10}), 0);
}

TEST(CorvallumDOMRecord, LowerCasesTagFieldsOnlyWithFullUnicodeMapping) {
    auto f = visibleRecord(u"DIV");
    f.elementID = u"Main";
    f.classList = {u"Hero"};
    f.attributes = {{u"Data-X", u"Value"}};
    // The non-ASCII ancestor tag checks that lower-casing maps Ü to ü, not only the letters A to
    // Z.
    f.ancestorTags = {u"SECTION", u"ÜBER-ELEMENT"};
    f.ancestorSignatures = {u"section#Main.Hero"};
    f.displayContentsAncestors = {u"DIV.Wrapper"};
    f.shadowHostTagName = u"MY-Widget";
    f.shadowHostID = u"W";
    f.shadowHostClassList = {u"Big"};
    CorvallumDOMRecord r(f);
    EXPECT_EQ(r.tagName, u"div");
    EXPECT_EQ(r.ancestorTags, (std::vector<std::u16string>{u"section", u"über-element"}));
    EXPECT_EQ(r.ancestorSignatures, std::vector<std::u16string>{u"section#main.hero"});
    EXPECT_EQ(r.displayContentsAncestors, std::vector<std::u16string>{u"div.wrapper"});
    EXPECT_EQ(r.shadowHostTagName, u"my-widget");
    // Id, classes, attribute names and values, and the shadow host's id and classes all keep their
    // case.
    EXPECT_EQ(r.elementID, u"Main");
    EXPECT_EQ(r.classList, std::vector<std::u16string>{u"Hero"});
    EXPECT_EQ(r.attributes.at(u"Data-X"), u"Value");
    EXPECT_EQ(r.shadowHostID, u"W");
    EXPECT_EQ(r.shadowHostClassList, std::vector<std::u16string>{u"Big"});
}

TEST(CorvallumDOMRecord, VisualSuppressionThresholds) {
    // Each threshold is inclusive. Opacity 0.01, text alpha 0.05 or font size 0.5 suppresses,
    // while 0.011, 0.051 and 0.51 do not. An invisible record is suppressed, and a visible one
    // with no values set is not.
    struct Case {
        bool visible;
        std::optional<double> opacity, textAlpha, fontSize;
        bool suppressed;
    } cases[] = {
        {true, {}, {}, {}, false},   {false, {}, {}, {}, true},   {true, 0.01, {}, {}, true},
        {true, 0.011, {}, {}, false}, {true, {}, 0.05, {}, true}, {true, {}, 0.051, {}, false},
        {true, {}, {}, 0.5, true},   {true, {}, {}, 0.51, false}, {true, 1, 1, 16, false},
    };
    for (const auto& c : cases) {
        auto f = visibleRecord(u"p");
        f.isVisible = c.visible;
        f.effectiveOpacity = c.opacity;
        f.textColorAlpha = c.textAlpha;
        f.fontSize = c.fontSize;
        CorvallumDOMRecord r(f);
        EXPECT_EQ(r.isVisuallySuppressed(), c.suppressed)
            << c.visible << " " << c.opacity.value_or(-1) << " " << c.textAlpha.value_or(-1) << " "
            << c.fontSize.value_or(-1);
        // None of these p records counts as a generated rendered surface, whatever their
        // visibility values.
        EXPECT_FALSE(r.isGeneratedRenderedSurface());
    }
}

TEST(CorvallumCandidate, ClampsOverlapAndTurnsNaNIntoOne) {
    // Overlap is clamped to [0, 1]. 1.7 and +infinity store 1, -0.2 and -infinity store 0, and NaN
    // stores 1.
    struct Case {
        double given, stored;
    } cases[] = {{1.7, 1}, {-0.2, 0}, {nan, 1}, {inf, 1}, {-inf, 0}, {0.25, 0.25}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(candidateFor(visibleRecord(u"p"), c.given).overlapFraction, c.stored) << c.given;
    }
}

TEST(CorvallumEnumerations, RawValuesRanksAndJumpSupport) {
    std::vector<std::u16string> names;
    for (auto c : allCorvallumConfidences) {
        names.emplace_back(rawValue(c));
        EXPECT_EQ(corvallumConfidence(rawValue(c)), c);
    }
    // allCorvallumConfidences runs in this order, with editableSource at rank 5 and
    // generatedOrExternal at rank 1.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"editableSource", u"editableAttribute", u"container",
                                                  u"renderedOnly", u"generatedOrExternal"}));
    EXPECT_EQ(rank(CorvallumConfidence::editableSource), 5);
    EXPECT_EQ(rank(CorvallumConfidence::generatedOrExternal), 1);
    EXPECT_TRUE(supportsJumpToSource(CorvallumConfidence::container));
    EXPECT_FALSE(supportsJumpToSource(CorvallumConfidence::renderedOnly));
    // Parsing a raw value is case-sensitive: a capitalized name gives no value, and so does an
    // empty one.
    EXPECT_EQ(corvallumConfidence(u"EditableSource"), std::nullopt);
    EXPECT_EQ(corvallumConfidence(u""), std::nullopt);

    for (auto k : allCorvallumCandidateKinds) EXPECT_EQ(corvallumCandidateKind(rawValue(k)), k);
    EXPECT_EQ(rawValue(CorvallumCandidateKind::formLabel), u"formLabel");
    EXPECT_EQ(corvallumCandidateKind(u"Text"), std::nullopt);
}

TEST(CorvallumResult, VisualPriority) {
    auto pseudo = [](bool painted, std::optional<std::u16string> text, std::optional<std::u16string> source) {
        auto f = visibleRecord(u"div");
        f.pseudoElement = u"::after";
        f.hasPaintedSurface = painted;
        f.renderedTextSnippet = text;
        f.contentSourceAttribute = source;
        return f;
    };
    auto element = [](bool hit, bool visible, std::optional<double> opacity) {
        auto f = visibleRecord(u"div");
        f.isPointerHitTarget = hit;
        f.isVisible = visible;
        f.effectiveOpacity = opacity;
        return f;
    };
    // A pseudo-element with rendered text, or with a content source attribute even if its name is
    // empty, gets 4 at any overlap. One with empty text and a painted surface gets 3 from overlap
    // 0.15 and 1 just below that. An unpainted one with neither gets 3. A visible element gets 2,
    // as does a hit target at opacity 0. An invisible element, or a non-target at opacity 0.005,
    // gets 0.
    struct Case {
        CorvallumDOMRecordFields fields;
        double overlap;
        int priority;
    } cases[] = {
        {pseudo(true, u"New", {}), 0.01, 4},
        {pseudo(false, u"New", {}), 1, 4},
        {pseudo(true, {}, u""), 0, 4}, // an empty attribute name still counts
        {pseudo(true, u"", {}), 0.15, 3},
        {pseudo(true, u"", {}), 0.149, 1},
        {pseudo(false, {}, {}), 0, 3},
        {element(true, true, 0), 0, 2},
        {element(false, false, {}), 1, 0},
        {element(false, true, 0.005), 1, 0},
        {element(false, true, {}), 0, 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(CorvallumResultTesting::visualPriority(candidateFor(cases[i].fields, cases[i].overlap)),
                  cases[i].priority)
            << "case " << i;
    }
}

// Returns the candidates' labels in the order the result holds them.
std::vector<std::u16string> labels(const CorvallumResult& result) {
    std::vector<std::u16string> out;
    for (const auto& c : result.candidates) out.push_back(c.label);
    return out;
}

TEST(CorvallumResult, OrdersByPriorityConfidenceOverlapAreaThenGivenOrder) {
    using C = CorvallumConfidence;
    auto painted = visibleRecord(u"div");
    painted.pseudoElement = u"::before";
    painted.hasPaintedSurface = true;
    auto invisible = visibleRecord(u"div");
    invisible.isVisible = false;
    // Priority decides first, so the invisible record and the painted pseudo-element come last
    // despite editableSource. Among the rest, confidence puts source ahead of the containers and
    // rendered after them. Among containers, the larger overlap puts most first. At equal overlap
    // the smaller rectangle comes first, so the 10 by 10 ones precede half. The two identical ones
    // keep their given order.
    std::vector<CorvallumCandidate> given = {
        candidateFor(invisible, 1, C::editableSource, u"invisible"),
        candidateFor(painted, 0.10, C::editableSource, u"painted layer"),
        candidateFor(visibleRecord(u"div", {0, 0, 50, 50}), 0.5, C::container, u"half"),
        candidateFor(visibleRecord(u"div", {0, 0, 50, 50}), 0.8, C::container, u"most"),
        candidateFor(visibleRecord(u"div", {0, 0, 10, 10}), 0.5, C::container, u"half small"),
        candidateFor(visibleRecord(u"div", {0, 0, 10, 10}), 0.5, C::container, u"half small again"),
        candidateFor(visibleRecord(u"p"), 0.1, C::editableSource, u"source"),
        candidateFor(visibleRecord(u"p"), 0.9, C::renderedOnly, u"rendered"),
    };
    CorvallumResult result({u"index.html", u"index.html", {0, 0, 100, 100}}, given);
    EXPECT_EQ(labels(result), (std::vector<std::u16string>{u"source", u"most", u"half small", u"half small again",
                                                           u"half", u"rendered", u"painted layer", u"invisible"}));
    EXPECT_EQ(result.candidates.size(), given.size());
    // sorted gives the same order as the constructor and drops no candidate.
    EXPECT_EQ(CorvallumResult::sorted(given), result.candidates);

    CorvallumResult empty({u"a.html", u"a.html", {}}, {});
    EXPECT_TRUE(empty.candidates.empty());
}

// A card a script wrote into an empty written container: each of its elements falls back to
// that container, and the result lists the container once for each, with that element's record.
TEST(CorvallumResult, OneWrittenElementIsListedOnceForEachRecordBehindIt) {
    const std::u16string html = u"<main><h2>Deals</h2><div id=\"dyn\"></div></main>";
    // These are three script-made records. Their ancestry passes through a div.card that the HTML
    // lacks and then through div#dyn, the empty container that the HTML holds.
    std::vector<CorvallumDOMRecord> records;
    for (const char16_t* tag : {u"h3", u"p", u"button"}) {
        auto f = visibleRecord(tag, {0, 0, 100, 20});
        f.madeBy = CorvallumElementMaker::script;
        f.ancestorSignatures = {u"div.card", u"div#dyn", u"main", u"body", u"html"};
        f.ancestorTags = {u"div", u"div", u"main", u"body", u"html"};
        records.emplace_back(std::move(f));
    }
    auto result = CorvallumSourceMapper().map(records, html, u"p.html", {u"p.html", u"p.html", {0, 0, 400, 400}});
    // The container's range is its offset in html plus the length of its whole markup, from the
    // opening tag to the closing tag.
    const CorvallumSourceRange container{u"p.html", html.find(u"<div id"), std::u16string_view(u"<div id=\"dyn\"></div>").size()};
    std::vector<std::u16string> behind;
    for (const auto& c : result.candidates)
        if (c.sourceRange == container) behind.push_back(c.dom->tagName);
    // Sorting makes the check ignore candidate order, and each tag must appear exactly once
    // against the container.
    std::ranges::sort(behind);
    EXPECT_EQ(behind, (std::vector<std::u16string>{u"button", u"h3", u"p"})) << result.candidates.size() << " candidates";
}

TEST(CorvallumModels, EqualValuesHashAlike) {
    using test::expectHashFollowsEquality;
    // Five selections, each differing from the first in one string or one rect value. They are
    // built once with 0.0 and once with -0.0 in the zero positions.
    auto selections = [](double zero) {
        return std::vector<CorvallumSelection>{
            {u"index.html", u"index.html", {zero, zero, 10, 20}},
            {u"about.html", u"index.html", {zero, zero, 10, 20}},
            {u"index.html", u"about.html", {zero, zero, 10, 20}},
            {u"index.html", u"index.html", {1, zero, 10, 20}},
            {u"index.html", u"index.html", {zero, zero, 10, 21}},
        };
    };
    // -0.0 equals 0.0, so it must hash the same.
    expectHashFollowsEquality(selections(0.0), selections(-0.0));

    // The two ids differ only in their last digit, so the candidates built from them differ by id
    // alone.
    const UUID a = *UUID::parse("00000000-0000-0000-0000-00000000000A");
    const UUID b = *UUID::parse("00000000-0000-0000-0000-00000000000B");
    auto candidate = [](const UUID& id, std::u16string label) {
        return CorvallumCandidate(id, CorvallumCandidateKind::text, std::move(label), CorvallumConfidence::editableSource,
                                  CorvallumDOMRecord(visibleRecord(u"p")), CorvallumSourceRange{u"index.html", 3, 4},
                                  1, u"Single <p> match.");
    };
    auto results = [&] {
        CorvallumSelection selection{u"index.html", u"index.html", {0, 0, 10, 10}};
        // The results differ by having no candidates, by candidate id, by candidate count or by
        // selection, with the same label throughout.
        return std::vector<CorvallumResult>{
            CorvallumResult(selection, {}),
            CorvallumResult(selection, {candidate(a, u"x")}),
            CorvallumResult(selection, {candidate(b, u"x")}),
            CorvallumResult(selection, {candidate(a, u"x"), candidate(b, u"x")}),
            CorvallumResult({u"about.html", u"about.html", {0, 0, 10, 10}}, {candidate(a, u"x")}),
        };
    };
    expectHashFollowsEquality(results(), results());

    // These attributes differ in their text, in range start or in range length, and one has zero
    // length. The second list is a copy.
    std::vector<IndexedAttribute> attributes = {{u"card", {10, 4}}, {u"card", {11, 4}}, {u"card", {10, 5}}, {u"big", {10, 4}}, {u"", {10, 0}}};
    expectHashFollowsEquality(attributes, std::vector<IndexedAttribute>(attributes));

    // One tag, then one variant per field (two where a field can differ in two ways), each tag
    // list built apart so that the ancestry lists share no nodes with the other call's.
    auto tags = [] {
        IndexedTag base{u"p", {20, 30}, TextRange{23, 10}, u"Hello world",
                        {{u"class", {u"lead big", {30, 8}}}, {u"id", {u"intro", {25, 5}}}},
                        {u"lead", u"big"}, TagAncestry{u"main", u"body", u"html"}, 1};
        // Sixteen copies of base: entry 0 stays unchanged and entries 1 to 15 each change one
        // field. Ranges and texts get two variants each, and attributes get four: removed, new
        // value, new value range and an added key.
        std::vector<IndexedTag> list(16, base);
        list[1].tagName = u"div";
        list[2].fullRange = {21, 30};
        list[3].fullRange = {20, 31};
        list[4].innerTextRange.reset();
        list[5].innerTextRange = TextRange{23, 11};
        list[6].innerText.reset();
        list[7].innerText = u"Hello World";
        list[8].attributes.erase(u"id");
        list[9].attributes[u"id"].value = u"other";
        list[10].attributes[u"id"].valueRange = {26, 5};
        list[11].attributes.emplace(u"title", IndexedAttribute{u"intro", {25, 5}});
        // The same two classes in the other order count as a separate variant.
        list[12].classes = {u"big", u"lead"};
        list[13].ancestorTags = TagAncestry{u"section", u"body", u"html"};
        // Ancestry varies once by a different tag and once by a shorter list.
        list[14].ancestorTags = TagAncestry{u"main", u"body"};
        list[15].siblingIndex = 0;
        return list;
    };
    expectHashFollowsEquality(tags(), tags());
}

} // namespace
} // namespace tarnwick

/*
 * Checks that generatedFrontendCorvallumResult turns each DOM record into exactly one candidate of
 * unknown kind, with generatedOrExternal confidence and no source range, and hands back the
 * selection it was given. A table of single records fixes how the label is chosen and how the
 * overlap is measured. A run of fifty records then checks the count and that the ids are distinct,
 * and an empty list is checked to give no candidates.
 */
#include "CorvallumTestSupport.h"

#include "TarnwickCore/Corvallum/GeneratedFrontendCorvallumResult.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {

// A page the dev server renders has no source here: every record becomes one generated
// candidate, none dropped, none with a source range.
TEST(GeneratedFrontendCorvallumResult, OneGeneratedCandidatePerRecordLabelledByWhatItShows) {
    struct Case {
        const char* name;
        std::optional<std::u16string> text, rendered;
        CorvallumRect rect;
        std::u16string label;
        double overlap;  // of the fence {0, 0, 10, 10}
    } cases[] = {
        {"rendered text first, trimmed", u"text", u"  Hello \n", {0, 0, 10, 10}, u"Hello", 1.0},
        {"blank rendered text falls back to the text", u"  trimmed  ", u"   ", {5, 0, 10, 10}, u"trimmed", 0.5},
        {"neither: the tag", std::nullopt, std::nullopt, {0, 0, 20, 20}, u"<div>", 0.25},
        {"blank text: the tag", u" \n\t", std::nullopt, {20, 20, 5, 5}, u"<div>", 0.0},
        {"a box without area overlaps nothing", u"flat", std::nullopt, {0, 0, 0, 10}, u"flat", 0.0},
    };
    const CorvallumSelection selection{u"src/App.jsx", u"src/App.jsx", {0, 0, 10, 10}};
    // Each record is mapped on its own, so the one candidate in the result is the one under test.
    for (const auto& c : cases) {
        auto fields = visibleRecord(u"div", c.rect);
        fields.textSnippet = c.text;
        fields.renderedTextSnippet = c.rendered;
        auto result = generatedFrontendCorvallumResult({CorvallumDOMRecord(fields)}, selection);
        EXPECT_EQ(result.selection, selection) << c.name;
        ASSERT_EQ(result.candidates.size(), 1u) << c.name;
        const auto& candidate = result.candidates.front();
        EXPECT_EQ(candidate.label, c.label) << c.name;
        // The fraction is the share of the record's own box that lies inside the fence. {5, 0, 10,
        // 10} has 50 of its 100 units inside, giving 0.5. {0, 0, 20, 20} has 100 of its 400 units
        // inside, giving 0.25. A box of zero width gives 0.
        EXPECT_DOUBLE_EQ(candidate.overlapFraction, c.overlap) << c.name;
        EXPECT_EQ(candidate.kind, CorvallumCandidateKind::unknown) << c.name;
        EXPECT_EQ(candidate.confidence, CorvallumConfidence::generatedOrExternal) << c.name;
        EXPECT_FALSE(candidate.sourceRange) << c.name;
        // The record comes back equal to the one given, so it passes through unchanged.
        EXPECT_EQ(candidate.dom, CorvallumDOMRecord(fields)) << c.name;
    }

    // Many records: each keeps a candidate of its own, with an id of its own.
    std::vector<CorvallumDOMRecord> records;
    // Each li sits one unit lower than the last, so the fifty records differ only in their y.
    for (int i = 0; i < 50; ++i) records.emplace_back(visibleRecord(u"li", {0, double(i), 10, 1}));
    auto result = generatedFrontendCorvallumResult(records, selection);
    ASSERT_EQ(result.candidates.size(), records.size());
    // Collecting the ids in a set means equal sizes prove that no two candidates share one.
    std::set<UUID> ids;
    for (const auto& candidate : result.candidates) ids.insert(candidate.id);
    EXPECT_EQ(ids.size(), records.size());
    EXPECT_TRUE(generatedFrontendCorvallumResult({}, selection).candidates.empty());
}

} // namespace
} // namespace tarnwick

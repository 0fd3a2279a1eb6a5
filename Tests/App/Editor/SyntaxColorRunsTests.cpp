#include "TarnwickApp/Views/Editor/SyntaxColorRuns.h"

#include <gtest/gtest.h>

#include <random>

namespace tarnwick {
namespace {

using Run = SyntaxColorRuns::Run;

HTMLSyntaxSpan span(size_t location, size_t length, int kind) {
    return {static_cast<HTMLSyntaxKind>(kind), TextRange{location, length}};
}

// What the colouring means, unit by unit: each span paints its kind, the later over the earlier,
// and a span that passes the text's end paints nothing.
std::vector<Run> paintedRuns(const std::vector<HTMLSyntaxSpan>& spans, int64_t length) {
    std::vector<int> paint(static_cast<size_t>(length), -1);
    for (const auto& s : spans) {
        if (static_cast<int64_t>(s.range.location + s.range.length) > length) continue;
        for (size_t i = s.range.location; i < s.range.location + s.range.length; ++i) paint[i] = static_cast<int>(s.kind);
    }
    std::vector<Run> runs;
    for (int64_t i = 0; i < length; ++i) {
        const int kind = paint[static_cast<size_t>(i)];
        if (kind < 0) continue;
        if (!runs.empty() && runs.back().end == i && static_cast<int>(runs.back().kind) == kind) ++runs.back().end;
        else runs.push_back({i, i + 1, static_cast<HTMLSyntaxKind>(kind)});
    }
    return runs;
}

// Nested and overlapping spans, as a layered highlighter gives them (an element, its tag, a
// script inside with its own captures), in start order or not.
std::vector<HTMLSyntaxSpan> randomSpans(std::mt19937& random, int64_t length, int count, bool sorted) {
    std::vector<HTMLSyntaxSpan> spans;
    for (int i = 0; i < count; ++i) {
        const size_t location = random() % static_cast<size_t>(length);
        const size_t span = random() % 4 == 0 ? random() % static_cast<size_t>(length) : random() % 12;
        spans.push_back({static_cast<HTMLSyntaxKind>(random() % 4), TextRange{location, span}});
    }
    if (sorted) {
        std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
            return a.range.location != b.range.location ? a.range.location < b.range.location
                                                         : a.range.length > b.range.length;
        });
    }
    return spans;
}

// The runs are the colour each unit shows, later spans winning: for overlapping spans of every
// shape, and for the disjoint ones the scanner gives; into a fresh buffer or a used one.
TEST(SyntaxColorRunsTest, RunsAreTheColourEachUnitShows) {
    struct Case {
        const char* name;
        std::vector<HTMLSyntaxSpan> spans;
        int64_t length;
    };
    std::vector<Case> cases = {
        {"disjoint, touching runs of one kind join", {span(0, 3, 1), span(3, 2, 1), span(6, 2, 2)}, 10},
        {"a later span inside an earlier one splits it", {span(0, 10, 1), span(4, 2, 2)}, 12},
        {"an earlier span outlasts a later one inside it, and one of its own kind", {span(0, 10, 1), span(2, 3, 1), span(5, 2, 3)}, 10},
        {"a later span covers an earlier one whole", {span(3, 2, 2), span(0, 10, 1)}, 10},
        {"equal spans: the later wins", {span(2, 4, 1), span(2, 4, 3)}, 8},
        {"spans past the end and empty spans paint nothing", {span(0, 4, 1), span(2, 9, 2), span(3, 0, 3), span(1, 2, 2)}, 6},
        {"overlapping chains", {span(0, 4, 1), span(2, 4, 2), span(5, 4, 3), span(8, 2, 1)}, 12},
    };
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        const int64_t length = 1 + static_cast<int64_t>(random() % 400);
        cases.push_back({"random", randomSpans(random, length, 1 + static_cast<int>(random() % 60), round % 2 == 0), length});
    }
    // Also into one buffer kept from case to case, as the editor's analyses write each key's runs
    // over an earlier key's: nothing of the case before may remain.
    std::vector<SyntaxColorRuns::Run> kept;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << cases[i].name << " (case " << i << ")");
        const auto painted = paintedRuns(cases[i].spans, cases[i].length);
        EXPECT_EQ(SyntaxColorRuns::flatten(cases[i].spans, cases[i].length), painted);
        SyntaxColorRuns::flatten(cases[i].spans, cases[i].length, kept);
        EXPECT_EQ(kept, painted);
    }
    SyntaxColorRuns::flatten({}, 10, kept);
    EXPECT_TRUE(kept.empty());
}

} // namespace
} // namespace tarnwick

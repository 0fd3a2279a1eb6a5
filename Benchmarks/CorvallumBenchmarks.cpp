#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Preview/LargePreviewPages.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <random>
#include <string>

namespace {

using namespace tarnwick;

// A page of about 2 MB: sections of headings, paragraphs with inline markup, lists, links,
// images and a custom element, a style element with pseudo-element rules, and some non-BMP text.
const std::u16string& largePage() {
    static const std::u16string page = [] {
        std::u16string s = u"<!DOCTYPE html>\n<html>\n<head>\n<style>\n";
        for (int i = 0; i < 200; ++i) {
            std::u16string n = u16(std::to_string(i));
            s += u".card-" + n + u"::before { content: \"New\"; }\n.badge-" + n +
                 u"::after { content: attr(data-label); }\n";
        }
        s += u"</style>\n</head>\n<body>\n<main id=\"content\">\n";
        int i = 0;
        while (s.size() < 1'000'000) { // 1M UTF-16 units, 2 MB
            std::u16string n = u16(std::to_string(i++));
            s += u"  <section class=\"card card-" + n + u"\" id=\"s" + n + u"\">\n    <h2>Section " + n +
                 u"</h2>\n    <p>Some <b>bold</b> text \U0001F600 and <a href=\"/p" + n +
                 u".html\" class=\"link\">a link</a> to read.</p>\n    <ul>\n      <li>One</li>\n      <li>Two</li>\n"
                 u"      <li>Three</li>\n    </ul>\n    <img src=\"i" + n + u".png\" alt=\"Picture " + n +
                 u"\">\n    <span class=\"badge badge-" + n + u"\" data-label=\"Hot\">Deal</span>\n"
                 u"    <my-widget variant=\"compact\" data-index=\"" + n + u"\"></my-widget>\n  </section>\n";
        }
        s += u"</main>\n<script>window.x = 1 < 2;</script>\n</body>\n</html>\n";
        return s;
    }();
    return page;
}

void BM_IndexLargePage(benchmark::State& state) {
    const auto& page = largePage();
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTagIndexer().index(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size() * 2));
}
BENCHMARK(BM_IndexLargePage)->Unit(benchmark::kMillisecond);

// Baseline: the plain scan of the same page.
void BM_IndexLargePagePlainly(benchmark::State& state) {
    const auto& page = largePage();
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTagIndexer::indexPlainly(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size() * 2));
}
BENCHMARK(BM_IndexLargePagePlainly)->Unit(benchmark::kMillisecond);

std::vector<CorvallumDOMRecord> fiveHundredRecords() {
    std::vector<CorvallumDOMRecord> records;
    std::mt19937 rng(7);
    for (int k = 0; records.size() < 500; ++k) {
        std::u16string n = u16(std::to_string(rng() % 2000));
        CorvallumDOMRecordFields f;
        f.rect = {double(rng() % 800), double(rng() % 4000), 200, 40};
        f.isVisible = true;
        f.isPointerHitTarget = k % 3 == 0;
        f.ancestorTags = {u"section", u"main", u"body", u"html"};
        f.ancestorSignatures = {u"section#s" + n + u".card.card-" + n, u"main#content", u"body", u"html"};
        switch (k % 7) {
        case 0: f.tagName = u"p", f.textSnippet = u"Some text \U0001F600 and to read."; break; // own text only
        case 1: f.tagName = u"h2", f.textSnippet = u"Section " + n; break;
        case 2: f.tagName = u"li", f.textSnippet = u"Two", f.siblingIndex = 1, f.ancestorTags.insert(f.ancestorTags.begin(), u"ul"); break;
        case 3: f.tagName = u"a", f.classList = {u"link"}, f.attributes = {{u"href", u"/p" + n + u".html"}, {u"class", u"link"}}; break;
        case 4: f.tagName = u"span", f.classList = {u"badge", u"badge-" + n}, f.pseudoElement = u"::after", f.renderedTextSnippet = u"Hot"; break;
        case 5: f.tagName = u"section", f.elementID = u"s" + n, f.classList = {u"card", u"card-" + n}, f.pseudoElement = u"::before", f.hasPaintedSurface = true; break;
        case 6: f.tagName = u"div", f.inShadowDOM = true, f.shadowHostTagName = u"my-widget", f.shadowHostAttributes = {{u"variant", u"compact"}}; break;
        }
        records.emplace_back(std::move(f));
    }
    return records;
}

void BM_Map500RecordsOnLargePage(benchmark::State& state) {
    const auto& page = largePage();
    auto records = fiveHundredRecords();
    CorvallumSelection selection{u"index.html", u"index.html", {0, 0, 1200, 4000}};
    size_t candidates = 0;
    for (auto _ : state) {
        auto result = CorvallumSourceMapper().map(records, page, u"index.html", selection);
        candidates = result.candidates.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_Map500RecordsOnLargePage)->Unit(benchmark::kMillisecond);

// The preview's large test page: 2,000 sections of ten elements each (20,000 elements), every
// span painting a ::before from its data-label, and the records the collector gives for a fence
// over all of it: one per element and one per ::before, 22,000 in all.
const std::u16string& twentyThousandElements() {
    static const std::u16string page = u16(test::twentyThousandElements());
    return page;
}

double y(const std::vector<CorvallumDOMRecord>& records) { return records.back().rect.y + 100; }

std::vector<CorvallumDOMRecord> twentyTwoThousandRecords() {
    std::vector<CorvallumDOMRecord> records;
    double y = 0;
    auto add = [&](std::u16string tag, std::optional<std::u16string> text, std::vector<std::u16string> classes,
                   std::map<std::u16string, std::u16string> attributes, std::vector<std::u16string> ancestors,
                   std::vector<std::u16string> signatures, int sibling) {
        CorvallumDOMRecordFields f;
        f.tagName = std::move(tag);
        f.rect = {8, y, 900, 20};
        y += 7;
        f.textSnippet = std::move(text);
        f.classList = std::move(classes);
        f.attributes = std::move(attributes);
        f.ancestorTags = std::move(ancestors);
        f.ancestorSignatures = std::move(signatures);
        f.siblingIndex = sibling;
        f.isVisible = true;
        f.isPointerHitTarget = true;
        records.emplace_back(std::move(f));
    };
    for (int i = 0; i < 2000; ++i) {
        std::u16string n = u16(std::to_string(i));
        std::u16string section = u"section.card.c" + n;
        std::vector<std::u16string> inBody{u"body", u"html"}, inSection{u"section", u"body", u"html"},
            inP{u"p", u"section", u"body", u"html"}, inUl{u"ul", u"section", u"body", u"html"};
        std::vector<std::u16string> sBody{u"body", u"html"}, sSection{section, u"body", u"html"},
            sP{u"p", section, u"body", u"html"}, sUl{u"ul", section, u"body", u"html"};
        add(u"section", std::nullopt, {u"card", u"c" + n}, {{u"class", u"card c" + n}}, inBody, sBody, i);
        add(u"h2", u"Section " + n, {}, {}, inSection, sSection, 0);
        add(u"p", u"Text of " + n + u" with and .", {}, {}, inSection, sSection, 0);
        add(u"b", u"bold", {}, {}, inP, sP, 0);
        add(u"a", u"a link", {}, {{u"href", u"p" + n + u".html"}}, inP, sP, 0);
        add(u"ul", std::nullopt, {}, {}, inSection, sSection, 0);
        add(u"li", u"One", {}, {}, inUl, sUl, 0);
        add(u"li", u"Two", {}, {}, inUl, sUl, 1);
        add(u"li", u"Three", {}, {}, inUl, sUl, 2);
        add(u"span", u"Deal", {u"badge"}, {{u"class", u"badge"}, {u"data-label", u"New " + n}}, inSection, sSection, 4);
        CorvallumDOMRecordFields before = records.back();
        before.textSnippet = std::nullopt;
        before.pseudoElement = u"::before";
        before.renderedTextSnippet = u"New " + n;
        before.contentSourceAttribute = u"data-label";
        before.isPointerHitTarget = false;
        records.emplace_back(std::move(before));
    }
    return records;
}

void BM_MapAWholePageFence(benchmark::State& state) {
    const auto& page = twentyThousandElements();
    static const auto records = twentyTwoThousandRecords();
    CorvallumSelection selection{u"index.html", u"index.html", {0, 0, 1000, y(records)}};
    size_t candidates = 0;
    for (auto _ : state) {
        auto result = CorvallumSourceMapper().map(records, page, u"index.html", selection);
        candidates = result.candidates.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["records"] = static_cast<double>(records.size());
    state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_MapAWholePageFence)->Unit(benchmark::kMillisecond);

// Baseline: indexing the same page, which every fence does once.
void BM_IndexTheWholeFencePage(benchmark::State& state) {
    const auto& page = twentyThousandElements();
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTagIndexer().index(page));
}
BENCHMARK(BM_IndexTheWholeFencePage)->Unit(benchmark::kMillisecond);

// Start tags whose quote never closes and no ">" anywhere: every "<" is read to the end of the text.
std::u16string unclosedQuotes(int64_t count) {
    std::u16string s;
    for (int64_t i = 0; i < count; ++i) s += u"<a title=\"x ";
    return s;
}

void BM_IndexUnclosedQuotes(benchmark::State& state) {
    auto text = unclosedQuotes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTagIndexer().index(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IndexUnclosedQuotes)->RangeMultiplier(2)->Range(1250, 10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_IndexUnclosedQuotesPlainly(benchmark::State& state) {
    auto text = unclosedQuotes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTagIndexer::indexPlainly(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IndexUnclosedQuotesPlainly)->RangeMultiplier(2)->Range(1250, 10000)->Complexity()->Unit(benchmark::kMillisecond);

// Indented nesting, text only at the bottom: every element's content holds all levels below it.
std::u16string deepNesting(int64_t depth) {
    std::u16string s;
    for (int64_t i = 0; i < depth; ++i) s += u"\n  <div class=\"level\">";
    s += u"deep text";
    for (int64_t i = 0; i < depth; ++i) s += u"</div>\n";
    return s;
}

void BM_IndexDeepNesting(benchmark::State& state) {
    auto text = deepNesting(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTagIndexer().index(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IndexDeepNesting)->RangeMultiplier(2)->Range(1250, 10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_IndexDeepNestingPlainly(benchmark::State& state) {
    auto text = deepNesting(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTagIndexer::indexPlainly(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IndexDeepNestingPlainly)->RangeMultiplier(2)->Range(1250, 10000)->Complexity()->Unit(benchmark::kMillisecond);

std::vector<CorvallumCandidate> shuffledCandidates(int64_t count) {
    std::mt19937 rng(11);
    std::vector<CorvallumCandidate> out;
    for (int64_t i = 0; i < count; ++i) {
        CorvallumDOMRecordFields f;
        f.tagName = u"div";
        f.rect = {0, 0, double(1 + rng() % 500), double(1 + rng() % 500)};
        f.isVisible = rng() % 10 != 0;
        f.isPointerHitTarget = rng() % 4 == 0;
        if (rng() % 5 == 0) {
            f.pseudoElement = u"::before";
            f.hasPaintedSurface = rng() % 2 == 0;
        }
        out.emplace_back(UUID::random(), CorvallumCandidateKind::container, u"c",
                         static_cast<CorvallumConfidence>(rng() % 5), CorvallumDOMRecord(std::move(f)), std::nullopt,
                         double(rng() % 101) / 100, u"r");
    }
    return out;
}

void BM_OrderCandidates(benchmark::State& state) {
    auto candidates = shuffledCandidates(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(CorvallumResult::sorted(candidates));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OrderCandidates)->Arg(1000)->Arg(10000)->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);

// Baseline: copying the same list without ordering it.
void BM_CopyCandidates(benchmark::State& state) {
    auto candidates = shuffledCandidates(state.range(0));
    for (auto _ : state) {
        auto copy = candidates;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyCandidates)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A page of 5,000 links, half of them icons without text, and a whole-page fence over it after a
// script appended a tracking parameter to every href: every record's written href differs from
// its rendered one, so each looks for another link that writes the rendered value.
struct RewrittenLinks {
    std::u16string page;
    std::vector<CorvallumDOMRecord> rewritten, asWritten;

    RewrittenLinks() {
        page = u"<html><body><nav id=\"menu\">\n";
        for (int i = 0; i < 5000; ++i) {
            std::u16string n = u16(std::to_string(i));
            page += i % 2 ? u"<a href=\"/p" + n + u".html\"><img src=\"i" + n + u".png\"></a>\n"
                          : u"<a href=\"/p" + n + u".html\">Link " + n + u"</a>\n";
            for (bool changed : {true, false}) {
                CorvallumDOMRecordFields f;
                f.tagName = u"a";
                f.rect = {0, double(i) * 20, 200, 20};
                f.isVisible = true;
                if (i % 2 == 0) f.textSnippet = u"Link " + n;
                f.attributes = {{u"href", u"/p" + n + u".html" + (changed ? u"?ref=menu" : u"")}};
                f.siblingIndex = i;
                f.ancestorTags = {u"nav", u"body", u"html"};
                f.ancestorSignatures = {u"nav#menu", u"body", u"html"};
                (changed ? rewritten : asWritten).emplace_back(std::move(f));
            }
        }
        page += u"</nav></body></html>\n";
    }
};

const RewrittenLinks& rewrittenLinks() {
    static const RewrittenLinks links;
    return links;
}

void mapLinks(benchmark::State& state, const std::vector<CorvallumDOMRecord>& records) {
    CorvallumSelection selection{u"index.html", u"index.html", {0, 0, 1200, 100000}};
    for (auto _ : state) benchmark::DoNotOptimize(CorvallumSourceMapper().map(records, rewrittenLinks().page, u"index.html", selection));
}

void BM_MapRewrittenLinksFence(benchmark::State& state) { mapLinks(state, rewrittenLinks().rewritten); }
BENCHMARK(BM_MapRewrittenLinksFence)->Unit(benchmark::kMillisecond);

// Baseline: the same fence with every href as written.
void BM_MapLinksFenceAsWritten(benchmark::State& state) { mapLinks(state, rewrittenLinks().asWritten); }
BENCHMARK(BM_MapLinksFenceAsWritten)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A table of 7,000 rows that a script sorted into the reverse of their written order, fenced
// whole: each row's record finds the written row at its own place, which holds another row's
// cells, so every row is checked against the cells inside its box and falls back.
struct SortedTable {
    std::u16string page;
    std::vector<CorvallumDOMRecord> sorted, asWritten;

    SortedTable() {
        constexpr int rows = 7000;
        auto name = [](int i) {
            std::string digits = std::to_string(i);
            return u"Boat " + u16(std::string(4 - digits.size(), '0') + digits);
        };
        page = u"<html><body><table id=\"t\"><tbody>\n";
        for (int i = 0; i < rows; ++i)
            page += u"<tr><td>" + name(i) + u"</td><td>" + u16(std::to_string(i)) + u"</td></tr>\n";
        page += u"</tbody></table></body></html>\n";
        const std::vector<std::u16string> inBody{u"tbody", u"table", u"body", u"html"};
        const std::vector<std::u16string> inBodySignatures{u"tbody", u"table#t", u"body", u"html"};
        for (bool reversed : {true, false}) {
            auto& records = reversed ? sorted : asWritten;
            for (int shown = 0; shown < rows; ++shown) {
                int written = reversed ? rows - 1 - shown : shown;
                const double y = shown * 24.0;
                CorvallumDOMRecordFields row;
                row.tagName = u"tr";
                row.rect = {0, y, 400, 24};
                row.isVisible = true;
                row.siblingIndex = shown;
                row.ancestorTags = inBody;
                row.ancestorSignatures = inBodySignatures;
                records.emplace_back(row);
                for (int cell = 0; cell < 2; ++cell) {
                    CorvallumDOMRecordFields f;
                    f.tagName = u"td";
                    f.rect = {cell * 200.0, y, 200, 24};
                    f.isVisible = true;
                    f.textSnippet = cell == 0 ? name(written) : u16(std::to_string(written));
                    f.siblingIndex = cell;
                    f.ancestorTags = {u"tr"};
                    f.ancestorTags.insert(f.ancestorTags.end(), inBody.begin(), inBody.end());
                    f.ancestorSignatures = {u"tr"};
                    f.ancestorSignatures.insert(f.ancestorSignatures.end(), inBodySignatures.begin(), inBodySignatures.end());
                    records.emplace_back(std::move(f));
                }
            }
        }
    }
};

const SortedTable& sortedTable() {
    static const SortedTable table;
    return table;
}

void mapTable(benchmark::State& state, const std::vector<CorvallumDOMRecord>& records) {
    CorvallumSelection selection{u"index.html", u"index.html", {0, 0, 400, 7000 * 24.0}};
    for (auto _ : state) benchmark::DoNotOptimize(CorvallumSourceMapper().map(records, sortedTable().page, u"index.html", selection));
    state.counters["records"] = static_cast<double>(records.size());
}

void BM_MapSortedTableFence(benchmark::State& state) { mapTable(state, sortedTable().sorted); }
BENCHMARK(BM_MapSortedTableFence)->Unit(benchmark::kMillisecond);

// Baseline: the same fence over the rows in their written order.
void BM_MapTableFenceAsWritten(benchmark::State& state) { mapTable(state, sortedTable().asWritten); }
BENCHMARK(BM_MapTableFenceAsWritten)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// One fence over one cell of the 7,000-row table sorted into reverse order, for 200 rows spread
// over the table: the records of the table, its body, the row and the cell, as the collector
// gives them for a fence that holds only the cell. The row's place names another written row,
// so its answer rests on the whole texts the page shows. The counters give each fence's time:
// the median and the worst of the 200, in CPU time.
void mapOneCellFences(benchmark::State& state, bool textlessCells) {
    const SortedTable& table = sortedTable();
    constexpr int rows = 7000;
    auto rowText = [](int written) {
        std::string digits = std::to_string(written);
        return u"Boat " + u16(std::string(4 - digits.size(), '0') + digits) + u16(digits);
    };
    std::vector<std::vector<CorvallumDOMRecord>> fences;
    for (int shown = 0; shown < rows; shown += rows / 200) {
        int written = rows - 1 - shown;
        std::vector<CorvallumDOMRecord> records;
        CorvallumDOMRecordFields outer;
        outer.tagName = u"table";
        outer.rect = {0, 0, 400, rows * 24.0};
        outer.isVisible = true;
        outer.elementID = u"t";
        outer.ancestorTags = outer.ancestorSignatures = {u"body", u"html"};
        std::u16string shownText;
        for (int w = rows - 1; shownText.size() < 160; --w) shownText += rowText(w);
        outer.contentText = shownText.substr(0, 160);
        records.emplace_back(outer);
        CorvallumDOMRecordFields body = outer;
        body.tagName = u"tbody";
        body.elementID.reset();
        body.siblingIndex = 0;
        body.ancestorTags = {u"table", u"body", u"html"};
        body.ancestorSignatures = {u"table#t", u"body", u"html"};
        records.emplace_back(body);
        const std::vector<CorvallumDOMRecord>& sorted = table.sorted;
        // The sorted records hold each shown row, then its two cells.
        CorvallumDOMRecordFields row = sorted[static_cast<size_t>(shown) * 3];
        row.contentText = rowText(written);
        records.emplace_back(row);
        CorvallumDOMRecordFields cell = sorted[static_cast<size_t>(shown) * 3 + 1];
        if (textlessCells) {
            cell.textSnippet.reset();
            row.contentText.reset();
            if (written + 1 < rows) row.previousSiblingText = rowText(written + 1);
            if (written > 0) row.nextSiblingText = rowText(written - 1);
            records[2] = CorvallumDOMRecord(row);
        }
        records.emplace_back(cell);
        fences.push_back(std::move(records));
    }
    // The thread's CPU time, which other work on the machine does not stretch.
    auto cpuMilliseconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    std::vector<double> times;
    for (auto _ : state) {
        for (const auto& records : fences) {
            double start = cpuMilliseconds();
            benchmark::DoNotOptimize(CorvallumSourceMapper().map(records, table.page, u"index.html",
                                                                 {u"index.html", u"index.html", {0, 24, 200, 24}}));
            times.push_back(cpuMilliseconds() - start);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["fences"] = static_cast<double>(fences.size());
}

void BM_MapOneCellFencesOfASortedTable(benchmark::State& state) { mapOneCellFences(state, false); }
BENCHMARK(BM_MapOneCellFencesOfASortedTable)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same fences over cells and rows without text, whose rows only their neighbours could confirm.
void BM_MapOneTextlessCellFencesOfASortedTable(benchmark::State& state) { mapOneCellFences(state, true); }
BENCHMARK(BM_MapOneTextlessCellFencesOfASortedTable)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

namespace {

// The page of a grid of 40,000 empty cells, 200 columns of 4 px, and the records the collector
// gives for a fence over all of it: the main element, the grid and every cell, 40,002 in all.
// With the parse facts, every element tells its place among the parser's elements of its name
// and the start tag it was made from, as the preview gives them once it knows the source's tree.
struct GridOfEmptyCells {
    static constexpr int cells = 40000;
    std::u16string page;
    std::vector<CorvallumDOMRecord> plain, withParseFacts;

    GridOfEmptyCells() {
        page = u"<!doctype html><html><head><style>body { margin: 0; } .grid { display: grid;"
               u" grid-template-columns: repeat(200, 4px); grid-auto-rows: 4px; } .grid div { background: #eee; }"
               u"</style></head><body><main><div class=\"grid\">\n";
        for (int i = 0; i < cells; ++i) page += u"  <div></div>\n";
        page += u"</div></main></body></html>\n";
        for (bool facts : {false, true}) {
            auto& records = facts ? withParseFacts : plain;
            records.reserve(cells + 2);
            auto shown = [&](CorvallumDOMRecordFields& f, int ordinal, int count) {
                f.isVisible = true;
                f.effectiveOpacity = 1;
                f.textColorAlpha = 1;
                f.fontSize = 16;
                if (!facts) return;
                f.madeBy = CorvallumElementMaker::parser;
                f.parsedOrdinal = f.sourceOrdinal = ordinal;
                f.parsedCount = f.sourceCount = count;
            };
            CorvallumDOMRecordFields main;
            main.tagName = u"main";
            main.rect = {0, 0, 1000, 800};
            main.ancestorTags = main.ancestorSignatures = {u"body", u"html"};
            main.siblingIndex = 0;
            shown(main, 0, 1);
            records.emplace_back(std::move(main));
            CorvallumDOMRecordFields grid;
            grid.tagName = u"div";
            grid.rect = {0, 0, 1000, 800};
            grid.classList = {u"grid"};
            grid.attributes = {{u"class", u"grid"}};
            grid.ancestorTags = grid.ancestorSignatures = {u"main", u"body", u"html"};
            grid.siblingIndex = 0;
            shown(grid, 0, cells + 1);
            records.emplace_back(std::move(grid));
            for (int i = 0; i < cells; ++i) {
                CorvallumDOMRecordFields f;
                f.tagName = u"div";
                f.rect = {(i % 200) * 4.0, (i / 200) * 4.0, 4, 4};
                f.ancestorTags = {u"div", u"main", u"body", u"html"};
                f.ancestorSignatures = {u"div.grid", u"main", u"body", u"html"};
                f.siblingIndex = i;
                f.hasPaintedSurface = true;
                // Empty, with empty neighbours of its tag.
                if (i > 0) f.previousSiblingText = u"";
                if (i + 1 < cells) f.nextSiblingText = u"";
                shown(f, i + 1, cells + 1);
                records.emplace_back(std::move(f));
            }
        }
    }
};

const GridOfEmptyCells& gridOfEmptyCells() {
    static const GridOfEmptyCells grid;
    return grid;
}

// The records are handed over, as the window's store hands over those it decoded.
void mapGrid(benchmark::State& state, const std::vector<CorvallumDOMRecord>& records) {
    CorvallumSelection selection{u"index.html", u"index.html", {0, 0, 1000, 800}};
    size_t candidates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CorvallumDOMRecord> decoded = records;
        state.ResumeTiming();
        auto result = CorvallumSourceMapper().map(std::move(decoded), gridOfEmptyCells().page, u"index.html", selection);
        // The window keeps the result, and frees it when the next one comes.
        state.PauseTiming();
        candidates = result.candidates.size();
        benchmark::DoNotOptimize(result);
        result = {{}, {}};
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(records.size());
    state.counters["candidates"] = static_cast<double>(candidates);
}

void BM_MapAFenceOverAGridOfEmptyCells(benchmark::State& state) { mapGrid(state, gridOfEmptyCells().plain); }
BENCHMARK(BM_MapAFenceOverAGridOfEmptyCells)->Unit(benchmark::kMillisecond);

// The same fence where the preview tells each element's start tag.
void BM_MapAFenceOverAGridOfEmptyCellsWithParseFacts(benchmark::State& state) {
    mapGrid(state, gridOfEmptyCells().withParseFacts);
}
BENCHMARK(BM_MapAFenceOverAGridOfEmptyCellsWithParseFacts)->Unit(benchmark::kMillisecond);

} // namespace

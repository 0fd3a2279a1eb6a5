/*
 * Times how long two large JSON answers take to decode into this program's types, each next to a
 * bare nlohmann parse of the same text. Two static builders make the inputs once per process: a
 * collector answer of 22,000 element records and a page-inspection answer listing 10,000 links.
 * Every benchmark reports bytes processed, so a decode and its bare parse can be compared by
 * throughput, and the gap between them is the decoder's own work.
 */
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "TarnwickCore/Inspection/PageInspectionJS.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace tarnwick;

// A collector answer shaped like the one for a fence over a page of 2,000 sections with ten
// elements each (22,000 records, about 14 MB): every key written, ancestors five deep.
const std::string& collectorAnswer() {
    // Built once on first call and reused by every benchmark, so building the text stays outside
    // all timed loops.
    static const std::string answer = [] {
        auto records = nlohmann::json::array();
        // Index 0 is the section record, 1 to 9 its children, and 10 a pseudo-element record;
        // eleven records for each of 2,000 sections gives 22,000.
        const char* tags[] = {"section", "h2", "p", "b", "a", "ul", "li", "li", "li", "span", "span"};
        for (int section = 0; section < 2000; ++section) {
            std::string n = std::to_string(section);
            for (int k = 0; k < 11; ++k) {
                bool pseudo = k == 10;
                // The section record sits under body and html, the others under the section too; b
                // and a (k 3, 4) gain a p parent and the three li (k 6 to 8) a ul parent, so k 7
                // gets ul, section, body, html.
                nlohmann::json ancestors = k == 0 ? nlohmann::json{"body", "html"}
                                                  : nlohmann::json{"section", "body", "html"};
                if (k == 3 || k == 4) ancestors.insert(ancestors.begin(), "p");
                if (k >= 6 && k <= 8) ancestors.insert(ancestors.begin(), "ul");
                nlohmann::json signatures = ancestors;
                // Section, body and html are always the last three entries, so size minus 3 is the
                // section's slot: for k 3 in section 12 the signatures become p, section.card.c12,
                // body, html.
                if (k != 0) signatures[signatures.size() - 3] = "section.card.c" + n;
                // A pseudo record has a null text snippet, fills the pseudoElement,
                // renderedTextSnippet and contentSourceAttribute keys, and is not a pointer hit
                // target.
                records.push_back({
                    {"tagName", tags[k]},
                    {"rect", {{"x", 8}, {"y", 100.5 * section + k * 9}, {"width", 984}, {"height", 18.5}}},
                    {"textSnippet", pseudo ? nlohmann::json() : nlohmann::json("Text of " + n + " with a few words")},
                    {"elementID", nullptr},
                    {"classList", k == 0 ? nlohmann::json{"card", "c" + n} : nlohmann::json::array()},
                    {"role", nullptr},
                    {"attributes", k == 4 ? nlohmann::json{{"href", "p" + n + ".html"}} : nlohmann::json::object()},
                    {"ancestorTags", ancestors},
                    {"ancestorSignatures", signatures},
                    {"displayContentsAncestors", nlohmann::json::array()},
                    {"siblingIndex", k % 3},
                    {"isVisible", true},
                    {"inShadowDOM", false},
                    {"transformed", false},
                    {"pseudoElement", pseudo ? nlohmann::json("::before") : nlohmann::json()},
                    {"renderedTextSnippet", pseudo ? nlohmann::json("New " + n) : nlohmann::json()},
                    {"contentSourceAttribute", pseudo ? nlohmann::json("data-label") : nlohmann::json()},
                    {"effectiveOpacity", 1},
                    {"textColorAlpha", 1},
                    {"fontSize", 14},
                    {"hasPaintedSurface", false},
                    {"isPointerHitTarget", !pseudo},
                    {"shadowHostTagName", nullptr},
                    {"shadowHostID", nullptr},
                    {"shadowHostClassList", nlohmann::json::array()},
                    {"shadowHostAttributes", nlohmann::json::object()},
                });
            }
        }
        return records.dump();
    }();
    return answer;
}

// A page-inspection answer for a page of 10,000 links.
const std::string& snapshotAnswer() {
    static const std::string answer = [] {
        nlohmann::json links = nlohmann::json::array();
        // Odd i gives an external https link marked not local, even i a local page link, so the
        // links split evenly between the two.
        for (int i = 0; i < 10000; ++i)
            links.push_back({{"href", i % 2 ? "https://example.com/" + std::to_string(i) : "page" + std::to_string(i) + ".html"},
                             {"text", "Link " + std::to_string(i)},
                             {"isLocal", i % 2 == 0}});
        return nlohmann::json{{"title", "Links"}, {"language", nullptr}, {"headings", nlohmann::json::array()},
                              {"links", links}, {"images", nlohmann::json::array()}, {"stylesheets", nlohmann::json::array()}}
            .dump();
    }();
    return answer;
}

void BM_DecodeCollectorAnswer(benchmark::State& state) {
    const auto& answer = collectorAnswer();
    // DoNotOptimize keeps the decoded value alive, so the decode cannot be dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(CorvallumJS::decode(std::string_view(answer)));
    // Bytes are iterations times the answer's length, the same measure as the bare parse, which
    // makes the two throughputs directly comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_DecodeCollectorAnswer)->Unit(benchmark::kMillisecond);

// Baseline: a bare JSON parse of the same text.
void BM_BareParseCollectorAnswer(benchmark::State& state) {
    const auto& answer = collectorAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_BareParseCollectorAnswer)->Unit(benchmark::kMillisecond);

void BM_DecodeSnapshotAnswer(benchmark::State& state) {
    const auto& answer = snapshotAnswer();
    // The snapshot text is decoded through the page-inspection decoder, not the one used for
    // collector answers.
    for (auto _ : state) benchmark::DoNotOptimize(PageInspectionJS::decode(std::string_view(answer)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_DecodeSnapshotAnswer)->Unit(benchmark::kMillisecond);

void BM_BareParseSnapshotAnswer(benchmark::State& state) {
    const auto& answer = snapshotAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_BareParseSnapshotAnswer)->Unit(benchmark::kMillisecond);

} // namespace

// Whole pages fenced in a real web view, each written element marked with its place in the
// source, so that every editable answer can be checked against the element the record is of.
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"
#include "Tests/App/Preview/LargePreviewPages.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <string>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

constexpr const char16_t* mark = u"data-written";

// The page with ` data-written="k"` in the start tag of its k-th indexed element. The marks
// only add attributes, so the marked page indexes into the same elements in the same order.
std::u16string marked(const std::u16string& page) {
    auto entries = HTMLTagIndexer().index(page);
    std::vector<std::pair<size_t, size_t>> inserts; // position after the tag name, element number
    for (size_t k = 0; k < entries.size(); ++k)
        inserts.emplace_back(entries[k].fullRange.location + 1 + entries[k].tagName.size(), k);
    std::sort(inserts.rbegin(), inserts.rend());
    std::u16string out = page;
    for (const auto& [at, k] : inserts) out.insert(at, u" " + std::u16string(mark) + u"=\"" + u16(std::to_string(k)) + u"\"");
    return out;
}

// The written element a record is of, by its mark, which the record then loses so that the
// mapper reads it as it would read the unmarked page; none for an element a script made.
std::optional<size_t> takeMark(CorvallumDOMRecord& record) {
    auto& attributes = record.inShadowDOM ? record.shadowHostAttributes : record.attributes;
    auto found = attributes.find(mark);
    std::optional<size_t> k;
    if (found != attributes.end()) k = std::stoul(u8(found->second));
    record.attributes.erase(mark);
    record.shadowHostAttributes.erase(mark);
    return k;
}

// The elements whose whole range, content or attribute value a candidate selects.
std::vector<size_t> answeredElements(const std::vector<IndexedTag>& entries, const CorvallumSourceRange& range) {
    TextRange r{range.utf16Start, range.utf16Length};
    std::vector<size_t> out;
    for (size_t k = 0; k < entries.size(); ++k) {
        const IndexedTag& e = entries[k];
        bool selects = e.fullRange == r || e.innerTextRange == r;
        for (const auto& [name, attribute] : e.attributes) selects |= attribute.valueRange == r;
        if (selects) out.push_back(k);
    }
    return out;
}

struct AnswerCounts {
    size_t editable = 0;
    size_t elsewhere = 0;
};

// Maps one fence of the marked page and counts its editable answers, and those on another
// element than the one the record is of (every answer for an element a script made).
void countAnswers(const std::u16string& text, const std::string& path, const PreviewScriptHarness::Fence& fenced,
                  AnswerCounts& counts) {
    std::vector<CorvallumDOMRecord> records = fenced.records;
    std::vector<std::optional<size_t>> written;
    for (auto& record : records) written.push_back(takeMark(record));
    // The candidates keep their record, so each is told apart by it.
    auto result = CorvallumSourceMapper().map(records, text, u16(path), {u16(path), u16(path), fenced.fence});
    auto entries = HTMLTagIndexer().index(text);
    for (const auto& candidate : result.candidates) {
        if (candidate.confidence != CorvallumConfidence::editableSource &&
            candidate.confidence != CorvallumConfidence::editableAttribute)
            continue;
        ++counts.editable;
        ASSERT_TRUE(candidate.sourceRange);
        auto of = std::find(records.begin(), records.end(), *candidate.dom);
        ASSERT_NE(of, records.end());
        std::optional<size_t> own = written[static_cast<size_t>(of - records.begin())];
        auto answered = answeredElements(entries, *candidate.sourceRange);
        if (own && std::find(answered.begin(), answered.end(), *own) != answered.end()) continue;
        // The first few are told; the count says how many.
        if (++counts.elsewhere > 20) continue;
        ADD_FAILURE() << "<" << u8(candidate.dom->tagName) << "> "
                      << (candidate.dom->textSnippet ? u8(*candidate.dom->textSnippet) : "") << ": " << u8(candidate.reason)
                      << " Selects: " << u8(text.substr(candidate.sourceRange->utf16Start, candidate.sourceRange->utf16Length));
    }
}

TEST(CorvallumWrittenElements, NoEditableAnswerOfAWholePageFencePointsAtAnotherElement) {
    std::vector<std::pair<std::string, std::u16string>> pages;
    for (const char* path : {"scripted-site/sorted.html", "scripted-site/snippets.html", "scripted-site/deck.html",
                             "scripted-site/highlight.html", "scripted-site/words.html", "collector-pages/edges.html",
                             "preview-site/index.html", "shell-site/index.html", "editor/index.html"})
        pages.emplace_back(std::filesystem::path(path).parent_path().string() + "-" +
                               std::filesystem::path(path).filename().string(),
                           u16(readFile(fixturePath(path))));
    pages.emplace_back("slides.html", u16(slideDeck()));
    pages.emplace_back("elements.html", u16(twentyThousandElements()));

    PreviewScriptHarness harness(900, 700);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [path, text] : pages) files.emplace_back(path, u8(marked(text)));
    files.emplace_back("assets/style.css", readFile(fixturePath("preview-site/assets/style.css")));
    files.emplace_back("assets/app.js", readFile(fixturePath("preview-site/assets/app.js")));
    files.emplace_back("assets/logo.png", readFile(fixturePath("preview-site/assets/logo.png")));
    harness.open(files, u16(pages.front().first));

    AnswerCounts counts;
    for (const auto& [path, text] : pages) {
        SCOPED_TRACE(path);
        harness.show(u16(path));
        const double width = std::stod(harness.evaluate("return document.documentElement.scrollWidth;"));
        const double height = std::stod(harness.evaluate("return document.documentElement.scrollHeight;"));
        auto fenced = harness.fence({0, 0, width, height});
        ASSERT_FALSE(fenced.records.empty());
        countAnswers(text, path, fenced, counts);
    }
    std::cout << "Editable answers: " << counts.editable << ", on another element: " << counts.elsewhere << "\n";
    EXPECT_EQ(counts.elsewhere, 0u);
    EXPECT_GT(counts.editable, 1000u);
}

// A table that a few lines of script sort, page and filter, fenced on one cell, or on one thing
// in a cell, at a time: the checkbox, the avatar, the name, the company, the price, the status
// chip, the date, the button and its icon, before and after each change.
TEST(CorvallumWrittenElements, NoEditableAnswerOnAnotherElementWhicheverCellOfAScriptedTableIsFenced) {
    const std::string path = "datatable.html";
    const std::u16string text = u16(readFile(fixturePath("scripted-site/datatable.html")));
    PreviewScriptHarness harness(900, 700);
    harness.open({{path, u8(marked(text))}}, u16(path));

    const std::pair<const char*, const char*> states[] = {
        {"as written", ""},
        {"sorted by price, highest first", "sortBy(3, true);"},
        {"sorted by name", "sortBy(1, false);"},
        {"second page", "page(1, 4);"},
        {"filtered", "filter('Paused');"},
    };
    AnswerCounts counts;
    size_t fences = 0;
    for (const auto& [state, script] : states) {
        SCOPED_TRACE(state);
        harness.show(u16(path));
        // Each cell of the first two rows shown and each element in it, just inside its box.
        auto boxes = nlohmann::json::parse(harness.evaluate(
            std::string(script) +
            "const rows = [...document.querySelectorAll('#holders tbody tr')].filter((row) => !row.hidden);"
            "return rows.slice(0, 2).flatMap((row) => [...row.cells].flatMap((cell) => [cell, ...cell.querySelectorAll('*')]))"
            "  .map((el) => { const b = el.getBoundingClientRect();"
            "    return [b.left + scrollX + 1, b.top + scrollY + 1, Math.max(b.width - 2, 1), Math.max(b.height - 2, 1)]; });"));
        ASSERT_GE(boxes.size(), 20u);
        for (const auto& box : boxes) {
            auto fenced = harness.fence({box[0].get<double>(), box[1].get<double>(), box[2].get<double>(), box[3].get<double>()});
            ASSERT_FALSE(fenced.records.empty());
            ++fences;
            countAnswers(text, path, fenced, counts);
        }
    }
    std::cout << "Fences: " << fences << ", editable answers: " << counts.editable
              << ", on another element: " << counts.elsewhere << "\n";
    EXPECT_EQ(counts.elsewhere, 0u);
    // Texts that tell cells apart still answer: names, companies, prices and dates.
    EXPECT_GT(counts.editable, fences / 2);
}

} // namespace

// The collector reads each element's box once and resolves styles only for what reaches into the
// fence; it must answer exactly what the plain collector, kept in ReferenceCollector.h, answers:
// the same records, in the same order, with the same numbers. Its text leaves out optional keys
// that hold their default, so the answers are compared as the decoder reads them, and the keys it
// keeps as the plain collector writes them.
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "Tests/App/Preview/LargePreviewPages.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"
#include "Tests/App/Preview/ReferenceCollector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

struct Page {
    std::string path;
    std::string text;
};

std::vector<Page> pages() {
    std::vector<Page> list;
    for (const char* path : {"collector-pages/edges.html", "collector-pages/plain.html", "scripted-site/deck.html", "scripted-site/highlight.html",
                             "scripted-site/words.html", "preview-site/index.html"})
        list.push_back({std::filesystem::path(path).filename().string(), readFile(fixturePath(path))});
    list.push_back({"slides.html", slideDeck()});
    return list;
}

TEST(CorvallumCollectorComparison, AnswersExactlyAsThePlainCollectorOnFixturePages) {
    PreviewScriptHarness harness(900, 700);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& page : pages()) files.emplace_back(page.path, page.text);
    files.emplace_back("assets/style.css", readFile(fixturePath("preview-site/assets/style.css")));
    files.emplace_back("assets/app.js", readFile(fixturePath("preview-site/assets/app.js")));
    files.emplace_back("assets/logo.png", readFile(fixturePath("preview-site/assets/logo.png")));
    harness.open(files, u"edges.html");

    // What the fences of the edge page must have reached, so that the comparison covers it.
    bool pseudo = false, shadow = false, contents = false, faded = false, transformed = false, oddName = false;
    bool quotes = false, shadowPseudo = false;
    for (const auto& page : pages()) {
        SCOPED_TRACE(page.path);
        harness.show(u16(page.path));
        for (int scroll : {0, 500}) {
            harness.evaluate("window.scrollTo(0, " + std::to_string(scroll) + "); return scrollY;");
            const double height = std::stod(harness.evaluate("return document.documentElement.scrollHeight;"));
            const double y = scroll;
            const CorvallumRect fences[] = {
                {0, y, 900, 700},          // what the window shows
                {0, 0, 900, height},       // the whole page
                {30, y + 30, 200, 60},     // a small fence near the top
                {250.5, y + 180.25, 140, 90.5},
                {5000, 5000, 10, 10},      // nothing there
                {40, y + 40, 0, 0},        // empty
            };
            for (const auto& fence : fences) {
                std::string call = CorvallumJS::script(fence);
                std::string reference = referenceCollectorSource() + call.substr(CorvallumJS::walkerSource().size());
                // Hit tests stop after a span of time, which a loaded machine may reach at another
                // record in each run: here both test every record.
                for (std::string* text : {&call, &reference}) {
                    const std::string budget = "const hitTestBudget = 150;";
                    const size_t at = text->find(budget);
                    ASSERT_NE(at, std::string::npos);
                    text->replace(at, budget.size(), "const hitTestBudget = Infinity;");
                }
                std::string answer = harness.evaluate("return " + call);
                std::string expected = harness.evaluate("return " + reference);
                SCOPED_TRACE(testing::Message() << "fence " << fence.x << ", " << fence.y << ", " << fence.width << ", "
                                                << fence.height << " at scroll " << scroll);
                auto answerText = nlohmann::json::parse(answer).get<std::string>();
                auto expectedText = nlohmann::json::parse(expected).get<std::string>();
                auto records = CorvallumJS::decode(std::string_view(answerText));
                auto expectedRecords = CorvallumJS::decode(std::string_view(expectedText));
                ASSERT_TRUE(records && expectedRecords);
                ASSERT_EQ(records->size(), expectedRecords->size());
                for (size_t i = 0; i < records->size(); ++i)
                    ASSERT_TRUE((*records)[i] == (*expectedRecords)[i]) << "record " << i;
                // Every key written is written as the plain collector writes it.
                auto written = nlohmann::json::parse(answerText), plain = nlohmann::json::parse(expectedText);
                for (size_t i = 0; i < written.size(); ++i)
                    for (const auto& [key, value] : written[i].items()) ASSERT_EQ(value, plain[i].at(key)) << i << "." << key;
                if (page.path == "plain.html") {
                    // A page whose sheets give no element a pseudo-element: the browser's quotes and
                    // a shadow tree's own are still found.
                    for (const auto& r : *records) {
                        quotes |= r.tagName == u"q" && r.pseudoElement.has_value();
                        shadowPseudo |= r.inShadowDOM && r.pseudoElement.has_value();
                    }
                }
                if (page.path != "edges.html") continue;
                for (const auto& r : *records) {
                    pseudo |= r.pseudoElement.has_value();
                    shadow |= r.inShadowDOM;
                    contents |= !r.displayContentsAncestors.empty();
                    faded |= r.effectiveOpacity && *r.effectiveOpacity < 0.2;
                    transformed |= r.transformed;
                    oddName |= r.attributes.contains(u"__proto__") && r.attributes.at(u"__proto__") == u"odd";
                }
            }
        }
    }
    EXPECT_TRUE(pseudo && shadow && contents && faded && transformed && oddName)
        << pseudo << shadow << contents << faded << transformed << oddName;
    EXPECT_TRUE(quotes && shadowPseudo) << quotes << shadowPseudo;
}

} // namespace

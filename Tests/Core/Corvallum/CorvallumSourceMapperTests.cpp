#include "CorvallumTestSupport.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick {
namespace {

const CorvallumRect fence{0, 0, 100, 100};

CorvallumResult mapRecords(std::u16string_view html, std::vector<CorvallumDOMRecord> records) {
    return CorvallumSourceMapper().map(records, html, u"site/page.html",
                                       {u"site/page.html", u"site/page.html", fence});
}

// kind | label | confidence | selected source text (or -) | reason
std::string describe(std::u16string_view html, const CorvallumCandidate& c) {
    std::string range = "-";
    if (c.sourceRange) {
        EXPECT_EQ(c.sourceRange->pageRelativePath, u"site/page.html");
        EXPECT_LE(c.sourceRange->utf16End(), html.size());
        range = "[" + u8(html.substr(c.sourceRange->utf16Start, c.sourceRange->utf16Length)) + "]";
    }
    return u8(rawValue(c.kind)) + " | " + u8(c.label) + " | " + u8(rawValue(c.confidence)) + " | " + range + " | " +
           u8(c.reason);
}

std::vector<std::string> describeAll(std::u16string_view html, const CorvallumResult& result) {
    std::vector<std::string> out;
    for (const auto& c : result.candidates) out.push_back(describe(html, c));
    return out;
}

struct MapperCase {
    const char* name;
    std::u16string html;
    std::function<void(CorvallumDOMRecordFields&)> record;
    std::vector<std::string> candidates;
};

void runCases(const std::vector<MapperCase>& cases) {
    for (const auto& c : cases) {
        CorvallumDOMRecordFields fields;
        fields.rect = {10, 10, 20, 20};
        fields.isVisible = true;
        c.record(fields);
        CorvallumDOMRecord record(fields);
        auto result = mapRecords(c.html, {record});
        EXPECT_EQ(describeAll(c.html, result), c.candidates) << c.name;
        for (const auto& candidate : result.candidates) EXPECT_EQ(candidate.dom, record) << c.name;
    }
}

TEST(CorvallumSourceMapper, ElementDecisionRows) {
    runCases({
        {"E2: own text verified", u"<div><p>Welcome back, friend</p></div>",
         [](auto& r) { r.tagName = u"p", r.textSnippet = u"Welcome  back"; },
         {"text | Welcome  back | editableSource | [Welcome back, friend] | Single <p> match with verified text content."}},
        {"E1: no text", u"<p>x</p><span></span>", [](auto& r) { r.tagName = u"span"; },
         {"text | <span> | editableSource | [<span></span>] | Single <span> match."}},
        {"blank own text is verified only against an element with text", u"<b></b><i>x</i>",
         [](auto& r) { r.tagName = u"b", r.textSnippet = u"  "; },
         {"unknown |    | renderedOnly | - | Tag matched in source but rendered text differs; treating as dynamically "
          "generated."}},
        {"blank own text against an element with text", u"<i>x</i>",
         [](auto& r) { r.tagName = u"i", r.textSnippet = u" \n"; },
         {"unknown |  \n | editableSource | [x] | Single <i> match with verified text content."}},
        {"C: structural container", u"<section id=\"s\"></section>",
         [](auto& r) { r.tagName = u"section", r.elementID = u"s"; },
         {"section | <section #s> | container | [<section id=\"s\"></section>] | Structural <section> container."}},
        {"C becomes E2 with text", u"<section> Intro <p>x</p></section>",
         [](auto& r) { r.tagName = u"section", r.textSnippet = u"Intro"; },
         {"section | Intro | editableSource | [ Intro <p>x</p>] | Single <section> match with verified text content."}},
        {"R0: nothing in the source", u"just text", [](auto& r) { r.tagName = u"p", r.elementID = u"lead"; },
         {"text | <p #lead> | renderedOnly | - | No <p> in source matched this rendered element."}},
        {"A0: nearest source-backed ancestor", u"<main id=\"content\"><p>x</p></main>",
         [](auto& r) { r.tagName = u"em", r.ancestorSignatures = {u"p", u"MAIN#content"}; },
         // the signature p names a written p, which is nearer
         {"container | <p> | container | [<p>x</p>] | No source tag matched this rendered element; treating it as "
          "runtime-generated content inside nearest source-backed container <p>."}},
        {"A0 through an id signature", u"<main id=\"content\"><p>x</p></main>",
         [](auto& r) { r.tagName = u"em", r.ancestorSignatures = {u"div.x", u"main#content"}; },
         {"container | <main #content> | container | [<main id=\"content\"><p>x</p></main>] | No source tag matched "
          "this rendered element; treating it as runtime-generated content inside nearest source-backed container "
          "<main>."}},
        {"signatures arrive lower-cased and miss capitalised ids", u"<main id=\"Content\"><p>x</p></main>",
         [](auto& r) { r.tagName = u"em", r.ancestorSignatures = {u"main#Content"}; },
         {"text | <em> | renderedOnly | - | No <em> in source matched this rendered element."}},
        {"Am: common ancestor", u"<article id=\"a\"><p>x</p><p>x</p><p>x</p></article>",
         [](auto& r) { r.tagName = u"p"; },
         {"container | <article #a> | container | [<article id=\"a\"><p>x</p><p>x</p><p>x</p></article>] | 3 <p> "
          "elements matched; falling back to common ancestor <article>."}},
        {"Am skips matches that enclose each other", u"<body><div><div>x</div></div></body>",
         [](auto& r) { r.tagName = u"div"; },
         {"container | <body> | container | [<body><div><div>x</div></div></body>] | 2 <div> elements matched; "
          "falling back to common ancestor <body>."}},
        {"Rm: no common ancestor", u"<p>a</p><p>b</p>", [](auto& r) { r.tagName = u"p"; },
         {"text | <p> | renderedOnly | - | 2 <p> elements matched; cannot disambiguate without a common ancestor."}},
        {"Ad: text changed, ancestor found", u"<div class=\"box\"><p>Hello <b>big</b> world</p></div>",
         [](auto& r) { r.tagName = u"p", r.textSnippet = u"Hello world", r.ancestorSignatures = {u"div.box"}; },
         // The own text skips the child's text, so it is not found in the source's inner text.
         {"container | <div> | container | [<div class=\"box\"><p>Hello "
          "<b>big</b> world</p></div>] | Rendered text differs from source; treating it as runtime-generated "
          "content inside nearest source-backed container <div>."}},
        {"Rd: text changed, no ancestor", u"<p>Static</p>",
         [](auto& r) { r.tagName = u"p", r.textSnippet = u"Changed by script"; },
         {"text | Changed by script | renderedOnly | - | Tag matched in source but rendered text differs; treating "
          "as dynamically generated."}},
        {"X: script", u"<script>x()</script>", [](auto& r) { r.tagName = u"SCRIPT"; },
         {"unknown | <script> | generatedOrExternal | - | Element is generated or external (script)."}},
        {"X: style", u"<style></style>", [](auto& r) { r.tagName = u"style"; },
         {"unknown | <style> | generatedOrExternal | - | Element is generated or external (style)."}},
        {"S: inside a shadow root without host", u"<p>x</p>",
         [](auto& r) { r.tagName = u"p", r.inShadowDOM = true; },
         {"unknown | <p> | generatedOrExternal | - | Inside a shadow DOM root; runtime internals are generated by the "
          "host element."}},
    });
}

} // namespace
} // namespace tarnwick

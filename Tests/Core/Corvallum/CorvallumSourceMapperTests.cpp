/*
 * Table-driven checks of CorvallumSourceMapper on small hand-written pages. Each case fills a
 * record's fields and maps it through mapRecords against one fixed selection. describe then turns
 * each candidate into "kind | label | confidence | [selected text] | reason" for comparison with
 * the expected rows. runCases handles single-record cases and also checks that each candidate
 * points back to its record. Other tests use landing to see which source element the first
 * candidate selects, or map several records in one call so the records can be checked against each
 * other.
 */
#include "CorvallumTestSupport.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tarnwick {
namespace {

// Selection rectangle for every mapping in this file. A record's overlapFraction is measured
// against it.
const CorvallumRect fence{0, 0, 100, 100};

// The page path and both selection paths are the same string, which describe checks against each
// candidate's range.
CorvallumResult mapRecords(std::u16string_view html, std::vector<CorvallumDOMRecord> records) {
    return CorvallumSourceMapper().map(records, html, u"site/page.html",
                                       {u"site/page.html", u"site/page.html", fence});
}

// kind | label | confidence | selected source text (or -) | reason
std::string describe(std::u16string_view html, const CorvallumCandidate& c) {
    // "-" stands for a candidate without a source range. When there is a range, the EXPECTs
    // require it to name this page and end within the html before the selected text is cut out
    // into brackets.
    std::string range = "-";
    if (c.sourceRange) {
        EXPECT_EQ(c.sourceRange->pageRelativePath, u"site/page.html");
        EXPECT_LE(c.sourceRange->utf16End(), html.size());
        range = "[" + u8(html.substr(c.sourceRange->utf16Start, c.sourceRange->utf16Length)) + "]";
    }
    // Joins kind, label, confidence, bracketed text and reason with " | ", the form every expected
    // row in this file is written in.
    return u8(rawValue(c.kind)) + " | " + u8(c.label) + " | " + u8(rawValue(c.confidence)) + " | " + range + " | " +
           u8(c.reason);
}

std::vector<std::string> describeAll(std::u16string_view html, const CorvallumResult& result) {
    std::vector<std::string> out;
    for (const auto& c : result.candidates) out.push_back(describe(html, c));
    return out;
}

// One single-record case: a name for failure messages, the page, a filler applied to default
// fields, and the expected rows in result order.
struct MapperCase {
    const char* name;
    std::u16string html;
    std::function<void(CorvallumDOMRecordFields&)> record;
    std::vector<std::string> candidates;
};

void runCases(const std::vector<MapperCase>& cases) {
    for (const auto& c : cases) {
        // Every case starts from a visible 20 by 20 box at (10,10), fully inside the fence, unless
        // its filler overrides these fields.
        CorvallumDOMRecordFields fields;
        fields.rect = {10, 10, 20, 20};
        fields.isVisible = true;
        c.record(fields);
        CorvallumDOMRecord record(fields);
        auto result = mapRecords(c.html, {record});
        EXPECT_EQ(describeAll(c.html, result), c.candidates) << c.name;
        // Each candidate must carry the one record it was made from.
        for (const auto& candidate : result.candidates) EXPECT_EQ(*candidate.dom, record) << c.name;
    }
}

// Text is compared after white space collapses, so "Welcome  back" verifies against "Welcome
// back", and verified text becomes the row's label. Without text, the label is the tag and id, as
// in "<p #lead>". Several matches fall back to a common ancestor that lies above all of them, even
// when one matching div encloses the other. When no tag matches, a source-backed ancestor
// signature gives a container row. Script, style and shadow content give generatedOrExternal rows
// with no range.
TEST(CorvallumSourceMapper, ElementDecisionRows) {
    // A snippet of only white space does not verify against an empty element, so <b></b> gives a
    // renderedOnly row. Against <i> with content text "x" it verifies and selects "x", and the
    // label keeps the raw snippet.
    runCases({
        {"E2: own text verified", u"<div><p>Welcome back</p></div>",
         [](auto& r) { r.tagName = u"p", r.textSnippet = u"Welcome  back"; },
         {"text | Welcome  back | editableSource | [Welcome back] | Single <p> match with verified text content."}},
        {"E1: no text", u"<p>x</p><span></span>", [](auto& r) { r.tagName = u"span"; },
         {"text | <span> | editableSource | [<span></span>] | Single <span> match."}},
        {"blank own text is verified only against an element with text", u"<b></b><i>x</i>",
         [](auto& r) { r.tagName = u"b", r.textSnippet = u"  "; },
         {"unknown |    | renderedOnly | - | Tag matched in source but rendered text differs; treating as dynamically "
          "generated."}},
        {"blank own text against an element with text", u"<i>x</i>",
         [](auto& r) { r.tagName = u"i", r.textSnippet = u" \n", r.contentText = u"x"; },
         {"unknown |  \n | editableSource | [x] | Single <i> match with verified text content."}},
        {"C: structural container", u"<section id=\"s\"></section>",
         [](auto& r) { r.tagName = u"section", r.elementID = u"s"; },
         {"section | <section #s> | container | [<section id=\"s\"></section>] | Structural <section> container."}},
        {"C becomes E2 with text", u"<section> Intro <p>x</p></section>",
         [](auto& r) { r.tagName = u"section", r.textSnippet = u"Intro", r.contentText = u"Intro x"; },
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
        // Index order is completion order, so a bare signature finds the innermost written div.
        {"a bare signature takes the first entry in index order", u"<div id=\"outer\"><div id=\"inner\">x</div></div>",
         [](auto& r) { r.tagName = u"em", r.ancestorSignatures = {u"div"}; },
         {"container | <div #inner> | container | [<div id=\"inner\">x</div>] | No source tag matched this rendered "
          "element; treating it as runtime-generated content inside nearest source-backed container <div>."}},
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

// Attribute rows follow the element row and appear only for attributes the source writes on the
// match; their range is the written value. Caveats about transform, visibility, hit target and
// display: contents ancestors are added to the reasons of element and attribute rows, never to
// fallback rows.
TEST(CorvallumSourceMapper, AttributeCandidatesAndCaveats) {
    // Sentence added to the reasons of records that are pointer hit targets.
    const std::string hit = "Hit target: this element receives pointer events for the fenced surface.";
    runCases({
        // The element candidate sorts first (editableSource); attributes keep their list order.
        {"button: style then class, only those the source writes",
         u"<button style=\"color: red\" class=\"btn big\" title=\"t\">Go</button>",
         [](auto& r) {
             r.tagName = u"button", r.textSnippet = u"Go";
             // The button renders a title, but no title row appears; only style and then class do.
             r.attributes = {{u"style", u"color: red"}, {u"class", u"btn big"}, {u"title", u"t"}};
         },
         {"button | Go | editableSource | [Go] | Single <button> match with verified text content.",
          "styleAttribute | @style=\"color: red\" | editableAttribute | [color: red] | Matched <button> with editable "
          "@style.",
          "classAttribute | @class=\"btn big\" | editableAttribute | [btn big] | Matched <button> with editable @class."}},
        {"rendered attribute the source does not write", u"<p>x</p>",
         [](auto& r) { r.tagName = u"p", r.contentText = u"x", r.attributes = {{u"style", u"a"}}; },
         {"text | <p> | editableSource | [<p>x</p>] | Single <p> match."}},
        {"a: href, style, class", u"<a class=\"c\" href=\"/about\" style=\"s\">About</a>",
         [](auto& r) {
             r.tagName = u"a", r.textSnippet = u"About";
             // For <a> the rows come out href, style, class, even though the record lists class,
             // style, href. The order comes from the mapper, not from this list.
             r.attributes = {{u"class", u"c"}, {u"style", u"s"}, {u"href", u"/about"}};
         },
         {"link | About | editableSource | [About] | Single <a> match with verified text content.",
          "link | @href=\"/about\" | editableAttribute | [/about] | Matched <a> with editable @href.",
          "styleAttribute | @style=\"s\" | editableAttribute | [s] | Matched <a> with editable @style.",
          "classAttribute | @class=\"c\" | editableAttribute | [c] | Matched <a> with editable @class."}},
        {"img: src, alt", u"<img alt=\"A\" src=\"a.png\">",
         [](auto& r) { r.tagName = u"img", r.attributes = {{u"alt", u"A"}, {u"src", u"a.png"}}; },
         {"image | <img> | editableSource | [<img alt=\"A\" src=\"a.png\">] | Single <img> match.",
          "image | @src=\"a.png\" | editableAttribute | [a.png] | Matched <img> with editable @src.",
          "image | @alt=\"A\" | editableAttribute | [A] | Matched <img> with editable @alt."}},
        {"custom element: its own attributes, sorted, without id, class, style, role, aria-*, on*",
         u"<my-card title=\"T\" data-x=\"1\" aria-label=\"l\" onclick=\"f()\" id=\"c\" class=\"k\" role=\"r\"></my-card>",
         [](auto& r) {
             r.tagName = u"my-card";
             // Of the seven attributes, only data-x and title become rows, with data-x first by
             // name.
             r.attributes = {{u"title", u"T"}, {u"data-x", u"1"}, {u"aria-label", u"l"}, {u"onclick", u"f()"},
                             {u"id", u"c"},    {u"class", u"k"},  {u"role", u"r"}};
         },
         {"unknown | <my-card> | editableSource | [<my-card title=\"T\" data-x=\"1\" aria-label=\"l\" onclick=\"f()\" "
          "id=\"c\" class=\"k\" role=\"r\"></my-card>] | Single <my-card> match.",
          "unknown | @data-x=\"1\" | editableAttribute | [1] | Matched <my-card> with editable @data-x.",
          "unknown | @title=\"T\" | editableAttribute | [T] | Matched <my-card> with editable @title."}},
        {"caveats in their fixed order", u"<nav style=\"s\"></nav>",
         [](auto& r) {
             // An invisible, transformed hit target with display: contents ancestors. The style
             // row sorts before the container row, and both reasons carry all four caveats in the
             // same order.
             r.tagName = u"nav", r.transformed = true, r.isVisible = false, r.isPointerHitTarget = true;
             // "div.Wrapper" appears lower-cased in the caveat, joined to "section" by " > ".
             r.displayContentsAncestors = {u"div.Wrapper", u"section"};
             r.attributes = {{u"style", u"s"}};
         },
         // A hit target keeps priority 2 even when invisible; only rows T and C carry the caveats.
         {"styleAttribute | @style=\"s\" | editableAttribute | [s] | Matched <nav> with editable @style. Element uses "
          "CSS transform; Corvallum geometry is an axis-aligned bounding box. Visible: this source node is visually "
          "suppressed by CSS or ancestor opacity. " + hit + " Inside display: contents ancestor div.wrapper > section.",
          "navItem | <nav> | container | [<nav style=\"s\"></nav>] | Structural <nav> container. Element uses CSS "
          "transform; Corvallum geometry is an axis-aligned bounding box. Visible: this source node is visually "
          "suppressed by CSS or ancestor opacity. " + hit + " Inside display: contents ancestor div.wrapper > section."}},
        {"transformed hit-target button", u"<button>Go</button>",
         [](auto& r) { r.tagName = u"button", r.textSnippet = u"Go", r.transformed = true, r.isPointerHitTarget = true; },
         {"button | Go | editableSource | [Go] | Single <button> match with verified text content. Element uses CSS "
          "transform; Corvallum geometry is an axis-aligned bounding box. " + hit}},
        {"no caveats on fallback rows", u"<p>a</p><p>b</p>",
         [](auto& r) { r.tagName = u"p", r.transformed = true, r.isPointerHitTarget = true; },
         {"text | <p> | renderedOnly | - | 2 <p> elements matched; cannot disambiguate without a common ancestor."}},
    });
}

// Which source element a record lands on, shown as the selected text.
std::string landing(std::u16string_view html, const std::function<void(CorvallumDOMRecordFields&)>& fill) {
    // The box lies fully inside the fence; the filler sets the rest.
    CorvallumDOMRecordFields f;
    f.rect = {0, 0, 10, 10};
    f.isVisible = true;
    fill(f);
    auto result = mapRecords(html, {CorvallumDOMRecord(f)});
    // "none" means no candidates, and "no range:" plus the reason means a first candidate without
    // a range, so each outcome gives a distinct string.
    if (result.candidates.empty()) return "none";
    const auto& c = result.candidates.front();
    if (!c.sourceRange) return "no range: " + u8(c.reason);
    return u8(html.substr(c.sourceRange->utf16Start, c.sourceRange->utf16Length));
}

// Each case shows one narrowing step choosing among same-tag matches. Where a step would keep
// none, as with an id written only with other case or a class no match writes, the list passes
// unchanged to the next step, here sibling index and text.
TEST(CorvallumSourceMapper, NarrowingCascade) {
    // landsOn is the string that landing returns for the record.
    struct Case {
        const char* name;
        std::u16string html;
        std::function<void(CorvallumDOMRecordFields&)> record;
        std::string landsOn;
    } cases[] = {
        {"id", u"<p id=\"a\">x</p><p id=\"b\">y</p>", [](auto& r) { r.tagName = u"p", r.elementID = u"b"; }, "<p id=\"b\">y</p>"},
        {"id is case-sensitive; no pass keeps the list for the next step", u"<b id=\"A\">1</b><b id=\"c\">2</b>",
         [](auto& r) { r.tagName = u"b", r.elementID = u"a", r.siblingIndex = 1, r.contentText = u"2"; },
         "<b id=\"c\">2</b>"},
        {"most shared classes", u"<div class=\"card\"></div><div class=\"card big\"></div>",
         [](auto& r) { r.tagName = u"div", r.classList = {u"card", u"big"}; }, "<div class=\"card big\"></div>"},
        {"distinct classes count once", u"<i class=\"a a a\"></i><i class=\"a b\"></i>",
         [](auto& r) { r.tagName = u"i", r.classList = {u"a", u"b"}; }, "<i class=\"a b\"></i>"},
        {"no shared class changes nothing", u"<i class=\"x\">1</i><i class=\"y\">2</i>",
         [](auto& r) { r.tagName = u"i", r.classList = {u"z"}, r.siblingIndex = 1, r.contentText = u"2"; },
         "<i class=\"y\">2</i>"},
        {"sibling index", u"<ul><li>a</li><li>b</li><li>c</li></ul>",
         [](auto& r) { r.tagName = u"li", r.siblingIndex = 2, r.contentText = u"c"; }, "<li>c</li>"},
        {"longest common ancestry", u"<nav><a>x</a></nav><footer><a>x</a></footer>",
         [](auto& r) { r.tagName = u"a", r.ancestorTags = {u"footer", u"body"}, r.contentText = u"x"; }, "<a>x</a>"},
        {"text", u"<p>alpha</p><p>beta  gamma</p>", [](auto& r) { r.tagName = u"p", r.textSnippet = u"beta\ngamma"; },
         "beta  gamma"},
        {"text is case-sensitive", u"<p>Beta</p><p>beta</p>", [](auto& r) { r.tagName = u"p", r.textSnippet = u"beta"; },
         "beta"},
        // A tie after every step falls back to the common ancestor.
        {"tie", u"<ol><li>a</li><li>a</li></ol>", [](auto& r) { r.tagName = u"li", r.textSnippet = u"a"; },
         "<ol><li>a</li><li>a</li></ol>"},
    };
    // Each case is compared by the source text its first candidate selects.
    for (const auto& c : cases) EXPECT_EQ(landing(c.html, c.record), c.landsOn) << c.name;

    // Which step ran decides: sibling index comes before ancestry.
    std::u16string html = u"<nav><a>1</a></nav><footer><a>2</a><a>3</a></footer>";
    // The matches are a1 in nav and a2, a3 in footer, with sibling indices 0, 0 and 1. Index 1
    // leaves only a3, so the "nav" ancestry, which would pick a1, never runs. Below, index 0 keeps
    // a1 and a2, and the "footer" ancestry picks a2.
    EXPECT_EQ(landing(html, [](auto& r) { r.tagName = u"a", r.siblingIndex = 1, r.ancestorTags = {u"nav"}, r.contentText = u"3"; }),
              "<a>3</a>");
    EXPECT_EQ(landing(html, [](auto& r) { r.tagName = u"a", r.siblingIndex = 0, r.ancestorTags = {u"footer"}, r.contentText = u"2"; }),
              "<a>2</a>");
}

// Pages whose scripts change the DOM after load: a single match that what the record carries
// contradicts is treated like an ambiguous one; a match the record agrees with keeps its rows.
TEST(CorvallumSourceMapper, MatchesContradictedByScriptChangedPages) {
    // Three written slides, the first one hidden. The rendered deck lacks it, so "Plan" renders at
    // sibling index 1, where the source's index 1 is "Intro".
    const std::u16string deck = u"<div class=\"deck\"><section class=\"slide\" data-title=\"Draft\" hidden>x</section>"
                                u"<section class=\"slide\" data-title=\"Intro\"><h2>Intro</h2></section>"
                                u"<section class=\"slide\" data-title=\"Plan\"><h2>Plan</h2></section></div>";
    // Both code elements write class html; only the aside's code also writes hljs.
    const std::u16string code = u"<main><section id=\"guide\"><pre><code class=\"html\">&lt;p&gt;</code></pre></section>"
                                u"<aside><p>See <code class=\"hljs html\">&lt;b&gt;</code></p></aside></main>";
    // The only written span sits in the paragraph and holds "tides", a word the heading also
    // holds.
    const std::u16string words = u"<header id=\"top\"><h1 class=\"title\">Harbour tides</h1></header>"
                                 u"<p>Read the <span class=\"tag\">tides</span> table.</p>";
    // A single match is contradicted when a written attribute value on it differs from the
    // rendered one, which another element writes, or when it lies outside the written container or
    // containers its signatures name. Such a match becomes a fallback. The cases after "What still
    // stands" keep their rows: wrappers written more than once, containers the browser adds,
    // toggled state attributes, and values that differ only by references or white space.
    runCases({
        // A deck removed its hidden first slide, so the third slide renders as sibling 1.
        {"earlier sibling removed: the written attribute names another slide", deck,
         [](auto& r) {
             // Sibling index 1 selects the second written section, which writes data-title
             // "Intro", while "Plan" is written on the third. That rival value turns the row into
             // a fallback to the div all three share.
             r.tagName = u"section", r.classList = {u"slide"}, r.siblingIndex = 1;
             r.attributes = {{u"class", u"slide"}, {u"data-title", u"Plan"}};
             r.ancestorTags = {u"div", u"body", u"html"}, r.ancestorSignatures = {u"div.deck", u"body", u"html"};
         },
         {"container | <div> | container | [" + u8(deck) + "] | Single <section> match writes @data-title=\"Intro\", but "
          "the rendered element has \"Plan\", written on another <section>; falling back to common ancestor <div>."}},
        // A highlighter added "hljs" to the guide's code, which the aside's code carries too.
        {"classes added at run time: the match lies outside the record's written container", code,
         [](auto& r) {
             // The classes html and hljs lead to the aside's code. That code is not inside
             // section#guide, so the row falls back to the nearest ancestor the signatures name in
             // the source, the single pre.
             r.tagName = u"code", r.classList = {u"html", u"hljs"}, r.siblingIndex = 0;
             r.attributes = {{u"class", u"html hljs"}};
             r.ancestorTags = {u"pre", u"section", u"main", u"body", u"html"};
             r.ancestorSignatures = {u"pre", u"section#guide", u"main", u"body", u"html"};
         },
         {"container | <pre> | container | [<pre><code class=\"html\">&lt;p&gt;</code></pre>] | Single <code> match lies "
          "outside the rendered element's source container; treating it as runtime-generated content inside nearest "
          "source-backed container <pre>."}},
        // A script wrapped each word of the heading in a span; the page writes one span elsewhere.
        {"script-made span whose word a written span holds", words,
         [](auto& r) {
             // Class "word" is written nowhere, so the match is the single written span, whose
             // text agrees. Because it lies outside h1.title, the heading becomes the container.
             r.tagName = u"span", r.classList = {u"word"}, r.textSnippet = u"tides", r.siblingIndex = 1;
             r.attributes = {{u"class", u"word"}};
             r.ancestorTags = {u"h1", u"header", u"body", u"html"};
             r.ancestorSignatures = {u"h1.title", u"header#top", u"body", u"html"};
         },
         {"container | <h1> | container | [<h1 class=\"title\">Harbour tides</h1>] | Single <span> match lies outside "
          "the rendered element's source container; treating it as runtime-generated content inside nearest "
          "source-backed container <h1>."}},
        {"several written containers: the common ancestor of them", u"<body><div class=\"card\"><p>a</p></div><div class=\"card\"></div>"
         u"<p class=\"x\">b</p></body>",
         [](auto& r) { r.tagName = u"p", r.classList = {u"x"}, r.ancestorSignatures = {u"div.card"}; },
         {"container | <body> | container | [<body><div class=\"card\"><p>a</p></div><div class=\"card\"></div><p class=\"x\">b</p></body>] | Single <p> match lies outside every source <div> the "
          "rendered element may sit in; falling back to common ancestor <body>."}},
        {"several written containers without a common ancestor", u"<div class=\"card\"></div><div class=\"card\"></div><i></i>",
         [](auto& r) { r.tagName = u"i", r.ancestorSignatures = {u"div.card"}; },
         {"unknown | <i> | renderedOnly | - | Single <i> match lies outside every source <div> the rendered element may "
          "sit in; treating as dynamically generated."}},

        // What still stands.
        {"inside one of several written containers", u"<div class=\"card\"></div><div class=\"card\"><i></i></div>",
         [](auto& r) { r.tagName = u"i", r.ancestorSignatures = {u"div.card"}; },
         {"unknown | <i> | editableSource | [<i></i>] | Single <i> match."}},
        {"a bare wrapper tag written more than once tells nothing; the next ancestor does",
         u"<p><img src=\"a.png\"></p><span>x</span><span>y</span>",
         [](auto& r) { r.tagName = u"img", r.ancestorSignatures = {u"span", u"p", u"body"}; },
         {"image | <img> | editableSource | [<img src=\"a.png\">] | Single <img> match."}},
        {"a container the browser adds tells nothing", u"<table><tr><td>a</td></tr></table><table><tbody></tbody></table>",
         [](auto& r) { r.tagName = u"tr", r.contentText = u"a", r.ancestorSignatures = {u"tbody", u"table"}; },
         {"unknown | <tr> | editableSource | [<tr><td>a</td></tr>] | Single <tr> match."}},
        {"a container whose classes the script changed tells nothing", u"<main><pre><code>x</code></pre></main><p>y</p>",
         [](auto& r) { r.tagName = u"code", r.contentText = u"x", r.ancestorSignatures = {u"pre.ready", u"main.loaded"}; },
         {"unknown | <code> | editableSource | [<code>x</code>] | Single <code> match."}},
        {"an attribute a script changed, written nowhere else (a lazy image)",
         u"<img src=\"blank.gif\" data-src=\"a.png\"><img src=\"b.png\" alt=\"B\">",
         [](auto& r) { r.tagName = u"img", r.attributes = {{u"src", u"a.png"}, {u"data-src", u"a.png"}}, r.siblingIndex = 0; },
         {"image | <img> | editableSource | [<img src=\"blank.gif\" data-src=\"a.png\">] | Single <img> match.",
          "image | @src=\"blank.gif\" | editableAttribute | [blank.gif] | Matched <img> with editable @src."}},
        {"state attributes a script toggles", u"<button aria-expanded=\"true\">A</button><button aria-expanded=\"false\">B</button>",
         [](auto& r) { r.tagName = u"button", r.textSnippet = u"B", r.attributes = {{u"aria-expanded", u"true"}}; },
         {"button | B | editableSource | [B] | Single <button> match with verified text content."}},
        {"a rival that the record's text rules out", u"<a href=\"/a\">Home</a><a href=\"/b\">Blog</a>",
         [](auto& r) { r.tagName = u"a", r.textSnippet = u"Home", r.attributes = {{u"href", u"/b"}}; },
         {"link | Home | editableSource | [Home] | Single <a> match with verified text content.",
          "link | @href=\"/a\" | editableAttribute | [/a] | Matched <a> with editable @href."}},
        {"a value written with a character reference names its rival", u"<i data-x=\"a\"></i><i data-x=\"a &amp; b\"></i>",
         [](auto& r) { r.tagName = u"i", r.siblingIndex = 0, r.attributes = {{u"data-x", u"a & b"}}; },
         {"unknown | <i> | renderedOnly | - | Single <i> match writes @data-x=\"a\", but the rendered element has \"a & "
          "b\", written on another <i>; cannot disambiguate without a common ancestor."}},
        {"a rival that writes the rendered value with other white space", u"<ol><li data-x=\"a\"></li><li data-x=\"b\n c\"></li></ol>",
         [](auto& r) { r.tagName = u"li", r.siblingIndex = 0, r.attributes = {{u"data-x", u"b c"}}; },
         {"container | <ol> | container | [<ol><li data-x=\"a\"></li><li data-x=\"b\n c\"></li></ol>] | Single <li> match "
          "writes @data-x=\"a\", but the rendered element has \"b c\", written on another <li>; falling back to common "
          "ancestor <ol>."}},
        {"undecoded and cut values are not differences", u"<a title=\"a &amp; b\" href=\"/a\">x</a><a title=\"a & b\">y</a>",
         [](auto& r) { r.tagName = u"a", r.textSnippet = u"x", r.attributes = {{u"title", u"a & b"}}; },
         {"link | x | editableSource | [x] | Single <a> match with verified text content."}},
    });
}

// Records of elements inside one another, as one fence brings them: an element whose box lies
// inside another's and whose ancestors are that element and its ancestors. Where their single
// matches do not nest in the source, the answer the page does not bear out falls back.
TEST(CorvallumSourceMapper, RecordsInsideOneAnotherMatchElementsInsideOneAnother) {
    // Builds a record inside a chain of ancestors. ancestorTags and ancestorSignatures get the
    // same chain, and the optional filler then adjusts it.
    auto record = [](std::u16string tag, CorvallumRect rect, std::vector<std::u16string> ancestors,
                     std::function<void(CorvallumDOMRecordFields&)> more = nullptr) {
        auto f = visibleRecord(std::move(tag), rect);
        f.ancestorTags = ancestors;
        f.ancestorSignatures = std::move(ancestors);
        if (more) more(f);
        return f;
    };
    const std::vector<std::u16string> inBody = {u"body", u"html"};
    // Appends body and html to a chain given innermost first.
    auto under = [&](std::vector<std::u16string> chain) {
        chain.insert(chain.end(), inBody.begin(), inBody.end());
        return chain;
    };
    const std::u16string table = u"<table><tbody><tr><td>Cherry</td><td>3</td></tr><tr><td>Apple</td><td>1</td></tr>"
                                 u"<tr><td>Banana</td><td>2</td></tr></tbody></table>";
    // "<table>" is 7 units and "</table>" is 8, so starting at 7 and dropping 15 leaves exactly
    // the tbody element, which is the expected fallback range.
    const std::u16string tbody = table.substr(7, table.size() - 15);
    const std::u16string code = u"<article><pre><code class=\"js\">const a = 1;</code></pre>"
                                u"<pre><code class=\"js\"><span class=\"kw\">const</span> b = 2;</code></pre></article>";
    // The first item writes two images and the second item one; the case places b.png in the
    // second item.
    const std::u16string items = u"<ul><li>Alpha <img src=\"a.png\"> <img src=\"b.png\"></li><li>Beta <img src=\"c.png\"></li></ul>";
    const std::u16string links = u"<ul><li>Soon</li><li><a href=\"/berths\">Berths</a></li></ul>";
    // Three images in two items; one case places c.png at index 1 of the first item.
    const std::u16string images = u"<ul><li><img src=\"a.png\"></li><li><img src=\"b.png\"><img src=\"c.png\"></li></ul>";

    struct Case {
        const char* name;
        std::u16string html;
        std::vector<CorvallumDOMRecordFields> records;
        std::vector<std::string> candidates; // in any order
    } cases[] = {
        // A script sorted the rows by name: the second row shown is the third written one.
        {"a re-sorted row holds another row's cell", table,
         {record(u"tr", {0, 20, 200, 20}, under({u"tbody", u"table"}),
                 [](auto& r) { r.siblingIndex = 1, r.contentText = u"Banana2"; }),
          record(u"td", {0, 20, 100, 20}, under({u"tr", u"tbody", u"table"}),
                 [](auto& r) { r.siblingIndex = 0, r.textSnippet = u"Banana"; })},
         {"container | <tbody> | container | [" + u8(tbody) + "] | Single <tr> match rests on its position among 3 "
          "source <tr> elements, which the page does not confirm; falling back to common ancestor <tbody>.",
          "unknown | Banana | editableSource | [Banana] | Single <td> match with verified text content."}},
        // A highlighter wrapped the first block's keyword in a span like the one the second block writes.
        {"a made span that a written span's classes and text match", code,
         {record(u"code", {0, 0, 300, 20}, under({u"pre", u"article"}),
                 [](auto& r) { r.classList = {u"js"}, r.siblingIndex = 0, r.textSnippet = u"a = 1;", r.contentText = u"const a = 1;"; }),
          record(u"span", {0, 0, 40, 20}, under({u"code.js", u"pre", u"article"}), [](auto& r) {
              // The tag chain holds the bare name while the signature keeps "code.js", as the two
              // fields do for a rendered element with a class.
              r.ancestorTags[0] = u"code";
              r.classList = {u"kw"}, r.siblingIndex = 0, r.textSnippet = u"const", r.attributes = {{u"class", u"kw"}};
          })},
         {"unknown | a = 1; | editableSource | [const a = 1;] | Single <code> match with verified text content.",
          "container | <code> | container | [<code class=\"js\">const a = 1;</code>] | Single <span> match lies outside "
          "the source of the enclosing <code>, which writes no <span>; treating it as runtime-generated content inside "
          "nearest source-backed container <code>."}},
        {"a made span whose text differs keeps only its text fallback", code,
         {record(u"code", {0, 0, 300, 20}, under({u"pre", u"article"}),
                 [](auto& r) { r.classList = {u"js"}, r.siblingIndex = 0, r.textSnippet = u"a = 1;", r.contentText = u"const a = 1;"; }),
          record(u"span", {0, 0, 40, 20}, under({u"code.js", u"pre", u"article"}), [](auto& r) {
              r.ancestorTags[0] = u"code";
              r.classList = {u"kw"}, r.siblingIndex = 0, r.textSnippet = u"let", r.attributes = {{u"class", u"kw"}};
          })},
         {"unknown | a = 1; | editableSource | [const a = 1;] | Single <code> match with verified text content.",
          "container | <code> | container | [<code class=\"js\">const a = 1;</code>] | Rendered text differs from "
          "source; treating it as runtime-generated content inside nearest source-backed container <code>."}},
        // A script moved the linked item first; the item's own place gives the one before it.
        {"a verified inner record inside an item whose place the page does not confirm", links,
         {record(u"li", {0, 0, 200, 20}, under({u"ul"}), [](auto& r) { r.siblingIndex = 0, r.contentText = u"Berths"; }),
          record(u"a", {0, 0, 60, 20}, under({u"li", u"ul"}), [](auto& r) { r.siblingIndex = 0, r.textSnippet = u"Berths"; })},
         {"container | <ul> | container | [" + u8(links) + "] | Single <li> match rests on its position among 2 source "
          "<li> elements, which the page does not confirm; falling back to common ancestor <ul>.",
          "link | Berths | editableSource | [Berths] | Single <a> match with verified text content."}},
        // A script moved an image into the next item.
        {"an unverified inner record against a verified outer one", items,
         {record(u"li", {0, 20, 200, 20}, under({u"ul"}), [](auto& r) { r.textSnippet = u"Beta"; }),
          record(u"img", {100, 20, 20, 20}, under({u"li", u"ul"}),
                 [](auto& r) { r.siblingIndex = 1, r.attributes = {{u"src", u"b.png"}}; })},
         {"listItem | Beta | editableSource | [Beta <img src=\"c.png\">] | Single <li> match with verified text content.",
          "container | <li> | container | [<li>Beta <img src=\"c.png\"></li>] | Single <img> match lies outside the "
          "source of the enclosing <li>; falling back to that <li>."}},
        // A script moved the last image into the first item: the item without text has nothing on
        // the page to confirm its place, while the image's source tells it apart.
        {"an item without text falls back; the image its source tells apart stands", images,
         {record(u"li", {0, 0, 200, 20}, under({u"ul"}), [](auto& r) { r.siblingIndex = 0, r.nextSiblingText = u""; }),
          record(u"img", {100, 0, 20, 20}, under({u"li", u"ul"}),
                 [](auto& r) { r.siblingIndex = 1, r.attributes = {{u"src", u"c.png"}}; })},
         {"container | <ul> | container | [" + u8(images) + "] | Single <li> match rests on its position among 2 source "
          "<li> elements, which the page does not confirm; falling back to common ancestor <ul>.",
          "image | <img> | editableSource | [<img src=\"c.png\">] | Single <img> match.",
          "image | @src=\"c.png\" | editableAttribute | [c.png] | Matched <img> with editable @src."}},

        // What still stands.
        {"records that nest in the source", table,
         {record(u"tr", {0, 20, 200, 20}, under({u"tbody", u"table"}),
                 [](auto& r) { r.siblingIndex = 1, r.contentText = u"Apple1"; }),
          record(u"td", {0, 20, 100, 20}, under({u"tr", u"tbody", u"table"}),
                 [](auto& r) { r.siblingIndex = 0, r.textSnippet = u"Apple"; })},
         {"unknown | <tr> | editableSource | [<tr><td>Apple</td><td>1</td></tr>] | Single <tr> match.",
          "unknown | Apple | editableSource | [Apple] | Single <td> match with verified text content."}},
        {"a box inside another of an element elsewhere", table,
         {record(u"tr", {0, 20, 200, 20}, under({u"tbody", u"table"}),
                 [](auto& r) { r.siblingIndex = 1, r.contentText = u"Apple1"; }),
          record(u"td", {0, 20, 100, 20}, under({u"tr", u"tbody", u"table.other"}),
                 [](auto& r) { r.siblingIndex = 0, r.textSnippet = u"Banana"; })},
         {"unknown | <tr> | editableSource | [<tr><td>Apple</td><td>1</td></tr>] | Single <tr> match.",
          "unknown | Banana | editableSource | [Banana] | Single <td> match with verified text content."}},
        {"an element of the same chain whose box lies outside", table,
         {record(u"tr", {0, 20, 200, 20}, under({u"tbody", u"table"}),
                 [](auto& r) { r.siblingIndex = 1, r.contentText = u"Apple1"; }),
          record(u"td", {0, 40, 100, 20}, under({u"tr", u"tbody", u"table"}),
                 [](auto& r) { r.siblingIndex = 0, r.textSnippet = u"Banana"; })},
         {"unknown | <tr> | editableSource | [<tr><td>Apple</td><td>1</td></tr>] | Single <tr> match.",
          "unknown | Banana | editableSource | [Banana] | Single <td> match with verified text content."}},
    };
    // All records of a case are mapped in one call, because the nesting checks compare records
    // with each other.
    for (const auto& c : cases) {
        std::vector<CorvallumDOMRecord> records;
        for (const auto& f : c.records) records.emplace_back(f);
        auto got = describeAll(c.html, mapRecords(c.html, records));
        auto want = c.candidates;
        // Both lists are sorted, so only the set of rows matters, not their order.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(CorvallumSourceMapper, OneCandidatePerRecordInRecordOrder) {
    // Three li elements and one div with id d.
    std::u16string html = u"<ul><li>a</li><li>b</li><li>c</li></ul><div id=\"d\"></div>";
    std::vector<CorvallumDOMRecord> records;
    for (int i = 0; i < 3; ++i) {
        auto f = visibleRecord(u"li");
        f.siblingIndex = i;
        // Index i and own content "a", "b" or "c" single out each li in turn.
        f.contentText = std::u16string(1, u"abc"[i]);
        records.emplace_back(f);
    }
    // Two identical div records land on the one written div and must still give two candidates.
    records.emplace_back(visibleRecord(u"div"));
    records.emplace_back(visibleRecord(u"div"));
    // A zero-width li has no index or text to narrow by, so it falls back to the ul enclosing all
    // three items. Its overlapFraction is 0 because its box covers no area.
    auto zeroWidth = visibleRecord(u"li", {50, 50, 0, 20});
    records.emplace_back(zeroWidth);
    auto result = mapRecords(html, records);
    ASSERT_EQ(result.candidates.size(), 6u);
    std::vector<std::string> ranges;
    for (const auto& c : result.candidates)
        ranges.push_back(u8(html.substr(c.sourceRange->utf16Start, c.sourceRange->utf16Length)));
    EXPECT_EQ(ranges, (std::vector<std::string>{"<li>a</li>", "<li>b</li>", "<li>c</li>", "<div id=\"d\"></div>",
                                                "<div id=\"d\"></div>", "<ul><li>a</li><li>b</li><li>c</li></ul>"}));
    // Two records on the same element: equal ranges, different identities.
    EXPECT_EQ(result.candidates[3].sourceRange, result.candidates[4].sourceRange);
    // Each candidate gets its own id, even when ranges are equal.
    EXPECT_NE(result.candidates[3].id, result.candidates[4].id);
    EXPECT_EQ(result.candidates[5].overlapFraction, 0); // zero width
    EXPECT_EQ(result.candidates[0].overlapFraction, 1);
    EXPECT_EQ(result.selection.pageRelativePath, u"site/page.html");

    // The overlap with the fence is 50 by 10 (x 50 to 100, y 90 to 100), which is 500 of the box's
    // 2000, or 0.25. The fraction is therefore measured against the record's own box.
    auto partly = mapRecords(html, {CorvallumDOMRecord(visibleRecord(u"li", {50, 90, 100, 20}))});
    EXPECT_DOUBLE_EQ(partly.candidates.front().overlapFraction, 0.25);
    // No records give no candidates.
    EXPECT_TRUE(mapRecords(html, {}).candidates.empty());
}

// A pseudo-element record gives a style row labelled with a selector the mapper builds, trying the
// id before the class chain, single classes and the bare tag. Its range covers the rule as
// written, found without regard to case. An attribute row comes first when the rule's content uses
// attr() or the record names its source attribute.
TEST(CorvallumSourceMapper, PseudoElements) {
    // Filler for a div record with the given pseudo-element and classes, followed by the case's
    // own settings.
    auto pseudo = [](std::u16string ps, std::vector<std::u16string> classes, auto&& more) {
        return [ps, classes, more](CorvallumDOMRecordFields& r) {
            r.tagName = u"div";
            r.pseudoElement = ps;
            r.classList = classes;
            more(r);
        };
    };
    auto nothing = [](auto&) {};
    // Ending shared by rows whose selector has no rule in the page; those rows are renderedOnly
    // with no range.
    const std::string notFound = "but no matching local style rule was found.";
    runCases({
        {"exact rule in the page's style element",
         u"<style>.card::before { content: \"New\"; }</style><div class=\"card\"></div>",
         pseudo(u"::before", {u"card"}, [](auto& r) { r.hasPaintedSurface = true, r.renderedTextSnippet = u"New"; }),
         {"styleAttribute | .card::before | container | [.card::before { content: \"New\"; }] | Painter: .card::before "
          "generated this painted CSS surface. Visible: \"New\". Source: exact pseudo-element style rule."}},
        {"found ignoring case; the label keeps the built selector",
         u"<style>.Card::Before{a:b}</style><div class=\"card\"></div>", pseudo(u"::before", {u"card"}, nothing),
         {"styleAttribute | .card::before | container | [.Card::Before{a:b}] | Painter: .card::before generated this "
          "generated visual surface. Source: exact pseudo-element style rule."}},
        // The chain comes before single classes and the bare tag, and is found inside the
        // longer written selector.
        {"earlier selector in the list wins over an earlier place in the text",
         u"<style>div::after{} .big::after{} div.card.big::after{}</style>",
         pseudo(u"::after", {u"card", u"big"}, nothing),
         {"styleAttribute | .card.big::after | container | [.card.big::after{}] | Painter: .card.big::after "
          "generated this generated visual surface. Source: exact pseudo-element style rule."}},
        {"id selectors first", u"<style>.card::after{} #hero::after{}</style>",
         [](auto& r) { r.tagName = u"div", r.pseudoElement = u"::after", r.elementID = u"hero", r.classList = {u"card"}; },
         {"styleAttribute | #hero::after | container | [#hero::after{}] | Painter: #hero::after generated this "
          "generated visual surface. Source: exact pseudo-element style rule."}},
        {"rule nested in @media closes at its own depth",
         u"<style>@media (x) { .a::after { color: red; } }</style>", pseudo(u"::after", {u"a"}, nothing),
         {"styleAttribute | .a::after | container | [.a::after { color: red; }] | Painter: .a::after generated this "
          "generated visual surface. Source: exact pseudo-element style rule."}},
        {"no brace before the style element ends: the whole style element",
         u"<p>x</p><style>.a::after</style>", pseudo(u"::after", {u"a"}, nothing),
         {"styleAttribute | .a::after | container | [<style>.a::after</style>] | Painter: .a::after generated this "
          "generated visual surface. Source: broader style-block jump; exact rule offsets were unavailable."}},
        {"unclosed rule: the whole style element", u"<style>.a::after { x { }</style>",
         pseudo(u"::after", {u"a"}, nothing),
         {"styleAttribute | .a::after | container | [<style>.a::after { x { }</style>] | Painter: .a::after generated "
          "this generated visual surface. Source: broader style-block jump; exact rule offsets were unavailable."}},
        {"first occurrence outside any style element", u"<p>Use .a::after here</p><style>.a::after{}</style>",
         pseudo(u"::after", {u"a"}, nothing),
         {"styleAttribute | .a::after | container | [.a::after] | Painter: .a::after generated this generated visual "
          "surface. Source: broader style-block jump; exact rule offsets were unavailable."}},
        {"external stylesheet", u"<link rel=\"stylesheet\" href=\"x.css\"><div></div>",
         pseudo(u"::before", {}, [](auto& r) { r.hasPaintedSurface = true; }),
         {"styleAttribute | div::before | renderedOnly | - | Painter: CSS ::before rendered this visual surface, " +
          notFound}},
        {"attr() content: attribute candidate first",
         u"<style>.badge::after { content: attr(data-label); }</style><span class=\"badge\" data-label=\"New\">Sale</span>",
         [](auto& r) {
             // The record carries no data-label; the value "New" and its range come from the
             // written span.
             r.tagName = u"span", r.pseudoElement = u"::after", r.classList = {u"badge"};
             r.renderedTextSnippet = u"New";
         },
         {"text | @data-label=\"New\" | editableAttribute | [New] | Visible: \"New\" generated by ::after from "
          "@data-label. Source: editable attribute on <span>. Painter: .badge::after.",
          "styleAttribute | .badge::after | container | [.badge::after { content: attr(data-label); }] | Painter: "
          ".badge::after generated this generated visual surface. Visible: \"New\". Source: exact pseudo-element "
          "style rule."}},
        {"ATTR() in capitals; without rendered text the value is shown",
         u"<style>.b::after{CONTENT : ATTR( Data-Label )}</style><span class=\"b\" data-label=\"Hi\"></span>",
         [](auto& r) { r.tagName = u"span", r.pseudoElement = u"::after", r.classList = {u"b"}; },
         {"text | @data-label=\"Hi\" | editableAttribute | [Hi] | Visible: \"Hi\" generated by ::after from "
          "@data-label. Source: editable attribute on <span>. Painter: .b::after.",
          "styleAttribute | .b::after | container | [.b::after{CONTENT : ATTR( Data-Label )}] | Painter: .b::after "
          "generated this generated visual surface. Source: exact pseudo-element style rule."}},
        {"content source attribute from the record, even without a rule", u"<span title=\"Tip\"></span>",
         [](auto& r) {
             // The record itself names title, so the attribute row appears even though no style
             // rule exists. The painter row falls back to the bare "span::before".
             r.tagName = u"span", r.pseudoElement = u"::before", r.contentSourceAttribute = u"title";
             r.renderedTextSnippet = u"Tip";
         },
         {"text | @title=\"Tip\" | editableAttribute | [Tip] | Visible: \"Tip\" generated by ::before from @title. "
          "Source: editable attribute on <span>. Painter: span::before.",
          "styleAttribute | span::before | renderedOnly | - | Painter: CSS ::before rendered this visual surface, " +
              notFound}},
        {"only the first narrowed entry is asked for the attribute",
         u"<style>.b::after{content:attr(data-label)}</style><span class=\"b\">x</span><span class=\"b\" "
         u"data-label=\"N\">y</span>",
         [](auto& r) { r.tagName = u"span", r.pseudoElement = u"::after", r.classList = {u"b"}; },
         {"styleAttribute | .b::after | container | [.b::after{content:attr(data-label)}] | Painter: .b::after "
          "generated this generated visual surface. Source: exact pseudo-element style rule."}},
        // Numbered lines of several code blocks: the owner's place does not tell them apart.
        {"of several owners, the one that writes the rendered value",
         u"<style>.n::before{content:attr(data-n)}</style><i class=\"n\" data-n=\"1\"></i><i class=\"n\" data-n=\"2\"></i>",
         [](auto& r) { r.tagName = u"i", r.pseudoElement = u"::before", r.classList = {u"n"}, r.attributes = {{u"data-n", u"2"}}; },
         {"text | @data-n=\"2\" | editableAttribute | [2] | Visible: \"2\" generated by ::before from @data-n. Source: "
          "editable attribute on <i>. Painter: .n::before.",
          "styleAttribute | .n::before | container | [.n::before{content:attr(data-n)}] | Painter: .n::before "
          "generated this generated visual surface. Source: exact pseudo-element style rule."}},
        {"several owners that write the rendered value: none of them",
         u"<style>.n::before{content:attr(data-n)}</style><i class=\"n\" data-n=\"2\"></i><i class=\"n\" data-n=\"2\"></i>",
         [](auto& r) { r.tagName = u"i", r.pseudoElement = u"::before", r.classList = {u"n"}, r.attributes = {{u"data-n", u"2"}}; },
         {"styleAttribute | .n::before | container | [.n::before{content:attr(data-n)}] | Painter: .n::before "
          "generated this generated visual surface. Source: exact pseudo-element style rule."}},
    });
}

// Content inside a shadow root gets one generatedOrExternal row, placed last. Before it come rows
// for editable host attributes, but only when the host's tag (matched regardless of case), id and
// attributes narrow to one written element.
TEST(CorvallumSourceMapper, ShadowHosts) {
    // Builds a span record with text "inner" in a shadow root whose host has the given tag, id,
    // classes and attributes.
    auto inside = [](std::u16string host, std::optional<std::u16string> id, std::vector<std::u16string> classes,
                     std::map<std::u16string, std::u16string> attributes) {
        return [=](CorvallumDOMRecordFields& r) {
            r.tagName = u"span";
            r.textSnippet = u"inner";
            r.inShadowDOM = true;
            r.shadowHostTagName = host;
            r.shadowHostID = id;
            r.shadowHostClassList = classes;
            r.shadowHostAttributes = attributes;
        };
    };
    // This row ends every expectation below, whether or not a host is found.
    const std::string shadow =
        "unknown | <span> | generatedOrExternal | - | Inside a shadow DOM root; runtime internals are generated by "
        "the host element.";
    // "MY-WIDGET" in capitals still finds the written lower-case element. Of its attributes only
    // variant gets a row; id and aria-label get none.
    runCases({
        {"custom host written once", u"<my-widget id=\"w\" variant=\"compact\" aria-label=\"x\"></my-widget>",
         inside(u"MY-WIDGET", u"w", {}, {{u"id", u"w"}, {u"variant", u"compact"}, {u"aria-label", u"x"}}),
         {"unknown | @variant=\"compact\" | editableAttribute | [compact] | Shadow DOM content is generated, but host "
          "<my-widget> @variant is editable source.",
          shadow}},
        {"host told apart by id", u"<my-w id=\"a\" v=\"1\"></my-w><my-w id=\"b\" v=\"2\"></my-w>",
         inside(u"my-w", u"b", {}, {{u"id", u"b"}, {u"v", u"2"}}),
         {"unknown | @v=\"2\" | editableAttribute | [2] | Shadow DOM content is generated, but host <my-w> @v is "
          "editable source.",
          shadow}},
        {"two hosts nothing tells apart", u"<my-w v=\"1\"></my-w><my-w v=\"2\"></my-w>",
         inside(u"my-w", {}, {}, {{u"v", u"2"}}), {shadow}},
        {"plain host: style and class", u"<div class=\"host\" style=\"s\" title=\"t\"></div>",
         inside(u"div", {}, {u"host"}, {{u"class", u"host"}, {u"style", u"s"}, {u"title", u"t"}}),
         {"styleAttribute | @style=\"s\" | editableAttribute | [s] | Shadow DOM content is generated, but host <div> "
          "@style is editable source.",
          "classAttribute | @class=\"host\" | editableAttribute | [host] | Shadow DOM content is generated, but host "
          "<div> @class is editable source.",
          shadow}},
        {"no host name", u"<my-w v=\"1\"></my-w>", inside(u"", {}, {}, {{u"v", u"1"}}), {shadow}},
    });
}

// Ranges count UTF-16 units, so each emoji counts as 2.
TEST(CorvallumSourceMapper, NonBMPTextCountsUTF16Units) {
    std::u16string html = u"<p>\U0001F600</p><p title=\"\U0001F44B\">Welcome \U0001F600 back</p>";
    auto f = visibleRecord(u"p");
    f.textSnippet = u"Welcome \U0001F600";
    f.contentText = u"Welcome \U0001F600 back";
    f.attributes = {{u"title", u"\U0001F44B"}};
    auto result = mapRecords(html, {CorvallumDOMRecord(f)});
    ASSERT_EQ(result.candidates.size(), 1u); // title is not a relevant attribute of p
    const auto& range = *result.candidates[0].sourceRange;
    EXPECT_EQ(range.utf16Start, html.find(u"Welcome"));
    // "<p>" is 3 units, the emoji 2 and "</p>" 4, then '<p title="' 10, the wave 2 and '">' 2:
    // 3+2+4+10+2+2 = 23.
    EXPECT_EQ(range.utf16Start, 23u);
    // "Welcome " is 8, the emoji 2 and " back" 5, for 15. The range covers the written content
    // text, not just the shorter snippet.
    EXPECT_EQ(range.utf16Length, 15u);
    EXPECT_EQ(result.candidates[0].label, u"Welcome \U0001F600");

    // A case-insensitive selector search behind non-BMP text keeps offsets exact.
    std::u16string css = u"<style>/* \U0001D400\U0001D400 */ .\U00010400X::after{}</style>";
    auto p = visibleRecord(u"i");
    p.pseudoElement = u"::after";
    p.classList = {u"\U00010428x"}; // Deseret small letter; the text writes the capital
    auto pseudo = mapRecords(css, {CorvallumDOMRecord(p)});
    ASSERT_EQ(pseudo.candidates.size(), 1u);
    ASSERT_TRUE(pseudo.candidates[0].sourceRange);
    // Lower-case in the class still finds the capital written in the rule, and the range covers
    // exactly the written rule.
    EXPECT_EQ(css.substr(pseudo.candidates[0].sourceRange->utf16Start, pseudo.candidates[0].sourceRange->utf16Length),
              u".\U00010400X::after{}");
}

// The unclosed quote turns the "Hi" paragraph into text, so the Hi record can match only the Bye
// paragraph, whose text differs. The p inside the script is not counted, so Bye has a single
// match.
TEST(CorvallumSourceMapper, BrokenMarkup) {
    // An unclosed quote makes "<p title=..." text; the stray </p> then closes the section
    // start-tag-only; the p written inside the script is not an element.
    std::u16string html =
        u"<section><p title=\"x>Hi</p></span><p>Bye</p><script>s = '<p>Bye</p>'</script></section>";
    // Three records are mapped together, and their rows come back in record order.
    auto bye = visibleRecord(u"p");
    bye.textSnippet = u"Bye";
    auto section = visibleRecord(u"section");
    auto hi = visibleRecord(u"p");
    hi.textSnippet = u"Hi";
    auto result = mapRecords(html, {CorvallumDOMRecord(bye), CorvallumDOMRecord(section), CorvallumDOMRecord(hi)});
    std::vector<std::string> described = describeAll(html, result);
    EXPECT_EQ(described, (std::vector<std::string>{
                             "text | Bye | editableSource | [Bye] | Single <p> match with verified text content.",
                             "section | <section> | container | [<section>] | Structural <section> container.",
                             "text | Hi | renderedOnly | - | Tag matched in source but rendered text differs; "
                             "treating as dynamically generated.",
                         }));
}

} // namespace
} // namespace tarnwick

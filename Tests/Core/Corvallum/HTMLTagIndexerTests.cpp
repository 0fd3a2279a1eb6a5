/*
 * Pins down HTMLTagIndexer, the lenient scanner that turns page text into IndexedTag entries. Each
 * entry carries full and inner ranges in UTF-16 units, a tag-stripped inner text, lower-cased
 * attributes and classes, its ancestors innermost first and its index among same-named siblings.
 * Tables of small pages fix the output in the order elements close, and every case is also
 * compared with indexPlainly. A seeded random test repeats that comparison on broken markup.
 * Further tests cover attribute offsets, non-BMP text, deep nesting, the shared-tail TagAncestry
 * chain, and CorvallumSourceMapper::normalize against a regular-expression reference.
 */
#include "CorvallumTestSupport.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"
#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <gtest/gtest.h>

#include <random>

namespace tarnwick {
namespace {

// The range must lie inside html. Turning it into UTF-8 lets expected ranges be written as
// readable strings.
std::string slice(std::u16string_view html, TextRange r) { return u8(html.substr(r.location, r.length)); }

// One line per tag: name, the text of its full range, of its inner range, its inner text,
// ancestors (innermost first) and sibling index.
std::string describe(std::u16string_view html, const IndexedTag& t) {
    std::string s = u8(t.tagName) + " full=" + slice(html, t.fullRange);
    // A dash marks an absent range or text. This happens for void and self-closing tags, for
    // elements closed only by another element's end tag, and for content that is blank or made
    // only of elements.
    s += " inner=" + (t.innerTextRange ? slice(html, *t.innerTextRange) : "-");
    s += " text=" + (t.innerText ? u8(*t.innerText) : "-");
    s += " anc=";
    // Each name is followed by a comma, so the top level shows as "anc=" and a single parent as
    // "anc=div,".
    for (const auto& a : t.ancestorTags) s += u8(a) + ",";
    s += " sib=" + std::to_string(t.siblingIndex);
    return s;
}

std::vector<std::string> describeAll(std::u16string_view html) {
    std::vector<std::string> out;
    // The lines keep the indexer's order, which is the order elements close: a child always comes
    // before its parent.
    for (const auto& t : HTMLTagIndexer().index(html)) out.push_back(describe(html, t));
    return out;
}

TEST(HTMLTagIndexer, ElementsInCompletionOrderWithRangesTextAncestryAndSiblings) {
    // Each case lists describe's lines in emission order. An empty list means the page yields no
    // element at all, as when a quoted value opens and never ends.
    struct Case {
        std::u16string html;
        std::vector<std::string> tags;
    } cases[] = {
        {u"<div><p>a</p></div>",
         {"p full=<p>a</p> inner=a text=a anc=div, sib=0", "div full=<div><p>a</p></div> inner=<p>a</p> text=a anc= sib=0"}},
        {u"<p>Hello <b>big</b> world</p>",
         {"b full=<b>big</b> inner=big text=big anc=p, sib=0",
          "p full=<p>Hello <b>big</b> world</p> inner=Hello <b>big</b> world text=Hello big world anc= sib=0"}},
        // No implicit closing: the second li opens inside the first; </ul> unwinds both.
        {u"<ul><li>a<li>b</ul>",
         {"li full=<li> inner=- text=- anc=li,ul, sib=0", "li full=<li> inner=- text=- anc=ul, sib=0",
          "ul full=<ul><li>a<li>b</ul> inner=<li>a<li>b text=ab anc= sib=0"}},
        // A stray end tag closes everything, start-tag-only; the rest is top level again.
        {u"<html><body><div></span><p>x</p>",
         {"div full=<div> inner=- text=- anc=body,html, sib=0", "body full=<body> inner=- text=- anc=html, sib=0",
          "html full=<html> inner=- text=- anc= sib=0", "p full=<p>x</p> inner=x text=x anc= sib=0"}},
        {u"<br/><img src=a.png><div/><img></img>",
         {"br full=<br/> inner=- text=- anc= sib=0", "img full=<img src=a.png> inner=- text=- anc= sib=0",
          "div full=<div/> inner=- text=- anc= sib=0", "img full=<img> inner=- text=- anc= sib=1"}},
        // A bare value ends at "/", which makes the tag self-closing; </a> is then stray.
        {u"<a href=/about>x</a>", {"a full=<a href=/about> inner=- text=- anc= sib=0"}},
        {u"<div title=\"x>...", {}},
        {u"<p title=\"x>y</p><b>z</b>", {"b full=<b>z</b> inner=z text=z anc= sib=0"}},
        {u"<!-- <div> --><!--><p>a</p><!---><i></i>",
         {"p full=<p>a</p> inner=a text=a anc= sib=0", "i full=<i></i> inner=- text=- anc= sib=0"}},
        {u"<div><p>a<!-- unterminated <b>x</b>",
         {"p full=<p>a<!-- unterminated <b>x</b> inner=a<!-- unterminated <b>x</b> text=ax anc=div, sib=0",
          "div full=<div><p>a<!-- unterminated <b>x</b> inner=<p>a<!-- unterminated <b>x</b> text=ax anc= sib=0"}},
        {u"<!DOCTYPE html><![CDATA[<x>]]><i>", {"i full=<i> inner=- text=- anc= sib=0"}},
        {u"<style>p{}</style>", {"style full=<style>p{}</style> inner=p{}</style> text=p{} anc= sib=0"}},
        {u"<template><p>x</p></template>",
         {"template full=<template><p>x</p></template> inner=<p>x</p></template> text=x anc= sib=0"}},
        // The inner text strips "<...>" naively, even inside a script.
        {u"<SCRIPT>if (a</b) x()</Script >y", {"script full=<SCRIPT>if (a</b) x()</Script > inner=if (a</b) x()</Script > text=if (a anc= sib=0"}},
        {u"<script>never closed <p>", {"script full=<script>never closed <p> inner=never closed <p> text=never closed anc= sib=0"}},
        {u"<div>abc", {"div full=<div>abc inner=abc text=abc anc= sib=0"}},
        {u"<b>x</b", {"b full=<b>x</b inner=x text=x anc= sib=0"}},
        // Content that is only white space or only elements has neither range nor text.
        {u"<div> \n\t </div><div><img></div>",
         {"div full=<div> \n\t </div> inner=- text=- anc= sib=0", "img full=<img> inner=- text=- anc=div, sib=0",
          "div full=<div><img></div> inner=- text=- anc= sib=1"}},
        {u"<p>a &amp; b</p>", {"p full=<p>a &amp; b</p> inner=a &amp; b text=a &amp; b anc= sib=0"}},
        {u"<div><p></p><span></span><p></p></div>",
         {"p full=<p></p> inner=- text=- anc=div, sib=0", "span full=<span></span> inner=- text=- anc=div, sib=0",
          "p full=<p></p> inner=- text=- anc=div, sib=1", "div full=<div><p></p><span></span><p></p></div> inner=- text=- anc= sib=0"}},
        // Children of a reopened parent count afresh; "< div", "<3" and "</>" are text or ignored.
        {u"<ul><li></li></ul><ul><li></li></ul>< div <3 </> <=",
         {"li full=<li></li> inner=- text=- anc=ul, sib=0", "ul full=<ul><li></li></ul> inner=- text=- anc= sib=0",
          "li full=<li></li> inner=- text=- anc=ul, sib=0", "ul full=<ul><li></li></ul> inner=- text=- anc= sib=1"}},
        {u"", {}},
        {u"just text > and more", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeAll(c.html), c.tags) << u8(c.html);
        // The plain scan is the reference for every result.
        EXPECT_EQ(HTMLTagIndexer::indexPlainly(c.html), HTMLTagIndexer().index(c.html)) << u8(c.html);
    }
}

TEST(HTMLTagIndexer, AttributesValuesRangesAndClasses) {
    // Tag and attribute names are lower-cased, but class values keep their case. The repeated name
    // keeps its last value, so ID='b' wins over id="a". This leaves three attributes: class, id
    // and data-x.
    std::u16string html = u"<DIV Class=X id=\"a\" ID='b' data-x>";
    auto tags = HTMLTagIndexer().index(html);
    ASSERT_EQ(tags.size(), 1u);
    const auto& div = tags[0];
    EXPECT_EQ(div.tagName, u"div");
    EXPECT_EQ(div.classes, std::vector<std::u16string>{u"X"});
    EXPECT_EQ(div.attributes.at(u"id").value, u"b");
    EXPECT_EQ(slice(html, div.attributes.at(u"id").valueRange), "b");
    // The value range points at b inside the quotes, not at the quote.
    EXPECT_EQ(div.attributes.at(u"id").valueRange.location, html.find(u"b'"));
    // A valueless attribute gets an empty value with an empty range placed right after its name;
    // here that is the closing ">", at size - 1.
    EXPECT_EQ(div.attributes.at(u"data-x"), (IndexedAttribute{u"", {html.size() - 1, 0}}));
    EXPECT_EQ(div.attributes.size(), 3u);

    // Worked offsets: in <p class="  a  b "> the prefix <p class=" is ten units, so the value
    // starts at 10 and runs 7 units, and the classes split on any white space, U+00A0 and U+2003
    // included. In <a href=/about> the bare value ends at once at "/", giving an empty value at 8,
    // and "about" becomes a valueless attribute whose range sits at 14. A valueless range sits
    // after the name and any following white space: in <a =x b> x ends at 5, and its range is at
    // 6, where b begins.
    struct Case {
        std::u16string html;
        std::u16string attribute;
        std::optional<IndexedAttribute> expected;
        std::vector<std::u16string> classes;
    } cases[] = {
        {u"<p class=\"  a  b \">", u"class", IndexedAttribute{u"  a  b ", {10, 7}}, {u"a", u"b"}},
        {u"<p class=\"a\u00A0b\u2003c\">", u"class", IndexedAttribute{u"a\u00A0b\u2003c", {10, 5}}, {u"a", u"b", u"c"}},
        {u"<p class=\"\">", u"class", IndexedAttribute{u"", {10, 0}}, {}},
        {u"<p class=a class=b>", u"class", IndexedAttribute{u"b", {17, 1}}, {u"b"}},
        {u"<a title = 'x > /y' >", u"title", IndexedAttribute{u"x > /y", {12, 6}}, {}},
        {u"<a href=/about>", u"href", IndexedAttribute{u"", {8, 0}}, {}},
        {u"<a href=/about>", u"about", IndexedAttribute{u"", {14, 0}}, {}},
        {u"<a =x b>", u"x", IndexedAttribute{u"", {6, 0}}, {}}, // a stray "=" is skipped
        {u"<a b\u000Bc>", u"b\u000Bc", IndexedAttribute{u"", {6, 0}}, {}}, // U+000B is not tag white space
        {u"<a v=\"a&amp;b\">", u"v", IndexedAttribute{u"a&amp;b", {6, 7}}, {}},
    };
    // Every row fills expected, and every page holds exactly one tag.
    for (const auto& c : cases) {
        auto t = HTMLTagIndexer().index(c.html);
        ASSERT_EQ(t.size(), 1u) << u8(c.html);
        auto it = t[0].attributes.find(c.attribute);
        ASSERT_NE(it, t[0].attributes.end()) << u8(c.html);
        EXPECT_EQ(it->second, *c.expected) << u8(c.html);
        EXPECT_EQ(t[0].classes, c.classes) << u8(c.html);
    }
}

TEST(HTMLTagIndexer, OffsetsCountUTF16UnitsAroundNonBMPText) {
    // U+1F600 takes two units: every offset after it moves by two.
    std::u16string html = u"<p title=\"\U0001F600\">\U0001F600 <b class=\"\U0001F600x\">y</b>\U0001F600</p>";
    auto tags = HTMLTagIndexer().index(html);
    ASSERT_EQ(tags.size(), 2u);
    const auto& b = tags[0];
    const auto& p = tags[1];
    // The title value starts at 10 and the emoji takes two units. The start tag ends at 13, so p's
    // inner text starts at 14. One emoji and a space put b at 17. Then <b class=" (ten units), the
    // emoji, x, the quote and ">" put y at 32.
    EXPECT_EQ(p.attributes.at(u"title").valueRange, (TextRange{10, 2}));
    EXPECT_EQ(p.innerTextRange, (TextRange{14, html.size() - 14 - 4}));
    EXPECT_EQ(p.innerText, u"\U0001F600 y\U0001F600");
    EXPECT_EQ(b.fullRange.location, 17u);
    EXPECT_EQ(b.classes, std::vector<std::u16string>{u"\U0001F600x"});
    EXPECT_EQ(b.innerTextRange, (TextRange{32, 1}));
    EXPECT_EQ(p.fullRange, (TextRange{0, html.size()}));
}

TEST(HTMLTagIndexer, DeepNestingKeepsSharedAncestry) {
    std::u16string html;
    // With no end tags, all three thousand divs stay open until the text ends, so each inner range
    // reaches the single x.
    for (int i = 0; i < 3000; ++i) html += u"<div>";
    html += u"x";
    auto tags = HTMLTagIndexer().index(html);
    ASSERT_EQ(tags.size(), 3000u);
    EXPECT_EQ(tags.front().ancestorTags.size(), 2999u); // innermost first out, at the end of the text
    EXPECT_EQ(tags.back().ancestorTags.size(), 0u);
    for (const auto& t : tags) ASSERT_EQ(t.innerText, u"x");
}

TEST(TagAncestry, SharesTailsComparesByNamesAndDropsLongChainsWithoutRecursing) {
    // pushing returns a new chain with the name in front and leaves the receiver alone, which is
    // why body still holds two names after a is built. Equality goes by the names alone, innermost
    // first, and also holds against a plain vector.
    TagAncestry body = TagAncestry().pushing(u"html").pushing(u"body");
    TagAncestry a = body.pushing(u"div");
    TagAncestry b{u"div", u"body", u"html"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, (std::vector<std::u16string>{u"div", u"body", u"html"}));
    EXPECT_NE(a, body);
    EXPECT_EQ(body.names(), (std::vector<std::u16string>{u"body", u"html"}));
    EXPECT_EQ(a.size(), 3u);
    EXPECT_TRUE(TagAncestry().empty());

    // Far deeper than the stack could unwind one level per frame.
    TagAncestry deep;
    // Once deep is replaced and copy is cleared, the chain has no holder left. A teardown taking
    // one stack frame per link would overflow at 300,000, so finishing at all is part of the
    // check.
    for (int i = 0; i < 300'000; ++i) deep = deep.pushing(u"b");
    TagAncestry copy = deep;
    deep = body; // the copy still holds the chain
    EXPECT_EQ(copy.size(), 300'000u);
    copy = TagAncestry();
    // Assigning body to deep replaced the chain and left body's own chain as it was.
    EXPECT_EQ(deep, body);
}

// A plain text normalisation on the regular expression engine, as the reference.
std::u16string normalizedByRegex(std::u16string_view text) {
    // Every run of \s becomes one space, then the ends are trimmed; normalize must give the same
    // text.
    auto replaced = Regex::literal("\\s+").replacingMatches(text, u" ");
    return std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(replaced));
}

TEST(CorvallumSourceMapper, NormalizeCollapsesUnicodeWhiteSpaceLikeTheRegexEngine) {
    // The units here are the ASCII controls from tab to carriage return, NEL, no-break space, the
    // Unicode space separators, and the line and paragraph separators.
    std::u16string white = u" \t\n\u000B\u000C\r\u0085\u00A0\u1680\u2000\u2007\u200A\u2028\u2029\u202F\u205F\u3000";
    for (char16_t c : white) {
        // Each case builds a, two c, b and one c. The inner pair collapses to one space and the
        // trailing unit is trimmed, which leaves "a b".
        std::u16string s = u"a" + std::u16string(2, c) + u"b" + std::u16string(1, c);
        EXPECT_EQ(CorvallumSourceMapper::normalize(s), u"a b") << int(c);
        EXPECT_EQ(CorvallumSourceMapper::normalize(s), normalizedByRegex(s)) << int(c);
    }
    // Zero-width and BOM characters are not white space; non-BMP text passes through.
    for (std::u16string s : {u"a\u200Bb", u"\uFEFFx\uFEFF", u"  \U0001F600 \n \U0001F600  ", u"", u" \n "})
        EXPECT_EQ(CorvallumSourceMapper::normalize(s), normalizedByRegex(s)) << u8(s);
}

// Random mixtures of well-formed and broken markup: the fast scan must agree with the plain
// one in every field, including the inner texts found through the shared stripping walk.
TEST(HTMLTagIndexer, AgreesWithThePlainScanOnRandomBrokenMarkup) {
    // Fragments that open and close tags, quotes, comments and raw-text elements at random points.
    // They include an upper-case end tag, a surrogate pair and the non-ASCII white space that
    // normalize handles.
    const std::u16string pieces[] = {
        u"<div>", u"</div>", u"<p class=\"a b\">", u"<a href=x>", u"\"", u"'", u"<", u">", u"=", u" ", u"\n",
        u"text", u"\U0001F600", u"<!--", u"-->", u"<script>", u"</script>", u"<b title='", u"/", u"<br/>",
        u"</", u"<!x>", u"&amp;", u"\u00A0", u"\u2028", u"<i", u"</p>", u"<style>", u"</STYLE>", u"a=", u"<li>",
    };
    // A fixed seed makes each round's page the same on every run, and a failure prints it.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::u16string html;
        // Each page is 1 to 40 pieces long.
        int count = 1 + static_cast<int>(rng() % 40);
        for (int k = 0; k < count; ++k) html += pieces[rng() % std::size(pieces)];
        auto fast = HTMLTagIndexer().index(html);
        auto plain = HTMLTagIndexer::indexPlainly(html);
        ASSERT_EQ(fast, plain) << u8(html);
        // Beyond equality, every range must stay inside the page, and an inner range comes only
        // with a non-empty inner text.
        for (const auto& t : fast) {
            ASSERT_LE(t.fullRange.end(), html.size());
            if (t.innerTextRange) {
                ASSERT_LE(t.innerTextRange->end(), html.size());
                ASSERT_TRUE(t.innerText && !t.innerText->empty());
            }
        }
    }
}

} // namespace
} // namespace tarnwick

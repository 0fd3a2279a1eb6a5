// Pages that scripts change after they load: rows sorted and paged, elements made, classes
// added to ancestors, and text the browser shows decoded from character references.
#include "CorvallumTestSupport.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/CorvallumSourceLookup.h"
#include "TarnwickCore/Corvallum/HTMLCharacterReferences.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick {
namespace {

// kind | label | confidence | selected source text (or -) | reason, for every candidate in order.
std::vector<std::string> mapped(std::u16string_view html, std::vector<CorvallumDOMRecordFields> fields) {
    std::vector<CorvallumDOMRecord> records;
    for (auto& f : fields) records.emplace_back(std::move(f));
    auto result = CorvallumSourceMapper().map(records, html, u"p.html", {u"p.html", u"p.html", {0, 0, 400, 400}});
    std::vector<std::string> out;
    for (const auto& c : result.candidates) {
        std::string range = "-";
        if (c.sourceRange) range = "[" + u8(html.substr(c.sourceRange->utf16Start, c.sourceRange->utf16Length)) + "]";
        out.push_back(u8(rawValue(c.kind)) + " | " + u8(c.label) + " | " + u8(rawValue(c.confidence)) + " | " + range +
                      " | " + u8(c.reason));
    }
    return out;
}

CorvallumDOMRecordFields element(std::u16string tag, std::vector<std::u16string> ancestors,
                                 const std::function<void(CorvallumDOMRecordFields&)>& more = nullptr) {
    auto f = visibleRecord(std::move(tag), {0, 0, 100, 20});
    ancestors.insert(ancestors.end(), {u"body", u"html"});
    for (const auto& signature : ancestors) f.ancestorTags.push_back(signature.substr(0, signature.find_first_of(u"#.")));
    f.ancestorSignatures = std::move(ancestors);
    if (more) more(f);
    return f;
}

TEST(HTMLCharacterReferences, DecodesAsBrowsersShowText) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"&lt;section&gt;", u"<section>"},
        {u"Fish &amp; chips", u"Fish & chips"},
        {u"a&#160;b", u"a\u00A0b"},
        {u"&#x2014;&#X2014", u"\u2014\u2014"},
        {u"&copy; 2026 &hellip;", u"\u00A9 2026 \u2026"},
        {u"&copy 2026", u"\u00A9 2026"},            // a legacy name needs no ";"
        {u"&notit;", u"\u00ACit;"},                   // the longest name that is one
        {u"&fjlig;&Afr;", u"fj\U0001D504"},           // two code points; one past the BMP
        {u"&nosuch; & &; &#; &#xZ;", u"&nosuch; & &; &#; &#xZ;"},
        {u"&#0;&#x80;&#xD800;&#x110000;", u"\uFFFD\u20AC\uFFFD\uFFFD"},
        {u"no references", u"no references"},
    };
    for (const auto& [written, shown] : cases)
        EXPECT_EQ(HTMLCharacterReferences::decoded(written), shown) << u8(written);
}

// In an attribute value a legacy name without ";" stays as written where "=" or a letter or
// digit follows it, so a link's query reads as the browser reads it.
TEST(HTMLCharacterReferences, DecodesAttributeValuesAsBrowsersReadThem) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"?a=1&copy=3", u"?a=1&copy=3"},
        {u"?a=1&amp;b=2&copy=3", u"?a=1&b=2&copy=3"},
        {u"&copyright &notit; &amp=1", u"&copyright &notit; &amp=1"},
        {u"&copy;=3 &copy 3 &copy", u"\u00A9=3 \u00A9 3 \u00A9"}, // with ";", or followed by no letter, digit or "="
        {u"&lt;b&gt; &#38;x", u"<b> &x"},
    };
    for (const auto& [written, shown] : cases)
        EXPECT_EQ(HTMLCharacterReferences::decodedAttribute(written), shown) << u8(written);
    // What the mapper compares: the written value against the one the page renders.
    EXPECT_TRUE(CorvallumRules::valuesMatch(u"?a=1&amp;b=2&copy=3", u"?a=1&b=2&copy=3"));
    EXPECT_FALSE(CorvallumRules::valuesMatch(u"?a=1&amp;b=2&copy=3", u"?a=1&b=2\u00A9=3"));
}

// The browser shows the text of character references decoded; the range still selects the
// text as written.
TEST(CorvallumScriptChangedPages, TextIsComparedAsTheBrowserShowsIt) {
    const std::u16string deck = u"<section><p class=\"text-intro\">Tags</p></section>"
                                u"<section><p>Wrap it in <code>&lt;section&gt;</code>, not <code>&lt;div&gt;</code>."
                                u"</p><p>Fish &amp;&#160;chips &copy; 2026</p></section>";
    EXPECT_EQ(mapped(deck, {element(u"code", {u"p", u"section"}, [](auto& r) { r.textSnippet = u"<section>"; })}),
              (std::vector<std::string>{"unknown | <section> | editableSource | [&lt;section&gt;] | Single <code> match "
                                        "with verified text content."}));
    EXPECT_EQ(mapped(deck, {element(u"p", {u"section"},
                                    [](auto& r) { r.siblingIndex = 1, r.textSnippet = u"Fish & chips \u00A9 2026"; })}),
              (std::vector<std::string>{"text | Fish & chips \u00A9 2026 | editableSource | [Fish &amp;&#160;chips &copy; "
                                        "2026] | Single <p> match with verified text content."}));
}

// A script marked the current item active; the page writes that class on other items.
TEST(CorvallumScriptChangedPages, AClassAScriptAddedToAnAncestorDoesNotDiscardAVerifiedMatch) {
    const std::u16string nav = u"<nav id=\"side\"><ul class=\"uk-nav\"><li class=\"uk-active\"><a href=\"/a\">Alpha</a></li>"
                               u"<li><a href=\"/b\">Berths</a></li></ul></nav>"
                               u"<nav id=\"top\"><ul><li class=\"uk-active\"><a href=\"/\">Home</a></li></ul></nav>";
    auto link = [](std::u16string text, std::u16string nav) {
        return element(u"a", {u"li.uk-active", u"ul.uk-nav", u"nav#" + nav}, [&](auto& r) {
            r.siblingIndex = 0, r.textSnippet = text, r.attributes = {{u"href", u"/b"}};
        });
    };
    EXPECT_EQ(mapped(nav, {link(u"Berths", u"side")}),
              (std::vector<std::string>{"link | Berths | editableSource | [Berths] | Single <a> match with verified text "
                                        "content.",
                                        "link | @href=\"/b\" | editableAttribute | [/b] | Matched <a> with editable @href."}));
    // An id still tells: a link that text alone finds in another nav falls back.
    const std::u16string side = nav.substr(nav.find(u"<ul"), nav.find(u"</ul>") + 5 - nav.find(u"<ul"));
    EXPECT_EQ(mapped(nav, {link(u"Home", u"side")}),
              (std::vector<std::string>{"container | <ul> | container | [" + u8(side) +
                                        "] | Single <a> match lies outside the rendered element's source container; "
                                        "treating it as runtime-generated content inside nearest source-backed container "
                                        "<ul>."}));
}

// A table whose rows a script sorts and pages: a row matched only by its place stands only
// where the page shows it as written.
TEST(CorvallumScriptChangedPages, ARowMatchedByItsPlaceStandsOnlyWhereThePageConfirmsIt) {
    const std::u16string table = u"<table><tbody><tr><td><input type=\"checkbox\"></td><td>Cormorant</td></tr>"
                                 u"<tr><td><input type=\"checkbox\"></td><td>Albatross</td></tr>"
                                 u"<tr class=\"gap\"><td></td><td></td></tr>"
                                 u"<tr><td><input type=\"checkbox\"></td><td>Dunlin</td></tr></tbody></table>";
    const std::string tbody = u8(table.substr(7, table.size() - 15));
    auto row = [](int place, std::function<void(CorvallumDOMRecordFields&)> more) {
        return element(u"tr", {u"tbody", u"table"}, [&](auto& r) {
            r.siblingIndex = place;
            more(r);
        });
    };
    const std::string fallsBack = "container | <tbody> | container | [" + tbody + "] | Single <tr> match rests on its "
                                  "position among 4 source <tr> elements, which the page does not confirm; falling back "
                                  "to common ancestor <tbody>.";
    struct Case {
        const char* name;
        CorvallumDOMRecordFields record;
        std::string candidate;
    } cases[] = {
        {"as written", row(1, [](auto& r) { r.contentText = u"Albatross"; }),
         "unknown | <tr> | editableSource | [<tr><td><input type=\"checkbox\"></td><td>Albatross</td></tr>] | Single <tr> "
         "match."},
        {"sorted: another row's text at this place", row(0, [](auto& r) { r.contentText = u"Albatross"; }), fallsBack},
        {"paged: the first row shown is a later one", row(0, [](auto& r) { r.contentText = u"Dunlin"; }), fallsBack},
        {"a row without text between its written neighbours",
         row(2, [](auto& r) { r.previousSiblingText = u"Albatross", r.nextSiblingText = u"Dunlin"; }),
         "unknown | <tr> | editableSource | [<tr class=\"gap\"><td></td><td></td></tr>] | Single <tr> match."},
        {"a row without text between other neighbours",
         row(2, [](auto& r) { r.previousSiblingText = u"Dunlin", r.nextSiblingText = u"Albatross"; }), fallsBack},
        {"a row without text that is last on the page", row(2, [](auto& r) { r.previousSiblingText = u"Albatross"; }),
         fallsBack},
    };
    for (auto& c : cases) EXPECT_EQ(mapped(table, {c.record}), std::vector<std::string>{c.candidate}) << c.name;
}

// Elements a script made, of tags the page writes elsewhere: a highlighter's table of numbered
// lines, a progress bar.
TEST(CorvallumScriptChangedPages, AnElementAScriptMadeGetsNoEditableAnswerOnAWrittenOne) {
    const std::u16string deck = u"<div class=\"reveal\"><div class=\"slides\"><section><table><tr><td>Tide</td></tr>"
                                u"</table></section><section><pre><code>let a = 1;</code></pre><pre>b</pre></section>"
                                u"</div></div>";
    auto candidates = mapped(
        deck, {element(u"table", {u"code.hljs", u"pre", u"section", u"div.slides", u"div.reveal"},
                       [](auto& r) { r.classList = {u"hljs-ln"}, r.siblingIndex = 0, r.contentText = u"1let a = 1;"; }),
               element(u"div", {u"div.reveal"}, [](auto& r) {
                   r.classList = {u"progress"}, r.siblingIndex = 1, r.attributes = {{u"class", u"progress"}};
               })});
    const std::string unlike = " match has no text, id or class of its own that the source writes, and the page's "
                               "text of it differs from the source's; treating it as runtime-generated content inside "
                               "nearest source-backed container ";
    EXPECT_EQ(candidates,
              (std::vector<std::string>{
                  "container | <pre> | container | [<pre><code>let a = 1;</code></pre>] | Single <table>" + unlike + "<pre>.",
                  "container | <div> | container | [" + u8(deck) + "] | Single <div>" + unlike + "<div>."}));
}

} // namespace
} // namespace tarnwick

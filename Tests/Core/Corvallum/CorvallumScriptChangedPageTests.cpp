// Pages that scripts change after they load: rows sorted and paged, elements made, classes
// added to ancestors, and text the browser shows decoded from character references.
#include "CorvallumTestSupport.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/CorvallumSourceLookup.h"
#include "TarnwickCore/Corvallum/HTMLCharacterReferences.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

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

// --- What the preview saw the parser and the page's scripts do --------------------------------

// The facts the preview sends for an element the parser made as the `ordinal`-th of its tag, of
// `count`, from the start tag at the same place in the text; `more` adds what scripts did.
std::function<void(CorvallumDOMRecordFields&)> parsed(int ordinal, int count,
                                                      std::function<void(CorvallumDOMRecordFields&)> more = nullptr) {
    return [=](CorvallumDOMRecordFields& r) {
        r.madeBy = CorvallumElementMaker::parser, r.parsedOrdinal = ordinal, r.parsedCount = count;
        r.sourceOrdinal = ordinal, r.sourceCount = count;
        if (more) more(r);
    };
}

std::function<void(CorvallumDOMRecordFields&)> madeByScript(std::function<void(CorvallumDOMRecordFields&)> more) {
    return [=](CorvallumDOMRecordFields& r) {
        r.madeBy = CorvallumElementMaker::script;
        more(r);
    };
}

// A record with its text, classes and place as the page shows them, and the facts.
CorvallumDOMRecordFields shown(std::u16string tag, std::vector<std::u16string> ancestors,
                               std::function<void(CorvallumDOMRecordFields&)> page,
                               std::function<void(CorvallumDOMRecordFields&)> facts) {
    return element(std::move(tag), std::move(ancestors), [&](CorvallumDOMRecordFields& r) {
        page(r);
        if (facts) facts(r);
    });
}

CorvallumDOMRecordFields withoutFacts(CorvallumDOMRecordFields r) {
    r.madeBy.reset(), r.parsedOrdinal.reset(), r.parsedCount.reset(), r.sourceOrdinal.reset(), r.sourceCount.reset();
    r.movedByScript = r.textChangedByScript = r.contentChangedByScript = false;
    r.attributesChangedByScript.clear();
    return r;
}

// One page state: the page's source, the records of a fence, and for each record the written
// element it is of, as its tag's place among the source's start tags (none: a script made it).
struct PageState {
    const char* name;
    std::u16string html;
    std::vector<CorvallumDOMRecordFields> records;
    std::vector<std::optional<int>> writtenOrdinal;
};

std::vector<PageState> pageStates() {
    std::vector<PageState> states;
    // A script moved the statuses between tasks: the first status span now shows "Done".
    const std::u16string tasks = u"<ul class=\"tasks\"><li><span class=\"name\">Write</span> <span class=\"status\">Open</span></li>"
                                 u"<li><span class=\"name\">Test</span> <span class=\"status\">Done</span></li></ul>";
    auto status = [](std::u16string text, int ordinal) {
        return shown(u"span", {u"li", u"ul.tasks"}, [&](auto& r) {
            r.classList = {u"status"}, r.attributes = {{u"class", u"status"}}, r.siblingIndex = 1, r.textSnippet = text;
        },
                     parsed(ordinal, 4, [](auto& r) { r.textChangedByScript = r.contentChangedByScript = true; }));
    };
    states.push_back({"text moved between same-tag elements", tasks, {status(u"Done", 1), status(u"Open", 3)}, {1, 3}});
    // A stat tile a script refreshed to "24"; the page writes "1,240".
    states.push_back({"a contained number",
                      u"<div class=\"tile\"><span class=\"value\">1,240</span></div>",
                      {shown(u"span", {u"div.tile"}, [](auto& r) {
                                 r.classList = {u"value"}, r.attributes = {{u"class", u"value"}}, r.siblingIndex = 0,
                                 r.textSnippet = u"24";
                             },
                             parsed(0, 1, [](auto& r) { r.textChangedByScript = r.contentChangedByScript = true; }))},
                      {0}});
    // A "Quick links" box a script built from the menu.
    const std::u16string menu = u"<nav id=\"menu\"><a href=\"/a\">Alpha</a><a href=\"/b\">Berths</a></nav><main><p>Harbour</p></main>";
    auto quick = [](std::u16string text, std::u16string href, int place) {
        return shown(u"a", {u"div.quick"}, [&](auto& r) {
            r.siblingIndex = place, r.textSnippet = text, r.attributes = {{u"href", href}};
        }, madeByScript([](auto&) {}));
    };
    auto menuLink = [](std::u16string text, std::u16string href, int place) {
        return shown(u"a", {u"nav#menu"}, [&](auto& r) {
            r.elementID.reset(), r.siblingIndex = place, r.textSnippet = text, r.attributes = {{u"href", href}};
        }, parsed(place, 2));
    };
    states.push_back({"a script copy of a menu", menu,
                      {quick(u"Alpha", u"/a", 0), quick(u"Berths", u"#berths", 1), menuLink(u"Alpha", u"/a", 0),
                       menuLink(u"Berths", u"/b", 1)},
                      {std::nullopt, std::nullopt, 0, 1}});
    // A table library's own pager beside the pager the page writes.
    const std::u16string pagers = u"<nav class=\"pager\"><a href=\"?page=1\">1</a><a href=\"?page=2\">2</a></nav>"
                                  u"<table><tr><td>Tide</td></tr></table>";
    states.push_back({"a library pager beside a written one", pagers,
                      {shown(u"a", {u"li", u"ul.pagination", u"div.bootstrap-table"},
                             [](auto& r) { r.siblingIndex = 0, r.textSnippet = u"2", r.attributes = {{u"href", u"?page=2"}}; },
                             madeByScript([](auto&) {})),
                       shown(u"a", {u"nav.pager"},
                             [](auto& r) { r.siblingIndex = 1, r.textSnippet = u"2", r.attributes = {{u"href", u"?page=2"}}; },
                             parsed(1, 2))},
                      {std::nullopt, 1}});
    // An item a script appended with a written item's text.
    states.push_back({"an appended item with a written twin's text", u"<ul><li>Tea</li><li>Milk</li></ul>",
                      {shown(u"li", {u"ul"}, [](auto& r) { r.siblingIndex = 2, r.textSnippet = u"Tea"; }, madeByScript([](auto&) {})),
                       shown(u"li", {u"ul"}, [](auto& r) { r.siblingIndex = 0, r.textSnippet = u"Tea"; }, parsed(0, 2))},
                      {std::nullopt, 0}});
    // Rows sorted (the third written row shown first) and paged (the second page's first row).
    const std::u16string rows = u"<table><tbody><tr><td><input type=\"checkbox\"></td><td>Cormorant</td></tr>"
                                u"<tr><td><input type=\"checkbox\"></td><td>Albatross</td></tr>"
                                u"<tr><td><input type=\"checkbox\"></td><td>Dunlin</td></tr></tbody></table>";
    auto row = [](int place, int ordinal, std::u16string text) {
        return shown(u"tr", {u"tbody", u"table"}, [&](auto& r) { r.siblingIndex = place, r.contentText = text; },
                     parsed(ordinal, 3, [](auto& r) { r.movedByScript = true; }));
    };
    auto box = [](int ordinal) {
        return shown(u"input", {u"td", u"tr", u"tbody", u"table"},
                     [](auto& r) { r.siblingIndex = 0, r.attributes = {{u"type", u"checkbox"}}; }, parsed(ordinal, 3));
    };
    states.push_back({"sorted and paged rows", rows, {row(0, 2, u"Dunlin"), box(2), row(1, 0, u"Cormorant"), box(0)},
                      {2, 2, 0, 0}});
    // An element a script made, of a tag the page writes once.
    states.push_back({"a script-made element", u"<main><p class=\"note\"></p></main>",
                      {shown(u"p", {u"main"}, [](auto& r) { r.siblingIndex = 1, r.classList = {u"note"}; }, madeByScript([](auto&) {}))},
                      {std::nullopt}});
    // A badge whose tag and text repeat in every row.
    const std::u16string hosts = u"<table><tr><td>alpha</td><td><span class=\"badge\">Offline</span></td></tr>"
                                 u"<tr><td>beta</td><td><span class=\"badge\">Offline</span></td></tr>"
                                 u"<tr><td>gamma</td><td><span class=\"badge\">Offline</span></td></tr></table>";
    states.push_back({"a badge repeated in every row", hosts,
                      {shown(u"span", {u"td", u"tr", u"tbody", u"table"},
                             [](auto& r) {
                                 r.classList = {u"badge"}, r.attributes = {{u"class", u"badge"}}, r.siblingIndex = 0,
                                 r.textSnippet = u"Offline";
                             },
                             parsed(1, 3))},
                      {1}});
    return states;
}

struct Answers {
    size_t editable = 0, elsewhere = 0, placed = 0;
};

// Counts a state's editable answers, those on another element than the record's own, and the
// records whose own element is among their editable answers.
Answers count(const PageState& state, bool withFacts) {
    std::vector<CorvallumDOMRecord> records;
    for (const auto& r : state.records) records.emplace_back(withFacts ? r : withoutFacts(r));
    auto result = CorvallumSourceMapper().map(records, state.html, u"p.html", {u"p.html", u"p.html", {0, 0, 400, 400}});
    auto entries = HTMLTagIndexer().index(state.html);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.fullRange.location < b.fullRange.location; });
    Answers answers;
    std::vector<bool> found(records.size());
    for (const auto& c : result.candidates) {
        if (c.confidence != CorvallumConfidence::editableSource && c.confidence != CorvallumConfidence::editableAttribute) continue;
        ++answers.editable;
        size_t i = static_cast<size_t>(std::find(records.begin(), records.end(), *c.dom) - records.begin());
        const std::optional<int> own = state.writtenOrdinal.at(i);
        bool onOwn = false;
        if (own) {
            int seen = -1;
            for (const auto& e : entries) {
                if (e.tagName != records[i].tagName || ++seen != *own) continue;
                TextRange r{c.sourceRange->utf16Start, c.sourceRange->utf16Length};
                onOwn = e.fullRange == r || e.innerTextRange == r;
                for (const auto& [name, a] : e.attributes) onOwn |= a.valueRange == r;
                break;
            }
        }
        if (onOwn) found[i] = true;
        else ++answers.elsewhere;
    }
    answers.placed = static_cast<size_t>(std::count(found.begin(), found.end(), true));
    return answers;
}

// Each shape scripts give a page, before and after the preview's facts: no editable answer on
// another element, and every written element placed.
TEST(CorvallumParseFacts, ScriptChangedPagesGetNoConfidentAnswerOnAnotherElement) {
    Answers before, after;
    size_t written = 0;
    for (const auto& state : pageStates()) {
        SCOPED_TRACE(state.name);
        Answers without = count(state, false), with = count(state, true);
        EXPECT_EQ(with.elsewhere, 0u);
        size_t own = static_cast<size_t>(std::count_if(state.writtenOrdinal.begin(), state.writtenOrdinal.end(),
                                                       [](const auto& o) { return o.has_value(); }));
        EXPECT_EQ(with.placed, own);
        written += own;
        before.editable += without.editable, before.elsewhere += without.elsewhere, before.placed += without.placed;
        after.editable += with.editable, after.elsewhere += with.elsewhere, after.placed += with.placed;
    }
    std::cout << "Without the facts: " << before.editable << " editable answers, " << before.elsewhere
              << " on another element, " << before.placed << " of " << written << " written elements placed. With them: "
              << after.editable << ", " << after.elsewhere << ", " << after.placed << ".\n";
    EXPECT_GT(before.elsewhere, 0u);
}

// What the candidates say: a placed element, one whose text a script changed, a script's copy.
TEST(CorvallumParseFacts, CandidatesSayWhatTheParserAndScriptsDid) {
    auto states = pageStates();
    auto of = [&](const char* name) {
        return *std::find_if(states.begin(), states.end(), [&](const PageState& s) { return std::string(s.name) == name; });
    };
    const PageState tasks = of("text moved between same-tag elements");
    EXPECT_EQ(mapped(tasks.html, {tasks.records[0]}),
              (std::vector<std::string>{"text | Done | editableSource | [<span class=\"status\">Open</span>] | The page's "
                                        "parser made this <span> from the source's <span> number 2; a script has changed its "
                                        "text since, so the source does not write what it shows.",
                                        "classAttribute | @class=\"status\" | editableAttribute | [status] | Matched <span> "
                                        "with editable @class."}));
    const PageState menu = of("a script copy of a menu");
    EXPECT_EQ(mapped(menu.html, {menu.records[1], menu.records[3]}),
              (std::vector<std::string>{
                  "link | Berths | editableSource | [Berths] | The page's parser made this <a> from the source's <a> number 2, "
                  "which writes the text it shows.",
                  "link | @href=\"/b\" | editableAttribute | [/b] | Matched <a> with editable @href.",
                  "link | Berths | container | [<a href=\"/b\">Berths</a>] | A script made this <a>, not the page's parser; "
                  "it copies this source <a>, which is not the element shown."}));
    const PageState badge = of("a badge repeated in every row");
    EXPECT_EQ(mapped(badge.html, {badge.records[0]}).front(),
              "text | Offline | editableSource | [Offline] | The page's parser made this <span> from the source's <span> "
              "number 2, which writes the text it shows.");
    // Verified text is the whole text as written: without the facts, "24" is not "1,240".
    const PageState tile = of("a contained number");
    EXPECT_EQ(mapped(tile.html, {withoutFacts(tile.records[0])}).back(),
              "container | <div> | container | [" + u8(tile.html) +
                  "] | Rendered text differs from source; treating it as runtime-generated content inside nearest "
                  "source-backed container <div>.");
}

// Where the page and the source disagree (an edit not yet saved, markup a script wrote while the
// page parsed), the place is not used and the rules judge as without the facts; what a script
// changed is still no evidence.
TEST(CorvallumParseFacts, WhereTheFactsDoNotFitTheSourceThePresentRulesJudge) {
    const std::u16string list = u"<ul><li>Tea</li><li>Milk</li><li>Bread</li></ul>";
    auto item = [](std::u16string text, int place, std::function<void(CorvallumDOMRecordFields&)> facts) {
        return shown(u"li", {u"ul"}, [&](auto& r) { r.siblingIndex = place, r.textSnippet = text; }, facts);
    };
    const std::string milk = "listItem | Milk | editableSource | [Milk] | Single <li> match with verified text content.";
    struct Case {
        const char* name;
        CorvallumDOMRecordFields record;
        std::string candidate;
    } cases[] = {
        // A twin written while the page loaded: the one written match may be the other one.
        {"more elements parsed than the source writes", item(u"Milk", 1, parsed(1, 4)),
         "listItem | Milk | container | [Milk] | Single <li> match with verified text content. The page's parser made 4 "
         "<li> elements and the source writes 3 (markup written while the page loaded, or an edit not yet saved): a "
         "match alone in the source does not tell which of them this is."},
        {"the source's element writes another text", item(u"Milk", 1, parsed(0, 3)), milk},
        {"a text a script changed is no evidence", item(u"Milk", 1, parsed(1, 4, [](auto& r) {
             r.textChangedByScript = r.contentChangedByScript = true;
         })),
         "container | <ul> | container | [" + u8(list) + "] | Single <li> match rests on its position among 3 source "
         "<li> elements, which the page does not confirm; falling back to common ancestor <ul>."},
    };
    for (auto& c : cases) EXPECT_EQ(mapped(list, {c.record}), std::vector<std::string>{c.candidate}) << c.name;
}

// The parser puts a link written between a table's rows before the table: the page's order and
// the text's differ, and each link is placed on the start tag the browser's parser tells.
TEST(CorvallumParseFacts, AnElementIsPlacedOnTheStartTagTheParserMadeItFrom) {
    const std::u16string link = u"<a class=\"btn\" href=\"edit.html\">Edit</a>";
    const std::u16string html = u"<table><tr><td>Ann</td><td>" + link + u"</td></tr> " + link + u" <tr><td>Bob</td><td>" +
                                link + u"</td></tr></table>";
    std::vector<size_t> starts;
    for (size_t at = html.find(link); at != std::u16string::npos; at = html.find(link, at + 1)) starts.push_back(at);
    ASSERT_EQ(starts.size(), 3u);
    // In the page's order: the stray link, Ann's, Bob's.
    const int written[] = {1, 0, 2};
    std::vector<CorvallumDOMRecord> records;
    for (int page = 0; page < 3; ++page) {
        records.emplace_back(shown(u"a", page == 0 ? std::vector<std::u16string>{} : std::vector<std::u16string>{u"td", u"tr", u"tbody", u"table"},
                                   [](auto& r) {
                                       r.siblingIndex = 0, r.textSnippet = u"Edit", r.classList = {u"btn"};
                                       r.attributes = {{u"class", u"btn"}, {u"href", u"edit.html"}};
                                   },
                                   parsed(page, 3, [&](auto& r) { r.sourceOrdinal = written[page]; })));
    }
    auto result = CorvallumSourceMapper().map(records, html, u"p.html", {u"p.html", u"p.html", {0, 0, 400, 400}});
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        size_t editable = 0;
        for (const auto& c : result.candidates) {
            if (*c.dom != records[static_cast<size_t>(page)]) continue;
            if (c.confidence != CorvallumConfidence::editableSource && c.confidence != CorvallumConfidence::editableAttribute) continue;
            ++editable;
            ASSERT_TRUE(c.sourceRange);
            const size_t at = starts[static_cast<size_t>(written[page])];
            EXPECT_TRUE(c.sourceRange->utf16Start >= at && c.sourceRange->utf16End() <= at + link.size()) << u8(c.reason);
        }
        EXPECT_EQ(editable, 3u) << "the element and its class and href";
    }
    // Without the start tag (a formatting element the parser recreated, an element it implied),
    // the page's place among its name is no evidence.
    CorvallumDOMRecordFields recreated = records[1];
    recreated.sourceOrdinal.reset(), recreated.sourceCount.reset();
    for (const auto& line : mapped(html, {recreated})) EXPECT_EQ(line.find("The page's parser made"), std::string::npos) << line;
}

} // namespace
} // namespace tarnwick

/*
 * Tests LayeredHighlighter, which runs tree-sitter queries over a host language and over languages
 * injected into it, and returns ranges with byte offsets (two per UTF-16 unit), a depth and a
 * capture name. The first tests cover text predicates, range order, combined and separate
 * injections, include-children, unknown languages, the depth limit and thread count. The rest edit
 * pages, scripts and stylesheets. Each result highlighted from a SyntaxParseMemory must equal a
 * highlight from scratch. The memory's lastQueriedBytes and lastQueriedInjectedBytes must show
 * that only part of the text was queried again. IncrementalCheck locks the memory, updates it,
 * runs both highlights and counts the partial runs.
 */
#include "TarnwickCore/Syntax/LayeredHighlighter.h"
#include "TarnwickCore/Syntax/SourceSyntaxAnalyzer.h"
#include "TarnwickCore/Syntax/SyntaxParseMemory.h"
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UTF8.h"

#include <tarnwick_grammars.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <span>
#include <set>

using namespace tarnwick;

namespace {

// Builds a configuration named "test" from query sources. A failure is reported with its
// description and gives nullptr, which the callers' ASSERT_TRUE or highlight then rejects.
std::shared_ptr<const SyntaxLanguageConfiguration> configuration(const TSLanguage* language, std::string_view highlights,
                                                                 std::string_view injections = "") {
    auto made = SyntaxLanguageConfiguration::make(language, "test", highlights, injections);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().description());
    return made ? *made : nullptr;
}

// Capture names by the text they cover.
std::map<std::string, std::set<std::string>> namesByText(const std::u16string& text, const SyntaxHighlights& h) {
    // Ranges hold byte offsets into UTF-16 text, so halving them gives units: bytes 8–40 cover
    // units 4–20. Ranges over equal text merge, so the two "b" in "b = b" share one set.
    std::map<std::string, std::set<std::string>> out;
    for (const auto& r : h.ranges) {
        out[u8(text.substr(r.startByte / 2, (r.endByte - r.startByte) / 2))].insert(std::string(h.name(r)));
    }
    return out;
}

using Names = std::set<std::string>;

} // namespace

// Only the last matching pattern's name survives on each range. "zz" matches @noteq, @anyof and
// @notmatch, and keeps notmatch. "aqa" fails "^[a-y]" negated, so it keeps match. "window" keeps
// builtin, and the underscore capture adds no range of its own, as the count of 9 shows.
TEST(LayeredHighlighter, TextPredicates) {
    auto js = configuration(tree_sitter_javascript(), R"(
        ((identifier) @eq (#eq? @eq "x"))
        ((identifier) @noteq (#not-eq? @noteq "x"))
        ((identifier) @anyof (#any-of? @anyof "y" "zz"))
        ((identifier) @match (#match? @match "q"))
        ((identifier) @notmatch (#not-match? @notmatch "^[a-y]"))
        ((assignment_expression left: (identifier) @same right: (identifier) @same.right) (#eq? @same @same.right))
        ((identifier) @_hidden @builtin (#match? @_hidden "^win") (#is-not? local))
    )");
    const std::u16string text = u"x; y; zz; aqa; b = b; c = d; window;";
    auto highlights = LayeredHighlighter::highlight(text, js, nullptr);
    ASSERT_TRUE(highlights);
    auto names = namesByText(text, *highlights);
    // One capture name per range survives (the last pattern's); check the surviving names.
    EXPECT_EQ(names["x"], (Names{"eq"}));
    EXPECT_EQ(names["y"], (Names{"anyof"}));
    EXPECT_EQ(names["zz"], (Names{"notmatch"}));
    EXPECT_EQ(names["aqa"], (Names{"match"}));
    EXPECT_EQ(names["b"], (Names{"same", "same.right"}));
    EXPECT_EQ(names["c"], (Names{"noteq"}));
    EXPECT_EQ(names["window"], (Names{"builtin"}));
    EXPECT_EQ(highlights->ranges.size(), 9u);  // x y zz aqa b b c d window
}

TEST(LayeredHighlighter, OrderIsOuterFirstThenHostBeforeInjection) {
    // The capture on the whole stylesheet lets the test check where the injected layer begins and
    // ends.
    auto css = configuration(tree_sitter_css(), "(property_name) @property\n(stylesheet) @sheet\n");
    auto js = configuration(tree_sitter_javascript(), "(template_string) @string\n(call_expression) @call\n",
                            R"(((call_expression function: (identifier) @injection.language
                                 arguments: (template_string (string_fragment) @injection.content))
                                (#set! injection.combined)))");
    // "css`" takes units 0–3, and the fragment "a { color: red }" takes units 4–19, ending before
    // the closing backtick at 20.
    const std::u16string text = u"css`a { color: red }`;";
    auto highlights = LayeredHighlighter::highlight(text, js, [&](std::string_view name) {
        return name == "css" ? css : nullptr;
    });
    ASSERT_TRUE(highlights);
    std::vector<std::pair<std::string, uint32_t>> order;
    // Pairs each range's name with its depth, so the test checks the order of layers as well as
    // the order of names within a layer.
    for (const auto& r : highlights->ranges) order.emplace_back(std::string(highlights->name(r)), r.depth);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, uint32_t>>{
                         {"call", 0}, {"string", 0}, {"sheet", 1}, {"property", 1}}));
    // The injected stylesheet covers only the template's text, not its backticks.
    EXPECT_EQ(highlights->ranges[2].startByte, 4u * 2);
    EXPECT_EQ(highlights->ranges[2].endByte, 20u * 2);
}

TEST(LayeredHighlighter, CombinedAndSeparateInjections) {
    // "color" is a property only when both templates are parsed as one stylesheet.
    auto css = configuration(tree_sitter_css(), "(property_name) @property\n");
    // "%s" is replaced below with the combined directive or with nothing, so the two runs differ
    // only in that.
    const char* injection = R"(((call_expression function: (identifier) @injection.language
                                 arguments: (template_string (string_fragment) @injection.content)) %s))";
    const std::u16string text = u"css`a {`; css`color: red }`;";
    for (bool combinedFlag : {true, false}) {
        std::string query(injection);
        // Without the directive each fragment, "a {" and "color: red }", is parsed on its own.
        query.replace(query.find("%s"), 2, combinedFlag ? "(#set! injection.combined)" : "");
        auto js = configuration(tree_sitter_javascript(), "", query);
        auto highlights = LayeredHighlighter::highlight(text, js, [&](std::string_view) { return css; });
        ASSERT_TRUE(highlights);
        EXPECT_EQ(namesByText(text, *highlights).contains("color"), combinedFlag) << combinedFlag;
    }
}

TEST(LayeredHighlighter, IncludeChildren) {
    // The whole template string is the content; its children (backticks and text) cover all
    // of it, so without include-children nothing is left to parse.
    auto html = configuration(tree_sitter_html(), "(tag_name) @tag\n");
    const std::u16string text = u"x = `<b>bold</b>`;";
    for (bool include : {true, false}) {
        // Both variants close the pattern's outer parenthesis; only one of them adds
        // include-children.
        std::string query = "((template_string) @injection.content (#set! injection.language \"html\")";
        query += include ? " (#set! injection.include-children))" : ")";
        auto js = configuration(tree_sitter_javascript(), "", query);
        auto highlights = LayeredHighlighter::highlight(text, js, [&](std::string_view) { return html; });
        ASSERT_TRUE(highlights);
        EXPECT_EQ(namesByText(text, *highlights).contains("b"), include) << include;
    }
}

TEST(LayeredHighlighter, UnknownLanguagesAndFailedParsesLeaveTheHostAlone) {
    // The provider returns nullptr for "regex", so the injection is skipped and only the host's
    // identifier capture remains.
    auto js = configuration(tree_sitter_javascript(), "(identifier) @variable\n",
                            "((regex_pattern) @injection.content (#set! injection.language \"regex\"))");
    const std::u16string text = u"a = /x+/;";
    auto highlights = LayeredHighlighter::highlight(text, js, [](std::string_view) { return nullptr; });
    ASSERT_TRUE(highlights);
    EXPECT_EQ(namesByText(text, *highlights), (std::map<std::string, Names>{{"a", {"variable"}}}));
    // A null root configuration gives no value at all, not an empty result.
    EXPECT_FALSE(LayeredHighlighter::highlight(text, nullptr, nullptr).has_value());
}

TEST(LayeredHighlighter, DepthLimit) {
    // HTML (depth 0) holds a script (JavaScript, 1) whose html`` template is HTML (2), whose
    // style element is CSS (3). With a limit of d, layers exist down to depth d.
    const std::u16string page = u16("<script>const t = html`<style>p { color: red }</style>`;</script>");
    struct Case {
        uint32_t maximumDepth;
        bool keyword, innerTag, property;
    } cases[] = {
        {0, false, false, false},
        {1, true, false, false},
        {2, true, true, false},
        {3, true, true, true},
        {4, true, true, true},
    };
    for (const auto& c : cases) {
        TreeSitterSourceSyntaxAnalyzer analyzer;
        // The locator points at the staged query directory, so the shipped queries are the ones
        // used.
        analyzer.locator = SourceQueryLocator{{TARNWICK_STAGE_DIR}};
        analyzer.maximumDepth = c.maximumDepth;
        auto spans = analyzer.spans(page, "index.html");
        ASSERT_TRUE(spans);
        // Finds the first unit of the needle and keeps the last span in the list that covers it. A
        // deeper layer's span therefore decides only when it comes later in the list.
        auto kindAt = [&](std::string_view needle) {
            size_t at = page.find(u16(needle));
            std::optional<HTMLSyntaxKind> kind;
            for (const auto& s : *spans) {
                if (s.range.location <= at && at < s.range.end()) kind = s.kind;
            }
            return kind;
        };
        EXPECT_EQ(kindAt("const") == HTMLSyntaxKind::keyword, c.keyword) << c.maximumDepth;
        EXPECT_EQ(kindAt("style") == HTMLSyntaxKind::tagName, c.innerTag) << c.maximumDepth;
        EXPECT_EQ(kindAt("color") == HTMLSyntaxKind::property, c.property) << c.maximumDepth;
    }
    // The default depth of 4 covers all four layers of the page above.
    EXPECT_EQ(TreeSitterSourceSyntaxAnalyzer().maximumDepth, 4u);
}

TEST(LayeredHighlighter, ThreadsDoNotChangeTheResult) {
    // Enough scripts and styles to spread the layers over threads, with nested injections.
    std::u16string page = u"<!DOCTYPE html>\n";
    for (int k = 0; k < 40; ++k) {
        const std::u16string n = u16(std::to_string(k));
        // Every paragraph, script and style differs by its number, so results from different
        // threads cannot stand in for one another unnoticed.
        page += u"<p class=\"c" + n + u"\">&amp; " + n + u"</p>\n<script>const v" + n +
                u" = html`<style>b { color: red }</style><i>x</i>`; if (v" + n + u") go(" + n + u");</script>\n"
                u"<style>.c" + n + u" > a { margin: " + n + u"px }</style>\n";
    }
    TreeSitterSourceSyntaxAnalyzer analyzer;
    analyzer.locator = SourceQueryLocator{{TARNWICK_STAGE_DIR}};
    auto root = analyzer.configuration(SourceLanguage::html);
    ASSERT_TRUE(root.has_value());
    auto provider = [&](std::string_view name) { return analyzer.languageProvider(name); };
    // The serial run uses one thread. The parallel runs change only the thread count, and each
    // must equal the serial result exactly.
    auto serial = LayeredHighlighter::highlight(page, *root, provider, 4, 1);
    ASSERT_TRUE(serial);
    for (unsigned threads : {2u, 4u, 8u}) {
        auto parallel = LayeredHighlighter::highlight(page, *root, provider, 4, threads);
        ASSERT_TRUE(parallel);
        EXPECT_EQ(*parallel, *serial) << threads;
    }
    auto names = namesByText(page, *serial);
    EXPECT_TRUE(names["color"].contains("property"));  // CSS inside HTML inside JavaScript inside HTML
}

// After each edit, or several edits between two analyses, highlighting from the tree the last
// analysis left (edited to the text) gives exactly what a parse from scratch gives, and the kept
// string is the text.
TEST(LayeredHighlighter, AParseFromTheLastTreeGivesWhatAParseFromScratchGives) {
    TreeSitterSourceSyntaxAnalyzer analyzer;
    analyzer.locator = SourceQueryLocator{{TARNWICK_STAGE_DIR}};
    auto root = analyzer.configuration(SourceLanguage::html);
    ASSERT_TRUE(root.has_value());
    auto provider = [&](std::string_view name) { return analyzer.languageProvider(name); };
    // The text mixes a style, a comment, a list, a script and a character outside the BMP, which
    // takes two UTF-16 units, four bytes.
    SharedText text(u"<!DOCTYPE html>\n<html>\n<head>\n<style>\nbody { color: red; }\n</style>\n</head>\n<body>\n"
                    u"<p class=\"a\">One \U0001F600 two</p>\n<!-- note -->\n<ul>\n  <li>One</li>\n</ul>\n"
                    u"<script>\nconst x = [1, 2].map((v) => v * 2);\n</script>\n</body>\n</html>\n");
    auto at = [&](std::u16string_view needle) {
        const size_t found = text.string().find(needle);
        EXPECT_NE(found, std::u16string::npos) << u8(needle);
        return found;
    };
    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"a key in a paragraph's text", [&] { text = text.replacing(at(u" two"), 0, u"x"); }},
        {"a line before the paragraph", [&] { text = text.replacing(at(u"<p "), 0, u"<b>new</b>\n"); }},
        {"a tag's opening bracket gone", [&] { text = text.replacing(at(u"<ul>"), 1, u""); }},
        {"and back", [&] { text = text.replacing(at(u"ul>\n  <li>"), 0, u"<"); }},
        {"a line in the script", [&] { text = text.replacing(at(u"\n</script>"), 0, u"\nlet y = `a ${x}`;"); }},
        {"the style's end and the head's start gone", [&] { text = text.replacing(at(u"</style>"), 17, u""); }},
        {"two edits far apart between analyses",
         [&] {
             // Two edits at opposite ends with a single update between analyses: the kept tree
             // must follow both.
             text = text.replacing(0, 0, u"<!-- top -->");
             text = text.replacing(text.size(), 0, u"<p>end</p>\n");
         }},
        {"a comment opened and left open", [&] { text = text.replacing(at(u"<b>"), 0, u"<!-- "); }},
        {"everything replaced", [&] { text = SharedText(u"<html><body><p>Other</p></body></html>\n"); }},
        {"everything removed but a line", [&] { text = text.replacing(0, text.size() - 1, u""); }},
    };
    SyntaxParseMemory memory;
    // The lock is held for the whole test, around every update and highlight made from the memory.
    auto held = memory.lock();
    memory.update(text);
    // The first highlight from the memory leaves the trees that the later edits start from.
    ASSERT_TRUE(LayeredHighlighter::highlight(memory, *root, provider));
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply();
        memory.update(text);
        // The memory's kept string must follow the edit before its tree is trusted.
        EXPECT_EQ(memory.text(), text.string());
        auto fromScratch = LayeredHighlighter::highlight(text.string(), *root, provider);
        auto fromLastTree = LayeredHighlighter::highlight(memory, *root, provider);
        // Both must fail or both succeed; the values are compared only when there is one.
        ASSERT_EQ(fromScratch.has_value(), fromLastTree.has_value());
        if (fromScratch) {
            EXPECT_EQ(*fromLastTree, *fromScratch);
        }
    }
}

namespace {

// A page as users write them: a head with a style, sections with attributes, entities and
// comments, a script after each few sections.
std::u16string realisticPage(int sections) {
    // Each section has classes, ids, an entity, a comment and a link. A script follows sections
    // where k % 3 == 1, a style where k % 4 == 2, and a module script where k % 5 == 3. For 6
    // sections these are k 1 and 4, k 2, and k 3.
    std::string text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Page</title>\n"
                       "<style>\nbody { margin: 0; }\n.card > h2 { color: #333; }\n</style>\n</head>\n<body>\n";
    for (int k = 0; k < sections; ++k) {
        const std::string n = std::to_string(k);
        text += "<section class=\"card-" + n + "\" id=\"s" + n + "\">\n  <!-- section " + n + " -->\n"
                "  <h2>Heading &amp; more " + n + "</h2>\n"
                "  <p>Some <a href=\"/page-" + n + ".html\">linked</a> text with <b>bold</b>.</p>\n"
                "  <ul>\n    <li>One</li>\n    <li>Two</li>\n  </ul>\n</section>\n";
        if (k % 3 == 1) {
            text += "<script>\nfunction update" + n + "(items) {\n  const total = items.reduce((a, b) => a + b, 0);\n"
                    "  document.title = `Total ${total}`;\n  return /x+/.test(\"" + n + "\");\n}\n</script>\n";
        }
        if (k % 4 == 2) text += "<style>\n.card-" + n + " { padding: 4px; }\n</style>\n";
        if (k % 5 == 3) text += "<script type=\"module\">\nimport { m" + n + " } from \"./m.js\";\n</script>\n";
    }
    text += "<footer>End</footer>\n</body>\n</html>\n";
    return u16(text);
}

// A long script: functions, strings, comments, and now and then a tagged template of CSS or of
// markup (layers of several matches inside the script's layer).
std::string longScript(int functions) {
    // Each function has a loop, a line comment, a string and a template with a substitution. A css
    // template follows where k % 7 == 3 (3, 10, 17, 24, 31, 38, 45...) and an html template where
    // k % 11 == 5 (5, 16, 27, 38...). The edit tests below rely on these numbers, for example
    // "sheet45" and "view27".
    std::string text;
    for (int k = 0; k < functions; ++k) {
        const std::string n = std::to_string(k);
        text += "function big" + n + "(list) {\n  let sum = 0;\n  for (const v of list) sum += v * " + n + ";\n"
                "  // Adds " + n + ".\n  return { sum, name: \"big-" + n + "\", at: `at ${sum}` };\n}\n";
        if (k % 7 == 3) text += "const sheet" + n + " = css`.big-" + n + " { margin: 2px; }`;\n";
        if (k % 11 == 5) text += "const view" + n + " = html`<i class=\"v" + n + "\">${sum}</i>`;\n";
    }
    return text;
}

// The realistic page with a long script in a `lang` attribute's language at the top of its body.
std::u16string pageWithLongScript(int sections, int functions) {
    std::u16string page = realisticPage(sections);
    // "<body>\n" is 7 units, so the script goes right after that line. Its `lang` attribute names
    // its language, which deepHTML's second injection pattern reads.
    const size_t body = page.find(u"<body>\n") + 7;
    return page.substr(0, body) + u"<script lang=\"javascript\">\n" + u16(longScript(functions)) + u"</script>\n" +
           page.substr(body);
}

// A TypeScript module: interfaces, typed functions, generics, tagged templates.
std::string typeScriptModule(int functions) {
    // A css template follows each function where k % 6 == 2 (2, 8, 14, 20, 26...).
    std::string text = "import { css, html } from \"./tags\";\n\n";
    for (int k = 0; k < functions; ++k) {
        const std::string n = std::to_string(k);
        text += "interface Item" + n + " {\n  id: number;\n  label?: string;\n}\n"
                "export function total" + n + "<T extends Item" + n + ">(items: T[]): number {\n"
                "  const sum: number = items.reduce((a, b) => a + b.id, 0);\n"
                "  return sum > " + n + " ? sum : -1;  // at least " + n + "\n}\n";
        if (k % 6 == 2) text += "export const sheet" + n + " = css`.t-" + n + " { gap: 1px; }`;\n";
    }
    return text;
}

// A stylesheet: rules, media queries, custom properties.
std::string styleSheet(int rules) {
    // Each rule has a descendant selector, a hover, a custom property and a media query, so a
    // brace or comment edit can shift what later rules mean.
    std::string text;
    for (int k = 0; k < rules; ++k) {
        const std::string n = std::to_string(k);
        text += ".card-" + n + " > h2, #s" + n + ":hover { color: #333; --gap-" + n + ": 4px; }\n"
                "@media (max-width: 600px) { .card-" + n + " { padding: var(--gap-" + n + ") 8px; } }\n";
    }
    return text;
}

// `memory` is declared before `held`, so it exists when the lock is taken, and the lock lasts as
// long as the check object. `partial` counts the checks whose root query covered less than the
// whole text.
struct IncrementalCheck {
    IncrementalCheck(std::shared_ptr<const SyntaxLanguageConfiguration> root, SyntaxInjectionProvider provider)
        : root(std::move(root)), provider(std::move(provider)) {}

    std::shared_ptr<const SyntaxLanguageConfiguration> root;
    SyntaxInjectionProvider provider;
    SyntaxParseMemory memory;
    std::unique_lock<std::mutex> held = memory.lock();
    size_t partial = 0;  // analyses that queried the root over part of the text only

    // Analyses `text` from what the last analysis kept and from scratch: both give the same.
    void check(const SharedText& text) {
        // The memory must be updated to the text before the highlight from it.
        memory.update(text);
        auto refreshed = LayeredHighlighter::highlight(memory, root, provider);
        auto full = LayeredHighlighter::highlight(text.string(), root, provider);
        ASSERT_EQ(refreshed.has_value(), full.has_value());
        // When both highlights fail there is nothing to compare, and nothing is counted.
        if (!full) return;
        // Two bytes per UTF-16 unit, so any count below text.size() * 2 means the root was queried
        // over part of the text only.
        if (memory.lastQueriedBytes < text.size() * 2) ++partial;
        ASSERT_EQ(refreshed->ranges.size(), full->ranges.size());
        for (size_t k = 0; k < full->ranges.size(); ++k) {
            const auto& a = refreshed->ranges[k];
            const auto& b = full->ranges[k];
            // Ranges are checked one by one first, so a mismatch reports its index, its units
            // (bytes halved) and both names. The whole comparison that follows catches any field
            // not named here.
            ASSERT_TRUE(a.startByte == b.startByte && a.endByte == b.endByte && a.depth == b.depth &&
                        refreshed->name(a) == full->name(b))
                << "range " << k << ": " << a.startByte / 2 << "-" << a.endByte / 2 << " " << refreshed->name(a)
                << " where a full run has " << b.startByte / 2 << "-" << b.endByte / 2 << " " << full->name(b);
        }
        EXPECT_EQ(*refreshed, *full);
    }
};

// Points the analyzer at the staged queries. A failure gives nullptr after a failed expectation.
std::shared_ptr<const SyntaxLanguageConfiguration> stagedHTML(TreeSitterSourceSyntaxAnalyzer& analyzer) {
    analyzer.locator = SourceQueryLocator{{TARNWICK_STAGE_DIR}};
    auto root = analyzer.configuration(SourceLanguage::html);
    EXPECT_TRUE(root.has_value());
    return root ? *root : nullptr;
}

// HTML queries whose patterns reach several levels down from where they start, across
// siblings, and test the text of what they find.
std::shared_ptr<const SyntaxLanguageConfiguration> deepHTML() {
    // Pattern by pattern: an element's tag name paired with a nested element's tag name; text
    // anchored right after a start tag; an element anchored last before an end tag; an id
    // attribute with its value; all-caps text; comments. Injections send "module" scripts to
    // javascript and send a script with a `lang` attribute to the language its value names.
    return configuration(tree_sitter_html(), R"(
        (element (start_tag (tag_name) @outer) (element (start_tag (tag_name) @inner)))
        ((start_tag) . (text) @first.text)
        ((element) @last.element . (end_tag) .)
        ((attribute (attribute_name) @id.name (quoted_attribute_value (attribute_value) @id.value))
         (#eq? @id.name "id"))
        ((text) @shout (#match? @shout "^[A-Z]+$"))
        (comment) @comment
        (tag_name) @tag
    )",
                         R"(((script_element
                              (start_tag (attribute (quoted_attribute_value (attribute_value) @_type)))
                              (raw_text) @injection.content)
                             (#eq? @_type "module") (#set! injection.language "javascript"))
                            ((script_element
                              (start_tag (attribute (attribute_name) @_lang
                                                    (quoted_attribute_value (attribute_value) @injection.language)))
                              (raw_text) @injection.content)
                             (#eq? @_lang "lang")))");
}

// Queries that test the text of whole elements and inject whole style elements: what they read
// reaches beyond the node an edit changed.
std::shared_ptr<const SyntaxLanguageConfiguration> wideHTML() {
    // #match? on a whole element reads the text of every element around an edit, so one added word
    // can change a distant ancestor's match. Style elements are injected whole with
    // include-children.
    return configuration(tree_sitter_html(), "((element) @alert (#match? @alert \"ALERT\"))\n(tag_name) @tag\n",
                         R"(((style_element) @injection.content (#set! injection.language "css")
                             (#set! injection.include-children)))");
}

} // namespace

// After each edit the highlighter queries again only the part of the page the edit changed and
// keeps the rest, moved by the edit; the result is exactly what a full run over the page gives,
// for edits that open, close, move or change the language of the page's scripts and styles too.
TEST(LayeredHighlighter, RefreshingWhatAnEditChangedGivesWhatAFullRunGives) {
    TreeSitterSourceSyntaxAnalyzer analyzer;
    auto provider = [&](std::string_view name) { return analyzer.languageProvider(name); };
    const auto shipped = stagedHTML(analyzer), deep = deepHTML();
    // Each root runs the same page and the same edits. The trace names which queries failed.
    for (const auto& root : {shipped, deep, wideHTML()}) {
        ASSERT_TRUE(root);
        SCOPED_TRACE(root == shipped ? "shipped queries" : root == deep ? "deep queries" : "wide queries");
        IncrementalCheck run{root, provider};
        // 12 sections and a 60-function script at the top of the body.
        SharedText text(pageWithLongScript(12, 60));
        // Inserting this closes the long script and opens a second one with the same language, so
        // one layer becomes two. Removing split.size() units joins them again.
        const std::u16string_view split = u"</script>\n<script lang=\"javascript\">\n";
        SharedText beforeDeletion;
        auto at = [&](std::u16string_view needle, size_t from = 0) {
            const size_t found = text.string().find(needle, from);
            EXPECT_NE(found, std::u16string::npos) << u8(needle);
            return found == std::u16string::npos ? 0 : found;
        };
        auto middle = [&] { return text.size() / 2; };
        struct Edit {
            const char* name;
            std::function<void()> apply;
        };
        // Offsets are counted from the needle. "linked</a> " is 11 units, so the first edit types
        // before "text" and the next removes that x. `id="s` is 5 units, so "-more" goes before
        // the 5. "module" plus 7 puts an x before the closing quote, and the script then fails the
        // #eq? on "module".
        const Edit edits[] = {
            {"a letter typed in a paragraph",
             [&] { text = text.replacing(at(u"linked</a> text", middle()) + 11, 0, u"x"); }},
            {"and taken out", [&] { text = text.replacing(at(u"linked</a> xtext", middle()) + 11, 1, u""); }},
            {"a word deleted", [&] { text = text.replacing(at(u"Some <a", middle()), 5, u""); }},
            {"a new tag", [&] { text = text.replacing(at(u"<ul>", middle()), 0, u"<em class=\"x\">new</em>"); }},
            {"a tag's name changed", [&] { text = text.replacing(at(u"<em", middle()) + 1, 2, u"strong"); }},
            {"an attribute's value", [&] { text = text.replacing(at(u"id=\"s5\"") + 5, 0, u"-more"); }},
            {"a comment broken open", [&] { text = text.replacing(at(u" -->", middle()), 4, u""); }},
            {"and closed again", [&] { text = text.replacing(at(u"<h2>", middle()), 0, u" -->"); }},
            {"a letter in a style", [&] { text = text.replacing(at(u"padding: 4px") + 10, 0, u"0"); }},
            {"a property in a style", [&] { text = text.replacing(at(u"color: #333;") + 12, 0, u" margin: 0 auto;"); }},
            {"a word an element's pattern tests",
             [&] { text = text.replacing(at(u"<b>bold", middle()) + 3, 0, u"ALERT "); }},
            {"and taken out", [&] { text = text.replacing(at(u"ALERT ", middle()), 6, u""); }},
            {"a script's type changed", [&] { text = text.replacing(at(u"\"module\"") + 7, 0, u"x"); }},
            {"and back", [&] { text = text.replacing(at(u"\"modulex\"") + 7, 1, u""); }},
            {"an element in a heading's text",
             [&] { text = text.replacing(at(u"Heading &amp;", middle()) + 4, 0, u"<i>i</i>"); }},
            {"a text made capitals", [&] { text = text.replacing(at(u"<li>One", middle()) + 4, 3, u"ONE"); }},
            {"a comment after a start tag",
             [&] { text = text.replacing(at(u"<li>Two", middle()) + 4, 0, u"<!--c-->"); }},
            {"an attribute renamed to id", [&] { text = text.replacing(at(u"class=\"card-4\""), 5, u"id"); }},
            {"a statement in a script",
             [&] { text = text.replacing(at(u"return /x+/", middle()), 0, u"let y = `a ${b}`;\n  "); }},
            {"a string opened in a script", [&] { text = text.replacing(at(u"let y", middle()), 0, u"\""); }},
            {"and closed", [&] { text = text.replacing(at(u"let y", middle()), 0, u"\""); }},
            {"a new script",
             [&] { text = text.replacing(at(u"<footer>"), 0, u"<script>\nconst z = 1;\n</script>\n"); }},
            {"a new style", [&] { text = text.replacing(at(u"<footer>"), 0, u"<style>p { color: red; }</style>"); }},
            {"a script removed",
             [&] {
                 const size_t start = at(u"<script>", middle());
                 // "</script>" is 9 units, so the whole element goes, tags included.
                 text = text.replacing(start, at(u"</script>", start) + 9 - start, u"");
             }},
            {"a script turned into a style",
             [&] {
                 const size_t start = at(u"<script>\nconst z");
                 text = text.replacing(start, at(u"</script>", start) + 9 - start, u"<style>\nconst z = 1;\n</style>");
             }},
            {"a script's end tag broken", [&] { text = text.replacing(at(u"</script>", middle()) + 2, 1, u""); }},
            {"and mended", [&] { text = text.replacing(at(u"</cript>", middle()) + 2, 0, u"s"); }},
            {"a style's start tag broken", [&] { text = text.replacing(at(u"<style>\n.card") + 1, 0, u" "); }},
            {"and mended", [&] { text = text.replacing(at(u"< style>\n.card") + 1, 1, u""); }},
            {"a letter typed in the long script",
             [&] { text = text.replacing(at(u"let sum = 0;", at(u"function big30(")) + 7, 0, u"x"); }},
            {"and another", [&] { text = text.replacing(at(u"let sumx") + 8, 0, u"y"); }},
            {"and both taken out", [&] { text = text.replacing(at(u"let sumxy") + 7, 2, u""); }},
            {"a line break in the long script",
             [&] { text = text.replacing(at(u"return { sum", at(u"function big31(")), 0, u"\n  "); }},
            {"a string opened in the long script", [&] { text = text.replacing(at(u"// Adds 32."), 0, u"\""); }},
            {"and closed", [&] { text = text.replacing(at(u"\"// Adds 32."), 0, u"\""); }},
            {"a comment opened in the long script", [&] { text = text.replacing(at(u"function big33("), 0, u"/* "); }},
            {"and closed further on", [&] { text = text.replacing(at(u"function big35("), 0, u" */"); }},
            {"a key in a tagged template", [&] { text = text.replacing(at(u".big-38 {") + 5, 0, u"x"); }},
            {"a template's tag changed", [&] { text = text.replacing(at(u"sheet45 = css`") + 10, 3, u"html"); }},
            {"and back", [&] { text = text.replacing(at(u"sheet45 = html`") + 10, 4, u"css"); }},
            {"a markup template's tag broken", [&] { text = text.replacing(at(u"view27 = html`") + 12, 1, u""); }},
            {"and mended", [&] { text = text.replacing(at(u"view27 = htm`") + 12, 0, u"l"); }},
            {"the long script's language changed",
             [&] { text = text.replacing(at(u"lang=\"javascript\"") + 6, 10, u"typescript"); }},
            {"to text", [&] { text = text.replacing(at(u"lang=\"typescript\"") + 6, 10, u"plain"); }},
            {"and back", [&] { text = text.replacing(at(u"lang=\"plain\"") + 6, 5, u"javascript"); }},
            {"the long script split in two", [&] { text = text.replacing(at(u"function big40("), 0, split); }},
            {"a key in its second part",
             [&] { text = text.replacing(at(u"let sum", at(u"function big41(")) + 4, 0, u"q"); }},
            {"and joined again",
             [&] { text = text.replacing(at(std::u16string(split) + u"function big40("), split.size(), u""); }},
            {"a key at the long script's start", [&] { text = text.replacing(at(u"function big0("), 0, u" "); }},
            {"a key at the long script's end", [&] { text = text.replacing(at(u"</script>"), 0, u";"); }},
            {"a key at the very start", [&] { text = text.replacing(0, 0, u" "); }},
            {"a comment at the very start", [&] { text = text.replacing(0, 0, u"<!-- top -->"); }},
            {"a key at the very end", [&] { text = text.replacing(text.size(), 0, u"x"); }},
            {"a tag at the very end", [&] { text = text.replacing(text.size(), 0, u"<p>end</p>\n"); }},
            {"the last unit removed", [&] { text = text.replacing(text.size() - 1, 1, u""); }},
            {"a multi-line paste",
             [&] {
                 // The paste adds a script, a style, an entity and a comment inside a new element,
                 // all at once.
                 text = text.replacing(at(u"<section class=\"card-7\""), 0,
                                       u"<div>\n  <p>Pasted &lt;here&gt;</p>\n<script>\nlet p = 1;\n</script>\n"
                                       u"<style>\n.p { color: blue; }\n</style>\n  <!-- pasted -->\n</div>\n");
             }},
            {"a large deletion",
             [&] {
                 // Kept so that "undone" can restore the exact text from before the deletion of
                 // sections 3 to 9.
                 beforeDeletion = text;
                 const size_t start = at(u"<section class=\"card-3\"");
                 text = text.replacing(start, at(u"<section class=\"card-10\"") - start, u"");
             }},
            {"undone", [&] { text = beforeDeletion; }},
            {"a script's start tag removed",
             [&] { text = text.replacing(at(u"<script>", middle()), 8, u""); }},
            {"everything but a line removed", [&] { text = text.replacing(0, text.size() - 8, u""); }},
        };
        // The first check gives the memory full trees; after that each edit is checked on the text
        // the previous one left.
        run.check(text);
        for (const auto& edit : edits) {
            SCOPED_TRACE(edit.name);
            edit.apply();
            run.check(text);
            if (::testing::Test::HasFatalFailure()) return;
        }
        // Keys refreshed part of the page only: most of them with the shipped queries, whose
        // patterns reach two levels; fewer with patterns reaching five. (A pattern that reads the
        // text of every element around an edit makes each run a full one.)
        if (root == shipped) {
            EXPECT_GT(run.partial, std::size(edits) / 2);
        } else if (root == deep) {
            EXPECT_GT(run.partial, 2u);
        }
    }
}

// A key in a paragraph of a large page queries the root layer around that paragraph only.
TEST(LayeredHighlighter, AKeyInAParagraphQueriesItsSurroundingsOnly) {
    // 200 sections make the page large enough that a full query would far exceed the bound below.
    TreeSitterSourceSyntaxAnalyzer analyzer;
    IncrementalCheck run{stagedHTML(analyzer), [&](std::string_view name) { return analyzer.languageProvider(name); }};
    SharedText text(realisticPage(200));
    run.check(text);
    // "linked</a> " is 11 units, so the x goes just before "text", past the middle of the page.
    const size_t at = text.string().find(u"linked</a> text", text.size() / 2) + 11;
    text = text.replacing(at, 0, u"x");
    run.check(text);
    // 2,000 bytes is 1,000 UTF-16 units around the paragraph, a small part of a 200-section page.
    EXPECT_LT(run.memory.lastQueriedBytes, 2'000u);
}

// Random edits, typed one at a time or several between two analyses, on a page and with
// queries whose patterns reach several levels down and across siblings.
TEST(LayeredHighlighter, RandomEditsRefreshedGiveWhatAFullRunGives) {
    TreeSitterSourceSyntaxAnalyzer analyzer;
    analyzer.locator = SourceQueryLocator{{TARNWICK_STAGE_DIR}};
    auto provider = [&](std::string_view name) { return analyzer.languageProvider(name); };
    auto shipped = [&](SourceLanguage language) {
        auto made = analyzer.configuration(language);
        EXPECT_TRUE(made.has_value());
        return made ? *made : nullptr;
    };
    // 40 rules and 40 functions. Each function has an all-caps name and a css template inside a
    // Map literal.
    std::string stylesheet, script;
    for (int k = 0; k < 40; ++k) {
        const std::string n = std::to_string(k);
        stylesheet += ".card-" + n + " > h2, #s" + n + ":hover { color: #333; --gap-" + n + ": 4px; }\n"
                      "@media (max-width: 600px) { .card-" + n + " { padding: var(--gap-" + n + ") 8px; } }\n";
        script += "function update" + n + "(items) {\n  const TOTAL = items.reduce((a, b) => a + b, 0);\n"
                  "  return new Map([[\"k" + n + "\", css`a { color: red; }`]]);\n}\n";
    }
    // Markup pieces that open or close tags, comments, scripts, styles, templates and comments in
    // code, plus text in capitals and an id attribute, which the deep and wide queries test.
    const std::u16string markupSnippets[] = {
        u"x",        u"\n",       u" ",     u"<",     u">",       u"</p>",    u"<p>",      u"<!--",   u"-->",
        u"\"",       u"<script>", u"</script>", u"<style>", u"</style>", u"{",      u"}",        u"`",      u"${",
        u"/*",       u"*/",       u"ALERT", u"id=\"q\"", u"<b>b</b>", u"&amp;",
        u"<script type=\"module\">let m = 1;</script>"};
    const std::u16string codeSnippets[] = {u"x", u"\n", u" ", u"{", u"}", u";", u":", u"\"", u"`", u"${", u"/*", u"*/",
                                           u"(", u")", u"ABC", u"--v", u"css`", u"@media ", u"//", u"=>"};
    // Mostly code, with now and then markup that ends or starts a script.
    const std::u16string scriptSnippets[] = {u"x",  u"\n", u" ",   u"{",        u"}",         u";",  u"\"",
                                             u"`",  u"${", u"/*",  u"*/",       u"css`",      u"(",  u")",
                                             u"=>", u"//", u"html`", u"</script>", u"<script>", u"<p>"};
    struct Case {
        const char* name;
        std::shared_ptr<const SyntaxLanguageConfiguration> root;
        std::u16string page;
        std::span<const std::u16string> snippets;
        // The wide queries and the script with templates are expected to re-query the whole text
        // often, so their partial count is not checked.
        bool mostlyPartial;  // whether most keys should refresh part of the text only
    } cases[] = {
        {"shipped HTML queries", shipped(SourceLanguage::html), realisticPage(6), markupSnippets, true},
        {"deep HTML queries", deepHTML(), realisticPage(6), markupSnippets, true},
        {"wide HTML queries", wideHTML(), realisticPage(6), markupSnippets, false},
        {"a stylesheet", shipped(SourceLanguage::css), u16(stylesheet), codeSnippets, true},
        {"a script with tagged templates", shipped(SourceLanguage::javascript), u16(script), codeSnippets, false},
        {"a TypeScript module", shipped(SourceLanguage::typescript), u16(typeScriptModule(30)), codeSnippets, true},
        {"a page with a long script", shipped(SourceLanguage::html), pageWithLongScript(3, 40), scriptSnippets, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.root) << c.name;
        size_t partial = 0;
        for (unsigned seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            IncrementalCheck run{c.root, provider};
            std::mt19937 random(seed);
            SharedText text(c.page);
            // The first check on the unedited text gives the memory full trees.
            run.check(text);
            for (int step = 0; step < 60; ++step) {
                const int edits = random() % 5 == 0 ? 2 : 1;
                for (int k = 0; k < edits; ++k) {
                    const size_t at = random() % (text.size() + 1);
                    // Positions run from 0 to size inclusive. One step in three removes up to 39
                    // units, capped at the text's end, and one insertion in four is empty.
                    const size_t removed = random() % 3 == 0 ? std::min<size_t>(random() % 40, text.size() - at) : 0;
                    const std::u16string inserted =
                        random() % 4 == 0 ? std::u16string() : c.snippets[random() % c.snippets.size()];
                    text = text.replacing(at, removed, inserted);
                    // With two edits, the memory sees each of them as its own update before check
                    // updates it again with the unchanged text.
                    if (edits == 2) run.memory.update(text);
                }
                SCOPED_TRACE(testing::Message() << "step " << step);
                run.check(text);
                if (::testing::Test::HasFatalFailure()) return;
            }
            partial += run.partial;
        }
        if (c.mostlyPartial) {
            // Summed over 4 seeds of 60 checks each, so more than 30 of 240 checks must have
            // queried part of the text only.
            EXPECT_GT(partial, 30u) << c.name;
        }
    }
}

namespace {

std::shared_ptr<const SyntaxLanguageConfiguration> shippedConfiguration(TreeSitterSourceSyntaxAnalyzer& analyzer,
                                                                        SourceLanguage language) {
    // Sets the staged query directory before each configuration is built, for any of the shipped
    // languages.
    analyzer.locator = SourceQueryLocator{{TARNWICK_STAGE_DIR}};
    auto made = analyzer.configuration(language);
    EXPECT_TRUE(made.has_value());
    return made ? *made : nullptr;
}

} // namespace

// Typing in a script or a stylesheet file refreshes what the key changed, as on a page, and gives
// what a full run gives: keys in code, strings and comments opened and closed, keys inside and
// between tagged templates (layers made of several templates), a template's language changed.
TEST(LayeredHighlighter, RefreshingAScriptOrAStylesheetGivesWhatAFullRunGives) {
    TreeSitterSourceSyntaxAnalyzer analyzer;
    auto provider = [&](std::string_view name) { return analyzer.languageProvider(name); };
    // Each edit puts `inserted` in place of `removed` units at `offset` past the first `needle`
    // (at the end of the text for an offset of npos). Where `part` is set, the key deep in a
    // statement, a type or a rule must have queried part of the text only.
    struct Edit {
        const char* name;
        std::u16string_view needle;
        size_t offset;
        size_t removed;
        std::u16string_view inserted;
        bool part = false;
    };
    // Offsets are counted from the start of the needle. "let sum" is 7 units, so x goes before " =
    // 0". "v * 40;" plus 5 puts "2" between 4 and 0, giving 420 in big40, which lies between the
    // templates of 38 and 45. "sheet45 = " is 10 units, so the 3 units "css" become "html" and
    // then go back.
    const Edit scriptEdits[] = {
        {"a letter in a statement", u"let sum = 0;\n  for (const v of list) sum += v * 30;", 7, 0, u"x", true},
        {"and taken out", u"let sumx", 7, 1, u"", true},
        {"a line", u"// Adds 31.", 0, 0, u"const extra = [1, 2];\n  "},
        {"a string opened", u"// Adds 32.", 0, 0, u"\""},
        {"and closed", u"\"// Adds 32.", 0, 0, u"\""},
        {"a comment opened", u"function big33(", 0, 0, u"/* "},
        {"and closed further on", u"function big36(", 0, 0, u" */"},
        {"a key between two tagged templates", u"v * 40;", 5, 0, u"2", true},
        {"a key in a tagged template", u".big-38 {", 5, 0, u"x"},
        {"a template's tag changed", u"sheet45 = css`", 10, 3, u"html"},
        {"and back", u"sheet45 = html`", 10, 4, u"css"},
        {"a tagged template added", u"function big50(", 0, 0, u"const added = css`p { top: 0; }`;\n"},
        {"and its tag taken out", u"added = css`", 8, 3, u""},
        {"a template opened", u"function big52(", 0, 0, u"`"},
        {"and closed", u"function big54(", 0, 0, u"`"},
        {"a key at the start", u"function big0(", 0, 0, u" "},
        {"a key at the end", u"", std::u16string::npos, 0, u";"},
    };
    // "label?: string" is 14 units, so x is typed just before the ';' and then removed. "interface
    // Item30 " is 17 units, which makes the brace the unit removed and put back.
    const Edit typeScriptEdits[] = {
        {"a letter in a type", u"label?: string;\n}\nexport function total20", 14, 0, u"x"},
        {"and taken out", u"label?: stringx", 14, 1, u""},
        {"a type parameter", u"<T extends Item21>", 2, 0, u", U", true},
        {"a string opened", u"// at least 22", 0, 0, u"'"},
        {"and closed", u"'// at least 22", 0, 0, u"'"},
        {"a key in a tagged template", u".t-26 {", 4, 0, u"x"},
        {"a key between tagged templates", u"sum > 27", 6, 0, u"1", true},
        {"an interface's brace taken out", u"interface Item30 {", 17, 1, u""},
        {"and put back", u"interface Item30 ", 17, 0, u"{"},
    };
    // A selector key at offset 2 lands inside ".card", and the next edit removes it again. Strings
    // opened in one rule and closed in the next leave the rules between them inside a string.
    const Edit styleEdits[] = {
        {"a letter in a selector", u".card-20 >", 2, 0, u"x", true},
        {"and taken out", u".cxard-20", 2, 1, u"", true},
        {"a property", u"color: #333; --gap-21", 12, 0, u" margin: 0;", true},
        {"a brace taken out", u"{ color: #333; --gap-22", 0, 1, u""},
        {"and put back", u" color: #333; --gap-22", 0, 0, u"{"},
        {"a comment opened", u".card-23 >", 0, 0, u"/*"},
        {"and closed further on", u".card-25 >", 0, 0, u"*/"},
        {"a string opened", u"--gap-26: 4px", 10, 0, u"\""},
        {"and closed", u"--gap-27: 4px", 10, 0, u"\""},
    };
    struct Case {
        const char* name;
        SourceLanguage language;
        std::string text;
        std::span<const Edit> edits;
    } cases[] = {
        {"a script", SourceLanguage::javascript, longScript(80), scriptEdits},
        {"a TypeScript module", SourceLanguage::typescript, typeScriptModule(60), typeScriptEdits},
        {"a stylesheet", SourceLanguage::css, styleSheet(60), styleEdits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = shippedConfiguration(analyzer, c.language);
        ASSERT_TRUE(root);
        IncrementalCheck run{root, provider};
        SharedText text(u16(c.text));
        run.check(text);
        for (const auto& edit : c.edits) {
            SCOPED_TRACE(edit.name);
            // For an npos offset the needle is not searched for, and the edit goes at the text's
            // end.
            const size_t found = edit.offset == std::u16string::npos ? 0 : text.string().find(edit.needle);
            ASSERT_NE(found, std::u16string::npos);
            const size_t at = edit.offset == std::u16string::npos ? text.size() : found + edit.offset;
            text = text.replacing(at, edit.removed, edit.inserted);
            // The count before the check, so the comparison below tells whether this one check
            // queried part of the text only.
            const size_t partial = run.partial;
            run.check(text);
            if (::testing::Test::HasFatalFailure()) return;
            if (edit.part) {
                EXPECT_GT(run.partial, partial) << "queried the whole text";
            }
        }
    }
}

// A key in the middle of a long script, on a page or in a file of its own, or in a stylesheet
// queries that script or stylesheet around the key only.
TEST(LayeredHighlighter, AKeyInALongScriptOrStylesheetQueriesItsSurroundingsOnly) {
    TreeSitterSourceSyntaxAnalyzer analyzer;
    auto provider = [&](std::string_view name) { return analyzer.languageProvider(name); };
    struct Case {
        const char* name;
        SourceLanguage language;
        std::u16string text;
        std::u16string_view needle;
        size_t offset;
    } cases[] = {
        {"a page's long script", SourceLanguage::html, pageWithLongScript(40, 400), u"let sum = 0;", 7},
        {"a script", SourceLanguage::javascript, u16(longScript(400)), u"let sum = 0;", 7},
        {"a TypeScript module", SourceLanguage::typescript, u16(typeScriptModule(300)), u"const sum: number", 9},
        {"a stylesheet", SourceLanguage::css, u16(styleSheet(400)), u"color: #333", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IncrementalCheck run{shippedConfiguration(analyzer, c.language), provider};
        SharedText text(c.text);
        run.check(text);
        // The key goes into the first needle past the middle of the text, far from either end.
        const size_t found = text.string().find(c.needle, text.size() / 2);
        ASSERT_NE(found, std::u16string::npos);
        text = text.replacing(found + c.offset, 0, u"x");
        run.check(text);
        // The script's layers of several tagged templates (a few kB here) are parsed again whole.
        EXPECT_LT(run.memory.lastQueriedInjectedBytes, 8'000u);
        // On a page the root's window is the script element: its query meets a handful of nodes.
        if (c.language != SourceLanguage::html) {
            // 4,000 bytes is 2,000 UTF-16 units, a small part of a 400-function script or 400-rule
            // stylesheet.
            EXPECT_LT(run.memory.lastQueriedBytes, 4'000u);
        }
    }
}

// Hundreds of keys, most in a paragraph or the title and now and then in a long script or a
// small one: the scripts' kept trees follow every edit made since they were last parsed, or are
// let go and the script parsed whole, and each key gives what a full run gives.
TEST(LayeredHighlighter, ScriptsKeepFollowingTheTextOverManyKeys) {
    TreeSitterSourceSyntaxAnalyzer analyzer;
    IncrementalCheck run{stagedHTML(analyzer), [&](std::string_view name) { return analyzer.languageProvider(name); }};
    // 6 sections and a 30-function script, so the scripts' trees and the page's tree are all
    // reused many times.
    SharedText text(pageWithLongScript(6, 30));
    run.check(text);
    // Keys go in before a place's text, every so many keys.
    struct Place {
        std::u16string_view needle;
        int every;
    } places[] = {
        {u"linked</a> text", 1},
        {u"Page</title>", 3},  // before every script: their trees must shift
        {u"let sum = 0;", 23},
        {u"const total", 37},
        {u"margin: 0; }", 101},
    };
    for (int key = 1; key <= 600; ++key) {
        // The last place in the list whose interval divides the key wins. Key 69 divides by 3 and
        // 23 and goes into the long script; key 111 (3 × 37) goes before "const total"; key 101
        // goes into the style.
        const Place* place = &places[0];
        for (const Place& other : places) {
            if (key % other.every == 0) place = &other;
        }
        // The search starts from a third of the text and falls back to the start when the needle
        // only occurs earlier.
        const size_t at = text.string().find(place->needle, text.size() / 3);
        const size_t found = at == std::u16string::npos ? text.string().find(place->needle) : at;
        ASSERT_NE(found, std::u16string::npos);
        // Letters typed, and every fourth key one taken out again.
        if (key % 4 == 0 && found > 0 && text.string()[found - 1] == u'k') {
            text = text.replacing(found - 1, 1, u"");
        } else {
            text = text.replacing(found, 0, u"k");
        }
        SCOPED_TRACE(testing::Message() << "key " << key);
        run.check(text);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

#include "TarnwickCore/Syntax/LayeredHighlighter.h"
#include "TarnwickCore/Syntax/SourceSyntaxAnalyzer.h"
#include "TarnwickCore/Text/UTF8.h"

#include <tarnwick_grammars.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace tarnwick;

namespace {

std::shared_ptr<const SyntaxLanguageConfiguration> configuration(const TSLanguage* language, std::string_view highlights,
                                                                 std::string_view injections = "") {
    auto made = SyntaxLanguageConfiguration::make(language, "test", highlights, injections);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().description());
    return made ? *made : nullptr;
}

// Capture names by the text they cover.
std::map<std::string, std::set<std::string>> namesByText(const std::u16string& text, const SyntaxHighlights& h) {
    std::map<std::string, std::set<std::string>> out;
    for (const auto& r : h.ranges) {
        out[u8(text.substr(r.startByte / 2, (r.endByte - r.startByte) / 2))].insert(std::string(h.name(r)));
    }
    return out;
}

using Names = std::set<std::string>;

} // namespace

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
    auto css = configuration(tree_sitter_css(), "(property_name) @property\n(stylesheet) @sheet\n");
    auto js = configuration(tree_sitter_javascript(), "(template_string) @string\n(call_expression) @call\n",
                            R"(((call_expression function: (identifier) @injection.language
                                 arguments: (template_string (string_fragment) @injection.content))
                                (#set! injection.combined)))");
    const std::u16string text = u"css`a { color: red }`;";
    auto highlights = LayeredHighlighter::highlight(text, js, [&](std::string_view name) {
        return name == "css" ? css : nullptr;
    });
    ASSERT_TRUE(highlights);
    std::vector<std::pair<std::string, uint32_t>> order;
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
    const char* injection = R"(((call_expression function: (identifier) @injection.language
                                 arguments: (template_string (string_fragment) @injection.content)) %s))";
    const std::u16string text = u"css`a {`; css`color: red }`;";
    for (bool combinedFlag : {true, false}) {
        std::string query(injection);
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
        std::string query = "((template_string) @injection.content (#set! injection.language \"html\")";
        query += include ? " (#set! injection.include-children))" : ")";
        auto js = configuration(tree_sitter_javascript(), "", query);
        auto highlights = LayeredHighlighter::highlight(text, js, [&](std::string_view) { return html; });
        ASSERT_TRUE(highlights);
        EXPECT_EQ(namesByText(text, *highlights).contains("b"), include) << include;
    }
}

TEST(LayeredHighlighter, UnknownLanguagesAndFailedParsesLeaveTheHostAlone) {
    auto js = configuration(tree_sitter_javascript(), "(identifier) @variable\n",
                            "((regex_pattern) @injection.content (#set! injection.language \"regex\"))");
    const std::u16string text = u"a = /x+/;";
    auto highlights = LayeredHighlighter::highlight(text, js, [](std::string_view) { return nullptr; });
    ASSERT_TRUE(highlights);
    EXPECT_EQ(namesByText(text, *highlights), (std::map<std::string, Names>{{"a", {"variable"}}}));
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
        analyzer.locator = SourceQueryLocator{{TARNWICK_STAGE_DIR}};
        analyzer.maximumDepth = c.maximumDepth;
        auto spans = analyzer.spans(page, "index.html");
        ASSERT_TRUE(spans);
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
    EXPECT_EQ(TreeSitterSourceSyntaxAnalyzer().maximumDepth, 4u);
}

TEST(LayeredHighlighter, ThreadsDoNotChangeTheResult) {
    // Enough scripts and styles to spread the layers over threads, with nested injections.
    std::u16string page = u"<!DOCTYPE html>\n";
    for (int k = 0; k < 40; ++k) {
        const std::u16string n = u16(std::to_string(k));
        page += u"<p class=\"c" + n + u"\">&amp; " + n + u"</p>\n<script>const v" + n +
                u" = html`<style>b { color: red }</style><i>x</i>`; if (v" + n + u") go(" + n + u");</script>\n"
                u"<style>.c" + n + u" > a { margin: " + n + u"px }</style>\n";
    }
    TreeSitterSourceSyntaxAnalyzer analyzer;
    analyzer.locator = SourceQueryLocator{{TARNWICK_STAGE_DIR}};
    auto root = analyzer.configuration(SourceLanguage::html);
    ASSERT_TRUE(root.has_value());
    auto provider = [&](std::string_view name) { return analyzer.languageProvider(name); };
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
             text = text.replacing(0, 0, u"<!-- top -->");
             text = text.replacing(text.size(), 0, u"<p>end</p>\n");
         }},
        {"a comment opened and left open", [&] { text = text.replacing(at(u"<b>"), 0, u"<!-- "); }},
        {"everything replaced", [&] { text = SharedText(u"<html><body><p>Other</p></body></html>\n"); }},
        {"everything removed but a line", [&] { text = text.replacing(0, text.size() - 1, u""); }},
    };
    SyntaxParseMemory memory;
    auto held = memory.lock();
    memory.update(text);
    ASSERT_TRUE(LayeredHighlighter::highlight(memory, *root, provider));
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply();
        memory.update(text);
        EXPECT_EQ(memory.text(), text.string());
        auto fromScratch = LayeredHighlighter::highlight(text.string(), *root, provider);
        auto fromLastTree = LayeredHighlighter::highlight(memory, *root, provider);
        ASSERT_EQ(fromScratch.has_value(), fromLastTree.has_value());
        if (fromScratch) {
            EXPECT_EQ(*fromLastTree, *fromScratch);
        }
    }
}

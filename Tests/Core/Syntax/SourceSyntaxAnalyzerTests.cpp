/*
 * Checks the source syntax analyzer against the grammar bundles staged by the build and against
 * temporary query folders. Paths and injection names pick a language, capture names map to a
 * highlight kind, and tree-sitter byte ranges become UTF-16 spans. Pages in a known language get
 * tree-sitter spans, with script and style contents highlighted through injections. Unknown paths,
 * a missing query folder and a broken query fall back to the HTML scanner. Further tests cover the
 * order in which roots are searched, use from many threads, randomly broken input, how the staged
 * query files are composed, and spans written into a kept parse memory.
 */
#include "TarnwickCore/Syntax/SourceSyntaxAnalyzer.h"
#include "TarnwickCore/Syntax/SyntaxParseMemory.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <tarnwick_grammars.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace tarnwick;

namespace {

using K = HTMLSyntaxKind;

// The bundles staged by the build.
SourceQueryLocator stagedQueries() { return SourceQueryLocator{{TARNWICK_STAGE_DIR}}; }

// The kind the editor shows at the first occurrence of `needle`: the last span covering it.
std::optional<K> shownKind(const std::u16string& text, const std::vector<HTMLSyntaxSpan>& spans,
                           std::string_view needle, size_t skip = 0) {
    // Steps past `skip` earlier matches, so skip 1 finds the second occurrence. If the needle is
    // missing, the expectation below fails and no span can cover npos, so the result stays empty.
    size_t at = text.find(u16(needle));
    for (size_t k = 0; k < skip && at != std::u16string::npos; ++k) at = text.find(u16(needle), at + 1);
    EXPECT_NE(at, std::u16string::npos) << needle;
    std::optional<K> kind;
    // Each covering span overwrites `kind`, so the last one in list order wins. With the order
    // that expectInAscendingOrder checks, that is normally the innermost span.
    for (const auto& s : spans) {
        if (s.range.location <= at && at < s.range.end()) kind = s.kind;
    }
    return kind;
}

// Starts never decrease, and where two spans share a start the longer one comes first, so an
// enclosing span precedes the spans nested in it.
void expectInAscendingOrder(const std::vector<HTMLSyntaxSpan>& spans) {
    for (size_t k = 1; k < spans.size(); ++k) {
        const auto& a = spans[k - 1].range;
        const auto& b = spans[k].range;
        ASSERT_TRUE(a.location < b.location || (a.location == b.location && a.end() >= b.end()))
            << "span " << k << " at " << b.location << " follows one at " << a.location;
    }
}

} // namespace

// Extensions and injection names match without regard to case ('index.HTML', 'app.MJS', 'JS').
// Only the last path component counts, so 'dir.html/LICENSE' gets nothing, and a trailing dot or
// an empty path gives no language. 'cts', 'mts' and 'scss' paths are not recognised, yet 'scss' as
// an injection name maps to CSS.
TEST(SourceLanguage, ByPathAndByInjectionName) {
    struct PathCase {
        const char* path;
        std::optional<SourceLanguage> language;
    } paths[] = {
        {"index.HTML", SourceLanguage::html}, {"docs/about.htm", SourceLanguage::html},
        {"a/style.css", SourceLanguage::css}, {"app.MJS", SourceLanguage::javascript},
        {"x.cjs", SourceLanguage::javascript}, {"x.jsx", SourceLanguage::javascript},
        {"src/main.ts", SourceLanguage::typescript}, {"App.tsx", SourceLanguage::tsx},
        {"main.cts", std::nullopt}, {"main.mts", std::nullopt}, {"style.scss", std::nullopt},
        {"README.md", std::nullopt}, {"data.json", std::nullopt}, {"LICENSE", std::nullopt},
        {"dir.html/LICENSE", std::nullopt}, {"", std::nullopt}, {"archive.", std::nullopt},
    };
    for (const auto& c : paths) EXPECT_EQ(sourceLanguageForPath(c.path), c.language) << c.path;

    struct NameCase {
        const char* name;
        std::optional<SourceLanguage> language;
    } names[] = {
        {"HTML", SourceLanguage::html}, {"css", SourceLanguage::css}, {"scss", SourceLanguage::css},
        {"javascript", SourceLanguage::javascript}, {"JS", SourceLanguage::javascript},
        {"jsx", SourceLanguage::javascript}, {"typescript", SourceLanguage::typescript},
        {"ts", SourceLanguage::typescript}, {"tsx", SourceLanguage::tsx}, {"regex", std::nullopt},
        {"jsdoc", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : names) EXPECT_EQ(sourceLanguageForInjectionName(c.name), c.language) << c.name;
}

// The cases show capture names compared dot-separated component by component, with case kept.
// '..keyword..' still finds keyword, while 'Keyword' and 'keywords' do not. Any name no rule
// accepts, the empty one included, becomes declaration. 'tag.attribute' giving tagName while
// 'attribute' alone gives attributeName shows the tag rule is tried first.
TEST(HTMLSyntaxKind, FromCaptureNames) {
    struct Case {
        const char* name;
        K kind;
    } cases[] = {
        {"comment", K::comment}, {"comment.documentation", K::comment}, {"tag.delimiter", K::tagBracket},
        {"delimiter.tag", K::tagBracket}, {"tag", K::tagName}, {"tag.attribute", K::tagName},
        {"attribute", K::attributeName}, {"string.special", K::string}, {"string", K::string},
        {"keyword.operator", K::keyword}, {"conditional", K::keyword}, {"repeat", K::keyword},
        {"number", K::number}, {"float", K::number}, {"property", K::property},
        {"function.method.call", K::function}, {"method", K::function}, {"function.builtin", K::function},
        {"type.builtin", K::type}, {"constructor", K::type}, {"constant.builtin", K::variable},
        {"variable.parameter", K::variable}, {"identifier", K::variable}, {"operator", K::attributeOperator},
        {"punctuation.bracket", K::punctuation}, {"embedded", K::declaration}, {"escape", K::declaration},
        {"label", K::declaration}, {"boolean", K::declaration}, {"", K::declaration},
        {"..keyword..", K::keyword}, {"Keyword", K::declaration}, {"keywords", K::declaration},
        {"comment.string", K::comment},  // the first rule that applies decides
    };
    for (const auto& c : cases) EXPECT_EQ(htmlSyntaxKind(c.name), c.kind) << c.name;
}

TEST(TreeSitterSourceSyntaxAnalyzer, ByteRangesBecomeUTF16Spans) {
    SyntaxHighlights highlights;
    highlights.names = {"keyword", "string.special"};
    // Offsets are bytes of UTF-16 text, halved into code units. {10,16} becomes location 5, length
    // 3, and {21,27} becomes 10 and 3, with 21 halved down to 10. The zero-width {20,20} range
    // yields no span. The third field picks the name, so index 1, 'string.special', gives
    // K::string.
    highlights.ranges = {{10, 16, 0, 0}, {20, 20, 1, 0}, {21, 27, 1, 1}};
    auto spans = TreeSitterSourceSyntaxAnalyzer::spans(highlights);
    EXPECT_EQ(spans, (std::vector<HTMLSyntaxSpan>{{K::keyword, {5, 3}}, {K::string, {10, 3}}}));
    EXPECT_TRUE(TreeSitterSourceSyntaxAnalyzer::spans(SyntaxHighlights{}).empty());
}

TEST(SourceSyntaxAnalyzer, HTMLPageWithScriptAndStyleGetsInjectedHighlights) {
    const std::u16string page = u16(
        "<!DOCTYPE html>\n<p class=\"a\">Hi</p>\n"
        "<script>\nfunction greet(name) { return `Hi ${name}` + 42; }\n</script>\n"
        "<style>p { color: red; }</style>\n");
    SourceSyntaxAnalyzer analyzer(stagedQueries());
    // The script and style contents are highlighted by the JavaScript and CSS grammars through the
    // HTML injections, which is why 'function', '42' and 'color' get keyword, number and property.
    auto spans = analyzer.spans(page, "index.html");
    expectInAscendingOrder(spans);
    EXPECT_EQ(shownKind(page, spans, "class"), K::attributeName);
    EXPECT_EQ(shownKind(page, spans, "script"), K::tagName);
    EXPECT_EQ(shownKind(page, spans, "function"), K::keyword);
    EXPECT_EQ(shownKind(page, spans, "greet"), K::function);
    EXPECT_EQ(shownKind(page, spans, "return"), K::keyword);
    EXPECT_EQ(shownKind(page, spans, "`Hi"), K::string);
    EXPECT_EQ(shownKind(page, spans, "42"), K::number);
    EXPECT_EQ(shownKind(page, spans, "color"), K::property);
    EXPECT_EQ(shownKind(page, spans, "style"), K::tagName);
    // No scanner kinds: these come from tree-sitter.
    for (const auto& s : spans) {
        EXPECT_NE(s.kind, K::attributeValue);
        EXPECT_NE(s.kind, K::entity);
    }
    // Only the script element yields a fold region here; the paragraph and the style element do
    // not.
    auto regions = analyzer.foldRegions(page, "index.html");
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].tagName, "script");
    // Same result on a second call, from the kept configurations.
    EXPECT_EQ(analyzer.spans(page, "index.html"), spans);
}

TEST(SourceSyntaxAnalyzer, TSXFile) {
    const std::u16string source = u16(
        "import { useState } from \"react\";\n"
        "interface Props { label: string; count?: number }\n"
        "export function Counter({ label }: Props): JSX.Element {\n"
        "  const [n, setN] = useState<number>(0); // state\n"
        "  return <button className=\"big\" onClick={() => setN(n + 1)}>{label}</button>;\n"
        "}\n");
    SourceSyntaxAnalyzer analyzer(stagedQueries());
    auto spans = analyzer.spans(source, "src/Counter.tsx");
    expectInAscendingOrder(spans);
    EXPECT_EQ(shownKind(source, spans, "interface"), K::keyword);
    EXPECT_EQ(shownKind(source, spans, "Props"), K::type);
    EXPECT_EQ(shownKind(source, spans, "string"), K::type);
    EXPECT_EQ(shownKind(source, spans, "\"react\""), K::string);
    // Skip 1 passes over the import so that the call is checked. Likewise, 'number' with skip 1 is
    // the type argument of useState rather than the one in Props, and '0)' finds the literal
    // argument.
    EXPECT_EQ(shownKind(source, spans, "useState", 1), K::function);
    EXPECT_EQ(shownKind(source, spans, "number", 1), K::type);
    EXPECT_EQ(shownKind(source, spans, "// state"), K::comment);
    EXPECT_EQ(shownKind(source, spans, "\"big\""), K::string);
    EXPECT_EQ(shownKind(source, spans, "0)"), K::number);
    // A TSX path is not HTML, so it gets no fold regions, as the fallback test also shows for
    // other languages.
    EXPECT_TRUE(analyzer.foldRegions(source, "src/Counter.tsx").empty());
    // The same text as TypeScript does not parse the JSX, but still highlights.
    EXPECT_FALSE(analyzer.spans(source, "Counter.ts").empty());
}

TEST(SourceSyntaxAnalyzer, LaterPatternsRefineEarlierOnes) {
    // Every identifier is first a variable; later patterns make it a function, a constructor
    // or a constant, and only one span per range remains.
    const std::u16string source = u16("function go() { return new Widget(MAX_SIZE, go, value); }\n");
    SourceSyntaxAnalyzer analyzer(stagedQueries());
    auto spans = analyzer.spans(source, "a.js");
    EXPECT_EQ(shownKind(source, spans, "go"), K::function);
    EXPECT_EQ(shownKind(source, spans, "Widget"), K::type);
    EXPECT_EQ(shownKind(source, spans, "MAX_SIZE"), K::variable);
    EXPECT_EQ(shownKind(source, spans, "value"), K::variable);
    // Ranges are compared only between neighbours. In the ascending order the other tests assert,
    // two spans with the same range would sit next to each other.
    for (size_t k = 1; k < spans.size(); ++k) EXPECT_NE(spans[k].range, spans[k - 1].range);
}

TEST(SourceSyntaxAnalyzer, FallsBackToTheScannerAndFoldsOnlyHTML) {
    const std::u16string page = u16("<div class=\"a\">\n&amp; <b>x</b>\n</div>\n");
    HTMLSyntaxAnalyzer scanner;
    SourceSyntaxAnalyzer staged(stagedQueries());
    // Paths without a language get the scanner's spans and no folds.
    for (const char* path : {"main.cts", "style.scss", "README.md", "data.json", "LICENSE"}) {
        // A path with no language gets exactly the scanner's spans, span for span.
        EXPECT_EQ(staged.spans(page, path), scanner.spans(page)) << path;
        EXPECT_TRUE(staged.foldRegions(page, path).empty()) << path;
    }
    for (const char* path : {"a.css", "a.js", "a.tsx", "a.ts"}) EXPECT_TRUE(staged.foldRegions(page, path).empty());
    // Extension case is ignored for folding too, and the page gives exactly one region.
    EXPECT_EQ(staged.foldRegions(page, "index.HTML").size(), 1u);
    // Empty text gives neither spans nor folds, even when the path names a language.
    EXPECT_TRUE(staged.spans(u"", "index.html").empty());
    EXPECT_TRUE(staged.foldRegions(u"", "index.html").empty());

    // Without the query folder an HTML page gets the scanner's spans and keeps its folds.
    test::TemporaryFolder empty;
    // A root holding no bundles makes every lookup fail, so no HTML configuration is built and
    // both spans and folds come from the scanner.
    SourceSyntaxAnalyzer missing(SourceQueryLocator{{empty.path()}});
    EXPECT_EQ(missing.spans(page, "index.html"), scanner.spans(page));
    EXPECT_EQ(missing.foldRegions(page, "index.html"), scanner.foldRegions(page));
    EXPECT_FALSE(missing.treeSitterAnalyzer.configuration(SourceLanguage::html).has_value());

    // A query file that does not compile also falls back.
    test::TemporaryFolder broken;
    // The pattern lacks its closing parenthesis, so the highlights query cannot compile.
    broken.write("html.bundle/queries/highlights.scm", "(tag_name @tag");
    SourceSyntaxAnalyzer brokenAnalyzer(SourceQueryLocator{{broken.path()}});
    EXPECT_EQ(brokenAnalyzer.spans(page, "index.html"), scanner.spans(page));
}

TEST(SourceSyntaxAnalyzer, MissingQueryFilesAreEmptyQueries) {
    // Only highlights, as the CSS grammar ships: the configuration still works. An empty
    // highlights file gives an empty list, and the scanner is not consulted.
    test::TemporaryFolder folder;
    // The html bundle gets an injections file but no highlights file at all, so its configuration
    // is built with an empty highlights query.
    folder.write("css.bundle/queries/highlights.scm", "(property_name) @property\n");
    folder.write("html.bundle/queries/injections.scm", "");
    SourceSyntaxAnalyzer analyzer(SourceQueryLocator{{folder.path()}});
    const std::u16string css = u"a { color: red }";
    // 'color' starts at unit 4 of 'a { color: red }' and is 5 units long.
    EXPECT_EQ(analyzer.spans(css, "a.css"), (std::vector<HTMLSyntaxSpan>{{K::property, {4, 5}}}));
    // The result is an empty list, not the scanner's spans: a configuration that exists is used
    // even when it highlights nothing.
    EXPECT_TRUE(analyzer.spans(u"<p>x</p>", "index.html").empty());
}

TEST(SourceQueryLocator, SearchesRootsInOrder) {
    test::TemporaryFolder first, second;
    second.write("html.bundle/queries/highlights.scm", "");
    second.write("css.bundle/Contents/Resources/queries/highlights.scm", "");
    second.write("css.bundle/queries/highlights.scm", "");
    first.write("css.bundle/queries/highlights.scm", "");
    // Roots are tried in the order given. html exists only under the second root, so it is found
    // there. css is found under the first root, and the path returned is spelled from first.path()
    // rather than through the '..' root.
    SourceQueryLocator locator{{first.path() / "nested" / "..", first.path(), second.path()}};
    EXPECT_EQ(locator.queriesURL("html"), second.path() / "html.bundle" / "queries");
    EXPECT_EQ(locator.queriesURL("css"), first.path() / "css.bundle" / "queries");
    // When one root holds both layouts, Contents/Resources/queries is preferred over a plain
    // queries folder.
    EXPECT_EQ(SourceQueryLocator{{second.path()}}.queriesURL("css"),
              second.path() / "css.bundle" / "Contents" / "Resources" / "queries");
    auto none = locator.queriesURL("tsx");
    ASSERT_FALSE(none.has_value());
    // A bundle found under no root is reported as an error value holding
    // no_such_file_or_directory.
    EXPECT_EQ(none.error(), std::make_error_code(std::errc::no_such_file_or_directory));
    // The standard roots find the bundles staged next to this test program.
    EXPECT_TRUE(SourceQueryLocator::standard().queriesURL("tsx").has_value());
}

TEST(SourceSyntaxAnalyzer, SameSpansFromManyThreads) {
    std::u16string page;
    for (int k = 0; k < 50; ++k) {
        page += u"<section id=\"s\">\n<script>const MAX = 1; if (window.x) { go(MAX); }</script>\n"
                u"<style>.a > b { margin: 0 auto; }</style>\n</section>\n";
    }
    SourceSyntaxAnalyzer analyzer(stagedQueries());
    // The reference result is computed on this thread before any other thread starts.
    const auto expected = analyzer.spans(page, "index.html");
    std::vector<std::vector<HTMLSyntaxSpan>> results(6);
    {
        // The jthreads join when this block ends, so every result is complete before the
        // comparisons below.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&] {
                // Six threads share one analyzer. Each thread calls it five times and writes only
                // its own vector.
                for (int round = 0; round < 5; ++round) result = analyzer.spans(page, "index.html");
            });
        }
    }
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST(SourceSyntaxAnalyzer, BrokenInputGivesSpansInsideTheText) {
    // Fragments of every language, cut and shuffled, with lone surrogates and CR line ends.
    const char16_t* pieces[] = {u"<script>", u"</script>", u"<style>", u"</style>", u"css`", u"html`", u"`",
                                u"${", u"}", u"{", u"a { color: red }", u"const x = 1;", u"<div class='",
                                u"\"", u"\r", u"\n", u"\xD800", u"\xDC00", u"é", u"/*", u"*/", u"<!--", u"//",
                                u"<b>", u"&amp;", u"=>", u"(", u")", u"<Tag prop={x}>", u"</Tag>", u"'"};
    SourceSyntaxAnalyzer analyzer(stagedQueries());
    // A fixed seed makes every run build the same 150 texts.
    uint32_t seed = 12345;
    // A linear congruential step. The comma operator stores the new seed, then yields bits 16 to
    // 30 of it, a value from 0 to 32767.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 150; ++round) {
        std::u16string text;
        // Each text joins 1 to 60 randomly chosen pieces.
        const int count = 1 + static_cast<int>(next() % 60);
        for (int k = 0; k < count; ++k) text += pieces[next() % std::size(pieces)];
        for (const char* path : {"index.html", "a.css", "a.js", "a.ts", "a.tsx"}) {
            for (const auto& span : analyzer.spans(text, path)) {
                // However the text parses, no span is empty and none reaches past the end of the
                // text.
                ASSERT_GT(span.range.length, 0u) << path;
                ASSERT_LE(span.range.end(), text.size()) << path;
            }
        }
    }
}

TEST(SourceQueryBundles, ComposedFromTheGrammarPackages) {
    const std::filesystem::path modules = TARNWICK_NODE_MODULES;
    const auto js = modules / "tree-sitter-javascript" / "queries";
    const auto ts = modules / "tree-sitter-typescript" / "queries";
    struct Case {
        const char* bundle;
        const char* kind;
        std::vector<std::filesystem::path> sources;  // empty: the file is not shipped
    } cases[] = {
        {"html", "highlights", {modules / "tree-sitter-html/queries/highlights.scm"}},
        {"html", "injections", {modules / "tree-sitter-html/queries/injections.scm"}},
        {"html", "locals", {}},
        {"css", "highlights", {modules / "tree-sitter-css/queries/highlights.scm"}},
        {"css", "injections", {}},
        {"javascript", "highlights", {js / "highlights.scm", js / "highlights-jsx.scm", js / "highlights-params.scm"}},
        {"javascript", "injections", {js / "injections.scm"}},
        {"javascript", "locals", {js / "locals.scm"}},
        {"typescript", "highlights", {ts / "highlights.scm", js / "highlights.scm"}},
        {"typescript", "injections", {js / "injections.scm"}},
        {"typescript", "locals", {ts / "locals.scm", js / "locals.scm"}},
        {"tsx", "highlights", {ts / "highlights.scm", js / "highlights-jsx.scm", js / "highlights.scm"}},
        {"tsx", "injections", {js / "injections.scm"}},
        {"tsx", "locals", {ts / "locals.scm", js / "locals.scm"}},
    };
    for (const auto& c : cases) {
        const auto staged = std::filesystem::path(TARNWICK_STAGE_DIR) / (std::string(c.bundle) + ".bundle") /
                            "queries" / (std::string(c.kind) + ".scm");
        // An empty source list means the bundle must not contain that query file at all.
        if (c.sources.empty()) {
            EXPECT_FALSE(std::filesystem::exists(staged)) << staged;
            continue;
        }
        std::string expected;
        // The staged file is the listed package files joined in this order, each followed by a
        // newline. The order of `sources` therefore matters; for example, TypeScript's own
        // highlights come before the JavaScript ones.
        for (const auto& source : c.sources) expected += test::readFile(source) + "\n";
        EXPECT_EQ(test::readFile(staged), expected) << staged;
    }
}

// One memory analysed again and again writes each analysis's spans over the last one's: every
// analysis gives what the text alone gives, whether it has more spans than the last or fewer,
// and whether tree-sitter or the scanner made them.
TEST(SourceSyntaxAnalyzer, SpansInAKeptBufferAreEachTextsOwn) {
    SourceSyntaxAnalyzer analyzer(stagedQueries());
    SyntaxParseMemory memory;
    // The memory is locked once and stays locked through every step below.
    auto held = memory.lock();
    const std::u16string page = u"<p class=\"a\">one <b>two</b></p>\n<script>let x = 1; f(x);</script>\n";
    struct Step {
        const char* what;
        std::u16string text;
        const char* path;
    } steps[] = {
        {"a page", page, "index.html"},
        {"more of it", page + page + page, "index.html"},
        {"less of it", u"<p>one</p>", "index.html"},
        {"the scanner's", page + page, "notes.unknown"},
        {"tree-sitter's again, fewer", u"<i>x</i>", "index.html"},
        {"a script", u"const a = [1, 2];\nfunction f() { return a; }\n", "app.js"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Each step replaces the memory's text before analysing it. The steps go through longer,
        // shorter, unknown-language and JavaScript texts.
        memory.update(SharedText(step.text));
        // `kept` refers to spans stored in the memory. Comparing them with a fresh analysis of the
        // plain text shows that nothing remains from the previous step's spans.
        const auto& kept = analyzer.spans(memory, step.path);
        EXPECT_EQ(kept, analyzer.spans(std::u16string_view(step.text), step.path));
        EXPECT_FALSE(kept.empty());
    }
}

/*
 * Measures with Google Benchmark what syntax highlighting and folding cost on generated inputs: a
 * page of about 1 MB of HTML, about 1 MB of script, that page with a 250 kB script spliced into
 * its middle, and a 10,000-line TSX file. Each input is built once in a function-local static and
 * shared by every benchmark that asks for it. Bare tree-sitter parses give the floor. The
 * SourceSyntaxAnalyzer and LayeredHighlighter runs show what is spent above it, and the per-key
 * runs replay a one-letter edit against a kept tree. The HTMLSyntaxAnalyzer runs cover the same
 * page plus unterminated-tag texts whose sizes grow tenfold, to expose scanning that is not
 * linear.
 */
#include "TarnwickCore/Syntax/HTMLSyntaxAnalyzer.h"
#include "TarnwickCore/Syntax/SourceSyntaxAnalyzer.h"
#include "TarnwickCore/Syntax/SyntaxParseMemory.h"
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UTF8.h"

#include <benchmark/benchmark.h>
#include <tarnwick_grammars.h>

#include <string>

using namespace tarnwick;

namespace {

// About 1 MB of a real-looking page: markup, inline scripts and styles, entities, comments.
const std::u16string& htmlPage() {
    // Built on the first call and reused after it. A benchmark that calls this inside its timed
    // loop pays the build in its first round, but only when nothing has called it before.
    static const std::u16string page = [] {
        std::string text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Big</title>\n";
        int section = 0;
        // Each round adds a style, a section and a script all numbered n, so class and function
        // names stay distinct. The loop stops at the first round that reaches 1,000,000 bytes, so
        // the page ends a little above that.
        while (text.size() < 1'000'000) {
            const std::string n = std::to_string(section++);
            text += "<style>\n.card-" + n + " > h2 { color: #333; margin: 0 auto; font-size: 1.2rem; }\n"
                    "@media (max-width: 600px) { .card-" + n + " { padding: 4px 8px; } }\n</style>\n";
            text += "<section class=\"card-" + n + "\" id=\"s" + n + "\" data-index=\"" + n + "\">\n"
                    "  <!-- section " + n + " -->\n"
                    "  <h2>Heading &amp; more " + n + "</h2>\n"
                    "  <p>Some <a href=\"/page-" + n + ".html\">linked</a> text &copy; with <b>bold</b> and <img src=\"a.png\" alt=\"\"/>.</p>\n"
                    "  <ul>\n    <li>One</li>\n    <li>Two</li>\n  </ul>\n</section>\n";
            text += "<script>\nfunction update" + n + "(items) {\n  const total = items.reduce((a, b) => a + b.value, 0);\n"
                    "  if (total > 10 && window.ready) { document.title = `Total ${total}`; }\n"
                    "  return { total, count: items.length, label: \"section " + n + "\" };\n}\n</script>\n";
        }
        text += "</body>\n</html>\n";
        return u16(text);
    }();
    return page;
}

// About 1 MB of script as people write it: functions, objects, template strings, and now and then
// a tagged template of CSS.
const std::u16string& scriptFile() {
    static const std::u16string file = [] {
        std::string text = "import { render } from \"./render.js\";\n\n";
        int k = 0;
        while (text.size() < 1'000'000) {
            const std::string n = std::to_string(k++);
            text += "export function update" + n + "(items, options = {}) {\n"
                    "  const total = items.reduce((a, b) => a + b.value, 0);\n"
                    "  if (total > 10 && options.ready) { document.title = `Total ${total}`; }\n"
                    "  // Tells the caller what changed.\n"
                    "  return { total, count: items.length, label: \"section " + n + "\", ok: /^s\\d+$/.test(\"s" + n + "\") };\n}\n\n";
            // k is already one past n here, so the css tagged template follows functions 49, 99,
            // 149 and so on: one in every 50.
            if (k % 50 == 0) text += "const style" + n + " = css`.card-" + n + " { color: red; }`;\n\n";
        }
        return u16(text);
    }();
    return file;
}

// The 1 MB page's markup with a script of about 250 kB in its middle.
const std::u16string& pageWithLargeScript() {
    static const std::u16string page = [] {
        const std::u16string& markup = htmlPage();
        // The cut goes before the first section that starts at or after the middle, so the
        // inserted script sits between two complete sections rather than inside a tag.
        const size_t middle = markup.find(u"<section", markup.size() / 2);
        std::u16string text = markup.substr(0, middle);
        text += u"<script>\n";
        // The first 250,000 UTF-16 units of the script, cut wherever that count ends, which can be
        // inside a function.
        text += scriptFile().substr(0, 250'000);
        text += u"\n}\n</script>\n";
        text += markup.substr(middle);
        return text;
    }();
    return page;
}

// A 10,000-line React component file.
const std::u16string& tsxFile() {
    static const std::u16string file = [] {
        std::string text = "import React, { useState, useEffect } from \"react\";\n\n";
        int lines = 2;
        int k = 0;
        // Components are appended until the running count, starting at two for the import and its
        // blank line and adding 21 per component, reaches 10,000.
        while (lines < 10'000) {
            const std::string n = std::to_string(k++);
            text += "interface Props" + n + " {\n  title: string;\n  count?: number;\n  onSelect: (id: string) => void;\n}\n\n"
                    "export function Card" + n + "({ title, count = 0, onSelect }: Props" + n + "): JSX.Element {\n"
                    "  const [open, setOpen] = useState<boolean>(false);\n"
                    "  useEffect(() => {\n    if (count > 3) setOpen(true);\n  }, [count]);\n"
                    "  // Renders the card.\n"
                    "  return (\n    <div className=\"card\" onClick={() => onSelect(\"" + n + "\")}>\n"
                    "      <h2>{title}</h2>\n      {open && <span>{count * 2}</span>}\n    </div>\n  );\n}\n\n";
            lines += 21;
        }
        return u16(text);
    }();
    return file;
}

void bareParse(benchmark::State& state, const TSLanguage* language, const std::u16string& text) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, language);
    for (auto _ : state) {
        // The text goes in as raw UTF-16 bytes, so the length is in bytes: twice the code units.
        // For example, 1,000,000 units become 2,000,000 bytes.
        TSTree* tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char*>(text.data()),
                                                       static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
        benchmark::DoNotOptimize(tree);
        // Deleting each tree inside the loop keeps freeing it in the measured cost and stops
        // memory from growing across rounds.
        ts_tree_delete(tree);
    }
    ts_parser_delete(parser);
    // Throughput is counted in UTF-16 bytes, the same length the parser was given.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}

// The root parse plus a parse of every script and style element's text with its own grammar:
// the parsing a highlighter of this page cannot avoid.
void bareParseWithScriptsAndStyles(benchmark::State& state, const std::u16string& text) {
    TSParser* parser = ts_parser_new();
    const auto* bytes = reinterpret_cast<const char*>(text.data());
    const auto length = static_cast<uint32_t>(text.size() * 2);
    for (auto _ : state) {
        // Both are reset every round because the embedded parses below leave the parser on
        // JavaScript or CSS, limited to one range. Without the reset, the next root parse would
        // read only that range.
        ts_parser_set_language(parser, tree_sitter_html());
        ts_parser_set_included_ranges(parser, nullptr, 0);
        TSTree* tree = ts_parser_parse_string_encoding(parser, nullptr, bytes, length, TSInputEncodingUTF16LE);
        std::vector<std::pair<const TSLanguage*, TSRange>> embedded;
        TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
        // A depth-first walk with an explicit stack. The cursor only lists the children of each
        // node popped.
        std::vector<TSNode> stack{ts_tree_root_node(tree)};
        while (!stack.empty()) {
            TSNode node = stack.back();
            stack.pop_back();
            const std::string_view type = ts_node_type(node);
            // A raw_text node is recorded as an embedded layer and its children are not walked.
            if (type == "raw_text") {
                const std::string_view parent = ts_node_type(ts_node_parent(node));
                // Any raw_text whose parent is not a script_element is parsed as CSS, so a style
                // element's text goes to the CSS grammar.
                const TSLanguage* language = parent == "script_element" ? tree_sitter_javascript() : tree_sitter_css();
                embedded.emplace_back(language, TSRange{ts_node_start_point(node), ts_node_end_point(node),
                                                        ts_node_start_byte(node), ts_node_end_byte(node)});
                continue;
            }
            ts_tree_cursor_reset(&cursor, node);
            if (ts_tree_cursor_goto_first_child(&cursor)) {
                do stack.push_back(ts_tree_cursor_current_node(&cursor));
                while (ts_tree_cursor_goto_next_sibling(&cursor));
            }
        }
        ts_tree_cursor_delete(&cursor);
        for (const auto& [language, range] : embedded) {
            ts_parser_set_language(parser, language);
            // Each embedded parse gets the whole buffer but only its one range, so byte offsets
            // taken from the HTML tree stay valid without copying the element's text.
            ts_parser_set_included_ranges(parser, &range, 1);
            // The inner tree is deleted at once: only its parse is measured.
            TSTree* inner = ts_parser_parse_string_encoding(parser, nullptr, bytes, length, TSInputEncodingUTF16LE);
            ts_tree_delete(inner);
        }
        ts_tree_delete(tree);
        // One layer for the root parse plus one for each script or style body.
        state.counters["layers"] = static_cast<double>(embedded.size() + 1);
    }
    ts_parser_delete(parser);
}

void analyze(benchmark::State& state, const std::u16string& text, const char* path) {
    SourceSyntaxAnalyzer analyzer;
    size_t count = analyzer.spans(text, path).size();  // compiles the configurations once
    for (auto _ : state) {
        auto spans = analyzer.spans(text, path);
        benchmark::DoNotOptimize(spans.data());
        // count keeps the size from the last round for the spans counter.
        count = spans.size();
    }
    state.counters["spans"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}

// What the editor's worker does after one key on the page: the kept string and tree follow the
// edit, then highlighting and folding. Keys alternate between typing a letter at `needle` (plus
// `offset`), found from the middle of the text on, and taking it out again.
void analyzePerKey(benchmark::State& state, const std::u16string& page, const char* path, std::u16string_view needle,
                   size_t offset) {
    SourceSyntaxAnalyzer analyzer;
    SyntaxParseMemory memory;
    // The handle from lock stays alive until the function returns, across every update and
    // analysis below.
    auto held = memory.lock();
    const SharedText typed(page);
    // The needle must occur in the second half of the text. With u"linked</a> text" and 11 the
    // edit falls just before "text"; with u"const total" and 9 it falls between "tot" and "al".
    const size_t at = page.find(needle, page.size() / 2) + offset;
    // This version has one x inserted at that point. Both versions exist before timing, so each
    // round only swaps between them.
    const SharedText untyped = typed.replacing(at, 0, u"x");
    memory.update(typed);
    // This call happens before timing, so the loop starts with configurations compiled and a tree
    // of the unedited page kept.
    size_t count = analyzer.spans(memory, path).size();  // compiles the configurations, keeps a tree
    bool letter = false;
    for (auto _ : state) {
        // letter turns true in the first round. Odd rounds therefore move memory to the text with
        // the x, and even rounds move it back to the page: each round is a one-letter edit from
        // the text before.
        letter = !letter;
        memory.update(letter ? untyped : typed);
        const auto& spans = analyzer.spans(memory, path);
        auto regions = analyzer.foldRegions(memory, path);
        benchmark::DoNotOptimize(spans.data());
        benchmark::DoNotOptimize(regions.data());
        count = spans.size();
    }
    state.counters["spans"] = static_cast<double>(count);
}

} // namespace

static void BM_AnalysisPerKey_HTML1MB(benchmark::State& state) {
    analyzePerKey(state, htmlPage(), "index.html", u"linked</a> text", 11);
}
// A key in a statement in the middle of a page's 250 kB script.
static void BM_AnalysisPerKey_HTML1MBLargeScript(benchmark::State& state) {
    analyzePerKey(state, pageWithLargeScript(), "index.html", u"const total", 9);
}
static void BM_AnalysisPerKey_JavaScript1MB(benchmark::State& state) {
    analyzePerKey(state, scriptFile(), "app.js", u"const total", 9);
}
static void BM_BareTreeSitterParse_HTML1MB(benchmark::State& state) { bareParse(state, tree_sitter_html(), htmlPage()); }
static void BM_BareTreeSitterParseWithScriptsAndStyles_HTML1MB(benchmark::State& state) {
    bareParseWithScriptsAndStyles(state, htmlPage());
}
static void BM_SourceSyntaxAnalyzer_HTML1MB(benchmark::State& state) { analyze(state, htmlPage(), "index.html"); }
// The same work as the analyzer on one thread: what it costs in processor time.
static void BM_LayeredHighlighterOneThread_HTML1MB(benchmark::State& state) {
    TreeSitterSourceSyntaxAnalyzer analyzer;
    auto root = analyzer.configuration(SourceLanguage::html);
    // Without an HTML configuration the benchmark is marked skipped and returns before the timed
    // loop.
    if (!root) {
        state.SkipWithError("no HTML query bundle");
        return;
    }
    // The provider refers to the analyzer by reference, which holds because both live in this
    // function for every highlight call.
    auto provider = [&](std::string_view name) { return analyzer.languageProvider(name); };
    size_t count = 0;
    for (auto _ : state) {
        auto highlights = LayeredHighlighter::highlight(htmlPage(), *root, provider, 4, 1);
        // A highlight that yields nothing counts as zero ranges.
        count = highlights ? highlights->ranges.size() : 0;
    }
    state.counters["ranges"] = static_cast<double>(count);
}

static void BM_BareTreeSitterParse_TSX10kLines(benchmark::State& state) { bareParse(state, tree_sitter_tsx(), tsxFile()); }
static void BM_SourceSyntaxAnalyzer_TSX10kLines(benchmark::State& state) { analyze(state, tsxFile(), "App.tsx"); }

static void BM_HTMLScannerSpans_HTML1MB(benchmark::State& state) {
    HTMLSyntaxAnalyzer scanner;
    size_t count = 0;
    for (auto _ : state) {
        auto spans = scanner.spans(htmlPage());
        benchmark::DoNotOptimize(spans.data());
        count = spans.size();
    }
    state.counters["spans"] = static_cast<double>(count);
    // kIsRate divides the spans of all rounds by the elapsed time, giving spans per second.
    state.counters["spans/s"] = benchmark::Counter(static_cast<double>(count * state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * htmlPage().size() * 2));
}

static void BM_HTMLScannerFoldRegions_HTML1MB(benchmark::State& state) {
    HTMLSyntaxAnalyzer scanner;
    size_t count = 0;
    for (auto _ : state) {
        auto regions = scanner.foldRegions(htmlPage());
        benchmark::DoNotOptimize(regions.data());
        count = regions.size();
    }
    state.counters["regions"] = static_cast<double>(count);
}

// Texts whose tags never end: linear work takes milliseconds; a rescan per "<" would take
// minutes. Aim: 200,000 of them under 50 ms of CPU, about ten times 20,000.
static void BM_HTMLScanner_UnterminatedTags(benchmark::State& state) {
    std::u16string text;
    // range(0) copies of "<a ", three units each, so 200,000 copies give 600,000 units with no '>'
    // anywhere.
    for (int64_t k = 0; k < state.range(0); ++k) text += u"<a ";
    for (auto _ : state) {
        // A fresh analyzer each round, so nothing worked out for the text in one round carries
        // into the next.
        HTMLSyntaxAnalyzer analyzer;
        auto spans = analyzer.spans(text);
        auto regions = analyzer.foldRegions(text);
        benchmark::DoNotOptimize(spans.data());
        benchmark::DoNotOptimize(regions.data());
    }
}

static void BM_HTMLScanner_TagsIntoOneUnclosedQuote(benchmark::State& state) {
    std::u16string text;
    // 100,000 tags of nine units, none closed by '>', then one lone quote: 900,001 units in all.
    for (int k = 0; k < 100'000; ++k) text += u"<a b='x' ";
    text += u"'";
    for (auto _ : state) {
        HTMLSyntaxAnalyzer analyzer;
        auto spans = analyzer.spans(text);
        benchmark::DoNotOptimize(spans.data());
        benchmark::DoNotOptimize(analyzer.foldRegions(text).data());
    }
}

// A page whose first tag is cut off by the end (a quote never closed) is read again inside it,
// where its complete tags keep their spans; tags cut off after it (every "<a " without ">")
// must not each read the tail again. Linear: ten times the text, about ten times the time.
static void BM_HTMLScanner_CutOffTagThenMarkupAndUnterminatedTags(benchmark::State& state) {
    // The quote after href never closes, so this tag's '>' falls inside the quote and the tag runs
    // on to the end of the text.
    std::u16string text = u"<a href='x>";
    for (int64_t k = 0; k < state.range(0); ++k) text += u"<p class=c>t</p>";
    // With range 10,000 the text is 11 + 16 × 10,000 + 3 × 10,000 = 190,011 units.
    for (int64_t k = 0; k < state.range(0); ++k) text += u"<a ";
    size_t count = 0;
    for (auto _ : state) {
        HTMLSyntaxAnalyzer analyzer;
        auto spans = analyzer.spans(text);
        benchmark::DoNotOptimize(spans.data());
        count = spans.size();
    }
    // Reporting the length lets the time be compared against text size across the three ranges.
    state.counters["units"] = static_cast<double>(text.size());
    state.counters["spans"] = static_cast<double>(count);
}

// Three sizes ten times apart. If the scanning is linear, each time is about ten times the one
// before.
BENCHMARK(BM_HTMLScanner_UnterminatedTags)->Arg(20'000)->Arg(200'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTMLScanner_CutOffTagThenMarkupAndUnterminatedTags)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTMLScanner_TagsIntoOneUnclosedQuote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTreeSitterParse_HTML1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTreeSitterParseWithScriptsAndStyles_HTML1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceSyntaxAnalyzer_HTML1MB)->Unit(benchmark::kMillisecond);
// Every thread of the process counts: injected layers may be spread over several.
BENCHMARK(BM_AnalysisPerKey_HTML1MB)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisPerKey_HTML1MBLargeScript)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisPerKey_JavaScript1MB)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayeredHighlighterOneThread_HTML1MB)->Unit(benchmark::kMillisecond);
// The TSX pair sets a bare parse with the TSX grammar beside the analyzer, which is given only the
// text and the name App.tsx.
BENCHMARK(BM_BareTreeSitterParse_TSX10kLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceSyntaxAnalyzer_TSX10kLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTMLScannerSpans_HTML1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTMLScannerFoldRegions_HTML1MB)->Unit(benchmark::kMillisecond);

#pragma once
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tarnwick::test {

// About 1 MB of ordinary markup: nested sections with attributes, text, comments, a style and a
// script, so both the scanner and the injected languages have work.
inline std::u16string largeMarkedUpPage() {
    std::u16string page = u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Large</title>\n"
                          u"<style>\nbody { margin: 0; color: #333; }\n.card { padding: 4px; }\n</style>\n</head>\n<body>\n";
    for (int i = 0; page.size() < 1'000'000; ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string n(digits.begin(), digits.end());
        page += u"<section class=\"card\" id=\"s" + n + u"\">\n"
                u"  <h2 title=\"Heading " + n + u"\">Section " + n + u" &amp; more</h2>\n"
                u"  <!-- note " + n + u" -->\n"
                u"  <p>Some <em>text</em> with a <a href=\"/page" + n + u".html\">link</a>.</p>\n"
                u"  <ul>\n    <li>One</li>\n    <li>Two</li>\n  </ul>\n"
                u"</section>\n";
    }
    page += u"<script>\nconst items = [1, 2, 3].map((x) => x * 2);\nconsole.log(items);\n</script>\n</body>\n</html>\n";
    return page;
}

// A page of about 3 KB: paragraphs with a link each to the next of twenty pages "page-NN.html";
// `head` goes into the head after the title.
inline std::string smallLinkedPage(int index, std::string_view head = "") {
    std::string page = fmt::format("<!doctype html>\n<html>\n<head><title>Page {}</title>{}</head>\n<body>\n<h1>Page {}</h1>\n",
                                   index, head, index);
    for (int p = 0; page.size() < 3000; ++p)
        page += fmt::format("<p>Paragraph {} of page {}, with <a href=\"page-{:02}.html\">a link</a>.</p>\n", p, index,
                            (index + 1) % 20);
    return page + "</body>\n</html>\n";
}

// About 1 MB of plain sections, as a catalogue page: what the window tests type into.
inline std::string oneMegabyteCatalogue() {
    std::string page = "<!doctype html>\n<html>\n<head><title>Catalogue</title></head>\n<body>\n";
    for (int i = 0; page.size() < 1'000'000; ++i)
        page += fmt::format("<section id=\"s{}\" class=\"card\"><h2>Item {}</h2><p>Text of item {}.</p></section>\n", i, i, i);
    return page + "</body>\n</html>\n";
}

// About 1 MB of one-line rows, each a div holding a span.
inline std::string oneMegabyteOfRows() {
    std::string page = "<!DOCTYPE html>\n<html>\n<body>\n";
    for (int i = 0; page.size() < 1'000'000; ++i)
        page += "<div class=\"row\" id=\"r" + std::to_string(i) + "\"><span>cell " + std::to_string(i) + "</span></div>\n";
    return page + "</body>\n</html>\n";
}

// A page of `megabytes` of ordinary markup written straight to `folder`/index.html.
inline std::filesystem::path writeHugePage(const std::filesystem::path& folder, size_t megabytes) {
    auto path = folder / "index.html";
    std::ofstream out(path, std::ios::binary);
    out << "<!doctype html>\n<html>\n<head><title>Huge</title></head>\n<body>\n";
    std::string block;
    for (int i = 0; block.size() < (1 << 20); ++i)
        block += fmt::format("<section id=\"s{}\" class=\"card\"><h2>Item {}</h2><p>Text of item {}.</p></section>\n", i, i, i);
    for (size_t i = 0; i < megabytes; ++i) out << block;
    out << "</body>\n</html>\n";
    return path;
}

} // namespace tarnwick::test

#pragma once
#include <string>

namespace tarnwick::test {

// 2,000 sections of ten elements each: 20,000 elements below the body.
inline std::string twentyThousandElements() {
    std::string html = "<!doctype html><html><head><title>Large</title><style>body { margin: 0; font: 14px sans-serif; }"
                       ".badge::before { content: attr(data-label); }</style></head><body>\n";
    for (int i = 0; i < 2000; ++i) {
        std::string n = std::to_string(i);
        html += "<section class=\"card c" + n + "\"><h2>Section " + n + "</h2><p>Text of " + n +
                " with <b>bold</b> and <a href=\"p" + n + ".html\">a link</a>.</p><ul><li>One</li><li>Two</li>"
                "<li>Three</li></ul><span class=\"badge\" data-label=\"New " + n + "\">Deal</span></section>\n";
    }
    return html + "</body></html>\n";
}

inline std::string tenThousandLinks() {
    std::string html = "<!doctype html><html><head><title>Links</title></head><body>\n";
    for (int i = 0; i < 10000; ++i) {
        std::string n = std::to_string(i);
        html += "<a href=\"" + (i % 2 ? "https://example.com/" + n : "page" + n + ".html") + "\">Link " + n + "</a>\n";
    }
    return html + "</body></html>\n";
}

} // namespace tarnwick::test

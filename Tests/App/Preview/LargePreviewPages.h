#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumPreviewDirective.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::test {

// 2,000 sections of ten elements each: 20,000 elements below the body. `styled` adds the style
// that paints each badge's ::before from its data-label.
inline std::string twentyThousandElements(bool styled = true) {
    std::string html = styled ? "<!doctype html><html><head><title>Large</title><style>body { margin: 0; font: 14px sans-serif; }"
                                ".badge::before { content: attr(data-label); }</style></head><body>\n"
                              : "<!doctype html><html><head><title>Large</title></head><body>\n";
    for (int i = 0; i < 2000; ++i) {
        std::string n = std::to_string(i);
        html += "<section class=\"card c" + n + "\"><h2>Section " + n + "</h2><p>Text of " + n +
                " with <b>bold</b> and <a href=\"p" + n + ".html\">a link</a>.</p><ul><li>One</li><li>Two</li>"
                "<li>Three</li></ul><span class=\"badge\" data-label=\"New " + n + "\">Deal</span></section>\n";
    }
    return html + "</body></html>\n";
}

// The records of a fence over the whole of `html`, one per element below the head as the
// collector sends them, each 5 points below the one before; `bottom` is the last one's top.
inline std::vector<CorvallumDOMRecord> fenceRecordsOfEveryElement(std::u16string_view html, double& bottom) {
    std::vector<CorvallumDOMRecord> records;
    double y = 0;
    for (const auto& tag : HTMLTagIndexer().index(html)) {
        if (tag.tagName == u"html" || tag.tagName == u"head" || tag.tagName == u"title") continue;
        CorvallumDOMRecordFields f{};
        f.tagName = tag.tagName;
        f.rect = {0, y += 5, 900, 20};
        f.textSnippet = tag.innerText;
        f.classList = tag.classes;
        for (const auto& [name, attribute] : tag.attributes) f.attributes[name] = attribute.value;
        f.ancestorTags = tag.ancestorTags.names();
        f.ancestorSignatures = f.ancestorTags;
        f.siblingIndex = tag.siblingIndex;
        f.isVisible = true;
        records.emplace_back(std::move(f));
    }
    bottom = y;
    return records;
}

// The preview effect for ten of a fence's `records`, none with an id, so the effect script scores
// every element of their tag (mostly list items and bold runs, from the 20,000-element page).
inline CorvallumPreviewDirective tenHiddenCandidatesWithoutIDs(const std::vector<CorvallumDOMRecord>& records) {
    CorvallumPreviewDirective directive;
    const std::u16string tags[] = {u"h2", u"p", u"b", u"a", u"li", u"ul", u"section", u"span"};
    for (const auto& record : records) {
        if (directive.hiddenCandidates.size() == 10) break;
        if (record.pseudoElement || std::find(std::begin(tags), std::end(tags), record.tagName) == std::end(tags)) continue;
        if (directive.hiddenCandidates.size() % 3 == 0 && record.tagName != u"li" && record.tagName != u"b") continue;
        directive.hiddenCandidates.emplace_back(UUID(), CorvallumCandidateKind::unknown, u"", CorvallumConfidence::container, record,
                                                std::nullopt, 1, u"");
    }
    return directive;
}

inline std::string tenThousandLinks() {
    std::string html = "<!doctype html><html><head><title>Links</title></head><body>\n";
    for (int i = 0; i < 10000; ++i) {
        std::string n = std::to_string(i);
        html += "<a href=\"" + (i % 2 ? "https://example.com/" + n : "page" + n + ".html") + "\">Link " + n + "</a>\n";
    }
    return html + "</body></html>\n";
}

// A slide deck as presentation libraries lay one out: forty slides on a scaled, 3-D transformed
// stage; the present slide and its neighbours are laid out (the neighbours invisible), the rest
// are not displayed. Each slide holds a heading, a highlighted code block of 54 lines (about 380
// spans and line numbers) and a list: a fence over the shown slide (at `present`) brings about
// 400 records. With `fade`, the neighbours lie under the shown slide instead of beside it.
inline std::string slideDeck(int present = 20, bool fade = false) {
    std::string html =
        "<!doctype html><html><head><title>Deck</title><style>"
        "*, *::before, *::after { box-sizing: border-box; } body { margin: 0; font: 14px sans-serif; }"
        ".reveal { position: relative; width: 1000px; height: 780px; overflow: hidden; perspective: 600px; }"
        ".slides { position: absolute; left: 50%; top: 50%; width: 960px; height: 760px; margin: -380px 0 0 -480px;"
        " transform: scale(0.96); transform-style: preserve-3d; }"
        ".slides > section { position: absolute; left: 0; top: 0; width: 100%; transform-style: preserve-3d; display: none; }"
        ".slides > section.present { display: block; }"
        ".slides > section.past, .slides > section.future { display: block; visibility: hidden; opacity: 0; }"
        + std::string(fade ? "" : ".slides > section.past { transform: translate3d(-100%, 0, 0); } .slides > section.future { transform: translate3d(100%, 0, 0); }") +
        "h2 { margin: 0 0 8px; font-size: 24px; }"
        "pre { margin: 0; font: 11px/14px monospace; } .line::before { content: attr(data-n); color: #999; padding-right: 6px; }"
        ".hljs-keyword { color: #a626a4; } .hljs-string { color: #50a14f; } .hljs-number { color: #986801; }"
        "ul { margin: 8px 0 0; columns: 2; } li::after { content: ''; }"
        "</style></head><body><div class=\"reveal\"><div class=\"slides\">\n";
    for (int s = 0; s < 40; ++s) {
        std::string n = std::to_string(s);
        std::string state = s < present - 1 || s > present + 1 ? "" : s < present ? " class=\"past\"" : s > present ? " class=\"future\"" : " class=\"present\"";
        html += "<section" + state + " data-index=\"" + n + "\"><h2>Slide " + n + "</h2><pre><code class=\"hljs js\">";
        for (int line = 0; line < 54; ++line) {
            std::string l = std::to_string(line);
            html += "<span class=\"line\" data-n=\"" + l + "\"><span class=\"hljs-keyword\">const</span> value" + l +
                    " = <span class=\"hljs-function\">compute</span>(<span class=\"hljs-string\">'slide " + n +
                    "'</span>, <span class=\"hljs-number\">" + l + "</span>, <span class=\"hljs-params\">x</span>);</span>\n";
        }
        html += "</code></pre><ul>";
        for (int item = 0; item < 10; ++item) html += "<li>Point " + std::to_string(item) + " of slide " + n + "</li>";
        html += "</ul></section>\n";
    }
    return html + "</div></div></body></html>\n";
}

} // namespace tarnwick::test

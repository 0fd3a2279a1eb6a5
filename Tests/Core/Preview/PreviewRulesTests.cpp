/*
 * Tests three small preview rules. PreviewContentType picks a MIME type and an optional text
 * encoding from a path's extension, ignoring its case. PreviewMessagePage wraps an escaped message
 * in a fixed six-line HTML page. PreviewReloadRule decides whether a new target and token pair
 * needs a load, and what that load is. The reload test feeds its steps in order and remembers the
 * last target and token only when a step loads, the way a caller holding that state between
 * updates would.
 */
#include "TarnwickCore/Preview/PreviewContentType.h"
#include "TarnwickCore/Preview/PreviewMessagePage.h"
#include "TarnwickCore/Preview/PreviewReloadRule.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PreviewContentType, ChoosesTypeAndEncodingByLowerCasedExtension) {
    struct Case {
        const char* path;
        const char* mimeType;
        const char* encoding; // nullptr: none
    } cases[] = {
        {"/site/index.html", "text/html", "utf-8"},
        {"/site/old.HTM", "text/html", "utf-8"},
        {"/site/STYLE.CSS", "text/css", "utf-8"},
        {"/site/app.js", "text/javascript", "utf-8"},
        {"/site/module.mjs", "text/javascript", "utf-8"},
        {"/site/data.json", "application/json", "utf-8"},
        {"/site/app.js.map", "application/json", nullptr}, // source maps carry no encoding name
        {"/site/icon.svg", "image/svg+xml", "utf-8"},
        {"/site/logo.png", "image/png", nullptr},
        {"/site/photo.jpg", "image/jpeg", nullptr},
        {"/site/photo.JPEG", "image/jpeg", nullptr},
        {"/site/anim.gif", "image/gif", nullptr},
        {"/site/pic.webp", "image/webp", nullptr},
        {"/site/favicon.ico", "image/x-icon", nullptr},
        {"/site/f.woff", "font/woff", nullptr},
        {"/site/f.woff2", "font/woff2", nullptr},
        {"/site/f.ttf", "font/ttf", nullptr},
        {"/site/f.otf", "font/otf", nullptr},
        {"/site/notes.txt", "text/plain", "utf-8"},
        {"/site/LICENSE", "application/octet-stream", nullptr},
        {"/site/archive.tar.gz", "application/octet-stream", nullptr},
        {"/site/v1.2/readme", "application/octet-stream", nullptr}, // a dot in a folder is no extension
        {"/site/trailing.", "application/octet-stream", nullptr},
        {"/site/page.xhtml", "application/octet-stream", nullptr},
    };
    // Paths with no extension, an empty one after a trailing dot, a dot only in a folder name, or
    // an extension not in the table ("gz", "xhtml") all get application/octet-stream and no
    // encoding.
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewContentType::mimeType(c.path), c.mimeType) << c.path;
        auto encoding = PreviewContentType::textEncodingName(c.path);
        // A null encoding in the table means the optional must be empty, not an empty string.
        if (c.encoding) {
            EXPECT_EQ(encoding, std::optional<std::string>(c.encoding)) << c.path;
        } else {
            EXPECT_FALSE(encoding) << c.path;
        }
    }
}

TEST(PreviewMessagePage, IsSixLinesWithTheMessageEscaped) {
    // The page is compared byte for byte and has no newline after the closing html tag. Any change
    // to the style line or indentation breaks this test.
    EXPECT_EQ(PreviewMessagePage::html("Select a page to preview."),
              "<!doctype html>\n"
              "<html>\n"
              "<body style=\"font: 14px system-ui, sans-serif; color: #475569; padding: 24px;\">\n"
              "  <p>Select a page to preview.</p>\n"
              "</body>\n"
              "</html>");

    // escape turns &, < and > into entities and leaves quotes and apostrophes alone. An & is
    // escaped even when it already starts an entity, so "&lt;" becomes "&amp;lt;" and shows as
    // written.
    struct Case {
        const char* message;
        const char* escaped;
    } cases[] = {
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"already &lt; escaped", "already &amp;lt; escaped"}, // shown literally
        {"\"quotes\" and 'apostrophes'", "\"quotes\" and 'apostrophes'"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PreviewMessagePage::escape(c.message), c.escaped) << c.message;
}

TEST(PreviewReloadRule, LoadsOnFirstUpdateAndOnlyWhenTargetOrTokenChanges) {
    auto page = [](const char* id) {
        return PreviewTarget::staticPage(u16(id), *URL::parse(std::string("tarnwick-site://local/") + id));
    };
    UUID first = UUID::random(), second = UUID::random();

    // Both start empty, so the first step always has nothing to compare against and must load.
    std::optional<PreviewTarget> lastTarget;
    std::optional<UUID> lastToken;
    struct Step {
        PreviewTarget target;
        UUID token;
        bool loads;
        const char* why;
    } steps[] = {
        {page("index.html"), first, true, "the first update always loads"},
        {page("index.html"), first, false, "same target, same token"},
        {page("index.html"), second, true, "a new token reloads"},
        {page("about.html"), second, true, "a new target loads with the same token"},
        {PreviewTarget::unavailable(u"Select a page to preview."), second, true, "page to message"},
        {PreviewTarget::unavailable(u"Select a page to preview."), second, false, "same message"},
        {PreviewTarget::unavailable(u"Start Vite Preview to render this frontend project."), second, true,
         "another message is another target"},
        {PreviewTarget::frontendServer(FrontendProjectKind::viteReact, *URL::parse("http://127.0.0.1:5173/")), second,
         true, "dev server"},
    };
    // Steps that do not load leave lastTarget and lastToken unchanged. Later steps are therefore
    // compared against the last loaded pair, not the last step seen.
    for (const auto& step : steps) {
        // Unavailable targets are compared by their message text. Two steps with the same message
        // skip the load, and a different message loads again under the same token.
        bool loads = PreviewReloadRule::needsLoad(lastTarget, lastToken, step.target, step.token);
        EXPECT_EQ(loads, step.loads) << step.why;
        if (loads) {
            lastTarget = step.target;
            lastToken = step.token;
        }
    }
    // A remembered token without a remembered target (never happens in practice) still loads.
    EXPECT_TRUE(PreviewReloadRule::needsLoad(std::nullopt, first, page("index.html"), first));
}

TEST(PreviewReloadRule, LoadsTheTargetURLOrTheMessagePage) {
    // The percent-encoded "%20" in the URL is kept. load hands back the same URL it was given,
    // while the page ID holds the decoded name.
    auto url = *URL::parse("tarnwick-site://local/my%20page.html");
    EXPECT_EQ(std::get<URL>(PreviewReloadRule::load(PreviewTarget::staticPage(u"my page.html", url))), url);
    auto server = *URL::parse("http://127.0.0.1:5173/");
    EXPECT_EQ(std::get<URL>(PreviewReloadRule::load(PreviewTarget::frontendServer(FrontendProjectKind::viteReact, server))),
              server);
    // For an unavailable target, load returns the message page as a string instead of a URL, with
    // the message escaped inside its paragraph.
    auto html = std::get<std::string>(PreviewReloadRule::load(PreviewTarget::unavailable(u"A < B")));
    EXPECT_NE(html.find("<p>A &lt; B</p>"), std::string::npos);
}

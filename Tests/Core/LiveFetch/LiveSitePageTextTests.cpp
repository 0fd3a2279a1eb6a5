/*
 * Checks how a fetched body and its optional Content-Type become editable UTF-16 text or a
 * LiveSiteFetchError, and the sentences those errors print. An empty body fails first whatever the
 * type. A body that decodes as UTF-8 is kept whatever its type. An image type gives notHTML, and
 * HTML that fails UTF-8 reports any declared character set.
 */
#include "TarnwickCore/LiveFetch/LiveSitePageText.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Source = LiveSiteFetchError::CharsetSource;

TEST(LiveSitePageText, AcceptsUTF8TextAndNamesWhyAnythingElseIsRefused) {
    const std::string latin1Page = "<!doctype html><meta charset=\"iso-8859-1\"><title>Caf\xe9</title>";
    // The explicit length of 16 keeps the embedded NUL bytes that a plain C string would cut off.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> contentType;
        std::expected<std::u16string, LiveSiteFetchError> expected;
    };
    // The server's charset wins over the page's. Parameter names match case-insensitively, and
    // quotes are stripped while the name keeps its case. A meta tag counts only within the first
    // 1024 bytes, and charset= outside one is ignored. A media type is trimmed, lowercased and
    // stripped of parameters, and XHTML counts as HTML.
    const std::vector<Case> cases{
        {"utf-8 page", "<p>Caf\xc3\xa9</p>", "text/html", u"<p>Caf\u00e9</p>"},
        // What decodes as UTF-8 is kept whatever the server calls it.
        {"utf-8 body of another type", "plain", "application/octet-stream", u"plain"},
        {"empty", "", "text/html", std::unexpected(LiveSiteFetchError::emptyHTML())},
        {"empty image", "", "image/png", std::unexpected(LiveSiteFetchError::emptyHTML())},
        {"page declares its set", latin1Page, "text/html",
         std::unexpected(LiveSiteFetchError::notUTF8("iso-8859-1", Source::page))},
        {"page without a type", latin1Page, std::nullopt,
         std::unexpected(LiveSiteFetchError::notUTF8("iso-8859-1", Source::page))},
        {"server's set comes first", latin1Page, "Text/HTML; Charset=\"Windows-1252\"",
         std::unexpected(LiveSiteFetchError::notUTF8("Windows-1252", Source::server))},
        {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">\xf0", "text/html",
         std::unexpected(LiveSiteFetchError::notUTF8("koi8-r", Source::page))},
        {"xhtml", "<p>\xe9</p>", "application/xhtml+xml", std::unexpected(LiveSiteFetchError::notUTF8())},
        {"nothing declared", "caf\xe9", "text/html", std::unexpected(LiveSiteFetchError::notUTF8())},
        {"charset outside a meta tag", "<p>charset=latin1 \xe9</p>", "text/html",
         std::unexpected(LiveSiteFetchError::notUTF8())},
        {"meta past the first 1024 bytes", std::string(1024, ' ') + "<meta charset=latin1>\xe9", "text/html",
         std::unexpected(LiveSiteFetchError::notUTF8())},
        {"a name is cut at the first odd character", "<meta charset=\"a<script>\">\xe9", "text/html",
         std::unexpected(LiveSiteFetchError::notUTF8("a", Source::page))},
        {"image", png, "image/png", std::unexpected(LiveSiteFetchError::notHTML("image/png"))},
        {"image with parameters", png, " IMAGE/PNG ; q=1", std::unexpected(LiveSiteFetchError::notHTML("image/png"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = LiveSitePageText::decode(c.body, c.contentType);
        // Comparing presence first stops the case before the wrong side of an expected value is
        // read.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected);
        } else {
            EXPECT_EQ(decoded.error(), c.expected.error()) << u8(decoded.error().description());
        }
    }
}

// The notUTF8 sentence says whether the page or the server declared the set, and has its own
// wording when nothing was declared.
TEST(LiveSitePageText, MessagesSayTheReason) {
    EXPECT_EQ(LiveSiteFetchError::emptyHTML().description(), u"The fetched page was empty.");
    EXPECT_EQ(LiveSiteFetchError::notUTF8("iso-8859-1", Source::page).description(),
              u"The fetched page is not valid UTF-8 text; the page declares the character set iso-8859-1. Only UTF-8 "
              u"pages can be edited.");
    EXPECT_EQ(LiveSiteFetchError::notUTF8("Shift_JIS", Source::server).description(),
              u"The fetched page is not valid UTF-8 text; the server declares the character set Shift_JIS. Only UTF-8 "
              u"pages can be edited.");
    EXPECT_EQ(LiveSiteFetchError::notUTF8().description(),
              u"The fetched page is not valid UTF-8 text and declares no character set. Only UTF-8 pages can be "
              u"edited.");
    EXPECT_EQ(LiveSiteFetchError::notHTML("image/png").description(),
              u"The fetched page is not HTML: the server sent it as image/png.");
}

} // namespace

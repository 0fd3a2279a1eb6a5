/*
 * Checks that a URL splits into scheme, host, path, query and fragment, and that the percent
 * decoding and encoding helpers behave as expected, using fixed strings.
 */
#include "TarnwickCore/Text/URL.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(URL, SplitsTheGenericComponents) {
    auto url = URL::parse("http://user@127.0.0.1:5173/a%20b/c.html?x=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    // The user part and port are not part of host().
    EXPECT_EQ(url->host(), "127.0.0.1");
    EXPECT_EQ(url->percentEncodedPath(), "/a%20b/c.html");
    EXPECT_EQ(url->decodedPath(), u"/a b/c.html");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "top");

    auto relative = URL::parse("about:blank");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme(), "about");
    // "about:blank" has no authority, so host is absent rather than an empty string.
    EXPECT_FALSE(relative->host().has_value());
    // A relative reference parses with an empty scheme.
    EXPECT_EQ(URL::parse("../a.html")->scheme(), "");
    EXPECT_EQ(URL::parse("tarnwick-site://local")->percentEncodedPath(), "");

    EXPECT_FALSE(URL::parse("a b").has_value());
    EXPECT_FALSE(URL::parse("a\nb").has_value());
}

TEST(URL, PercentDecodingRefusesBrokenEscapes) {
    EXPECT_EQ(URL::removingPercentEncoding(u"My%20Page.html"), u"My Page.html");
    EXPECT_EQ(URL::removingPercentEncoding(u"caf%C3%A9"), u"caf\u00E9");
    // A lone "%", non-hex digits or bytes that are not UTF-8 each make decoding fail.
    EXPECT_FALSE(URL::removingPercentEncoding(u"100%").has_value());
    EXPECT_FALSE(URL::removingPercentEncoding(u"%zz").has_value());
    EXPECT_FALSE(URL::removingPercentEncoding(u"%C3").has_value());  // not UTF-8
    // "%" itself becomes %25 and "é" its two UTF-8 bytes, while slashes stay.
    EXPECT_EQ(URL::percentEncodedPathComponent(u"/a b%/\u00E9"), "/a%20b%25/%C3%A9");
}

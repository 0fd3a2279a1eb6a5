#include "TarnwickCore/Frontend/DevServerLoadRetry.h"
#include "TarnwickCore/Frontend/DevServerReadyScanner.h"
#include "TarnwickCore/Frontend/TerminalOutputFilter.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;

namespace {

// Vite 6 as it starts with CI=1 (which picocolors takes as leave to colour): "ready in" dimmed
// around a bold number, "Local" bold before its ":", the port bold inside the cyan address.
const std::u16string vite6 =
    u"\n  \x1b[32m\x1b[1mVITE\x1b[22m v6.3.5\x1b[39m  \x1b[2mready in \x1b[0m\x1b[1m1667\x1b[22m\x1b[2m\x1b[0m ms\x1b[22m\n\n"
    u"  \x1b[32m\u279c\x1b[39m  \x1b[1mLocal\x1b[22m:   \x1b[36mhttp://127.0.0.1:\x1b[1m5174\x1b[22m/\x1b[39m\n"
    u"  \x1b[32m\u279c\x1b[39m  \x1b[1mNetwork\x1b[22m\x1b[2m: use \x1b[22m\x1b[1m--host\x1b[22m\x1b[2m to expose\x1b[22m\n";
// The same words plain, as a server that does not colour prints them, after other output with
// characters outside the basic plane.
const std::u16string plainServer = u"> dev \U0001F680\n\n  VITE v5.4.0  ready in 312 ms\n\n  \u279c  Local:   http://127.0.0.1:5173/\n";

// Where each ready word ends in the text without escapes.
std::vector<size_t> wordEnds(std::u16string_view plain) {
    std::vector<size_t> ends;
    for (auto word : DevServerReadyScanner::readyWords)
        for (size_t at = plain.find(word); at != std::u16string_view::npos; at = plain.find(word, at + 1))
            ends.push_back(at + word.size());
    return ends;
}

// Feeds `output` cut at `cuts` (increasing) to a new scanner and checks that it tells the
// words exactly in the pieces where one ends.
testing::AssertionResult wordsToldWhereTheyEnd(const std::u16string& output, const std::vector<size_t>& cuts) {
    const auto ends = wordEnds(TerminalOutputFilter::plainText(output));
    DevServerReadyScanner scanner;
    size_t start = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : output.size();
        const size_t plainBefore = TerminalOutputFilter::plainText(output.substr(0, start)).size();
        const size_t plainAfter = TerminalOutputFilter::plainText(output.substr(0, end)).size();
        bool expected = false;
        for (size_t wordEnd : ends) expected = expected || (wordEnd > plainBefore && wordEnd <= plainAfter);
        if (scanner.scan(std::u16string_view(output).substr(start, end - start)) != expected)
            return testing::AssertionFailure() << "piece " << i << " [" << start << ", " << end << ") "
                                               << (expected ? "should" : "should not") << " tell the words: " << u8(output);
        start = end;
    }
    return testing::AssertionSuccess();
}

} // namespace

TEST(TerminalOutputFilter, TakesEveryKindOfEscapeOutWhereverThePiecesAreCut) {
    struct Case {
        std::u16string output;
        std::u16string plain;
    } cases[] = {
        {u"\x1b[1mbold\x1b[22m and \x1b[38;5;208morange\x1b[0m", u"bold and orange"},
        {u"\x1b[2K\x1b[1Gline\r\n", u"line\r\n"},                                // erase and move
        {u"\x1b]0;title\aafter", u"after"},                                       // window title, ended by BEL
        {u"\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\ text", u"link text"},       // hyperlink, ended by ESC backslash
        {u"\x1b(Bcharset \x1b" u"7saved\x1b" u"8", u"charset saved"},            // escapes of two or three characters
        {u"\x1b[?25l\u279c hidden cursor \U0001F680", u"\u279c hidden cursor \U0001F680"},
        {u"plain text\n", u"plain text\n"},
        {u"text, then a sequence left open \x1b[3", u"text, then a sequence left open "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalOutputFilter::plainText(c.output), c.plain) << u8(c.output);
        for (size_t cut = 0; cut <= c.output.size(); ++cut) {
            TerminalOutputFilter filter;
            std::u16string plain = filter.feed(std::u16string_view(c.output).substr(0, cut));
            plain += filter.feed(std::u16string_view(c.output).substr(cut));
            EXPECT_EQ(plain, c.plain) << u8(c.output) << " cut at " << cut;
        }
        TerminalOutputFilter filter;
        std::u16string plain;
        for (char16_t unit : c.output) plain += filter.feed(std::u16string_view(&unit, 1));
        EXPECT_EQ(plain, c.plain) << u8(c.output) << " one code unit at a time";
    }

    // A new stream after one left inside a sequence starts as text.
    TerminalOutputFilter filter;
    EXPECT_EQ(filter.feed(u"ok\x1b[1"), u"ok");
    filter.reset();
    EXPECT_EQ(filter.feed(u"23 ms"), u"23 ms");
}

TEST(DevServerReadyScanner, FindsTheWordsColouredAndCutAnywhere) {
    for (const auto* output : {&vite6, &plainServer}) {
        ASSERT_EQ(wordEnds(TerminalOutputFilter::plainText(*output)).size(), 2u) << u8(*output);
        // Whole, then cut once anywhere, then twice anywhere, then one code unit at a time.
        ASSERT_TRUE(wordsToldWhereTheyEnd(*output, {}));
        for (size_t first = 0; first <= output->size(); ++first) {
            ASSERT_TRUE(wordsToldWhereTheyEnd(*output, {first}));
            for (size_t second = first; second <= output->size(); ++second)
                ASSERT_TRUE(wordsToldWhereTheyEnd(*output, {first, second})) << "cut at " << first << " and " << second;
        }
        std::vector<size_t> everyUnit;
        for (size_t cut = 1; cut < output->size(); ++cut) everyUnit.push_back(cut);
        ASSERT_TRUE(wordsToldWhereTheyEnd(*output, everyUnit));
    }
}

TEST(DevServerReadyScanner, TellsEachTimeTheWordsArePrintedAndNothingElse) {
    DevServerReadyScanner scanner;
    // Words with something else in them, or only begun, are not the words.
    for (const char16_t* piece : {u"ready  in 3 ms\n", u"Loca l: x\n", u"ready\nin\n", u"Local :\n", u"ready i", u"s\n",
                                  u"LOCAL: x\n", u"Ready in 3 ms\n", u"Loc"}) {
        EXPECT_FALSE(scanner.scan(piece)) << u8(piece);
    }
    EXPECT_TRUE(scanner.scan(u"\x1b[1mal\x1b[22m:"));
    // Told once: the pieces after it do not tell it again.
    EXPECT_FALSE(scanner.scan(u" "));
    EXPECT_FALSE(scanner.scan(u"http://127.0.0.1:5173/\n"));
    // A server that restarts says so again.
    EXPECT_TRUE(scanner.scan(u"  VITE v6.3.5  ready in 88 ms\n"));
    EXPECT_FALSE(scanner.scan(u"\n"));

    // A new server's output is not joined to the old one's.
    EXPECT_FALSE(scanner.scan(u"  VITE  rea"));
    scanner.reset();
    EXPECT_FALSE(scanner.scan(u"dy in 3 ms\n"));
    EXPECT_FALSE(scanner.scan(u"\x1b[2"));
    scanner.reset();
    EXPECT_TRUE(scanner.scan(u"2mready in 3 ms"));
}

TEST(DevServerLoadRetry, WaitsLongerEachTimeUpToTwoSecondsForAboutAMinute) {
    using std::chrono::milliseconds;
    EXPECT_EQ(DevServerLoadRetry::delay(0), milliseconds(250));
    EXPECT_EQ(DevServerLoadRetry::delay(1), milliseconds(500));
    EXPECT_EQ(DevServerLoadRetry::delay(2), milliseconds(1000));
    milliseconds total{0};
    for (int attempt = 0; attempt < DevServerLoadRetry::attempts; ++attempt) {
        ASSERT_TRUE(DevServerLoadRetry::delay(attempt));
        EXPECT_LE(*DevServerLoadRetry::delay(attempt), milliseconds(2000));
        total += *DevServerLoadRetry::delay(attempt);
    }
    EXPECT_GE(total, milliseconds(50'000));
    EXPECT_LE(total, milliseconds(70'000));
    EXPECT_FALSE(DevServerLoadRetry::delay(DevServerLoadRetry::attempts));
    EXPECT_FALSE(DevServerLoadRetry::delay(-1));
}

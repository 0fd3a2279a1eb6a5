/*
 * Tests small syntax helpers. They check how a line index finds line starts and maps offsets to
 * lines, and that command requests with fresh ids differ even for the same command. They also
 * check which colours some kinds get, and when a large edit must ask for confirmation, counting
 * lines through the line feeds inside the edited range.
 */
#include "TarnwickCore/Syntax/EditSafety.h"
#include "TarnwickCore/Syntax/SourceEditorColors.h"
#include "TarnwickCore/Syntax/SourceEditorCommandRequest.h"
#include "TarnwickCore/Syntax/SourceLineIndex.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>


using namespace tarnwick;

TEST(SourceLineIndex, LineStartsAndLookup) {
    EXPECT_EQ(SourceLineIndex(u"").lineStarts, (std::vector<std::ptrdiff_t>{0}));
    EXPECT_EQ(SourceLineIndex(u"").utf16Length, 0);
    // Lines start after the '\n' at 2, the '\r\n' at 5 and 6, the '\n' at 7 and the '\n' at 11.
    // The lone '\r' at 9 starts no line, so 'x\ry' is one line.
    SourceLineIndex index(u"ab\ncd\r\n\nx\ry\n");
    EXPECT_EQ(index.lineStarts, (std::vector<std::ptrdiff_t>{0, 3, 7, 8, 12}));
    EXPECT_EQ(index.utf16Length, 12);
    struct Case {
        std::ptrdiff_t offset;
        size_t line;
    } cases[] = {{-5, 0}, {0, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {8, 3}, {11, 3}, {12, 4}, {99, 4}};
    for (auto c : cases) EXPECT_EQ(index.lineIndex(c.offset), c.line) << c.offset;
    EXPECT_EQ(SourceLineIndex(u"a\rb").lineStarts.size(), 1u);
}

TEST(SourceEditorCommandRequest, FreshIdsMakeDistinctRequests) {
    auto a = SourceEditorCommandRequest::make("index.html", JumpToLine{3});
    auto b = SourceEditorCommandRequest::make("index.html", JumpToLine{3});
    // Two makes with equal arguments differ only in their fresh ids, so the requests compare
    // unequal while their commands compare equal.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.command, b.command);
    EXPECT_NE(SourceEditorCommand(SelectUTF16Range{1, 2}), SourceEditorCommand(SelectUTF16Range{1, 3}));
    auto copy = a;
    EXPECT_EQ(copy, a);
}

TEST(SourceEditorColors, KindsMapToTheirNamedMembers) {
    EXPECT_EQ(SourceEditorColors::color(HTMLSyntaxKind::tagName), RGBAColor::rgb(0.39, 0.72, 1.0));
    EXPECT_EQ(SourceEditorColors::color(HTMLSyntaxKind::keyword), SourceEditorColors::declaration);
    EXPECT_EQ(SourceEditorColors::color(HTMLSyntaxKind::punctuation), RGBAColor::white(0.72));
    EXPECT_EQ(SourceEditorColors::color(HTMLSyntaxKind::entity), SourceEditorColors::entity);
    EXPECT_EQ(SourceEditorColors::background, (RGBAColor{0.105, 0.105, 0.105, 1}));
}

namespace {

// Joins `count` lines of 'line' with `ending`, with no ending after the last line.
std::u16string linesOf(int count, const char16_t* ending = u"\n") {
    std::u16string text;
    for (int k = 0; k < count; ++k) {
        if (k > 0) text += ending;
        text += u"line";
    }
    return text;
}

// The offset just after the `lineFeeds`-th line ending (0 gives 0).
std::ptrdiff_t afterLineEnd(const std::u16string& text, int lineFeeds) {
    std::ptrdiff_t offset = 0;
    // Each step moves just past the next '\n', which also ends each CR LF pair.
    for (int k = 0; k < lineFeeds; ++k) offset = static_cast<std::ptrdiff_t>(text.find(u'\n', offset)) + 1;
    return offset;
}

} // namespace

// Replacing all 20 lines does not ask, but replacing all 21 does. Within 40 lines, a range
// touching 21 lines asks and one touching 20 does not. An insertion, a paste of the same text and
// a start past the end do not ask, while a negative start and an overlong length are clamped to
// the text.
TEST(EditSafety, LargeEditRule) {
    const auto twenty = linesOf(20);
    const auto twentyOne = linesOf(21);
    const auto forty = linesOf(40);
    const auto all = [](const std::u16string& t) { return static_cast<std::ptrdiff_t>(t.size()); };
    struct Case {
        const char* name;
        const std::u16string& text;
        std::ptrdiff_t location, length;
        std::optional<std::u16string_view> replacement;
        bool asks;
    } cases[] = {
        {"empty text", std::u16string(), 0, 5, std::nullopt, false},
        {"20 lines, all replaced", twenty, 0, all(twenty), u"x", false},
        {"21 lines, all replaced", twentyOne, 0, all(twentyOne), u"x", true},
        {"21 lines, all deleted", twentyOne, 0, all(twentyOne), std::nullopt, true},
        {"21 lines, insertion", twentyOne, 3, 0, std::u16string_view(forty), false},
        // 40 lines: 20 line feeds inside the range make 21 lines (0.525), 19 make 20 (0.5).
        {"21 of 40 lines", forty, 0, afterLineEnd(forty, 20) + 1, u"", true},
        {"20 of 40 lines", forty, 0, afterLineEnd(forty, 19) + 1, u"", false},
        {"same text pasted over itself", forty, 0, all(forty), std::u16string_view(forty), false},
        {"start past the end", forty, all(forty) + 1, 10, u"", false},
        {"negative start clamps to 0", forty, -10, all(forty) + 10, u"", true},
        {"length clamps to the text", forty, 0, 1'000'000, u"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditSafety::largeEditNeedsConfirmation(c.text, c.location, c.length, c.replacement), c.asks)
            << c.name;
    }
}

TEST(EditSafety, LineEndingsAndCanonicalEquality) {
    // CR LF counts like LF; lone CRs end no line (so 30 CR-separated lines are one line).
    const auto crlf = linesOf(21, u"\r\n");
    EXPECT_TRUE(EditSafety::largeEditNeedsConfirmation(crlf, 0, static_cast<std::ptrdiff_t>(crlf.size()), u""));
    const auto cr = linesOf(30, u"\r");
    EXPECT_FALSE(EditSafety::largeEditNeedsConfirmation(cr, 0, static_cast<std::ptrdiff_t>(cr.size()), u""));
    // A canonically equal replacement (composed for decomposed) changes nothing the user sees.
    auto decomposed = linesOf(25) + u"e\u0301";
    auto composed = linesOf(25) + u"\u00E9";
    EXPECT_FALSE(EditSafety::largeEditNeedsConfirmation(decomposed, 0, static_cast<std::ptrdiff_t>(decomposed.size()),
                                                        std::u16string_view(composed)));
}

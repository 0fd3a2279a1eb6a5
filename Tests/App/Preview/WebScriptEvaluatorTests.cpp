#include "TarnwickApp/Views/Preview/WebScriptEvaluator.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {
ScriptEvaluation evaluateForText(PreviewScriptHarness& harness, const std::string& script,
                                 std::function<void(std::string_view)> onPiece = nullptr) {
    std::optional<ScriptEvaluation> answer;
    WebScriptEvaluator::evaluateForText(harness.preview.webView(), script, [&](ScriptEvaluation value) { answer = std::move(value); },
                                        nullptr, std::move(onPiece));
    EXPECT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, 60s)) << script;
    return answer.value_or(std::unexpected("timed out"));
}
} // namespace

// A long text arrives whole and exact, also where a piece would end inside a surrogate pair,
// and the page keeps nothing of it, also when a piece fails; short texts, other values and
// failures arrive as they are.
TEST(WebScriptEvaluator, ALongTextArrivesWholeInPiecesAndLeavesThePageAsItWas) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", "<title>Pieces</title>"}}, u"index.html");
    const size_t piece = WebScriptEvaluator::textPieceLength;
    // A pair straddles the end of the first and of the second piece.
    std::string script = "(function() { return 'a'.repeat(" + std::to_string(piece - 1) + ") + '\\u{1F600}' + 'b'.repeat(" +
                         std::to_string(piece - 2) + ") + '\\u{1F600}' + '\\u00E9'.repeat(1000) + 'end'; })();";
    auto answer = evaluateForText(harness, script);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(*answer && (*answer)->kind == ScriptValue::Kind::text);
    std::string expected = std::string(piece - 1, 'a') + "\xF0\x9F\x98\x80" + std::string(piece - 2, 'b') + "\xF0\x9F\x98\x80";
    for (int i = 0; i < 1000; ++i) expected += "\xC3\xA9";
    expected += "end";
    EXPECT_EQ((*answer)->text.size(), expected.size());
    EXPECT_TRUE((*answer)->text == expected);
    EXPECT_EQ(harness.evaluate("return Object.getOwnPropertyNames(window).filter(n => n.startsWith('__tarnwickAnswer')).length;"), "0");

    // Many pieces, several asked for at once, arrive in their order, and are told in that order
    // as they come.
    const size_t letters = 10 * piece / 26 + 7;
    std::string told;
    size_t pieces = 0;
    auto many = evaluateForText(harness, "'abcdefghijklmnopqrstuvwxyz'.repeat(" + std::to_string(letters) + ");",
                                [&](std::string_view text) {
                                    told += text;
                                    ++pieces;
                                });
    ASSERT_TRUE(many && *many && (*many)->kind == ScriptValue::Kind::text);
    std::string alphabet;
    for (size_t i = 0; i < letters; ++i) alphabet += "abcdefghijklmnopqrstuvwxyz";
    EXPECT_TRUE((*many)->text == alphabet) << (*many)->text.size() << " of " << alphabet.size();
    EXPECT_TRUE(told == alphabet) << told.size() << " of " << alphabet.size();
    EXPECT_EQ(pieces, 11u);
    EXPECT_EQ(harness.evaluate("return Object.getOwnPropertyNames(window).filter(n => n.startsWith('__tarnwickAnswer')).length;"), "0");

    auto shortText = evaluateForText(harness, "'short';");
    ASSERT_TRUE(shortText && *shortText);
    EXPECT_EQ(**shortText, ScriptValue::fromText("short"));
    auto number = evaluateForText(harness, "(function() { return 42; })();");
    ASSERT_TRUE(number && *number);
    EXPECT_EQ(**number, ScriptValue::fromNumber(42));
    auto nothing = evaluateForText(harness, "(function() {})();");
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    auto failure = evaluateForText(harness, "(function() { throw new Error('refused'); })();");
    ASSERT_FALSE(failure);
    EXPECT_NE(failure.error().find("refused"), std::string::npos) << failure.error();

    // A piece that fails fails the whole answer, and the page keeps nothing of the rest either.
    const std::string sabotage = "(function() {\n  const slice = String.prototype.slice;\n  let calls = 0;\n"
                                 "  String.prototype.slice = function() {\n    calls += 1;\n"
                                 "    if (calls === 2) { String.prototype.slice = slice; throw new Error('piece refused'); }\n"
                                 "    return slice.apply(this, arguments);\n  };\n"
                                 "  return 'x'.repeat(" + std::to_string(4 * piece) + ");\n})();";
    auto broken = evaluateForText(harness, sabotage);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("piece refused"), std::string::npos) << broken.error();
    EXPECT_TRUE(runMainLoopUntil([&] {
        return harness.evaluate("return Object.getOwnPropertyNames(window).filter(n => n.startsWith('__tarnwickAnswer')).length;") == "0";
    }, 60s));
}

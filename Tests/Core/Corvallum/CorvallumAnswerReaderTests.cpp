/*
 * Checks that CorvallumAnswerReader, given an answer piece by piece through add and then the whole
 * text in finish, returns exactly what CorvallumJS::decode returns for that text: the same
 * records, or the same error. The answers repeat one template record with a numbered siblingIndex.
 * Another record takes every seventh place. Each answer is split at several piece lengths and read
 * with several span lengths.
 */
#include "TarnwickCore/Corvallum/CorvallumAnswerReader.h"
#include "TarnwickCore/Corvallum/CorvallumJS.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The data-x value holds text shaped like the join between two records, so splitting the raw text
// at that pattern would cut this record apart. The @ is replaced by the record's index.
const std::string record =
    R"({"tagName":"li","rect":{"x":1,"y":2,"width":3,"height":4},"textSnippet":"Item","classList":["a"],)"
    R"("attributes":{"data-x":"},{\"tagName\":"},"ancestorTags":["ul","body","html"],"siblingIndex":@,"isVisible":true})";
// A record holding lists of objects, with the text that stands between two records inside them.
const std::string nested =
    R"({"tagName":"p","rect":{"x":0,"y":0,"width":1,"height":1},"classList":[],"attributes":{},"ancestorTags":[],)"
    R"("isVisible":false,"later":[{"a":1},{"tagName":"b"},{"c":[{"d":2},{"tagName":"e"}]}]})";

std::string answer(int records, const std::string& every) {
    std::string text = " [";
    for (int i = 0; i < records; ++i) {
        if (i > 0) text += ',';
        // Indices 6, 13, 20 and so on take every. In answer(3, record) no index reaches 6, so the
        // three records carry siblingIndex 0, 1 and 2. A record with no @, such as nested, is used
        // unchanged.
        std::string one = i % 7 == 6 ? every : record;
        if (auto at = one.find('@'); at != std::string::npos) one.replace(at, 1, std::to_string(i));
        text += one;
    }
    return text + "] ";
}

} // namespace

// An answer read while its pieces arrive gives what reading it whole gives: the same records in
// the same order, or the same error, wherever the pieces and spans fall.
TEST(CorvallumAnswerReader, ReadsAnAnswerInPiecesAsAWhole) {
    std::string broken = answer(400, record);
    // 16 is the length of "isVisible":true, so only the boolean turns into a string. rfind breaks
    // the last record, and find on the lines below breaks the first.
    broken.replace(broken.rfind(R"("isVisible":true)"), 16, R"("isVisible":"no")");
    std::string early = answer(400, record);
    early.replace(early.find(R"("isVisible":true)"), 16, R"("isVisible":"no")");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"records alone", answer(400, record)},
        {"lists of objects inside records", answer(400, nested)},
        {"a few records", answer(3, record)},
        {"no records", "[]"},
        {"a bad record near the end", broken},
        {"a bad record near the start", early},
        {"a text cut short", answer(400, record).substr(0, 30'000)},
        {"text after the list", answer(400, record) + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto whole = CorvallumJS::decode(std::string_view(c.text));
        for (size_t pieceLength : {1ul, 97ul, 4096ul, c.text.size()}) {
            for (size_t spanLength : {1ul, 1000ul, 10'000ul}) {
                CorvallumAnswerReader reader(spanLength);
                for (size_t at = 0; at < c.text.size(); at += pieceLength)
                    reader.add(std::string_view(c.text).substr(at, pieceLength));
                const auto read = reader.finish(c.text);
                ASSERT_EQ(read.has_value(), whole.has_value()) << pieceLength << " " << spanLength;
                if (whole) ASSERT_TRUE(*read == *whole) << pieceLength << " " << spanLength;
                else ASSERT_EQ(read.error(), whole.error()) << pieceLength << " " << spanLength;
            }
        }
    }
}

// Nothing added: a short answer comes whole.
TEST(CorvallumAnswerReader, ReadsAWholeTextGivenAtTheEnd) {
    const std::string text = answer(20, record);
    auto read = CorvallumAnswerReader().finish(text);
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(*read, *CorvallumJS::decode(std::string_view(text)));
}

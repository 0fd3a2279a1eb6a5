#include "TarnwickCore/Site/DocumentSearchIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;

// Titles and paths below U+0100 are kept a byte a character and the others as UTF-16: a search
// finds each kind with every query, and a character past U+00FF never matches the byte that is
// its low half ("λ" is U+03BB, "»" is U+00BB).
TEST(DocumentSearchIndex, FindsTitlesAndPathsOfEveryScript) {
    const std::vector<std::pair<std::u16string, std::u16string>> titledPaths{
        {u"Café Menu", u"cafe.html"},       {u"Ελληνικά", u"greek.html"},    {u"Quotes »here«", u"quotes.html"},
        {u"Straße", u"strasse.html"},       {u"日本 Page", u"nihon.html"},   {u"About", u"docs/λόγος.html"},
    };
    std::vector<EditableDocument> documents;
    for (const auto& [title, path] : titledPaths)
        documents.emplace_back(path, "/site/" + std::string(path.begin(), path.end()), title, EditableDocumentKind::htmlPage);
    const DocumentSearchIndex index(documents);

    const std::vector<std::pair<std::u16string, std::vector<size_t>>> cases{
        {u"λ", {1, 5}},
        {u"»", {2}},
        {u"CAFÉ", {0}},
        {u"page", {4}},
        {u"本", {4}},
        {u"STRASSE", {3}},
        {u".html", {0, 1, 2, 3, 4, 5}},
        {u"  ", {0, 1, 2, 3, 4, 5}},
        {u"menucafe", {}},  // never across title and path
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(std::string(query.begin(), query.end()));
        EXPECT_EQ(index.matches(query), expected);
    }
}

/*
 * Checks the enum name tables. Each table names every case once and reads each name back to its
 * case, and the lookup functions used elsewhere read the same tables. A local table shows that
 * lookups match names exactly and that a value left out of the table has an empty name.
 */
#include "TarnwickCore/Corvallum/CorvallumCandidateKind.h"
#include "TarnwickCore/Corvallum/CorvallumConfidence.h"
#include "TarnwickCore/Frontend/FrontendProjectKind.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Text/EnumNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tarnwick;

namespace {

// Every case has a name of its own, and the name leads back to the case.
template <typename Table>
void expectEachCaseRoundTrips(const Table& table, size_t expectedCases) {
    const auto cases = table.cases();
    EXPECT_EQ(cases.size(), expectedCases);
    std::set<typename Table::Name> names;
    for (auto each : cases) {
        const auto name = table.name(each);
        EXPECT_FALSE(name.empty());
        // The set catches duplicate names, because insert reports false when the name is already
        // present.
        EXPECT_TRUE(names.insert(name).second) << "two cases share a name";
        EXPECT_EQ(table.value(name), each);
    }
}

TEST(EnumNames, EveryTableNamesEachCaseOnceAndReadsItBack) {
    expectEachCaseRoundTrips(corvallumConfidenceNames, 5);
    expectEachCaseRoundTrips(corvallumCandidateKindNames, 13);
    expectEachCaseRoundTrips(frontendProjectKindNames, 1);
    expectEachCaseRoundTrips(editableDocumentKindNames, 2);
    // The functions the rest of the code calls read the same tables.
    EXPECT_EQ(rawValue(CorvallumConfidence::renderedOnly), u"renderedOnly");
    EXPECT_EQ(corvallumCandidateKind(u"navItem"), CorvallumCandidateKind::navItem);
    EXPECT_EQ(frontendProjectKind(u"viteReact"), FrontendProjectKind::viteReact);
    EXPECT_EQ(editableDocumentKind(u"sourceFile"), EditableDocumentKind::sourceFile);
}

enum class Shade { light, dark, unnamed };

TEST(EnumNames, ALookUpIsExactAndAnUnnamedValueHasNoName) {
    // Only two of Shade's three values are named. The table is built at compile time, which the
    // static_assert below relies on.
    constexpr auto shades = enumNames<Shade, char>({{Shade::light, "light"}, {Shade::dark, "dark"}});
    struct Case {
        const char* text;
        std::optional<Shade> expected;
    };
    // Lookup is exact: different letter case, a trailing space, the empty string and the unnamed
    // value's identifier all give no value.
    for (const Case& c : {Case{"light", Shade::light}, Case{"dark", Shade::dark}, Case{"Dark", std::nullopt},
                          Case{"dark ", std::nullopt}, Case{"", std::nullopt}, Case{"unnamed", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shades.value(c.text), c.expected);
    }
    EXPECT_EQ(shades.name(Shade::unnamed), "");
    // cases() lists just the named values, in the order they were given.
    static_assert(shades.cases() == std::array{Shade::light, Shade::dark});
}

} // namespace

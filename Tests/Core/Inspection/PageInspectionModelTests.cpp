/*
 * Checks that equal inspection values hash alike. It hands expectHashFollowsEquality two
 * separately built copies of each list, whose entries differ from one another in single fields.
 */
#include "TarnwickCore/Inspection/PageInspectionModels.h"
#include "Tests/Support/HashConsistency.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::expectHashFollowsEquality;

TEST(PageInspectionModels, EqualValuesHashAlike) {
    // Besides level and text, the entries separate an absent elementID from an empty one, so
    // nullopt and "" must stay distinct.
    auto headings = [] {
        return std::vector<PageInspectionHeading>{{1, u"Intro", std::nullopt}, {2, u"Intro", std::nullopt},
                                                  {1, u"Outro", std::nullopt}, {1, u"Intro", u"top"}, {1, u"Intro", u""}};
    };
    expectHashFollowsEquality(headings(), headings());

    auto links = [] {
        return std::vector<PageInspectionLink>{{u"a.html", u"A", true}, {u"b.html", u"A", true}, {u"a.html", u"B", true},
                                               {u"a.html", u"A", false}};
    };
    expectHashFollowsEquality(links(), links());

    // Images likewise keep an absent alt apart from an empty one.
    auto images = [] {
        return std::vector<PageInspectionImage>{{u"a.png", std::nullopt, true}, {u"b.png", std::nullopt, true},
                                                {u"a.png", u"", true}, {u"a.png", u"Logo", false}, {u"a.png", std::nullopt, false}};
    };
    expectHashFollowsEquality(images(), images());

    auto stylesheets = [] {
        return std::vector<PageInspectionStylesheet>{{std::nullopt, 3, std::nullopt}, {u"s.css", 3, std::nullopt},
                                                     {std::nullopt, 4, std::nullopt}, {std::nullopt, 3, u"SecurityError"}};
    };
    expectHashFollowsEquality(stylesheets(), stylesheets());

    auto snapshots = [&] {
        PageInspectionSnapshot base{u"Harbour", u"en", headings(), links(), images(), stylesheets()};
        // list[0] stays the base, and lists 1 to 6 each change one field of a copy, so each must
        // differ from the base.
        std::vector<PageInspectionSnapshot> list(8, base);
        list[1].title = u"Tides";
        list[2].language = std::nullopt;
        list[3].headings.pop_back();
        list[4].links.front().isLocal = false;
        list[5].images.clear();
        list[6].stylesheets.back().ruleCount = 9;
        // The same items in another list are another snapshot.
        list[7].headings.clear();
        list[7].links.clear();
        return list;
    };
    expectHashFollowsEquality(snapshots(), snapshots());
}

#include "TarnwickApp/Shell/ProtectedHSplitView.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>
#include <gtkmm.h>


using namespace tarnwick;

namespace {

const ProtectedSplitLimits containerLimits{560, 660, 520};

TEST(ProtectedSplitLimits, PreferredPositionAndLimitsForTheContainerWidths) {
    struct Case {
        double width;
        double preferred;
        double maximum;
    };
    // Divider 1 wide: 1300 has room for 660; 1100 caps at 579; 1000 is too narrow for both
    // minimums, so the leading one wins and the trailing pane gets what is left.
    for (const Case& c : {Case{1300, 660, 779}, Case{1100, 579, 579}, Case{1000, 560, 560}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(containerLimits.maximumDividerPosition(c.width, 1), c.maximum);
        EXPECT_EQ(containerLimits.preferredPosition(c.width, 1), c.preferred);
    }
    // An ideal below the leading minimum never puts the divider under the minimum.
    EXPECT_EQ((ProtectedSplitLimits{560, 300, 520}.preferredPosition(1300, 1)), 560);
}

TEST(ProtectedSplitLimits, DragStopsAtBothLimitsAndSmallDifferencesAreLeftAlone) {
    EXPECT_EQ(containerLimits.constrainedPosition(100, 1300, 1), 560);
    EXPECT_EQ(containerLimits.constrainedPosition(1290, 1300, 1), 1300 - 521);
    EXPECT_EQ(containerLimits.constrainedPosition(700, 1300, 1), 700);

    EXPECT_EQ(containerLimits.correctedPosition(559.5, 1300, 1), std::nullopt);
    EXPECT_EQ(containerLimits.correctedPosition(558, 1300, 1), 560);
    // A leading pane dragged to 700 in a window that then shrinks to 1100 moves to 579.
    EXPECT_EQ(containerLimits.correctedPosition(700, 1100, 1), 579);
    EXPECT_EQ(containerLimits.correctedPosition(700, 1300, 1), std::nullopt);
}

struct SplitWindow {
    Gtk::Window window;
    ProtectedHSplitView split{560, 660, 520};
    Gtk::Label leading{"editor"};
    Gtk::Label trailing{"preview"};

    explicit SplitWindow(int width) {
        split.setLeading(leading);
        split.setTrailing(trailing);
        window.set_child(split);
        window.set_default_size(width, 400);
        window.present();
    }
    ~SplitWindow() { window.destroy(); }
    bool settledAt(int width) { return split.get_width() == width; }
};

TEST(ProtectedHSplitView, AppliesThePreferredPositionOnceOnTheFirstRealLayout) {
    for (int width : {1300, 1100, 1000}) {
        SCOPED_TRACE(width);
        SplitWindow w(width);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return w.settledAt(width) && w.split.didApplyPreferredPosition(); }));
        ASSERT_TRUE(test::waitForLayout(w.split));
        const int thickness = w.split.dividerThickness();
        EXPECT_EQ(w.split.get_position(),
                  static_cast<int>(containerLimits.preferredPosition(width, thickness)));
        EXPECT_GE(w.leading.get_width(), 559);
    }
}

TEST(ProtectedHSplitView, KeepsTheLimitsWhenDraggedAndWhenTheWindowShrinks) {
    SplitWindow w(1300);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return w.settledAt(1300) && w.split.didApplyPreferredPosition(); }));
    const int thickness = w.split.dividerThickness();

    w.split.set_position(100); // a drag far to the left
    EXPECT_EQ(w.split.get_position(), 560);
    w.split.set_position(1290); // far to the right
    EXPECT_EQ(w.split.get_position(), 1300 - 520 - thickness);

    w.split.set_position(700);
    EXPECT_EQ(w.split.get_position(), 700);
    w.window.set_default_size(1100, 400);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return w.settledAt(1100); }));
    ASSERT_TRUE(test::waitForLayout(w.split));
    EXPECT_EQ(w.split.get_position(), 1100 - 520 - thickness);

    // New limits apply at once without a rebuild, and the preferred position is not applied again.
    w.split.setLimits({300, 900, 200});
    EXPECT_EQ(w.split.get_position(), 1100 - 520 - thickness);
    w.split.set_position(320);
    EXPECT_EQ(w.split.get_position(), 320);
}

} // namespace

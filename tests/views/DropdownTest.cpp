/*
 * Checks the dropdown: where its list goes, how it opens and closes, when it scrolls and what
 * screen readers hear. DropdownPlacement::list computes the list's rectangle from plain numbers.
 * The Panel fixture builds a real window with a Dropdown whose rows come from a builder, plus a
 * button beside the list that shows whether a closing click leaks through. Opened by the user and
 * drawn open by an environment flag are separate states.
 */
#include "Talvane/views/Dropdown.hpp"

#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace talvane;

TEST(DropdownPlacement, ListStartsSixPointsFromTheButtonAndNeverLeavesThePanel) {
    using Opens = DropdownPlacement::Opens;
    // From the first case: the button ends at 130, so the list starts at 136. Its height is the
    // smallest of the ideal 120, the cap 340 and the 464 left below, so it is 120. Opening above,
    // a 120-high list over a button at 500 ends at 494 and starts at 374.
    const QRectF panel(0, 0, 360, 600);
    struct Case {
        const char* name;
        Opens opens;
        QRectF button;
        double ideal;
        QRectF expected;
    };
    // With no room, as with a button at 2 opening above, the height stops at 0 while the top stays
    // at −4.
    const Case cases[] = {
        {"below, short list", Opens::below, {20, 100, 80, 30}, 120, {20, 136, 240, 120}},
        {"below, capped at 340", Opens::below, {20, 100, 80, 30}, 900, {20, 136, 240, 340}},
        {"below, less room than 340", Opens::below, {20, 400, 80, 30}, 900, {20, 436, 240, 164}},
        {"above, short list", Opens::above, {20, 500, 80, 30}, 120, {20, 374, 240, 120}},
        {"above, capped at 340", Opens::above, {20, 500, 80, 30}, 900, {20, 154, 240, 340}},
        {"above, less room than 340", Opens::above, {20, 150, 80, 30}, 900, {20, 0, 240, 144}},
        {"width is the list's own, not the button's", Opens::below, {10, 10, 300, 20}, 50, {10, 36, 240, 50}},
        {"no room at all", Opens::above, {20, 2, 80, 30}, 100, {20, -4, 240, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list width passed is 240, and every case expects exactly that width, even under a
        // 300-wide button.
        EXPECT_EQ(DropdownPlacement::list(c.opens, c.button, 240, c.ideal, panel), c.expected);
    }
}

namespace {

// A panel with the dropdown at `top` and a button under it that must never
// receive a click meant to close the list.
struct Panel {
    // Owns the widget tree: the dropdown and the button behind are children of root, so deleting
    // root frees them.
    std::unique_ptr<QWidget> root;
    Dropdown* dropdown = nullptr;
    QPushButton* behind = nullptr;
    int behindClicks = 0;
    // Holds the index of the last row picked, −1 until a row runs its action. Rows read it to mark
    // themselves selected.
    int chosen = -1;

    Panel(Dropdown::Opens opens, int rowCount, int height, int top, bool drawnOpen = false) {
        test::qtApp();
        root = std::make_unique<QWidget>();
        ViewEnvironment::setSnapshot(*root, true); // motion jumps to its end
        // With drawnOpen, the environment draws the list open without the user opening it.
        ViewEnvironment::setDropdownsOpen(*root, drawnOpen);
        root->resize(360, height);
        // The constructor takes the direction, a list width of 240, a flag, the accessible name
        // "Choose", the button's label, a row builder and the parent. The builder receives the
        // close function and reads `chosen` when it runs, so a reopened list reflects the last
        // choice.
        dropdown = new Dropdown(
            opens, 240, true, "Choose", new QLabel("Mic"),
            [this, rowCount](std::function<void()> close) {
                auto* rows = new QWidget;
                auto* layout = new QVBoxLayout(rows);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(2);
                for (int i = 0; i < rowCount; ++i) {
                    layout->addWidget(new DropdownRow(
                        i == chosen,
                        [this, i, close] {
                            chosen = i;
                            close();
                        },
                        new QLabel(QString("Row %1").arg(i))));
                }
                return rows;
            },
            root.get());
        dropdown->setGeometry(20, top, 120, 30);
        behind = new QPushButton("Behind", root.get());
        behind->setGeometry(280, top + 60, 70, 30); // beside the list, not under it
        QObject::connect(behind, &QPushButton::clicked, [this] { ++behindClicks; });
        // Raised above the button created after it, which would otherwise stack on top.
        dropdown->raise();
        root->show();
        // Lets the window show and lay out before the tests measure or click anything.
        QCoreApplication::processEvents();
    }

    // Clicks what lies at `point` of the panel, as the pointer would.
    void clickAt(QPoint point) const {
        // Takes the topmost child at the point, as a real pointer press would, and falls back to
        // root where no child lies. The point is then mapped into that widget's coordinates.
        QWidget* hit = root->childAt(point);
        if (hit == nullptr) hit = root.get();
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(root.get(), point));
    }

    QRect listInRoot() const { return dropdown->list()->geometry(); }
    QRect buttonInRoot() const {
        return {dropdown->button()->mapTo(root.get(), QPoint(0, 0)), dropdown->button()->size()};
    }
};

} // namespace

TEST(Dropdown, OpensBelowOrAboveTheButtonAtTheListsWidth) {
    Panel below(Dropdown::Opens::below, 3, 600, 40);
    EXPECT_EQ(below.dropdown->list(), nullptr);
    QTest::mouseClick(below.dropdown->button(), Qt::LeftButton);
    ASSERT_NE(below.dropdown->list(), nullptr);
    // QRect::bottom() is the last pixel row, hence the +1. A button at 40 that is 30 high has
    // bottom() 69, so the list starts at 76.
    EXPECT_EQ(below.listInRoot().top(), below.buttonInRoot().bottom() + 1 + 6);
    EXPECT_EQ(below.listInRoot().left(), below.buttonInRoot().left());
    EXPECT_EQ(below.listInRoot().width(), 240);

    Panel above(Dropdown::Opens::above, 3, 600, 500);
    QTest::mouseClick(above.dropdown->button(), Qt::LeftButton);
    ASSERT_NE(above.dropdown->list(), nullptr);
    // Opening above, the list's edge ends 6 above the button's top.
    EXPECT_EQ(above.listInRoot().bottom() + 1, above.buttonInRoot().top() - 6);
    EXPECT_EQ(above.listInRoot().width(), 240);
}

TEST(Dropdown, AClickOutsideTheListClosesItAndReachesNothingElse) {
    Panel panel(Dropdown::Opens::below, 3, 600, 40);
    QTest::mouseClick(panel.dropdown->button(), Qt::LeftButton);
    ASSERT_TRUE(panel.dropdown->open());
    // Far from the list, over nothing but the panel.
    panel.clickAt(QPoint(350, 590));
    EXPECT_FALSE(panel.dropdown->open());
    EXPECT_EQ(panel.dropdown->list(), nullptr);

    // Over a button that lies outside the list: the list closes, the button is not pressed.
    QTest::mouseClick(panel.dropdown->button(), Qt::LeftButton);
    ASSERT_NE(panel.dropdown->list(), nullptr);
    const QPoint onBehind = panel.behind->geometry().center();
    // Makes sure the point really lies outside the list, so the click tests the closing path and
    // not a click on a row.
    ASSERT_FALSE(panel.listInRoot().contains(onBehind));
    panel.clickAt(onBehind);
    EXPECT_FALSE(panel.dropdown->open());
    EXPECT_EQ(panel.behindClicks, 0);

    // Once closed, the button under it takes clicks again.
    QTest::mouseClick(panel.behind, Qt::LeftButton);
    EXPECT_EQ(panel.behindClicks, 1);
}

TEST(Dropdown, EscapeClosesAndChoosingARowRunsItsActionAndCloses) {
    Panel panel(Dropdown::Opens::below, 3, 600, 40);
    QTest::mouseClick(panel.dropdown->button(), Qt::LeftButton);
    ASSERT_NE(panel.dropdown->list(), nullptr);
    QTest::keyClick(panel.dropdown->list()->parentWidget(), Qt::Key_Escape);
    EXPECT_FALSE(panel.dropdown->open());

    QTest::mouseClick(panel.dropdown->button(), Qt::LeftButton);
    auto rows = panel.dropdown->list()->findChildren<DropdownRow*>();
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(panel.chosen, 1);
    EXPECT_FALSE(panel.dropdown->open());

    // Reopened, the rows show the new choice, and the check mark's place is
    // kept by every row so their contents line up.
    QTest::mouseClick(panel.dropdown->button(), Qt::LeftButton);
    rows = panel.dropdown->list()->findChildren<DropdownRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0]->selected());
    EXPECT_TRUE(rows[1]->selected());
    EXPECT_EQ(rows[0]->findChild<QLabel*>()->x(), rows[1]->findChild<QLabel*>()->x());
}

TEST(Dropdown, ALongListScrollsWithinTheRoomLeftAndAShortOneDoesNot) {
    struct Case {
        const char* name;
        int rows, panelHeight;
        int expectedHeight; // 0: the list's own height, -1: the room below the button
        bool scrolls;
    };
    const Case cases[] = {
        {"short list", 3, 600, 0, false},
        {"long list, tall panel: capped at 340", 20, 900, 340, true},
        {"long list, short panel: the room left", 20, 300, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel(Dropdown::Opens::below, c.rows, c.panelHeight, 40);
        QTest::mouseClick(panel.dropdown->button(), Qt::LeftButton);
        ASSERT_NE(panel.dropdown->list(), nullptr);
        QCoreApplication::processEvents();
        const int height = panel.listInRoot().height();
        if (c.expectedHeight < 0) {
            const QRect button = panel.buttonInRoot();
            // Below a button at 40 that is 30 high, with the 6 gap, the room is the panel height
            // minus 76: 224 for the 300 panel.
            EXPECT_EQ(height, c.panelHeight - (button.top() + button.height() + 6));
        } else if (c.expectedHeight > 0) {
            EXPECT_EQ(height, c.expectedHeight);
        } else {
            // A short list is at least three minimum row heights tall and stays under the 340 cap.
            EXPECT_GE(height, 3 * static_cast<int>(DropdownRow::minimumHeight));
            EXPECT_LT(height, 340);
        }
        EXPECT_LE(panel.listInRoot().bottom(), panel.root->height());
        // The scroll range is non-zero just when the rows are taller than the list.
        EXPECT_EQ(panel.dropdown->scrollArea()->verticalScrollBar()->maximum() > 0, c.scrolls);
        // The bar shows exactly when there is something to scroll to.
        EXPECT_EQ(panel.dropdown->scrollArea()->verticalScrollBar()->isVisibleTo(panel.root.get()), c.scrolls);
    }
}

TEST(Dropdown, TheEnvironmentDrawsItOpenWithoutInputAndKeepsItDrawnAfterAChoice) {
    Panel panel(Dropdown::Opens::below, 3, 600, 40, true);
    // open() is the user's state and stays false, while isOpen() reports the list drawn by the
    // environment.
    EXPECT_FALSE(panel.dropdown->open());
    ASSERT_TRUE(panel.dropdown->isOpen());
    ASSERT_NE(panel.dropdown->list(), nullptr);
    const auto rows = panel.dropdown->list()->findChildren<DropdownRow*>();
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows[2], Qt::LeftButton);
    EXPECT_EQ(panel.chosen, 2);
    // A choice runs the row's action, but the environment keeps the list drawn.
    EXPECT_NE(panel.dropdown->list(), nullptr);
}

TEST(Dropdown, ScreenReadersHearTheButtonSayOpenOnlyWhileTheUserHasItOpen) {
    Panel panel(Dropdown::Opens::below, 3, 600, 40);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(panel.dropdown->button());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Choose"));
    // The value is empty while the list is closed and "Open" only while the user has it open, and
    // the expanded state follows the same rule.
    EXPECT_EQ(button->text(QAccessible::Value), QString());
    EXPECT_FALSE(button->state().expanded);

    // Pressed through assistive technology, as a screen reader user would.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(panel.dropdown->open());
    EXPECT_EQ(button->text(QAccessible::Value), QStringLiteral("Open"));
    EXPECT_TRUE(button->state().expanded);

    QTest::keyClick(panel.dropdown->list()->parentWidget(), Qt::Key_Escape);
    EXPECT_EQ(button->text(QAccessible::Value), QString());
    EXPECT_FALSE(button->state().expanded);

    // Drawn open by the environment only: a picture, not the user's state.
    Panel drawn(Dropdown::Opens::below, 3, 600, 40, true);
    ASSERT_NE(drawn.dropdown->list(), nullptr);
    QAccessibleInterface* drawnButton = QAccessible::queryAccessibleInterface(drawn.dropdown->button());
    ASSERT_NE(drawnButton, nullptr);
    EXPECT_EQ(drawnButton->text(QAccessible::Value), QString());
    EXPECT_FALSE(drawnButton->state().expanded);
}

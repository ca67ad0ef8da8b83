/*
 * Checks MicPicker: rows() puts the call's mic, the automatic choice, first, then one row per
 * input, and marks the row that matches the choice. It also checks the dropdown list built from
 * those rows, with its scrolling, layout, text wrapping and device-picture cache. The Panel
 * harness places a picker at the top of a root widget in snapshot mode. Its choose action records
 * each choice and answers at once through set(), as the model does. Tests open the list by
 * clicking the dropdown's button and then find rows, text blocks and score chips with test::all.
 */
#include "Talvane/views/MicPicker.hpp"

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/views/DevicePicture.hpp"
#include "Talvane/views/Dropdown.hpp"
#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"
#include "tests/support/Widgets.hpp"

#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace talvane;

namespace {

// Every row is a USB device at 48000 with the same detail text, so tests can look that text up; a
// score chip gets a score only when one is given.
MicRowContent mic(const std::string& uid, const std::string& name, std::optional<int> score = std::nullopt,
                  bool best = false) {
    MicRowContent row;
    row.device = DeviceFacts{uid, name, Transport::usb, 48000, 1, false, true};
    if (score) row.score = CallScore{*score, {}, std::nullopt};
    row.best = best;
    row.detail = "USB · not checked";
    return row;
}

// The uids run "mic-0", "mic-1" and so on, and the names run "Mic 0", "Mic 1", in the same order.
std::vector<MicRowContent> mics(int count) {
    std::vector<MicRowContent> rows;
    for (int i = 0; i < count; ++i) rows.push_back(mic("mic-" + std::to_string(i), "Mic " + std::to_string(i)));
    return rows;
}

using test::all;

// Collects the text of each TextBlock under the widget, in the order all() returns them.
std::vector<QString> texts(const QWidget& widget) {
    std::vector<QString> found;
    for (const TextBlock* text : all<TextBlock>(widget)) found.push_back(text->text());
    return found;
}

bool has(const std::vector<QString>& texts, const QString& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The picker at the top of a panel, with the model's choose action recorded.
struct Panel {
    // The root owns the picker and the layout as their Qt parent, so destroying the root destroys
    // them too.
    std::unique_ptr<QWidget> root;
    MicPicker* picker = nullptr;
    std::vector<DeviceChoice> chosen;

    // `drawnOpen` draws the list open; a panel not `shown` is laid out only
    // when it is rendered, as the program's images are.
    Panel(int height, const MicPicker::Values& values, int width = 560, bool drawnOpen = false, bool shown = true) {
        test::qtApp();
        root = std::make_unique<QWidget>();
        ViewEnvironment::setSnapshot(*root, true); // motion jumps to its end
        ViewEnvironment::setDropdownsOpen(*root, drawnOpen);
        root->resize(width, height);
        PanelActions actions;
        // The lambda reads `picker`, which is assigned below before any choice can be made;
        // capturing `this` ties the action to this Panel.
        actions.choose = [this](const DeviceChoice& choice) {
            chosen.push_back(choice);
            // The model answers at once with a new state naming the choice.
            MicPicker::Values next = picker->values();
            next.choice = choice;
            picker->set(next);
        };
        picker = new MicPicker(actions.choose, root.get());
        picker->set(values);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(picker);
        layout->addStretch(1);
        // An unshown panel skips show() and event processing, so its layout happens only when
        // Snapshots::render draws it.
        if (!shown) return;
        root->show();
        QCoreApplication::processEvents();
    }

    // A click plus processed events opens the list. If no list widget exists afterwards, the
    // result is empty, so the size assertions fail instead of crashing.
    std::vector<DropdownRow*> open() const {
        QTest::mouseClick(picker->dropdown()->button(), Qt::LeftButton);
        QCoreApplication::processEvents();
        if (picker->dropdown()->list() == nullptr) return {};
        return all<DropdownRow>(*picker->dropdown()->list());
    }
};

} // namespace

TEST(MicPicker, TheCallsMicComesFirstAndTheCheckmarkFollowsTheChoice) {
    const std::vector<MicRowContent> inputs = {mic("a", "Desk mic"), mic("b", "Headset", 88)};
    struct Case {
        const char* name;
        DeviceChoice choice;
        std::vector<bool> selected;
    };
    // "gone" matches no input, so no row is marked, not even the automatic one.
    const Case cases[] = {
        {"automatic", DeviceChoice::automatic(), {true, false, false}},
        {"one device", DeviceChoice::device("b"), {false, false, true}},
        {"a device that is not connected", DeviceChoice::device("gone"), {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = MicPicker::rows(inputs, c.choice);
        // There are three rows: the automatic choice, then "a" and "b" in input order.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].choice, DeviceChoice::automatic());
        EXPECT_EQ(rows[1].choice, DeviceChoice::device("a"));
        EXPECT_EQ(rows[2].choice, DeviceChoice::device("b"));
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].selected, c.selected[i]) << i;

        // The list shows the same marks.
        Panel panel(600, {"Desk mic", inputs, c.choice});
        const auto shown = panel.open();
        ASSERT_EQ(shown.size(), 3u);
        for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i]->selected(), c.selected[i]) << i;
        // The score chip stands at the row's trailing edge, before the checkmark's place.
        const auto chips = all<ScoreChip>(*shown[2]);
        ASSERT_EQ(chips.size(), 1u);
        // The chip's right edge is mapped into the row's coordinates and must lie within 40 px of
        // the row's right edge.
        const int chipEnd = chips[0]->mapTo(shown[2], QPoint(chips[0]->width(), 0)).x();
        EXPECT_GE(chipEnd, shown[2]->width() - 40);
    }
}

TEST(MicPicker, ChoosingARowReachesTheModelAndClosesEvenWhenItIsTheCurrentChoice) {
    Panel panel(600, {"Desk mic", {mic("a", "Desk mic"), mic("b", "Headset")}, DeviceChoice::automatic()});
    auto rows = panel.open();
    ASSERT_EQ(rows.size(), 3u);
    // The model answers inside the click, so the list is rebuilt while the
    // clicked row is still handling it.
    QTest::mouseClick(rows[2], Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(panel.chosen.size(), 1u);
    EXPECT_EQ(panel.chosen[0], DeviceChoice::device("b"));
    // The list closes once the choice has reached the model.
    EXPECT_FALSE(panel.picker->dropdown()->open());

    rows = panel.open();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[2]->selected());
    // Choosing the already current row still reaches choose and still closes the list, with no
    // event processing needed.
    QTest::mouseClick(rows[2], Qt::LeftButton);
    ASSERT_EQ(panel.chosen.size(), 2u);
    EXPECT_EQ(panel.chosen[1], DeviceChoice::device("b"));
    EXPECT_FALSE(panel.picker->dropdown()->open());

    rows = panel.open();
    QTest::mouseClick(rows[0], Qt::LeftButton);
    ASSERT_EQ(panel.chosen.size(), 3u);
    EXPECT_EQ(panel.chosen[2], DeviceChoice::automatic());
}

TEST(MicPicker, TwentyMicsScrollWithinTheListAndStartWithTheCallsMic) {
    Panel panel(800, {"Mic 0", mics(20), DeviceChoice::automatic()});
    const auto rows = panel.open();
    // 21 rows are the call's mic plus the twenty inputs.
    ASSERT_EQ(rows.size(), 21u);
    const QWidget* list = panel.picker->dropdown()->list();
    // The list's height is capped at 340 px and its width is fixed at MicPicker::listWidth, so the
    // extra rows scroll; it opens scrolled to the top.
    EXPECT_EQ(list->height(), 340);
    EXPECT_EQ(list->width(), static_cast<int>(MicPicker::listWidth));
    const QScrollBar* bar = panel.picker->dropdown()->scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    // The first rows in view are the call's mic, then the first inputs.
    EXPECT_TRUE(has(texts(*rows[0]), "The call's mic"));
    EXPECT_TRUE(has(texts(*rows[1]), "Mic 0"));
    EXPECT_TRUE(has(texts(*rows[2]), "Mic 1"));
    EXPECT_LT(rows[0]->y(), rows[1]->y());
    EXPECT_LT(rows[1]->y(), rows[2]->y());
    EXPECT_TRUE(bar->isVisibleTo(panel.root.get()));
}

TEST(MicPicker, AListThatFitsNeitherScrollsNorShowsABar) {
    // Three scored mics, one marked best, and the call's mic: opened by the
    // user, drawn open in a shown panel, and drawn open in a panel that is
    // only rendered to an image.
    std::vector<MicRowContent> rows = {mic("a", "Desk", 83), mic("b", "Rubix22", 100, true), mic("c", "Pods", 77)};
    enum class Open { byTheUser, drawn, drawnInAnImage };
    for (const Open how : {Open::byTheUser, Open::drawn, Open::drawnInAnImage}) {
        SCOPED_TRACE(static_cast<int>(how));
        // Every mode uses width 560. The list is drawn open unless the user opens it, and the
        // panel is shown unless it is rendered to an image.
        Panel few(800, {"Desk", rows, DeviceChoice::automatic()}, 560, how != Open::byTheUser,
                  how != Open::drawnInAnImage);
        if (how == Open::byTheUser) {
            ASSERT_EQ(few.open().size(), 4u);
        }
        if (how == Open::drawnInAnImage) {
            // A fixed size plus a render at scale 2 in the light appearance is what lays out the
            // unshown panel.
            few.root->setFixedSize(560, 800);
            ASSERT_TRUE(Snapshots::render(*few.root, Appearance::light, 2));
        }
        ASSERT_NE(few.picker->dropdown()->list(), nullptr);
        const QScrollBar* none = few.picker->dropdown()->scrollArea()->verticalScrollBar();
        // A maximum of 0 means the rows fit and there is nothing to scroll.
        EXPECT_EQ(none->maximum(), 0);
        EXPECT_FALSE(none->isVisibleTo(few.root.get()));
    }
}

TEST(MicPicker, AnOpenListFollowsNewRowsAndThePictureCacheForgetsGoneMics) {
    // keepOnly({}) empties the cache, and drawing the three devices' artwork fills it with exactly
    // three entries.
    DevicePicture::keepOnly({});
    for (const MicRowContent& row : mics(3)) DevicePicture::artwork(row.device);
    ASSERT_EQ(DevicePicture::cacheSize(), 3u);

    Panel panel(600, {"Mic 0", mics(3), DeviceChoice::automatic()});
    // The panel's rows use the same three devices, so building it adds no entries.
    EXPECT_EQ(DevicePicture::cacheSize(), 3u);
    ASSERT_EQ(panel.open().size(), 4u);
    // Setting two mics while the list is open keeps it open, rebuilds it to three rows and drops
    // the missing mic's picture.
    panel.picker->set({"Mic 0", mics(2), DeviceChoice::automatic()});
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.picker->dropdown()->open());
    ASSERT_NE(panel.picker->dropdown()->list(), nullptr);
    EXPECT_EQ(all<DropdownRow>(*panel.picker->dropdown()->list()).size(), 3u);
    EXPECT_EQ(DevicePicture::cacheSize(), 2u);
    // Empties the cache again so later tests start from zero entries.
    DevicePicture::keepOnly({});
}

TEST(MicPicker, ItsNameWrapsAboveWhileARowKeepsNamesToOneLine) {
    const std::string longName = "Very Long Studio Condenser Microphone With An Extraordinarily Long Name";
    // The panel is only 280 px wide, so the long name cannot fit on one line.
    Panel panel(600, {longName, {mic("a", longName)}, DeviceChoice::automatic()}, 280);
    const auto names = all<TextBlock>(*panel.picker->dropdown()->button());
    ASSERT_EQ(names.size(), 1u);
    const TextBlock* name = names[0];
    // Taller than two title lines less 2 px means the name on the button wraps to at least two
    // lines.
    EXPECT_GT(name->height(), 2 * QFontMetricsF(Theme::titleFont()).height() - 2);
    EXPECT_EQ(panel.picker->dropdown()->button()->accessibleName(), QString::fromStdString("Mic: " + longName));

    const auto rows = panel.open();
    ASSERT_EQ(rows.size(), 2u);
    // A row's texts do not report height-for-width, so a row never grows to wrap a long name.
    for (const TextBlock* text : all<TextBlock>(*rows[1])) EXPECT_FALSE(text->hasHeightForWidth());
}

TEST(MicRowLabel, BestShowsBeforeTheChipAndNoScoreShowsNoChip) {
    test::qtApp();
    struct Case {
        const char* name;
        MicRowContent row;
        bool best, chip;
    };
    const Case cases[] = {
        {"scored and best", mic("a", "Desk", 91, true), true, true},
        {"scored", mic("a", "Desk", 70), false, true},
        {"no score", mic("a", "Desk"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicRowLabel label(c.row);
        label.resize(360, 42);
        label.show();
        QCoreApplication::processEvents();
        const auto words = texts(label);
        EXPECT_TRUE(has(words, "Desk"));
        EXPECT_TRUE(has(words, "USB · not checked"));
        EXPECT_EQ(has(words, "Best"), c.best);
        const auto chips = all<ScoreChip>(label);
        // The chip always exists and is only hidden when there is no score, so the visibility
        // check below is what tells the cases apart.
        ASSERT_EQ(chips.size(), 1u);
        const ScoreChip* chip = chips[0];
        EXPECT_EQ(chip->isVisible(), c.chip);
        if (c.best && c.chip) {
            const TextBlock* best = nullptr;
            for (const TextBlock* t : all<TextBlock>(label))
                if (t->text() == "Best") best = t;
            ASSERT_NE(best, nullptr);
            // The Best label must end to the left of where the chip begins.
            EXPECT_LT(best->geometry().right(), chip->geometry().left());
        }
    }
}

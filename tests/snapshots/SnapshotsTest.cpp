#include "Talvane/snapshots/Snapshots.hpp"

#include "Talvane/views/Dropdown.hpp"
#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/VerdictHeader.hpp"
#include "tests/support/QtApp.hpp"
#include "tests/support/Widgets.hpp"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace talvane {
namespace {

// A plain view of a fixed size: the driver's rules do not depend on what the
// view draws, only on its size and on whether it exists.
std::unique_ptr<QWidget> plain(int width, int height) {
    auto view = std::make_unique<QWidget>();
    view->setFixedSize(width, height);
    return view;
}

Snapshots::Views everyView() {
    Snapshots::Views views;
    views.panel = [](const PanelState&, LiveMeters&, const PanelActions&, Date, bool, Appearance) {
        return plain(560, 300);
    };
    views.bubble = [](const Snapshots::Bubble&, const PanelActions&, Appearance) { return plain(300, 120); };
    views.callEnded = [](const HistoryEntry&, Appearance) { return plain(300, 140); };
    views.recordings = [](const std::vector<HistoryEntry>&, const PanelActions&, Date, Appearance) {
        return plain(600, 640);
    };
    return views;
}

struct Outcome {
    int status = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

std::vector<std::string> lines(std::FILE* file) {
    std::rewind(file);
    std::vector<std::string> read;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        read.push_back(line);
    }
    std::fclose(file);
    return read;
}

Outcome draw(const QString& folder, const Snapshots::Views& views) {
    test::qtApp();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome run;
    run.status = Snapshots::drawAll(folder, views, out, err);
    run.out = lines(out);
    run.err = lines(err);
    return run;
}

std::vector<std::string> expectedPaths(const QString& folder) {
    std::vector<std::string> paths;
    for (const char* label : {"light", "dark"})
        for (const std::string& stem : Snapshots::stems())
            paths.push_back(QDir(folder).filePath(QString::fromStdString(stem + label + ".png")).toStdString());
    return paths;
}

TEST(SnapshotDriver, TheFolderIsAbsoluteAndCleanAndNeverEmpty) {
    EXPECT_FALSE(Snapshots::outputFolder(""));
    EXPECT_EQ(Snapshots::outputFolder("/tmp/a/../b//c/"), QStringLiteral("/tmp/b/c"));
    const auto relative = Snapshots::outputFolder("shots/./x");
    ASSERT_TRUE(relative);
    EXPECT_EQ(*relative, QDir::cleanPath(QDir::currentPath() + "/shots/x"));

    // An empty folder would write into the working folder: refused before anything starts.
    char name[] = "talvane";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Snapshots::run(1, argv, ""), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "talvane: --snapshots needs a folder\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SnapshotDriver, StemsComeInDrawingOrderWithTheCallMicBubbleAlreadyHyphened) {
    const auto stems = Snapshots::stems();
    ASSERT_EQ(stems.size(), 49u);
    EXPECT_EQ(stems.front(), "01-first-run-");
    EXPECT_EQ(stems[40], "43-recordings-not-saved-");
    EXPECT_EQ(stems[41], "b1-bubble-muted-");
    EXPECT_EQ(stems[45], "b5-bubble-call-mic-");
    EXPECT_EQ((std::vector<std::string>(stems.end() - 3, stems.end())),
              (std::vector<std::string>{"b6-call-ended-", "b7-call-ended-speakers-", "r1-recordings-"}));
}

TEST(SnapshotDriver, WritesEveryImageLightThenDarkAndPrintsEachPathThenTheSelfCheck) {
    QTemporaryDir root;
    const QString folder = root.filePath("made/with/parents");
    const Outcome run = draw(folder, everyView());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.empty());
    ASSERT_EQ(run.out.size(), 99u);
    const auto paths = expectedPaths(folder);
    EXPECT_EQ(std::vector<std::string>(run.out.begin(), run.out.end() - 1), paths);
    EXPECT_TRUE(run.out.back().starts_with("stream self-check: 360 columns painted as they came and at once: "));
    // Nothing else is left in the folder: no temporary files, no check pictures.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 98);

    const QImage panel(QString::fromStdString(paths[0]));
    EXPECT_EQ(panel.size(), QSize(608 * 2, 348 * 2));
    EXPECT_EQ(qGray(panel.pixel(2, 2)), 219);
    const QImage darkPanel(QString::fromStdString(paths[49]));
    EXPECT_EQ(qGray(darkPanel.pixel(2, 2)), 31);
    const QImage recordings(QString::fromStdString(paths[48]));
    EXPECT_EQ(recordings.size(), QSize(648 * 2, 688 * 2));

    // A second run into the same folder overwrites the same files.
    const Outcome again = draw(folder, everyView());
    EXPECT_EQ(again.out, run.out);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 98);
}

TEST(SnapshotDriver, AViewThisBuildLacksFailsItsImagesAndTheRunGoesOn) {
    QTemporaryDir root;
    Snapshots::Views views = everyView();
    views.bubble = nullptr;
    views.recordings = [](const std::vector<HistoryEntry>&, const PanelActions&, Date, Appearance) {
        return std::make_unique<QWidget>(); // nothing to draw: an empty size
    };
    const Outcome run = draw(root.path(), views);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> failed;
    for (const char* label : {"light", "dark"}) {
        for (const char* stem :
             {"b1-bubble-muted-", "b2-bubble-clipping-", "b3-bubble-dead-", "b4-bubble-undo-", "b5-bubble-call-mic-"})
            failed.push_back("snapshot " + std::string(stem) + label + " failed");
        failed.push_back("snapshot r1-recordings-" + std::string(label) + " failed");
    }
    EXPECT_EQ(run.err, failed);
    // Failed images print no path and leave no file.
    ASSERT_EQ(run.out.size(), 98u - 12u + 1u);
    for (const std::string& path : run.out) EXPECT_EQ(path.find("bubble-"), std::string::npos);
    EXPECT_FALSE(QFile::exists(root.filePath("b1-bubble-muted-light.png")));
    EXPECT_FALSE(QFile::exists(root.filePath("r1-recordings-dark.png")));
    EXPECT_TRUE(QFile::exists(root.filePath("b6-call-ended-dark.png")));
}

TEST(SnapshotDriver, AFolderThatCannotBeWrittenReportsEveryImageAndPrintsNoPath) {
    QTemporaryDir root;
    const QString blocked = root.filePath("file");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Outcome run = draw(blocked + "/inside", everyView());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.size(), 98u);
    ASSERT_EQ(run.out.size(), 1u); // only the self-check's line
    EXPECT_TRUE(run.out[0].starts_with("stream self-check: "));
}

TEST(SnapshotDriver, PanelsGetTheirLiveValuesAndOnlyThePickerFixturesOpenTheirLists) {
    QTemporaryDir root;
    Snapshots::Views views = everyView();
    std::vector<std::string> open;
    std::vector<std::size_t> partCounts;
    std::vector<Date> dates;
    views.panel = [&](const PanelState& state, LiveMeters& live, const PanelActions&, Date now, bool dropdownsOpen,
                      Appearance) {
        if (dropdownsOpen) open.push_back(state.inputs.empty() ? "?" : std::to_string(state.inputs.size()));
        partCounts.push_back(state.device ? live.parts.peek().size() : live.parts.peek().size() + 100);
        EXPECT_EQ(live.rows.peek().size(), 11u);
        dates.push_back(now);
        return plain(560, 300);
    };
    draw(root.path(), views);
    // Two picker fixtures per appearance: three inputs and twenty.
    EXPECT_EQ(open, (std::vector<std::string>{"3", "20", "3", "20"}));
    // A fixture with a device has its three part lines; one without has none.
    for (std::size_t count : partCounts) EXPECT_TRUE(count == 3 || count == 100) << count;
    EXPECT_EQ(partCounts[0], 100u); // the first run has no device
    for (Date date : dates) EXPECT_EQ(date, Snapshots::now());
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

// The program's own panel and bubbles take every fixture: each is drawn at the
// panel's or the bubble's width on its ground.
TEST(SnapshotDriver, TheProgramsPanelAndBubblesDrawEveryFixture) {
    QTemporaryDir root;
    Snapshots::Views views = Snapshots::programViews();
    ASSERT_TRUE(views.panel);
    ASSERT_TRUE(views.bubble);
    ASSERT_TRUE(views.callEnded);
    views.recordings = nullptr;
    const Outcome run = draw(root.path(), views);
    EXPECT_EQ(run.err,
              (std::vector<std::string>{"snapshot r1-recordings-light failed", "snapshot r1-recordings-dark failed"}));
    ASSERT_EQ(run.out.size(), 98u - 2u + 1u);
    for (std::size_t i = 0; i + 1 < run.out.size(); ++i) {
        const std::string& path = run.out[i];
        const QImage image(QString::fromStdString(path));
        const bool bubble = path.find("/b") != std::string::npos;
        EXPECT_EQ(image.width(), bubble ? 348 * 2 : 608 * 2) << path;
        EXPECT_GT(image.height(), 2 * 48) << path;
        EXPECT_EQ(qGray(image.pixel(0, 0)), path.find("-dark.png") != std::string::npos ? 31 : 219) << path;
    }
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

// What an image shows is where the views come to rest: rendering at once
// gives the same picture as rendering after every animation has had time to
// run its course.
TEST(SnapshotDriver, PanelImagesShowTheViewsAtRest) {
    test::qtApp();
    const Snapshots::Views views = Snapshots::programViews();
    const auto list = Snapshots::cases();
    for (const auto& [name, fixture] : list) {
        if (name != "04-good" && name != "11-check-say" && name != "21-offer-switch-back" && name != "32-mic-dropdown")
            continue;
        const PanelState& state = fixture.state;
        std::array<QImage, 2> images;
        for (int waited = 0; waited < 2; ++waited) {
            LiveMeters live(fixture.meters, fixture.timeline, {});
            auto view =
                views.panel(state, live, PanelActions{}, Snapshots::now(), name.starts_with("32-"), Appearance::light);
            if (waited == 1) QTest::qWait(1500);
            const auto image = Snapshots::render(*view, Appearance::light, Snapshots::scale);
            ASSERT_TRUE(image) << name;
            images[static_cast<std::size_t>(waited)] = *image;
        }
        EXPECT_EQ(images[0].size(), images[1].size()) << name;
        EXPECT_TRUE(images[0] == images[1]) << name;
    }
}

// The open mic list lies over the header's status line, its leading edge on
// the line's. Outside its rounded top-leading corner only the panel's ground
// (darkened at most by the list's shadow) may show, never a letter of the line.
TEST(SnapshotDriver, NothingOfTheLineUnderTheOpenListShowsInItsCorner) {
    test::qtApp();
    const Snapshots::Views views = Snapshots::programViews();
    const auto list = Snapshots::cases();
    const auto found =
        std::find_if(list.begin(), list.end(), [](const auto& c) { return c.first == "32-mic-dropdown"; });
    ASSERT_NE(found, list.end());
    const auto& fixture = found->second;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        LiveMeters live(fixture.meters, fixture.timeline, {});
        auto view = views.panel(fixture.state, live, PanelActions{}, Snapshots::now(), true, appearance);
        const auto image = Snapshots::render(*view, appearance, Snapshots::scale);
        ASSERT_TRUE(image);
        const QWidget* card = nullptr;
        for (const Dropdown* dropdown : test::all<Dropdown>(*view))
            if (dropdown->list() != nullptr) card = dropdown->list();
        ASSERT_NE(card, nullptr);
        // The line is there to be covered: it starts under the list's corner.
        const auto& header = *test::all<VerdictHeader>(*view).at(0);
        ASSERT_FALSE(header.statusText().text().isEmpty());
        const QRect line(header.statusText().mapTo(view.get(), QPoint(0, 0)), header.statusText().size());
        ASSERT_TRUE(line.intersects(QRect(card->geometry().topLeft(), QSize(8, 8))));

        const QColor ground = Theme::panelColor(appearance);
        const int brightest = std::max({ground.red(), ground.green(), ground.blue()});
        // The list's shadow darkens the ground by at most 18 % in light, 50 % in dark.
        const double shade = appearance == Appearance::dark ? 0.5 : 0.18;
        const int darkest = static_cast<int>(std::min({ground.red(), ground.green(), ground.blue()}) * (1 - shade)) - 2;
        const double radius = Theme::cardRadius;
        const QPointF centre = QPointF(card->geometry().topLeft()) + QPointF(radius, radius);
        int outside = 0;
        int letters = 0;
        for (int py = 0; py < static_cast<int>(radius * Snapshots::scale); ++py) {
            for (int px = 0; px < static_cast<int>(radius * Snapshots::scale); ++px) {
                const QPointF at = QPointF(card->geometry().topLeft()) +
                                   QPointF((px + 0.5) / Snapshots::scale, (py + 0.5) / Snapshots::scale);
                const QPointF d = at - centre;
                if (std::hypot(d.x(), d.y()) < radius + 1) continue; // the card and its smoothed rim
                ++outside;
                const QPoint pixel(static_cast<int>((at.x() + Snapshots::margin) * Snapshots::scale),
                                   static_cast<int>((at.y() + Snapshots::margin) * Snapshots::scale));
                const QColor c = image->pixelColor(pixel);
                // A letter is darker than that in light, lighter than the ground in dark.
                if (std::max({c.red(), c.green(), c.blue()}) > brightest ||
                    std::min({c.red(), c.green(), c.blue()}) < darkest)
                    ++letters;
            }
        }
        EXPECT_EQ(letters, 0) << "of " << outside << " pixels outside the corner";
        EXPECT_GT(outside, 50);
    }
}

} // namespace
} // namespace talvane

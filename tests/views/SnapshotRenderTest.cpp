/*
 * Checks that Snapshots::render frames a view at its size hint on a plain ground with a 24-point
 * margin, scaled and tagged with the device pixel ratio. It also checks that Snapshots::write
 * saves that image as a PNG named after the snapshot, or reports an error. Block is a view whose
 * every pixel is the card colour of the appearance it is drawn in, so ground and view pixels can
 * be told apart.
 */
#include "Talvane/views/SnapshotRender.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

// A view of a fixed fitting size that fills itself with the card colour of
// the appearance it is drawn in.
class Block : public QWidget {
public:
    explicit Block(QSize size) : size_(size) {}
    // The given size is the fitting size that render frames.
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::cardColor(ViewEnvironment::appearance(this)));
    }

private:
    QSize size_;
};

} // namespace

TEST(SnapshotRender, FramesTheFittingSizeOnTheGroundAtTheScale) {
    test::qtApp();
    Block view(QSize(300, 200));
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        const auto image = Snapshots::render(view, a, 2);
        ASSERT_TRUE(image.has_value());
        // 300 × 200 plus 24 on each side is 348 × 248 points, or 696 × 496 pixels at scale 2.
        EXPECT_EQ(image->size(), QSize(348 * 2, 248 * 2));
        EXPECT_EQ(image->devicePixelRatio(), 2);
        const int ground = a == Appearance::dark ? 31 : 219;
        // Pixel 47 is the last ground pixel before the view, which starts at 24 × 2 = 48; (695,
        // 495) is the far corner and (348, 47) the middle of the top margin.
        for (const QPoint p : {QPoint(0, 0), QPoint(47, 47), QPoint(695, 495), QPoint(348, 47)})
            EXPECT_EQ(image->pixel(p), qRgb(ground, ground, ground)) << p.x() << "," << p.y();
        // The view itself starts 24 points in and drew in the appearance asked for.
        EXPECT_EQ(QColor(image->pixel(48, 48)), Theme::cardColor(a));
        // (24 + 300) × 2 − 1 = 647 and (24 + 200) × 2 − 1 = 447 are the view's last pixels.
        EXPECT_EQ(QColor(image->pixel(647, 447)), Theme::cardColor(a));
    }
    Block empty(QSize(0, 0));
    // A zero size hint gives no image at all.
    EXPECT_FALSE(Snapshots::render(empty, Appearance::light, 2).has_value());
}

TEST(SnapshotRender, WritesCompleteFilesAndReportsFailedWrites) {
    test::qtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Block view(QSize(30, 20));
    const auto written = Snapshots::write(view, "block-light", Appearance::light, dir.path(), 2);
    EXPECT_FALSE(written.error.has_value());
    EXPECT_EQ(written.path, dir.filePath("block-light.png"));
    QImageReader reader(written.path);
    EXPECT_EQ(reader.format(), "png");
    // 30 × 20 plus the margins is 78 × 68 points, doubled at scale 2.
    EXPECT_EQ(reader.size(), QSize(78 * 2, 68 * 2));
    // Nothing but the finished file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"block-light.png"});

    const QString missing = dir.filePath("no/such/folder");
    // Writing into a folder that does not exist reports an error and leaves no file at the
    // returned path.
    const auto failed = Snapshots::write(view, "block-dark", Appearance::dark, missing, 2);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_FALSE(QFileInfo::exists(failed.path));

    Block empty(QSize(0, 0));
    const auto nothing = Snapshots::write(empty, "empty-light", Appearance::light, dir.path(), 2);
    // An empty view reports an error naming the snapshot and writes nothing.
    EXPECT_EQ(nothing.error, QString("snapshot empty-light failed"));
    EXPECT_FALSE(QFileInfo::exists(nothing.path));
}

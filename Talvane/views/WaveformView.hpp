#pragma once

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/LiveTracker.hpp"
#include "Talvane/views/NeonPainter.hpp"
#include "Talvane/views/waveform/NeonTiles.hpp"
#include "core/diagnosis/Timeline.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <QImage>
#include <QPen>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace talvane {

// Smooths the two values of the waveform over time: quick to rise, slow to
// fall, then a 1-2-1 average centred one column back.
struct LevelFollower {
    NeonPainter::Column level;
    std::vector<NeonPainter::Column> followed; // the last up to three levels

    std::optional<NeonPainter::Column> follow(double voice, double rest);
};

// The last five seconds of the microphone as neon ribbons streaming from right
// to left: the voice in blues and violets, background and other sounds in reds
// and oranges, over a row of faint dots at the baseline and under a dashed
// glowing line at the target level, the edges fading into the background.
//
// Each new timeline column is smoothed and only the newly finished pixel span
// is painted into the sliding tiles; the whole picture is repainted only when
// the size changes, the timeline was cleared or too many columns came at once.
// Main thread only.
class WaveformView : public QWidget {
public:
    // Reads the live timeline of `live`, which must outlive the view.
    explicit WaveformView(const LiveMeters& live, QWidget* parent = nullptr, NeonTiles::Clock clock = {});

    // How loud the background is judged; weighs the background of columns taken in from now on.
    VerdictLevel noise = VerdictLevel::good;
    // No motion: slides jump and the target line does not pulse.
    bool still = false;

    // Takes in what changed in the timeline since the last refresh (a tracked read of it).
    void refresh();
    void redrawAll(const Timeline& timeline);
    // Takes in the columns from `begin` to `end` (in order), after which the
    // timeline has appended `appended` in all.
    template <class Iterator>
    void advance(Iterator begin, Iterator end, int appended, bool full);
    void pulse(bool on);
    // The painted strip's right-most `width` pixels (tiles only); none when no bitmap can be made.
    std::optional<QImage> snapshotImage(int width) const;

    // A level in dBFS as a share of the picture's height (a missing or NaN level counts as silence).
    static double norm(float db);
    // The two values a timeline column is drawn with, before smoothing.
    static NeonPainter::Column values(const TimelineColumn& column, VerdictLevel noise);
    // Navy fading in over the left 22 % and the right 7 % of a bitmap of
    // width x height pixels, clear in between.
    static QImage fogImage(int width, int height);

    int drawn() const { return drawn_; }
    // Whether frames are being drawn (the picture glides or the line pulses, on screen).
    bool animating() const { return frames_.isActive(); }
    int redraws() const { return redraws_; } // whole repaints so far
    double dx() const { return dx_; }
    const NeonTiles& tiles() const { return tiles_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Follows the timeline: refresh() after each change of it.
    void follow();
    void take(const TimelineColumn& column);
    void finish(int prev, bool full);
    // Paints pixel columns from ... to - 1 at once and hands them to the
    // tiles; false when it cannot, and nothing was painted.
    bool paintWhole(int from, int to, long long first);
    void paintColumns(NeonCanvas& canvas, long long first, double origin);
    double backingScale() const;
    // Lays the ground, the strip and the fog with our own pixel code, for a
    // whole device scale, into the rows `target` answers (the view's device
    // pixels, left edge first). Where the rounded shape covers a pixel only
    // in part, the picture is laid over what the target holds there, as Qt
    // lays an image over what is there. False, with nothing laid, when Qt
    // must draw them.
    using TargetRow = std::function<std::uint32_t*(int y)>;
    bool composeFrame(int scale, double now, const TargetRow& target);
    // Makes the pictures composeFrame reuses at this size; false when a bitmap cannot be made.
    bool prepareFrame(int scale);
    // Faint dots along the baseline (the picture grows upward from it).
    static void drawDots(QPainter& painter, double width, double height);
    bool moving() const;
    // The target line's dashes in `color`.
    static QPen dashPen(const QColor& color);
    // Lays the target line's dashes at height y into `image`, whose device
    // pixel `at` is the view's top left, as Qt would draw them with
    // dashPen(color); false, with nothing laid, when it cannot.
    bool layDashes(QImage& image, QPoint at, int scale, double y, const QColor& color);

    const LiveMeters& live_;
    std::shared_ptr<LiveTracker> tracker_;
    NeonPainter painter_;
    NeonTiles tiles_;
    int drawn_ = 0;
    int redraws_ = 0;
    QSize size_;
    double dx_ = 1;
    LevelFollower follower_;
    std::vector<NeonPainter::Column> finals_;
    std::vector<double> scratch_;
    QImage whole_;           // a whole redraw's span painted at once, clear between redraws
    NeonCanvas wholeCanvas_; // draws into whole_
    std::optional<double> pulseStart_;
    QTimer frames_;       // repaints while the picture glides or the target line pulses, on screen
    bool hidden_ = false; // hidden after being shown, and not shown since
    bool asleep_ = false; // the timeline is not watched until the view shows again
    QImage fog_;          // at the size last painted, in device pixels
    // For composeFrame, at the size last painted: the ground with its dots,
    // the same with the fog over it, the rounded shape's coverage of the
    // corners and the fog's one row; the frame drawn when it cannot be laid
    // straight into the paint device.
    QImage ground_, fogged_, corners_, fogRow_, frame_;
    // Where the target line's dashes lie, as runs of pixels of one coverage
    // (device pixels of the view), for a line at dashesY_ in a view of
    // dashesSize_ device pixels at dashesScale_.
    struct DashRun {
        int row = 0, x = 0, count = 0;
        unsigned coverage = 0;
    };
    std::vector<DashRun> dashRuns_;
    QSize dashesSize_;
    int dashesScale_ = 0;
    double dashesY_ = 0;
    int cornerSize_ = 0;                // device pixels of each corner square
    std::vector<bool> dotted_;          // ground rows that differ from the top one
    std::vector<std::uint32_t> shaped_; // a row of the corners, before it is cut to the shape
};

template <class Iterator>
void WaveformView::advance(Iterator begin, Iterator end, int appended, bool full) {
    const int prev = drawn_;
    for (auto it = begin; it != end; ++it) take(*it);
    drawn_ = appended;
    if (prev >= appended) return;
    finish(prev, full);
}

} // namespace talvane

#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "core/history/TakeOverview.hpp"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace talvane {

class IconButton;
class Playback;

// How the take player reads: pure functions of its inputs and the shared
// playback state, kept apart from drawing.
namespace TakePlayerLayout {

inline constexpr double stripInset = 4;      // strip and playhead travel inside the rounded area
inline constexpr double stripHeight = 30;    // the strip area
inline constexpr double barThreshold = 0.02; // bars this low or lower are not drawn

struct Shown {
    bool isThis = false;  // the shared playback is about this take
    bool playing = false; // and it plays
    double position = 0;  // seconds shown: the scrub under the pointer, else the playback's, else 0
    bool operator==(const Shown&) const = default;
};
Shown shown(const std::string& key, const std::optional<std::string>& playbackKey, bool playbackPlaying,
            double playbackPosition, std::optional<double> dragged);

// The seconds under a pointer at x in a strip area `width` wide: 0 left of
// the inset (and when the fraction has no answer), the whole length at or past
// the right inset.
double scrubPosition(double x, double width, double duration);

// Where the playhead's centre stands: 4 + fraction × (width − 8). A position
// past the length (a take still being written, a clock running ahead) is held
// at the right end; one that is not finite stands at the left.
double playheadCentre(double position, double duration, double width);

// "m:ss / m:ss": the position cut to whole seconds, the length rounded; a time
// that is not a finite number of seconds (or is negative) reads 0:00.
QString timeText(double position, double duration);
QString clockText(long long seconds);
// A length as "m:ss", rounded to the nearest second (halves away from zero);
// minutes are not capped. Not a finite number of seconds, or negative: 0:00.
QString lengthText(double seconds);

// "This mic's last check, 42 seconds": what assistive technology reads.
QString accessibleLabel(const std::string& what, double duration);

// One bar per value above 0.02, centred vertically in `rect`: a step of
// width / n, bars max(step − 1, 1) wide and max(v × height, 1) high.
std::vector<QRectF> bars(const std::vector<float>& values, const QRectF& rect);

// The three layers of the strip: the background noise, the other sounds
// (at least 0.3 high where marked) and the voice.
struct Layers {
    std::vector<float> noise, other, voice;
};
Layers layers(const TakeOverview& overview);

} // namespace TakePlayerLayout

// The small player of one take: play/pause, the overview strip that doubles as
// a scrub bar, the time, and for check takes a save button; an optional note
// under it says why playing is not possible now (and holds the controls back).
class TakePlayerView : public QWidget {
public:
    struct Values {
        std::string key; // the take's identity, as the playback and the actions know it
        TakeOverview overview;
        std::string what; // how the texts name the take, lower case ("this mic's last check")
        bool canSave = false;
        std::optional<std::string> note;
        bool operator==(const Values&) const = default;
    };

    // Follows `playback` (which must outlive the view) and calls `actions`.
    TakePlayerView(Playback& playback, PanelActions actions, QWidget* parent = nullptr);
    ~TakePlayerView() override;
    TakePlayerView(const TakePlayerView&) = delete;
    TakePlayerView& operator=(const TakePlayerView&) = delete;

    void set(const Values& values);

    TakePlayerLayout::Shown shown() const;
    QString time() const;
    QString playLabel() const;
    // The strip area in the view's coordinates.
    QRectF stripArea() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scrubTo(double x, bool ended);
    void relayout();
    double timeWidth() const;
    double noteHeight(double width) const;

    Playback& playback_;
    int observer_ = 0;
    PanelActions actions_;
    Values values_;
    std::optional<double> dragged_;
    bool scrubbing_ = false;
    IconButton* play_;
    IconButton* save_;
};

} // namespace talvane

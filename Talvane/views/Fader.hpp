#pragma once

#include "platform/dispatch/Clock.hpp"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QAccessibleInterface;

namespace talvane {

// What the fader does with pointer, wheel, key and accessibility input,
// apart from drawing: the value it shows, and when the model hears of it.
// A gesture (a drag or a touchpad scroll) reaches the model at most once per
// 50 ms while it lasts, the first value at once, and always with its last
// value when it ends; the model's own value shows again after that.
class FaderInput {
public:
    static constexpr double sendInterval = 0.05; // seconds between values sent during a gesture
    static constexpr float keyStep = 0.05f;      // one arrow key or accessibility step
    static constexpr float scrollScale = 0.05f;  // volume per unit of scroll delta
    static constexpr double thumbHeight = 12;

    explicit FaderInput(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

    // The model's volume, 0 to 1; none when the microphone has no volume control.
    void setValue(std::optional<float> value) { value_ = value; }
    std::optional<float> value() const { return value_; }
    // The value under the pointer while a gesture lasts.
    std::optional<float> dragged() const { return dragged_; }
    // The gesture's value while one lasts, else the model's, else 0.
    float shown() const;

    // Hands a new volume to the model.
    std::function<void(float)> set = [](float) {};

    // Stores the gesture's value and tells the model, unless the gesture goes
    // on and the model heard of it less than 50 ms ago.
    void send(bool final, float v);
    // Moves the shown value by `delta` (held to 0...1); nothing without a volume control.
    void step(bool final, float delta);
    // The same for a scroll of `delta` units.
    void scrollBy(bool final, float delta);
    // The value under a pointer at `y` (from the top of the track area) on a
    // track whose thumb centre travels `travel` from 6 below the top (100 %)
    // to 6 above the bottom (0 %).
    void dragTo(double y, bool final, double travel);

private:
    std::shared_ptr<Clock> clock_;
    std::optional<float> value_;
    std::optional<float> dragged_;
    double sentAt_ = -std::numeric_limits<double>::infinity();
};

// One wheel or touchpad event as the fader takes it: a scroll delta (positive
// is up, towards louder) and whether the gesture ends with it.
struct ScrollReport {
    float delta = 0;
    bool ended = false;
    bool operator==(const ScrollReport&) const = default;
};

// A wheel notch (an event without a scroll phase, also from touchpads that
// report none) is angleDelta / 120 and ends at once. A touchpad event (one with
// a phase) is pixelDelta / 10, ends with the scroll's end phase, and is dropped
// when it moves nothing in mid-gesture. None: nothing to do.
std::optional<ScrollReport> scrollReport(QPoint angleDelta, QPoint pixelDelta, Qt::ScrollPhase phase);

// The vertical slider of the microphone's input volume, with its percentage
// under it. Without a volume control it is dimmed, takes no input and says why
// in its help text.
class FaderView : public QWidget {
public:
    explicit FaderView(QWidget* parent = nullptr, std::shared_ptr<Clock> clock = Clock::system());

    // The model's volume (none without a volume control) and the sentence that
    // explains a missing control.
    void set(std::optional<float> value, const QString& unavailable);
    // Where new volumes go.
    void setSendTo(std::function<void(float)> send);

    const FaderInput& input() const { return input_; }
    // The caption under the track: the shown volume, or a dash without a control.
    QString caption() const;
    // What assistive technology reads: the model's volume, or the sentence.
    QString accessibleValue() const;
    // An accessibility increment (+1) or decrement (−1).
    void accessibleStep(int direction);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double trackHeight() const;
    double travel() const { return std::max(trackHeight() - FaderInput::thumbHeight, 0.0); }
    void dragAt(const QMouseEvent& event, bool final);

    FaderInput input_;
    QString unavailable_;
};

} // namespace talvane

#pragma once

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/LiveTracker.hpp"

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace talvane {

// A narrow vertical meter of the monitored microphone's level: 30 LEDs of
// 2 dB from -60 to 0 dB, a clip lamp above them, a peak marker that holds and
// then falls back, the call's target band with a mark at its middle, a mark at
// the noise floor and four dB labels. It repaints from the live meters and
// only over the LEDs whose state changed. Main thread only.
class LevelMeterView : public QWidget {
public:
    struct Reading {
        float levelDB = -140;
        float peakDB = -140;
        bool clipped = false;
        std::optional<float> floorDB;

        bool operator==(const Reading&) const = default;
    };

    struct PeakHold {
        float db = -140; // the held peak
        double at = 0;   // when it was taken, on the view's clock
    };

    static constexpr float stepDB = 2;
    static constexpr int ledCount = 30;
    static constexpr std::array<int, 4> labelDB{0, -12, -24, -48};

    using Clock = std::function<double()>;

    // Reads the meters of `live`, which must outlive the view.
    explicit LevelMeterView(const LiveMeters& live, QWidget* parent = nullptr, Clock clock = {});

    bool listening() const { return listening_; }
    void setListening(bool listening);
    // Reads the live meters (a tracked read, listening or not) and applies them.
    void refresh();
    void apply(const std::optional<Reading>& reading);

    // LEDs lit by a reading; negative below -60 dB (none lit). A level that is
    // not a number counts as -140 dB.
    static int litCount(const Reading& reading);
    // Colour of LED i lit: red from -6 dB, yellow from -18 dB, else green.
    static QColor litColor(int i);
    static QColor unlitColor(int i);

    // What the last redraw showed.
    int lit() const { return litCount_; }
    bool clipLit() const { return clipLit_; }
    std::optional<float> peakShown() const { return peakShown_; }
    std::optional<float> floorShown() const { return floorShown_; }
    const PeakHold& hold() const { return hold_; }
    int redraws() const { return redraws_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    double yOf(float db) const;                               // upward from the bottom edge
    QRectF box(double x, double y, double w, double h) const; // an upward box in widget coordinates
    QRectF ledBox(int i) const;

    const LiveMeters& live_;
    std::shared_ptr<LiveTracker> tracker_;
    Clock clock_;
    bool listening_ = false;
    std::optional<Reading> reading_;
    PeakHold hold_;
    int litCount_ = -1; // -1: the next redraw recolours every LED
    bool clipLit_ = false;
    std::optional<float> peakShown_;
    std::optional<float> floorShown_;
    int redraws_ = 0;
};

} // namespace talvane

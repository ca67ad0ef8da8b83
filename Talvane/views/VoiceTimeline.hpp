#pragma once

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/LiveTracker.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace talvane {

class WaveformView;

// The row under the waveform that names what its colours mean.
struct TimelineLegend {
    VerdictLevel noise = VerdictLevel::good;
    bool others = false;
    bool clipped = false;

    enum class Swatch { voiceGradient, background, others, target, distortion };
    struct Item {
        Swatch swatch;
        std::string label;
        double opacity = 1; // of the swatch
        bool dashed = false;

        bool operator==(const Item&) const = default;
    };
    // The items shown, in order.
    std::vector<Item> items() const;

    bool operator==(const TimelineLegend&) const = default;
};

// The check section's picture of the last five seconds: the waveform, a hint
// over it until a voice shows, and the legend. Reads the live marks and part
// lines and redraws when they change. Main thread only.
class VoiceTimeline : public QWidget {
public:
    static constexpr int waveformHeight = 129;
    static constexpr const char* hint = "Speak — your voice shows here";
    static constexpr const char* spoken =
        "Your voice, other sounds and the background noise over the last five seconds";

    // Reads `live`, which must outlive the view.
    explicit VoiceTimeline(const LiveMeters& live, QWidget* parent = nullptr);

    // How loud the background is judged: the level of the background part
    // when a noisy-background finding decided it, else good.
    static VerdictLevel noiseLevel(const std::vector<PartLine>& parts);

    void refresh();
    // Takes up the reduce-motion setting: the waveform stops or starts its
    // pulse. Each update of the panel calls it, so a change of the setting
    // shows without waiting for the timeline.
    void followMotion();
    const TimelineLegend& legend() const { return legend_; }
    bool showsHint() const { return showsHint_; }
    WaveformView* waveform() const { return waveform_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const LiveMeters& live_;
    std::shared_ptr<LiveTracker> tracker_;
    QPointer<WaveformView> waveform_;
    QWidget* hint_ = nullptr; // over the waveform
    TimelineLegend legend_;
    bool showsHint_ = true;
    bool still_ = false;
};

} // namespace talvane

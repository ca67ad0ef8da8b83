#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/app/PanelState.hpp"
#include "Talvane/engine/LiveMeters.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "platform/time/Calendar.hpp"
#include "platform/time/Date.hpp"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace talvane {

class DispatchQueue;
class FaderView;
class LiveTracker;
class PartsView;
class SymbolView;
class TakePlayerView;
class IconButton;
class LevelMeterView;
class LiveMeters;
class TextBlock;

// What the left side of the mic card shows: the part lines of the card's
// microphone and where they come from.
struct MicCardContent {
    std::vector<PartLine> lines;
    bool faded = false;     // the lines no longer describe the mic as it is now
    std::string status;     // where the lines come from
    std::string symbol;     // before the status line
    bool fromCheck = false; // the fresh check's lines: their fixes go through the check's fix action

    // None: the panel shows no microphone, so there is no card.
    static std::optional<MicCardContent> make(const PanelState& state, const std::vector<PartLine>& live, Date now,
                                              const Calendar& calendar, const Locale& locale);
    static std::optional<MicCardContent> make(const PanelState& state, const std::vector<PartLine>& live, Date now);

    bool operator==(const MicCardContent&) const = default;
};

// "48 kHz · mono", "44.1 kHz · 2 ch": a whole number of kilohertz without
// decimals, else one decimal.
std::string soundFormatText(const DeviceFacts& device);

// The mute button of a microphone: what it shows and whether it can be used.
struct MuteButtonContent {
    std::string symbol;
    std::string label;   // also its help text
    bool tinted = false; // in the poor colour: the mic is muted
    bool enabled = false;
    bool operator==(const MuteButtonContent&) const = default;

    static MuteButtonContent make(const DeviceFacts& device, std::optional<bool> muted);
};

// "The system can't set USB Mic's input volume. Use the mic's own knob or app."
std::string noVolumeControlText(const DeviceFacts& device);

// The right-hand column of the mic card: the input volume fader beside the
// live level meter, the mute button with the sound format, and "Not listening"
// while another microphone (or none) is being measured.
class MicControls : public QWidget {
public:
    struct Values {
        DeviceFacts device;
        std::optional<float> inputVolume;
        std::optional<bool> inputMuted;
        bool listening = false;
        bool operator==(const Values&) const = default;
    };

    static constexpr int width = 128;

    MicControls(const LiveMeters& live, PanelActions actions, QWidget* parent = nullptr);

    void set(const Values& values);
    const Values& values() const { return values_; }

    FaderView& fader() { return *fader_; }
    IconButton& muteButton() { return *mute_; }

private:
    PanelActions actions_;
    Values values_;
    FaderView* fader_;
    LevelMeterView* meter_;
    IconButton* mute_;
    TextBlock* format_;
    TextBlock* notListening_;
};

// The panel's card about the microphone it shows: the part lines with where
// they come from, the last check's take when one is held, and the controls.
// Follows the live part lines by itself; the panel calls set() with each new
// state. Shows nothing when the state has no card.
class MicCard : public QWidget {
public:
    MicCard(LiveMeters& live, PanelActions actions, std::shared_ptr<DispatchQueue> mainQueue,
            QWidget* parent = nullptr);

    void set(const PanelState& state, const DeviceFacts& device, Date now);
    const std::optional<MicCardContent>& content() const { return content_; }

private:
    void apply();

    LiveMeters& live_;
    PanelActions actions_;
    std::shared_ptr<LiveTracker> tracker_;
    std::optional<PanelState> state_;
    DeviceFacts device_;
    Date now_;
    std::optional<MicCardContent> content_;
    QWidget* card_;
    PartsView* parts_;
    QWidget* statusRow_;
    SymbolView* statusSymbol_ = nullptr;
    TextBlock* status_;
    TakePlayerView* player_;
    MicControls* controls_;
};

} // namespace talvane

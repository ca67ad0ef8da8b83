/*
 * Builds the mic card's content and widgets. MicCardContent::make chooses, from a panel state,
 * which part lines the card shows and the status line and symbol that go with them, by trying
 * cases in a fixed order. MicCard::set stores the state, device and time and hands apply() to a
 * LiveTracker, which runs it at once and again on the main queue whenever the live values it read
 * change. apply() rebuilds the content and pushes it into the parts view, the status row, the take
 * player and the MicControls column, whose set() in turn drives the fader, level meter, mute
 * button and format caption.
 */
#include "Talvane/views/MicCard.hpp"

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/Fader.hpp"
#include "Talvane/views/LevelMeterView.hpp"
#include "Talvane/views/LiveTracker.hpp"
#include "Talvane/views/PartsView.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TakePlayer.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "core/diagnosis/Parts.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace talvane {

namespace {

// Wraps stored ratings as part lines with both optional fields left empty, for lines taken from a
// record, a call or a default rating rather than from live measuring.
std::vector<PartLine> storedLines(const std::vector<PartRating>& ratings) {
    std::vector<PartLine> lines;
    for (const PartRating& rating : ratings) lines.push_back(PartLine{rating, std::nullopt, std::nullopt});
    return lines;
}

} // namespace

// The first case that matches wins: an ongoing check shows the live lines; a result that is
// neither for another mic nor stale shows its parts with fromCheck set; an active monitor shows
// the live lines unless the tier is blocked; then the last call's averages if that call was on
// this mic and has parts; then a stale record, faded; then any record; last a faded default
// rating. For example, with an active monitor and a stale result, the second case fails and the
// status reads "Live".
std::optional<MicCardContent> MicCardContent::make(const PanelState& state, const std::vector<PartLine>& live, Date now,
                                                   const Calendar& calendar, const Locale& locale) {
    const Assessment assessment = state.assessment();
    // No device in the assessment means no card; apply() then hides the card.
    if (!assessment.device) return std::nullopt;
    const DeviceFacts& device = *assessment.device;
    const auto found = state.micRecords.find(device.uid);
    // Null when this mic has no record; every later use tests it first.
    const MicRecord* record = found == state.micRecords.end() ? nullptr : &found->second;

    if (state.checkPhase) return MicCardContent{live, false, "Measuring as you talk", "waveform", false};
    if (state.checkResult && !state.resultIsForOtherMic() && !state.resultIsStale()) {
        // "Checked just now" is used only when the mic has no record to word the time from.
        return MicCardContent{state.checkResult->parts, false,
                              record ? record->checkedWords(now, calendar, locale) : "Checked just now", "clock", true};
    }
    if (state.monitor.isActive() && assessment.tier != Assessment::Tier::blocked) {
        std::string status = "Live";
        // The app's name is added only while listening and when it is known; otherwise the status
        // stays plain "Live".
        if (state.monitor.kind == MonitorState::Kind::listening && state.monitor.app)
            status = "Live \u00b7 your " + *state.monitor.app + " call";
        return MicCardContent{live, false, status, "dot.radiowaves.left.and.right", false};
    }
    if (state.lastCall && state.lastCall->mic.uid == device.uid && state.lastCall->parts) {
        const std::string head = state.lastCall->app ? "Your " + *state.lastCall->app + " call" : "Your last call";
        return MicCardContent{storedLines(*state.lastCall->parts), false, head + ", on average", "phone", false};
    }
    if (record && recordIsStale(*record, device, state)) {
        // The text names the input volume when the sample rate still matches the record's, and the
        // sound format otherwise.
        const std::string what = record->sampleRate == device.sampleRate ? "Input volume" : "Its sound format";
        return MicCardContent{storedLines(record->parts), true, what + " changed since this check. Check again.",
                              "exclamationmark.arrow.circlepath", false};
    }
    if (record)
        return MicCardContent{storedLines(record->parts), false, record->checkedWords(now, calendar, locale), "clock",
                              false};
    // With no record at all, the parts are rated as for a good verdict with empty measures, so the
    // card still lists every part, faded, under a prompt to check.
    const Verdict good{VerdictLevel::good, std::nullopt, {}};
    return MicCardContent{storedLines(Parts::rate(good, PartMeasures{}, device)), true,
                          "Not checked yet. Press Check my mic.", "questionmark.circle", false};
}

// Uses the current time zone and locale for the record's checked words.
std::optional<MicCardContent> MicCardContent::make(const PanelState& state, const std::vector<PartLine>& live,
                                                   Date now) {
    return make(state, live, now, Calendar{TimeZone::current()}, Locale::current());
}

// 48000 Hz gives k = 48, a whole number, so the text is "48 kHz · mono" for one channel; a
// fractional k goes through "%.1f". The 1e15 bound keeps the cast to long long in range, and a NaN
// or infinite k takes the snprintf branch.
std::string soundFormatText(const DeviceFacts& device) {
    const double k = device.sampleRate / 1000;
    std::string text;
    if (std::isfinite(k) && k == std::round(k) && std::fabs(k) < 1e15) {
        text = std::to_string(static_cast<long long>(std::round(k)));
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f", k);
        text = buffer;
    }
    text += " kHz \u00b7 ";
    text += device.channelCount == 1 ? std::string("mono") : std::to_string(device.channelCount) + " ch";
    return text;
}

// An unknown mute state disables the button and says why; muted shows the slashed symbol, tinted,
// labelled "Unmute"; unmuted shows "Mute".
MuteButtonContent MuteButtonContent::make(const DeviceFacts& device, std::optional<bool> muted) {
    if (!muted) return {"mic.fill", device.name + " has no mute switch the system can use.", false, false};
    if (*muted) return {"mic.slash.fill", "Unmute " + device.name, true, true};
    return {"mic.fill", "Mute " + device.name, false, true};
}

std::string noVolumeControlText(const DeviceFacts& device) {
    return "The system can't set " + device.name + "'s input volume. Use the mic's own knob or app.";
}

namespace {

// Shared height of the fader and the level meter.
constexpr int controlHeight = 156;
constexpr int meterWidth = 44;

QColor secondary(Appearance a) { return Theme::secondaryLabel(a); }
QColor tertiary(Appearance a) { return Theme::tertiaryLabel(a); }

// The mute button: tinted in the poor colour of the appearance it is drawn in
// while the microphone is muted.
class MuteButton : public IconButton {
public:
    explicit MuteButton(QWidget* parent) : IconButton("mic.fill", QString(), std::nullopt, parent) {}

    void show(const MuteButtonContent& content) {
        content_ = content;
        // The tint is worked out here so the next paint has nothing to change unless the
        // appearance changes.
        shownTint_ = wantedTint();
        setSymbol(content.symbol, shownTint_);
        setToolTip(QString::fromStdString(content.label));
        setAccessibleName(QString::fromStdString(content.label));
        setEnabled(content.enabled);
    }

protected:
    // The appearance can change after show(): the tint is recomputed on each paint and the symbol
    // is reset only when it differs, so a muted button follows an appearance switch.
    void paintEvent(QPaintEvent* event) override {
        const std::optional<QColor> wanted = wantedTint();
        if (wanted != shownTint_) {
            shownTint_ = wanted;
            setSymbol(content_.symbol, wanted);
        }
        StyledButton::paintEvent(event);
    }

private:
    std::optional<QColor> wantedTint() const {
        if (!content_.tinted) return std::nullopt;
        return Theme::levelColor(VerdictLevel::poor, ViewEnvironment::appearance(this));
    }

    MuteButtonContent content_;
    std::optional<QColor> shownTint_;
};

} // namespace

MicControls::MicControls(const LiveMeters& live, PanelActions actions, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      fader_(new FaderView(this)),
      meter_(new LevelMeterView(live, this)),
      mute_(new MuteButton(this)),
      format_(new TextBlock(QString(), Theme::captionFont(), secondary, false, this)),
      notListening_(new TextBlock(QStringLiteral("Not listening"), Theme::captionFont(), tertiary, false, this)) {
    // Uses the class constant width, 128.
    setFixedWidth(width);
    fader_->setSendTo([this](float v) { actions_.setInputVolume(v); });
    fader_->setFixedHeight(controlHeight);
    meter_->setFixedSize(meterWidth, controlHeight);
    // A click does nothing while the mute state is unknown; otherwise it asks for the opposite of
    // the last known state, and the button shows the new state only after set() is called with it.
    QObject::connect(mute_, &QAbstractButton::clicked, this, [this] {
        if (values_.inputMuted) actions_.setInputMuted(!*values_.inputMuted);
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(fader_, 0, Qt::AlignTop);
    top->addWidget(meter_, 0, Qt::AlignTop);
    column->addLayout(top);
    column->setAlignment(top, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(mute_, 0, Qt::AlignVCenter);
    row->addWidget(format_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    column->setAlignment(row, Qt::AlignHCenter);
    column->addWidget(notListening_, 0, Qt::AlignHCenter);
    set(values_);
}

// Pushes every value into the children on each call; the fader gets the text to show for a mic
// whose volume the system can't set.
void MicControls::set(const Values& values) {
    values_ = values;
    fader_->set(values_.inputVolume, QString::fromStdString(noVolumeControlText(values_.device)));
    meter_->setListening(values_.listening);

    // mute_ is always created as a MuteButton in the constructor, so this cast holds.
    static_cast<MuteButton*>(mute_)->show(MuteButtonContent::make(values_.device, values_.inputMuted));

    format_->setText(QString::fromStdString(soundFormatText(values_.device)));
    format_->setToolTip(QString::fromStdString(values_.device.name + "'s sound format in the system"));
    // The caption shows only while this mic is not the one being measured.
    notListening_->setVisible(!values_.listening);
}

// The tracker posts its re-runs of apply() to mainQueue.
MicCard::MicCard(LiveMeters& live, PanelActions actions, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent)
    : QWidget(parent), live_(live), actions_(std::move(actions)), tracker_(LiveTracker::make(std::move(mainQueue))) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    parts_ = new PartsView(
        [this](const Fix& fix) {
            // content_ is read at click time, so fixes follow the lines of the latest apply(): the
            // fresh check's lines go to applyCheckFix, all others to applyFix.
            if (content_ && content_->fromCheck)
                actions_.applyCheckFix(fix);
            else
                actions_.applyFix(fix);
        },
        content);
    left->addWidget(parts_);
    statusRow_ = new QWidget(content);
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    status_ = new TextBlock(QString(), Theme::captionFont(), secondary, true, statusRow_);
    statusLayout->addWidget(status_, 1);
    left->addWidget(statusRow_);
    player_ = new TakePlayerView(live_.playback(), actions_, content);
    left->addWidget(player_);
    left->addStretch(1);
    row->addLayout(left, 1);
    controls_ = new MicControls(live_, actions_, content);
    row->addWidget(controls_, 0, Qt::AlignTop);
    card_ = new CardBackground(content, {}, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card_);
    // Hidden until apply() finds content to show.
    setVisible(false);
}

// Each call starts a new tracking chain, which ends the previous one at its next change; the
// closure holds `this` and stops with the card, which owns the tracker that a pending re-run holds
// only weakly.
void MicCard::set(const PanelState& state, const DeviceFacts& device, Date now) {
    state_ = state;
    device_ = device;
    now_ = now;
    // The card follows the live part lines between new states.
    tracker_->track([this] { apply(); });
}

void MicCard::apply() {
    // Before the first set() there is no state and the card stays hidden.
    if (!state_) return;
    const PanelState& state = *state_;
    // Reading the live part lines here is what the tracker registers, so a change of them brings
    // the next run of apply().
    content_ = MicCardContent::make(state, live_.parts.get(), now_);
    setVisible(content_.has_value());
    if (!content_) return;
    parts_->set(content_->lines, content_->faded);

    // The symbol before the status line changes with the content.
    if (statusSymbol_) {
        // The old symbol is taken out of the layout and deleted before a new one goes in at index
        // 0; without this, symbols would pile up in the row.
        statusRow_->layout()->removeWidget(statusSymbol_);
        delete statusSymbol_;
    }
    statusSymbol_ = new SymbolView(content_->symbol, 12, secondary, statusRow_);
    static_cast<QHBoxLayout*>(statusRow_->layout())->insertWidget(0, statusSymbol_, 0, Qt::AlignTop);
    status_->setText(QString::fromStdString(content_->status));

    const auto take = state.takes.find(device_.uid);
    // A held take is hidden while a check is under way.
    const bool showPlayer = take != state.takes.end() && !state.checkPhase;
    player_->setVisible(showPlayer);
    if (showPlayer) player_->set({device_.uid, take->second, "this mic's last check", true, state.playNote});

    // The panel's measured device may be another mic, so listening needs both an active monitor
    // and a matching uid.
    const bool listening = state.monitor.isActive() && state.device && state.device->uid == device_.uid;
    controls_->set({device_, state.inputVolume, state.inputMuted, listening});
}

} // namespace talvane

#include "Talvane/views/PanelView.hpp"

#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/Cards.hpp"
#include "Talvane/views/CheckPrompt.hpp"
#include "Talvane/views/CheckResultCard.hpp"
#include "Talvane/views/CheckWords.hpp"
#include "Talvane/views/Details.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/MicCard.hpp"
#include "Talvane/views/Motion.hpp"
#include "Talvane/views/PanelFooter.hpp"
#include "Talvane/views/PanelHeader.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/SectionMotion.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/VerdictHeader.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "Talvane/views/VoiceTimeline.hpp"
#include "Talvane/views/WaveformView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace talvane {

namespace panel {

// Holds the message card of one section. The card is made again only when
// what it says changes, so an unchanged note keeps its widget (and the focus
// on its close button) across states.
class MessageSlot : public QWidget {
public:
    explicit MessageSlot(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    void show(const MessageCard::Values& values, MessageCard::Tint tint, std::function<void()> close) {
        const std::string key = values.symbol + '\n' + values.title + '\n' + values.text;
        if (card_ == nullptr || key != key_) {
            delete card_;
            card_ = new MessageCard(values, std::move(tint), std::move(close), this);
            layout()->addWidget(card_);
            key_ = key;
        }
        setVisible(true);
    }

private:
    MessageCard* card_ = nullptr;
    std::string key_;
};

} // namespace panel

namespace {

QVBoxLayout* stack(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QColor fair(Appearance appearance) { return Theme::levelColor(VerdictLevel::fair, appearance); }
QColor poor(Appearance appearance) { return Theme::levelColor(VerdictLevel::poor, appearance); }

} // namespace

PanelView::PanelView(LiveMeters& live, PanelActions actions, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent)
    : QWidget(parent), live_(live), actions_(std::move(actions)) {
    setFixedWidth(width);
    column_ = new QWidget;
    auto* sections = new QVBoxLayout(column_);
    sections->setContentsMargins(padding, padding, padding, padding);
    sections->setSpacing(spacing);
    // The ground is the outermost layer: everything else is drawn on it.
    stack(this, 0)->addWidget(new PanelBackground(column_, this));

    header_ = new PanelHeader(actions_, column_);
    verdict_ = new VerdictHeader(
        this, [this] { actions_.toggleDetails(); }, [this](const DeviceChoice& choice) { actions_.choose(choice); },
        column_);
    notice_ = new panel::MessageSlot(column_);
    statusMessage_ = new panel::MessageSlot(column_);
    access_ = new AccessCard([this] { actions_.requestAccess(); }, column_);
    findings_ = new FindingsCard(actions_, column_);
    lastEntry_ = new LastEntryCard(live_.playback(), actions_, column_);
    micCard_ = new MicCard(live_, actions_, mainQueue, column_);

    result_ = new CheckResultCard(actions_, column_);
    liveSection_ = new QWidget(column_);
    auto* liveParts = stack(liveSection_, liveSpacing);
    timeline_ = new VoiceTimeline(live_, liveSection_);
    prompt_ = new CheckPrompt(liveSection_);
    countdown_ = new QWidget(liveSection_);
    auto* countdownRow = new QHBoxLayout(countdown_);
    countdownRow->setContentsMargins(0, 0, 0, 0);
    countdownRow->setSpacing(6);
    countdownRow->addWidget(new SymbolView("timer", 12, Theme::secondaryLabel, countdown_), 0, Qt::AlignTop);
    countdownText_ = new TextBlock(QString(), Theme::smallFont(), Theme::secondaryLabel, true, countdown_);
    countdownRow->addWidget(countdownText_, 1);
    QObject::connect(&countdownRoll_, &QVariantAnimation::valueChanged, countdownText_, [this](const QVariant& value) {
        countdownText_->setText(QString::fromStdString(finishingText(static_cast<int>(std::lround(value.toDouble())))));
    });
    phaseNote_ = new TextBlock(QString(), Theme::smallFont(), Theme::secondaryLabel, true, liveSection_);
    words_ = new ChecksInWords(live_, mainQueue, liveSection_);
    liveFixLine_ = new FixStatusLine(actions_, liveSection_);
    for (QWidget* part :
         {static_cast<QWidget*>(timeline_), static_cast<QWidget*>(prompt_), countdown_,
          static_cast<QWidget*>(phaseNote_), static_cast<QWidget*>(words_), static_cast<QWidget*>(liveFixLine_)})
        liveParts->addWidget(part);

    fixLine_ = new FixStatusLine(actions_);
    fixCard_ = new CardBackground(fixLine_, {}, column_);
    idle_ = new IdleExplainer(column_);
    details_ = new DetailsCard(live_, mainQueue, column_);
    divider_ = new Divider(column_);
    footer_ = new PanelFooter(actions_, column_); // with the memo's record button
    // The cards that take one another's place blur in and out; the others fade.
    using Kind = SectionMotion::Kind;
    findingsMotion_ = new SectionMotion(findings_, Kind::blurReplace);
    lastEntryMotion_ = new SectionMotion(lastEntry_, Kind::blurReplace);
    resultMotion_ = new SectionMotion(result_, Kind::blurReplace);
    liveMotion_ = new SectionMotion(liveSection_, Kind::fade);
    idleMotion_ = new SectionMotion(idle_, Kind::fade);
    detailsMotion_ = new SectionMotion(details_, Kind::fade);

    for (QWidget* section :
         {static_cast<QWidget*>(header_), static_cast<QWidget*>(verdict_), static_cast<QWidget*>(notice_),
          static_cast<QWidget*>(statusMessage_), static_cast<QWidget*>(access_), static_cast<QWidget*>(findings_),
          static_cast<QWidget*>(lastEntry_), static_cast<QWidget*>(micCard_), static_cast<QWidget*>(result_),
          liveSection_, fixCard_, static_cast<QWidget*>(idle_), static_cast<QWidget*>(details_),
          static_cast<QWidget*>(divider_), static_cast<QWidget*>(footer_)}) {
        sections->addWidget(section);
        section->setVisible(false);
    }
    // Always there, whatever the state.
    for (QWidget* section : {static_cast<QWidget*>(header_), static_cast<QWidget*>(verdict_),
                             static_cast<QWidget*>(divider_), static_cast<QWidget*>(footer_)})
        section->setVisible(true);
}

PanelView::~PanelView() = default;

void PanelView::apply(const PanelState& state, Date now) {
    const Assessment assessment = state.assessment();
    sections_ = PanelSections::make(state, assessment);
    // The countdown counts on its own spring whenever its number changes;
    // the sections move only with the values the panel follows.
    const bool shownBefore = followed_.has_value();
    const Followed values = followed(state, sections_, assessment);
    const bool animate = shownBefore && *followed_ != values;
    followed_ = values;
    header_->set(state);
    timeline_->followMotion();
    verdict_->set({assessment, sections_.listening ? &live_ : nullptr, state.checkClock(), state.showDetails,
                   badgeContent(state, now), micRows(state.inputs, state, now), state.choice});
    applyNotice(state);
    applyStatus(state, assessment, animate);
    if (sections_.entry != PanelSections::Entry::none) {
        const HistoryEntry& entry = sections_.entry == PanelSections::Entry::memo ? *state.lastMemo : *state.lastCall;
        // The card closes what it shows: a call, or any other recording.
        std::function<void()> close = [this] { actions_.closeLastMemo(); };
        if (entry.kind == HistoryEntry::Kind::call) close = [this] { actions_.closeLastCall(); };
        lastEntry_->set(entry, state.playNote, std::move(close), now);
    }
    lastEntryMotion_->show(sections_.entry != PanelSections::Entry::none, animate);
    micCard_->setVisible(sections_.micCard);
    if (sections_.micCard) micCard_->set(state, *assessment.device, now);
    applyCheck(state, now, animate, shownBefore);
    detailsMotion_->show(sections_.details, animate);
    if (sections_.details) details_->set(state, now);
    footer_->set(state);
    // The check result card is drawn above its siblings, also above the
    // picture of a card it replaces. Restacking the pictures rather than
    // raising the card keeps the card's place in the screen reader's order.
    for (SectionMotion* motion : {findingsMotion_, lastEntryMotion_, liveMotion_, idleMotion_, detailsMotion_})
        if (LeavingSection* picture = motion->leaving()) picture->stackUnder(result_);
    // Off screen no layout request travels up the tree, so a section shown,
    // hidden or grown would leave stale cached heights in the layouts above
    // it: the panel (an image, a window about to open) would keep its old
    // height. Dropping every cache is cheap next to drawing the panel.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->layout() != nullptr) w->layout()->invalidate();
        w->updateGeometry();
    }
    layout()->invalidate();
    updateGeometry();
}

void PanelView::applyNotice(const PanelState& state) {
    using Notice = PanelSections::Notice;
    switch (sections_.notice) {
        case Notice::archiveError:
            notice_->show({"externaldrive.badge.exclamationmark", "Recordings aren't saved", *state.archiveError}, fair,
                          [this] { actions_.closeArchiveError(); });
            break;
        case Notice::recordingNote:
            notice_->show({"record.circle", "Recording", *state.recordingNote}, fair,
                          [this] { actions_.closeRecordingNote(); });
            break;
        case Notice::none:
            notice_->setVisible(false);
            break;
    }
}

void PanelView::applyStatus(const PanelState& state, const Assessment& assessment, bool animate) {
    using Status = PanelSections::Status;
    const Status status = sections_.status;
    if (status == Status::captureError)
        statusMessage_->show({"exclamationmark.octagon.fill", "What to do", *state.captureError}, poor, {});
    else if (status == Status::bluetoothNote)
        statusMessage_->show({"headphones", "Bluetooth mic", bluetoothNote(state).value_or("")}, Theme::speakToTestTint,
                             {});
    else
        statusMessage_->setVisible(false);
    access_->setVisible(status == Status::access);
    // The card shows nothing without findings (no mic at all): then it takes
    // no room either.
    const bool findings = status == Status::findings && !assessment.findings.empty();
    // The card shows itself when it gets findings: it is brought in first, or
    // it would already be there without its entrance.
    findingsMotion_->show(findings, animate);
    if (findings) findings_->set({assessment.findings, state.topFix, state.topLimit, state.fixStatus});
}

void PanelView::applyCountdown(int seconds, bool animate) {
    // The same number again leaves a count under way alone.
    if (countdownShown_ == seconds) return;
    // Only a number already on screen counts down to the next; a countdown
    // that just appeared shows its number as it is.
    const bool counts = animate && countdownShown_;
    countdownShown_ = seconds;
    if (counts) {
        Motion::run(countdownRoll_, static_cast<double>(seconds), this, &Motion::curve<countdownSpring>);
        return;
    }
    countdownRoll_.stop();
    countdownRoll_.setStartValue(static_cast<double>(seconds));
    countdownRoll_.setEndValue(static_cast<double>(seconds));
    countdownText_->setText(QString::fromStdString(finishingText(seconds)));
}

PanelView::Followed PanelView::followed(const PanelState& state, const PanelSections& sections,
                                        const Assessment& assessment) {
    return {.listening = sections.listening,
            .headline = assessment.headline,
            .said = state.checkResult ? std::optional(state.checkResult->said) : std::nullopt,
            .need = state.checkPhase ? state.checkPhase->need : std::nullopt,
            .showDetails = state.showDetails};
}

void PanelView::applyCheck(const PanelState& state, Date now, bool animate, bool countdownCounts) {
    using Check = PanelSections::Check;
    resultMotion_->show(sections_.check == Check::result, animate);
    if (sections_.check == Check::result)
        result_->set({*state.checkResult, *state.checkAssessment(), state.resultIsForOtherMic(), state.fixStatus,
                      micRows(state.checkResult->compareChoices, state, now)});
    liveMotion_->show(sections_.check == Check::live, animate);
    fixCard_->setVisible(sections_.check == Check::fixLine);
    idleMotion_->show(sections_.check == Check::idleExplainer, animate);
    if (sections_.check == Check::fixLine) fixLine_->set(*state.fixStatus);
    if (sections_.check != Check::live) {
        countdownShown_.reset();
        return;
    }

    prompt_->setVisible(sections_.prompt);
    if (sections_.prompt) prompt_->set(*state.checkPhase->need);
    countdown_->setVisible(sections_.phaseLine == PanelSections::PhaseLine::countdown);
    phaseNote_->setVisible(sections_.phaseLine == PanelSections::PhaseLine::note);
    if (sections_.phaseLine == PanelSections::PhaseLine::countdown)
        applyCountdown(*state.checkPhase->finishingIn, countdownCounts);
    else
        countdownShown_.reset();
    if (sections_.phaseLine == PanelSections::PhaseLine::note)
        phaseNote_->setText(QString::fromStdString(*state.checkPhase->note));
    words_->setWanted(sections_.checksInWords);
    liveFixLine_->setVisible(sections_.liveFixLine);
    if (sections_.liveFixLine) liveFixLine_->set(*state.fixStatus);
}

std::vector<MicRowContent> PanelView::micRows(const std::vector<DeviceFacts>& devices, const PanelState& state,
                                              Date now) {
    const Calendar calendar{TimeZone::current()};
    const Locale locale = Locale::current();
    std::vector<MicRowContent> rows;
    rows.reserve(devices.size());
    for (const DeviceFacts& device : devices) rows.push_back(MicRowContent::make(device, state, now, calendar, locale));
    rankMicRows(calendar, rows);
    return rows;
}

bool PanelView::event(QEvent* event) {
    // Turned into an image halfway through a section's motion: draw where it goes.
    if (event->type() == QEvent::DynamicPropertyChange && ViewEnvironment::isSnapshot(this))
        for (SectionMotion* motion :
             {findingsMotion_, lastEntryMotion_, resultMotion_, liveMotion_, idleMotion_, detailsMotion_})
            motion->finish();
    return QWidget::event(event);
}

QSize PanelView::sizeHint() const { return {width, heightForWidth(width)}; }

int PanelView::heightForWidth(int w) const {
    // Without a wrapping sentence shown the layout has no height for a width.
    if (layout()->hasHeightForWidth()) return layout()->totalHeightForWidth(w);
    return layout()->totalSizeHint().height();
}

} // namespace talvane

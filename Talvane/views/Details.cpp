/*
 * Builds the technical details card and the sentences it lists. DetailsNumbers::lines() turns
 * whichever measurements are present into lines with fixed reference ranges. DetailsCard::set()
 * picks one of three modes from the panel state: a finished check's stored numbers, a waiting
 * sentence while the monitor is inactive, or live numbers read from LiveMeters through a tracker.
 * showNumbers() rebuilds the text lines only when the numbers or the before-the-fix sentence
 * changed. lines() reports what is listed, which is empty while waiting.
 */
#include "Talvane/views/Details.hpp"

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/ChecksGrid.hpp"
#include "Talvane/views/LiveTracker.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "core/history/Words.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdio>

namespace talvane {

namespace {

// Always two decimals, for example 0.45 becomes "0.45".
std::string seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The fixed ranges in brackets, built once.
const std::string& voiceRange() {
    // Function-local statics are built on first use and reused after that.
    static const std::string text = " (" + decibels(-38) + " to " + decibels(-12) + " is just right)";
    return text;
}
const std::string& snrRange() {
    static const std::string text = " (under " + decibels(30) + " is noisy)";
    return text;
}
const std::string& echoRange() {
    // Starts with " s" because seconds() gives only the number. For example 0.5 reads "Echo time:
    // 0.50 s (0.45 s or more echoes)".
    static const std::string text = " s (" + seconds(0.45) + " s or more echoes)";
    return text;
}

} // namespace

std::string callScoreSentence(const CallScore& score) {
    // For example, a score of 82 reads "Call score 82 of 100 (" plus its word and ")", followed by
    // ": " and the reasons when why() is not empty.
    std::string text = "Call score " + std::to_string(score.value) + " of 100 (" + ScoreWords::word(score.value) + ")";
    const std::string why = score.why();
    if (!why.empty()) text += ": " + why;
    return text;
}

std::vector<std::string> DetailsNumbers::lines() const {
    std::vector<std::string> out;
    // Each line appears only when its value is present, always in this fixed order.
    if (levelDB) out.push_back("Voice: " + decibels(*levelDB) + voiceRange());
    if (floorDB) out.push_back("Background: " + decibels(*floorDB));
    if (snrDB) out.push_back("Voice over background: " + decibels(*snrDB) + snrRange());
    if (reverb) out.push_back("Echo time: " + seconds(*reverb) + echoRange());
    if (inputVolume) out.push_back("Input volume in the system: " + percent(*inputVolume));
    if (score) out.push_back(callScoreSentence(*score));
    return out;
}

DetailsNumbers checkNumbers(const CheckOutcome& outcome, const std::optional<CallScore>& score) {
    const CheckSummary& s = outcome.summary;
    // Aggregate order must match DetailsNumbers: level, floor, voice over background, echo, input
    // volume, score.
    return {s.levelDB(), s.floorDB(), s.snrDB(), s.reverbSeconds(), outcome.inputVolume, score};
}

std::string beforeTheFix(const CheckOutcome& before) {
    std::string text = "Before the fix: voice ";
    // Without a voice level the sentence reads "not heard" instead of a decibel value.
    text += before.levelDB() ? decibels(*before.levelDB()) : "not heard";
    if (before.inputVolume) text += ", input " + percent(*before.inputVolume);
    return text;
}

DetailsCard::Shows DetailsCard::shows(const PanelState& state) {
    // A check result wins over the monitor's state.
    if (state.checkResult) return Shows::check;
    if (!state.monitor.isActive()) return Shows::waiting;
    return Shows::live;
}

std::optional<CallScore> DetailsCard::liveScore(const PanelState& state, Date now) {
    const auto badge = badgeContent(state, now);
    // A faded badge counts as having no score.
    if (!badge || badge->faded) return std::nullopt;
    return badge->score;
}

namespace {

QColor secondary(Appearance a) { return Theme::secondaryLabel(a); }
QColor label(Appearance a) { return Theme::labelColor(a); }

} // namespace

DetailsCard::DetailsCard(const LiveMeters& live, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent)
    : QWidget(parent), live_(live), tracker_(LiveTracker::make(mainQueue)) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    const QFont semibold = Fonts::rounded(13, Fonts::Weight::semibold);
    title->addWidget(new SymbolView("graduationcap.fill", 13, label, content), 0, Qt::AlignVCenter);
    title->addWidget(new TextBlock(QStringLiteral("Technical details"), semibold, label, false, content), 1,
                     Qt::AlignVCenter);
    stack->addLayout(title);

    list_ = new QWidget(content);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(3);
    stack->addWidget(list_);

    waiting_ = new TextBlock(QString::fromUtf8(waitingSentence), Theme::smallFont(), secondary, true, content);
    stack->addWidget(waiting_);
    grid_ = new ChecksGrid(live_, std::move(mainQueue), content);
    stack->addWidget(grid_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new CardBackground(content, {}, this));
}

void DetailsCard::set(const PanelState& state, Date now) {
    shows_ = shows(state);
    // Waiting shows only the sentence, live shows the grid and the list, and a check shows only
    // the list.
    waiting_->setVisible(shows_ == Shows::waiting);
    grid_->setVisible(shows_ == Shows::live);
    list_->setVisible(shows_ != Shows::waiting);
    switch (shows_) {
        case Shows::check: {
            // Cancelling stops live updates from overwriting a check's numbers.
            tracker_->cancel();
            const CheckResultState& result = *state.checkResult;
            showNumbers(checkNumbers(result.outcome, result.callScore),
                        result.before ? std::optional(beforeTheFix(*result.before)) : std::nullopt);
            break;
        }
        case Shows::waiting:
            tracker_->cancel();
            break;
        case Shows::live: {
            // Volume and score are captured by value at the time of set(); only the meter numbers
            // are read again inside the tracker.
            const std::optional<float> volume = state.inputVolume;
            const std::optional<CallScore> score = liveScore(state, now);
            // Follows every update of the rounded live numbers.
            tracker_->track([this, volume, score] {
                const LiveMeters::Rounded& n = live_.numbers.get();
                showNumbers({n.levelDB, n.floorDB, n.snrDB, n.reverb, volume, score}, std::nullopt);
            });
            break;
        }
    }
}

void DetailsCard::showNumbers(const DetailsNumbers& numbers, const std::optional<std::string>& before) {
    // The lines are made again only when a number changed.
    if (numbers_ == numbers && before_ == before) return;
    numbers_ = numbers;
    before_ = before;
    // Each old line widget is deleted with its layout item before the new lines are made.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    std::vector<std::string> texts = numbers.lines();
    if (before) texts.push_back(*before);
    shownLines_ = texts;
    for (const std::string& text : texts) {
        auto* line = new TextBlock(QString::fromStdString(text), Theme::smallFont(), secondary, true, list_);
        line->setMonospacedDigits(true);
        listLayout_->addWidget(line);
    }
    // An empty list stays hidden even in the check and live modes.
    list_->setVisible(!texts.empty() && shows_ != Shows::waiting);
    updateGeometry();
}

std::vector<std::string> DetailsCard::lines() const {
    // While waiting nothing is reported, even though shownLines_ may still hold earlier lines.
    if (shows_ == Shows::waiting) return {};
    return shownLines_;
}

} // namespace talvane

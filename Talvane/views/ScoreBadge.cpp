/*
 * Turns panel state into what the verdict header's score badge and each mic row's score chip show,
 * then draws both. badgeContent picks the badge's content by the first rule that matches,
 * MicRowContent::make builds a picker row from the mic's stored record, and rankMicRows then marks
 * at most one of the finished rows as best. ScoreBadge::arrange derives every size and position
 * from the caption alone, and sizeHint, set and paintEvent each call it again so that size and
 * drawing agree. When the score changes after the first value, set runs roll_ from 0 towards 1,
 * and paintEvent slides the old number up and out while the new one rises into place.
 */
#include "Talvane/views/ScoreBadge.hpp"

#include "Talvane/views/Motion.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "core/history/Words.hpp"
#include "platform/fonts/Fonts.hpp"
#include "platform/text/Text.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace talvane {

namespace ScoreWords {

// The score is built with empty other fields, so the level and word follow only from the grade of
// the value.
VerdictLevel level(int value) { return talvane::level(CallScore{value, {}, std::nullopt}.grade()); }

std::string word(int value) { return std::string(talvane::word(CallScore{value, {}, std::nullopt}.grade())); }

} // namespace ScoreWords

bool recordIsStale(const MicRecord& record, const DeviceFacts& device, const PanelState& state) {
    const std::optional<DeviceFacts> shown = state.assessment().device;
    // Only the shown mic's volume is known now; any other mic is judged by
    // its sample rate alone.
    const std::optional<float> volume = shown && shown->uid == device.uid ? state.inputVolume : record.inputVolume;
    return record.isStale(volume, device.sampleRate);
}

std::optional<ScoreBadgeContent> badgeContent(const PanelState& state, Date now, const Calendar& calendar,
                                              const Locale& locale) {
    const std::optional<DeviceFacts> device = state.assessment().device;
    // Without a current mic the badge has nothing to say, and callers get no content at all.
    if (!device) return std::nullopt;
    // A running check wins over everything stored. Its caption is "So far" once a partial score
    // exists, else "Pause to finish the score" while the check needs quiet, else "Measuring". It
    // is never faded, even when it shows a dash.
    if (state.checkPhase) {
        std::string caption = "Measuring";
        if (state.checkScore)
            caption = "So far";
        else if (state.checkPhase->need == ReadyCheck::Need::quiet)
            caption = "Pause to finish the score";
        return ScoreBadgeContent{state.checkScore, caption, false};
    }
    // A finished result counts only when it is for this mic, still fresh and carries a call score;
    // otherwise the stored record decides.
    if (state.checkResult && !state.resultIsForOtherMic() && !state.resultIsStale() && state.checkResult->callScore)
        return ScoreBadgeContent{state.checkResult->callScore, "Call score", false};
    const auto record = state.micRecords.find(device->uid);
    if (record != state.micRecords.end()) {
        const MicRecord& r = record->second;
        // The stored score fades when it is missing or when the mic has changed since that check.
        const bool faded = !r.score || recordIsStale(r, *device, state);
        return ScoreBadgeContent{r.score, shortWords(r.date, now, calendar, locale), faded};
    }
    return ScoreBadgeContent{std::nullopt, "Not checked", true};
}

std::optional<ScoreBadgeContent> badgeContent(const PanelState& state, Date now) {
    // Uses the current time zone and locale for the day words.
    return badgeContent(state, now, Calendar{TimeZone::current()}, Locale::current());
}

std::string kindWord(Transport transport) {
    switch (transport) {
        case Transport::builtIn:
            return "Built-in";
        case Transport::usb:
            return "USB";
        case Transport::bluetooth:
            return "Bluetooth";
        case Transport::virtual_:
        // Virtual and aggregate devices share one word.
        case Transport::aggregate:
            return "Virtual";
        case Transport::continuity:
            return "iPhone";
        case Transport::other:
            // Falls out of the switch to the "Other" return below.
            break;
    }
    return "Other";
}

MicRowContent MicRowContent::make(const DeviceFacts& device, const PanelState& state, Date now,
                                  const Calendar& calendar, const Locale& locale) {
    // The detail starts as the kind word, and the check words are appended, e.g. "USB · not
    // checked".
    MicRowContent row{device, std::nullopt, false, false, kindWord(device.transport), std::nullopt};
    const auto record = state.micRecords.find(device.uid);
    if (record == state.micRecords.end()) {
        row.detail += " · not checked";
        return row;
    }
    // lowercasedFirst lets the check words continue the detail mid-sentence after the dot.
    row.detail += " · " + lowercasedFirst(record->second.checkedWords(now, calendar, locale));
    row.score = record->second.score;
    row.stale = recordIsStale(record->second, device, state);
    row.checkedAt = record->second.date;
    return row;
}

MicRowContent MicRowContent::make(const DeviceFacts& device, const PanelState& state, Date now) {
    return make(device, state, now, Calendar{TimeZone::current()}, Locale::current());
}

void rankMicRows(const Calendar& calendar, std::vector<MicRowContent>& rows) {
    struct Candidate {
        std::size_t index;
        int value;
        Date date;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MicRowContent& row = rows[i];
        // Only fresh rows that have both a score and a check date compete.
        if (!row.stale && row.score && row.checkedAt) candidates.push_back({i, row.score->value, *row.checkedAt});
    }
    if (candidates.empty()) return;
    const Date latest = std::max_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
                            return a.date < b.date;
                        })->date;
    // Rows checked before the latest day of checks are dropped, so an old high score cannot beat
    // today's checks.
    std::erase_if(candidates, [&](const Candidate& c) { return !calendar.isSameDay(c.date, latest); });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.value > b.value; });
    // A lone candidate is never marked: there is nothing to lead.
    if (candidates.size() < 2) return;
    // The lead must exceed 4 points. For example, 82 over 77 marks the 82 row, but 82 over 78
    // marks none, and neither does a tie.
    if (candidates[0].value - candidates[1].value > 4) rows[candidates[0].index].best = true;
}

namespace {

constexpr double numberSize = 30;
constexpr double horizontalPadding = 8;

const char* const scoreSentence =
    "Call score: how well the other side hears and understands your voice on this mic, from a whole check, "
    "before the call app cleans the noise. Sounds around you, like typing, are not counted.";

constexpr double verticalPadding = 6;
constexpr double captionGap = 4; // between the number's digits and the caption
constexpr int captionLines = 2;
constexpr double widestBadge = 140;

// Lays `caption` out centred in `textWidth`; `lines` gets how many lines it
// takes in all, of which at most `captionLines` are laid out.
double captionLayout(QTextLayout& layout, double textWidth, int& lines) {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, height));
        if (++lines <= captionLines) height += line.height();
    }
    layout.endLayout();
    return height;
}

QString numberText(const std::optional<CallScore>& score) {
    // A missing score shows an em dash.
    return score ? QString::number(score->value) : QStringLiteral("\u2014");
}

} // namespace

QColor ScoreBadge::numberColor(const ScoreBadgeContent& content, Appearance appearance) {
    if (!content.score || content.faded) return Theme::secondaryLabel(appearance);
    return Theme::levelColor(ScoreWords::level(content.score->value), appearance);
}

// Appends the value and its word, then the score's lost-words sentence when it has one, then the
// advice to check again when faded.
QString ScoreBadge::helpText(const std::optional<CallScore>& score, bool faded) {
    QString text = QString::fromUtf8(scoreSentence);
    if (!score) return text;
    text += QStringLiteral(" %1 is %2.").arg(score->value).arg(QString::fromStdString(ScoreWords::word(score->value)));
    if (const auto lost = score->lostWords()) text += QStringLiteral(" ") + QString::fromStdString(*lost) + ".";
    if (faded) text += QStringLiteral(" Its check no longer describes the mic: check it again.");
    return text;
}

QString ScoreBadge::accessibleText(const ScoreBadgeContent& content) {
    const QString caption = QString::fromStdString(content.caption);
    if (content.score) return QStringLiteral("Call score %1, %2").arg(content.score->value).arg(caption);
    return QStringLiteral("No call score: ") + caption;
}

// Example: a caption that wraps to three lines at 92 points is retried at 94, 96 and so on. The
// loop stops at the first width where it fits in two lines, or at 140, where complete turns false.
// The height is at least 68, else the padded stack of digits, gap and caption, rounded up.
// numberTop centres that stack vertically.
ScoreBadge::Layout ScoreBadge::arrange(const std::string& caption) {
    Layout out;
    const QFont numberFont = Fonts::rounded(numberSize, Fonts::Weight::semibold);
    const QFontMetricsF numberMetrics(numberFont);
    // The digits carry no descenders: the number takes the height of its ink,
    // so that two caption lines fit under it with room to spare.
    out.digits = -numberMetrics.boundingRect(QLatin1Char('0')).top();
    // A caption too long for two lines in the usual width widens the badge
    // rather than losing its end.
    out.width = width;
    int lines = 0;
    for (;; out.width += 2) {
        // The layout is rebuilt on each pass because a QTextLayout is laid out once per begin/end.
        QTextLayout text(QString::fromStdString(caption), Theme::captionFont());
        out.captionHeight = captionLayout(text, out.width - 2 * horizontalPadding, lines);
        if (lines <= captionLines || out.width >= widestBadge) break;
    }
    out.complete = lines <= captionLines;
    out.height = std::max(height, std::ceil(2 * verticalPadding + out.digits + captionGap + out.captionHeight));
    out.numberTop = (out.height - out.digits - captionGap - out.captionHeight) / 2;
    out.captionTop = out.numberTop + out.digits + captionGap;
    return out;
}

QSize ScoreBadge::sizeHint() const {
    const Layout l = arrange(content_.caption);
    return {static_cast<int>(l.width), static_cast<int>(l.height)};
}

ScoreBadge::ScoreBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    // Start and end of 1 make the roll read as settled before any change, so the first paint shows
    // only the current number.
    roll_.setStartValue(1.0);
    roll_.setEndValue(1.0);
    QObject::connect(&roll_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    set({std::nullopt, "Not checked", true});
    // The first value the panel gives is shown as it is, not rolled to.
    shown_ = false;
}

void ScoreBadge::set(const ScoreBadgeContent& content) {
    // Only the score's presence or its value starts a roll; a caption-only or fade change does
    // not.
    const bool valueChanged = content.score.has_value() != content_.score.has_value() ||
                              (content.score && content_.score && content.score->value != content_.score->value);
    if (valueChanged && shown_) {
        previousNumber_ = numberText(content_.score);
        // Stopping and zeroing the roll first makes the old number show in full at the start of
        // each change, even in the middle of a previous roll.
        roll_.stop();
        roll_.setStartValue(0.0);
        roll_.setEndValue(0.0);
        Motion::run(roll_, 1.0, this, &Motion::curve<spring>);
    }
    shown_ = true;
    content_ = content;
    const Layout l = arrange(content_.caption);
    // The size is fixed again on each set because a longer caption can widen or heighten the
    // badge.
    setFixedSize(static_cast<int>(l.width), static_cast<int>(l.height));
    setToolTip(helpText(content_.score, content_.faded));
    setAccessibleName(accessibleText(content_));
    update();
}

void ScoreBadge::paintEvent(QPaintEvent* /*event*/) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Theme::paintCardSurface(painter, QRectF(rect()), std::nullopt, appearance);

    const QFont numberFont = Fonts::rounded(numberSize, Fonts::Weight::semibold);
    const QFontMetricsF numberMetrics(numberFont);
    const Layout l = arrange(content_.caption);
    QTextLayout caption(QString::fromStdString(content_.caption), Theme::captionFont());
    int lines = 0;
    // The caption is laid out at the same text width as arrange used, so that its line breaks
    // match the computed height.
    captionLayout(caption, l.width - 2 * horizontalPadding, lines);

    const double baseline = l.numberTop + l.digits;
    painter.setFont(numberFont);
    const QColor color = numberColor(content_, appearance);
    const double roll = roll_.currentValue().toDouble();
    auto drawNumber = [&](const QString& text, double offset, double opacity) {
        if (opacity <= 0) return;
        painter.setPen(Theme::withOpacity(color, opacity));
        const double w = Fonts::monospacedWidth(numberFont, text);
        Fonts::drawMonospaced(painter, QPointF((l.width - w) / 2, baseline + offset), text);
    };
    painter.save();
    // The roll shows through the number's own band only.
    painter.setClipRect(QRectF(0, l.numberTop - 2, l.width, l.digits + 4));
    const double travel = numberMetrics.height() * 0.5;
    // At roll 0.5, the old number sits half of travel above the baseline at half opacity, and the
    // new one half of travel below it, also at half opacity. At 1 only the new one is drawn, in
    // place.
    if (roll < 1) drawNumber(previousNumber_, -travel * roll, 1 - roll);
    drawNumber(numberText(content_.score), travel * (1 - roll), roll);
    painter.restore();

    painter.setPen(Theme::secondaryLabel(appearance));
    // Lines past captionLines are laid out but never drawn. QTextLine::draw adds each line's own
    // vertical position to captionTop.
    for (int i = 0; i < std::min(lines, captionLines); ++i)
        caption.lineAt(i).draw(&painter, QPointF(horizontalPadding, l.captionTop));
}

QColor ScoreChip::color(int value, bool stale, Appearance appearance) {
    if (stale) return Theme::secondaryLabel(appearance);
    return Theme::levelColor(ScoreWords::level(value), appearance);
}

QString ScoreChip::helpText(int value, bool stale) {
    if (stale) return QStringLiteral("Its check no longer describes the mic: check again");
    return QStringLiteral("Call score: ") + QString::fromStdString(ScoreWords::word(value));
}

// The chip starts hidden until a score is set.
ScoreChip::ScoreChip(QWidget* parent) : QWidget(parent) { set(std::nullopt, false); }

void ScoreChip::set(std::optional<CallScore> score, bool stale) {
    score_ = std::move(score);
    stale_ = stale;
    setToolTip(score_ ? helpText(score_->value, stale_) : QString());
    setVisible(score_.has_value());
    // The size hint follows the number's width, so the layout must be asked again.
    updateGeometry();
    update();
}

QSize ScoreChip::sizeHint() const {
    if (!score_) return {0, 0};
    const QFont font = Fonts::rounded(13, Fonts::Weight::semibold);
    // A chip's number stays put: the font's own digits, which read as one word.
    const double w = QFontMetricsF(font).horizontalAdvance(numberText(score_)) + 2 * horizontalPadding;
    // The chip is at least boxWidth wide and grows with longer numbers; its height is fixed.
    return {static_cast<int>(std::ceil(std::max(w, ScoreChip::boxWidth))), static_cast<int>(ScoreChip::boxHeight)};
}

void ScoreChip::paintEvent(QPaintEvent* /*event*/) {
    if (!score_) return;
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor c = color(score_->value, stale_, appearance);
    QColor wash = c;
    // The wash is the colour at 14% of its own alpha.
    wash.setAlphaF(c.alphaF() * 0.14f);
    const QRectF capsule(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    // A radius of half the height gives round ends.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    const QFont font = Fonts::rounded(13, Fonts::Weight::semibold);
    painter.setFont(font);
    painter.setPen(c);
    const QString text = numberText(score_);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text);
    // The baseline centres the span from ascent to descent. For example, a height of 22 with
    // ascent 12 and descent 3 puts it at 15.5.
    painter.drawText(QPointF((capsule.width() - w) / 2, (capsule.height() + metrics.ascent() - metrics.descent()) / 2),
                     text);
}

} // namespace talvane

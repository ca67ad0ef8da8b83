/*
 * Turns two check outcomes, from before and after a fix, into display rows and a widget.
 * voiceRating rebuilds a verdict and measures from one outcome and has Parts rate the voice part.
 * row adds the outcome's short words, level and gauge values. BeforeAfterView stacks a view for
 * each row and then the gauge sentence, and exposes only the comparison text to screen readers.
 */
#include "Talvane/views/BeforeAfter.hpp"

#include "Talvane/views/Accessibility.hpp"
#include "Talvane/views/PartsView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "core/diagnosis/Parts.hpp"
#include "core/diagnosis/SoundRange.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvane::BeforeAfter {

// With no finding, the verdict is good and has no top finding. The measures are the summary's
// level and SNR in dB, and the sound range for the device's sample rate and the summary's band.
PartRating voiceRating(const CheckOutcome& outcome) {
    Verdict verdict;
    verdict.level = outcome.finding ? outcome.finding->level : VerdictLevel::good;
    verdict.top = outcome.finding;
    const PartMeasures measures{outcome.summary.levelDB(), outcome.summary.snrDB(),
                                soundRange(outcome.device.sampleRate, outcome.summary.band())};
    return Parts::rate(Part::voice, verdict, measures, outcome.device);
}

Row row(const std::string& word, const CheckOutcome& outcome, bool sameMic) {
    const PartRating rating = voiceRating(outcome);
    Row r;
    r.word = word;
    r.result = outcome.shortWords();
    // The mic is named only when the two outcomes' devices have different uids; the result then
    // reads as the short words, " on ", and the device name.
    if (!sameMic) r.result += " on " + outcome.device.name;
    r.level = outcome.finding ? outcome.finding->level : VerdictLevel::good;
    r.filled = rating.filled();
    r.quality = rating.segments();
    return r;
}

Row before(const CheckOutcome& before, const CheckOutcome& after) {
    // Both rows compare the same pair of uids, so the Before and After rows either both name their
    // mics or neither does.
    return row("Before", before, before.device.uid == after.device.uid);
}

Row after(const CheckOutcome& before, const CheckOutcome& after) {
    return row("After", after, before.device.uid == after.device.uid);
}

std::string accessibleLabel(const CheckOutcome& before, const CheckOutcome& after) {
    return CheckOutcome::compare(before, after);
}

} // namespace talvane::BeforeAfter

namespace talvane {

namespace {

// One row: the semibold word and the result, coloured by the row's level, share a line. The result
// takes the spare width (stretch 1) and may wrap. The segment gauge sits below.
QWidget* rowView(const BeforeAfter::Row& row, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    const QFont semibold = Fonts::rounded(13, Fonts::Weight::semibold);
    line->addWidget(
        new TextBlock(
            QString::fromStdString(row.word), semibold, [](Appearance a) { return Theme::labelColor(a); }, false, view),
        0, Qt::AlignVCenter);
    const VerdictLevel level = row.level;
    line->addWidget(new TextBlock(
                        QString::fromStdString(row.result), semibold,
                        [level](Appearance a) { return Theme::levelColor(level, a); }, true, view),
                    1, Qt::AlignVCenter);
    stack->addLayout(line);
    auto* gauge = new SegmentBar(view);
    gauge->set(row.filled, row.quality);
    stack->addWidget(gauge);
    return view;
}

} // namespace

// The rows come first, then the caption. Each row view is parented to this block, which owns and
// deletes it.
BeforeAfterView::BeforeAfterView(const CheckOutcome& before, const CheckOutcome& after, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(rowView(BeforeAfter::before(before, after), this));
    stack->addWidget(rowView(BeforeAfter::after(before, after), this));
    stack->addWidget(new TextBlock(
        QString::fromUtf8(BeforeAfter::gaugeSentence), Theme::captionFont(),
        [](Appearance a) { return Theme::secondaryLabel(a); }, true, this));
    // Screen readers hear the comparison, not the rows.
    Accessibility::readAsOne(*this);
    setAccessibleName(QString::fromStdString(BeforeAfter::accessibleLabel(before, after)));
}

} // namespace talvane

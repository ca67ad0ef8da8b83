/*
 * Builds the panel's bottom row and keeps it in step with a PanelState. make reduces the state to
 * what the footer shows, and set stores that and updates the note, the record button and the check
 * button. The check button's click acts on the stored content, so what it does follows the last
 * set.
 */
#include "Talvane/views/PanelFooter.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"

#include <QHBoxLayout>

namespace talvane {

PanelFooterContent PanelFooterContent::make(const PanelState& state) {
    PanelFooterContent content;
    // The note shows only while the monitor is idle and the chosen mic is missing.
    content.missingMicNote = state.monitor.kind == MonitorState::Kind::idle && state.choiceIsMissing;
    // The check phase wins over recording, so a running check shows Finish even while a memo
    // records.
    if (state.checkPhase)
        content.check = CheckButton::finish;
    else if (state.recording)
        content.check = CheckButton::none;
    else
        content.check = CheckButton::start;
    return content;
}

PanelFooter::PanelFooter(PanelActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(spacing);

    note_ = new TextBlock(QString::fromUtf8(missingMicText), Theme::captionFont(), Theme::secondaryLabel, true, this);
    note_->setVisible(false);
    row_->addWidget(note_, 1, Qt::AlignVCenter);
    // The flexible space keeps at least 4 points between the note and the buttons.
    row_->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    record_ = new RecordButton(actions_.toggleRecording, this);
    row_->addWidget(record_, 0, Qt::AlignVCenter);

    check_ = new StyledButton(ButtonKind::primary, QStringLiteral("Check my mic"), this);
    check_->setLeadingSymbol("waveform");
    check_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The `this` context ties the connection to the footer's lifetime. A content of none does
    // nothing.
    QObject::connect(check_, &QAbstractButton::clicked, this, [this] {
        // What the button does is what it shows, not what a click in between may have changed.
        if (content_.check == PanelFooterContent::CheckButton::finish)
            actions_.finishCheck();
        else if (content_.check == PanelFooterContent::CheckButton::start)
            actions_.startCheck();
    });
    row_->addWidget(check_, 0, Qt::AlignVCenter);
    set(PanelState());
}

void PanelFooter::set(const PanelState& state) {
    content_ = PanelFooterContent::make(state);
    note_->setVisible(content_.missingMicNote);
    // The record button gets the raw state, not the reduced content.
    record_->set(state.recording, state.memoSeconds, state.recordNote);

    using CheckButton = PanelFooterContent::CheckButton;
    const bool finishing = content_.check == CheckButton::finish;
    check_->setText(finishing ? QStringLiteral("Finish") : QStringLiteral("Check my mic"));
    check_->setLeadingSymbol(finishing ? "stop.circle" : "waveform");
    check_->setToolTip(finishing ? QStringLiteral("End the check and keep its result for this mic") : QString());
    check_->setAccessibleName(check_->text());
    check_->setVisible(content_.check != CheckButton::none);
}

} // namespace talvane

/*
 * Shows one row telling the user what the ready check needs next: talking or silence. set() swaps
 * the sentence, the row's accessible name and the symbol, and returns early when the need is
 * unchanged. The symbol lives in its own slot widget, so it can be replaced without rebuilding the
 * row. The accessible name sits on the row alone, so assistive tools read the sentence once.
 */
#include "Talvane/views/CheckPrompt.hpp"

#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QHBoxLayout>

namespace talvane {

const char* CheckPrompt::title(ReadyCheck::Need need) {
    switch (need) {
        case ReadyCheck::Need::talk:
            return "Say something to measure voice quality";
        case ReadyCheck::Need::quiet:
            return "Keep silent for 3 seconds to measure noise level";
    }
    // Reached only for a value outside the listed needs, which gets an empty title.
    return "";
}

const char* CheckPrompt::symbol(ReadyCheck::Need need) {
    // Any need other than quiet shows the waveform.
    return need == ReadyCheck::Need::quiet ? "hand.raised.fill" : "waveform";
}

CheckPrompt::CheckPrompt(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    symbolSlot_ = new QWidget(this);
    auto* slot = new QHBoxLayout(symbolSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    // Top-aligned, so the symbol stays by the first line when the sentence wraps.
    row->addWidget(symbolSlot_, 0, Qt::AlignTop);
    title_ = new TextBlock(QString(), Fonts::rounded(15, Fonts::Weight::medium), Theme::labelColor, true, this);
    row->addWidget(title_, 1);
    // The symbol only repeats the sentence, so the whole row is one element.
    symbolSlot_->setAccessibleName(QString());
    title_->setAccessibleName(QString());
}

void CheckPrompt::set(ReadyCheck::Need need) {
    // The same need again changes nothing, so the symbol is not recreated.
    if (need_ == need) return;
    need_ = need;
    title_->setText(QString::fromUtf8(title(need)));
    setAccessibleName(QString::fromUtf8(title(need)));
    // The old symbol is deleted before the new one is added, so the slot only ever holds one; on
    // the first call the pointer is null and the delete does nothing.
    delete symbol_;
    symbol_ = new SymbolView(symbol(need), 16, Theme::speakToTestTint, symbolSlot_, 22);
    symbolSlot_->layout()->addWidget(symbol_);
}

} // namespace talvane

#include "Talvane/views/CheckWords.hpp"

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"

#include <QHBoxLayout>

namespace talvane {

std::optional<std::string> CheckWords::line(const std::vector<CheckRow>& rows) {
    std::string names;
    for (const CheckRow& row : rows) {
        if (row.raised || (row.status != CheckRow::Status::fair && row.status != CheckRow::Status::poor)) continue;
        if (!names.empty()) names += ", ";
        names += row.plain;
    }
    if (names.empty()) return std::nullopt;
    return "Noticed, not a problem yet: " + names;
}

CheckWords::CheckWords(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    symbol_ = new SymbolView(
        "info.circle.fill", 13, [](Appearance a) { return Theme::levelColor(VerdictLevel::fair, a); }, this);
    text_ = new TextBlock({}, Theme::smallFont(), Theme::secondaryLabel, true, this);
    // The symbol sits on the first line of the sentence, however many it takes.
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
    set({});
}

void CheckWords::set(const std::vector<CheckRow>& rows) {
    rows_ = rows;
    const std::optional<std::string> sentence = line(rows_);
    text_->setText(sentence ? QString::fromStdString(*sentence) : QString());
    symbol_->setVisible(sentence.has_value());
    text_->setVisible(sentence.has_value());
    showIfSaid();
}

void CheckWords::setWanted(bool wanted) {
    wanted_ = wanted;
    showIfSaid();
}

void CheckWords::showIfSaid() {
    // Nothing to say takes no room: in a layout the line is gone, spacing and
    // all; on its own it draws nothing.
    setVisible(wanted_ && !text_->text().isEmpty());
}

ChecksInWords::ChecksInWords(const LiveMeters& live, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent)
    : CheckWords(parent), tracker_(LiveTracker::make(std::move(mainQueue))) {
    tracker_->track([this, &live] { set(live.rows.get()); });
}

} // namespace talvane

/*
 * Builds the card that shows a finished check, along with the pure helpers that decide its words.
 * The CheckResultWords functions turn a result and its assessment into plain values: the headline,
 * the earlier label, which remedy goes under the headline, and the take lines. None of them
 * touches a widget. The constructor builds a fixed skeleton of hidden slots once. set() returns
 * early on unchanged values, otherwise it stores them and refills each slot as a whole through
 * fill(). The comparison dropdown is made once and kept. Its rows are built from values_ whenever
 * the menu asks for them, and every button goes out through a PanelActions callback.
 */
#include "Talvane/views/CheckResultCard.hpp"

#include "Talvane/views/BeforeAfter.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/Dropdown.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/MicPicker.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "core/diagnosis/Readiness.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace talvane {

namespace CheckResultWords {

std::string title(const Assessment& assessment, const CheckResultState& result) {
    // A judged assessment takes its headline from readiness() of its level and findings. Any other
    // tier uses the assessment's summary, falling back to the check's own sentence when there is
    // no summary.
    if (assessment.tier == Assessment::Tier::judged) return readiness(assessment.level, assessment.findings);
    return assessment.summary.value_or(result.said);
}

std::optional<std::string> earlierLabel(bool earlier, const CheckResultState& result) {
    // Both conditions must hold. A current result with a known device gets no label, and neither
    // does an earlier one without a device.
    if (!earlier || !result.device) return std::nullopt;
    return "Earlier check: " + result.device->name;
}

FixSlot fixSlot(const Assessment& assessment, const CheckResultState& result, bool statusShown) {
    if (assessment.tier == Assessment::Tier::judged) {
        // For a judged check the note needs some part line whose fix re-checks and which has no
        // limit. One such line with no status shown gives recheckNote; the same with a status
        // shown gives none.
        const bool rechecking = std::any_of(result.parts.begin(), result.parts.end(), [](const PartLine& line) {
            return line.fix && line.fix->rechecks() && !line.limit;
        });
        return !statusShown && rechecking ? FixSlot::recheckNote : FixSlot::none;
    }
    // For any other tier, a limit sentence wins over a fix when the result has both.
    if (result.limit) return FixSlot::limit;
    if (result.fix) return FixSlot::fix;
    return FixSlot::none;
}

Takes takes(const CheckResultState& result) {
    Takes takes;
    // With no takes the defaults stand, so compareMenu stays false even when compareChoices is not
    // empty.
    if (result.takes.empty()) return takes;
    takes.shown = true;
    takes.choice = result.choice.has_value();
    // A single take leaves shown true but lines empty, so the take gets no row of its own. Only
    // two or more takes produce one line each.
    if (result.takes.size() >= 2) {
        for (const TakeRow& row : result.takes) {
            // The take that is playing turns its button into a pause button with the "Pause"
            // label.
            const bool playing = result.playing == row.uid;
            std::string character;
            // Joins the character words with ", ", for example {"a", "b"} becomes "a, b". An empty
            // list gives an empty string, and makeTakes then drops the caption.
            for (const std::string& word : row.character) character += (character.empty() ? "" : ", ") + word;
            takes.lines.push_back(
                {row.uid, playing ? "pause.fill" : "play.fill", playing ? "Pause" : "Play what " + row.name + " heard",
                 "Save " + row.name + "'s take as a WAV file", row.name + ": " + row.result, std::move(character)});
        }
    }
    // A play note both disables every line and is shown as the reason.
    takes.linesEnabled = !result.playNote;
    takes.note = result.playNote;
    takes.compareMenu = !result.compareChoices.empty();
    return takes;
}

} // namespace CheckResultWords

namespace {

// Equals the 22-wide symbol slot plus the header row's spacing of 10, so the body starts under the
// headline's text.
constexpr int indent = 32; // the symbol's frame and its spacing

QColor primary(Appearance a) { return Theme::labelColor(a); }
QColor secondary(Appearance a) { return Theme::secondaryLabel(a); }
QColor good(Appearance a) { return Theme::levelColor(VerdictLevel::good, a); }

// Margins are zeroed so nested layouts add no padding. With an owner the layout is installed on
// that widget; without one it is free to be nested through addLayout.
QVBoxLayout* column(int spacing, QWidget* owner = nullptr) {
    auto* c = owner != nullptr ? new QVBoxLayout(owner) : new QVBoxLayout;
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

QHBoxLayout* row(int spacing, QWidget* owner = nullptr) {
    auto* r = owner != nullptr ? new QHBoxLayout(owner) : new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

TextBlock* text(const std::string& words, const QFont& font, TextBlock::Colour colour, QWidget* parent = nullptr) {
    return new TextBlock(QString::fromStdString(words), font, std::move(colour), true, parent);
}

// A slot holding at most one child, replaced as a whole; empty slots hide so
// that they take no spacing.
void fill(QWidget* slot, QWidget* child) {
    QLayout* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // The old child widget is deleted along with its layout item. A widget already in the slot
        // must therefore never be passed back in; callers always pass a freshly made child, or
        // nullptr to empty and hide the slot.
        delete item->widget();
        delete item;
    }
    if (child != nullptr) layout->addWidget(child);
    slot->setVisible(child != nullptr);
}

QWidget* makeSlot(QWidget* parent) {
    auto* slot = new QWidget(parent);
    column(0, slot);
    // Starts hidden, so an unfilled slot takes no spacing until fill() gives it a child.
    slot->setVisible(false);
    return slot;
}

// Keeps a widget `offset` away from where the layout puts this placeholder,
// without moving anything else: the close button sits up and out into the
// card's padding, level with the corner, while the headline keeps its place.
class Offset : public QWidget {
public:
    Offset(QWidget* target, QPoint offset, QWidget* parent) : QWidget(parent), target_(target), offset_(offset) {
        // The placeholder reserves exactly the target's hinted size in the layout.
        setFixedSize(target->sizeHint());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            // On each move, resize or show, the target is placed where the placeholder sits,
            // mapped into the target's parent, plus the offset. This requires the target's parent
            // to be an ancestor of the placeholder. raise() keeps the target above the siblings it
            // now overlaps.
            target_->setGeometry(QRect(mapTo(target_->parentWidget(), QPoint(0, 0)) + offset_, size()));
            target_->raise();
        }
        return QWidget::event(event);
    }

private:
    QWidget* target_;
    QPoint offset_;
};

} // namespace

CheckResultCard::CheckResultCard(PanelActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* content = new QWidget;
    auto* stack = column(12, content);

    earlierSlot_ = makeSlot(content);
    stack->addWidget(earlierSlot_);

    // The headline: the verdict's symbol, the sentence and the close button.
    auto* header = new QWidget(content);
    auto* headerRow = row(10, header);
    auto* symbolColumn = column(0);
    // The matching top margin of 2 on both columns keeps the symbol level with the title's first
    // line.
    symbolColumn->setContentsMargins(0, 2, 0, 0);
    symbolSlot_ = makeSlot(header);
    // The width of 22 matches the frame passed to each SymbolView in set().
    symbolSlot_->setFixedWidth(22);
    symbolColumn->addWidget(symbolSlot_);
    // The stretch pins the symbol to the top, so a headline that wraps grows downward while the
    // symbol stays by its first line.
    symbolColumn->addStretch(1);
    headerRow->addLayout(symbolColumn);
    auto* titleColumn = column(0);
    titleColumn->setContentsMargins(0, 2, 0, 0);
    title_ = text("", Theme::bodyFont(), primary, header);
    titleColumn->addWidget(title_);
    titleColumn->addStretch(1);
    headerRow->addLayout(titleColumn, 1);
    headerRow->addSpacing(4);
    // Parented to content rather than to the header, so the Offset can place it outside the
    // header's bounds, where a child of the header would be clipped.
    auto* close = new IconButton("xmark", QStringLiteral("Close result"), std::nullopt, content);
    connect(close, &QAbstractButton::clicked, this, [this] { actions_.dismissCheckResult(); });
    // With (4, -4) the close button sits 4 px right of and 4 px above the place the header row
    // gives it.
    headerRow->addWidget(new Offset(close, QPoint(4, -4), header), 0, Qt::AlignTop);
    stack->addWidget(header);

    // The body, under the headline's text.
    body_ = new QWidget(content);
    QWidget* body = body_;
    auto* bodyStack = column(12, body);
    bodyStack->setContentsMargins(indent, 0, 0, 0);
    beforeSlot_ = makeSlot(body);
    fixSlot_ = makeSlot(body);
    status_ = new FixStatusLine(actions_, body);
    // Unlike the slots, the status line is one lasting widget, updated in place and shown only
    // while a fix status exists.
    status_->setVisible(false);
    bodyStack->addWidget(beforeSlot_);
    // Left alignment keeps the remedy at its own width instead of stretching it across the body.
    bodyStack->addWidget(fixSlot_, 0, Qt::AlignLeft);
    bodyStack->addWidget(status_);

    takesBlock_ = new QWidget(body);
    auto* takesStack = column(8, takesBlock_);
    takesSlot_ = makeSlot(takesBlock_);
    takesStack->addWidget(takesSlot_);

    // The comparison menu lives as long as the card, so an open list survives updates.
    compareRow_ = new QWidget(takesBlock_);
    auto* compareLine = row(8, compareRow_);
    // Centred on the button by its own height: stretched to the row's, the
    // sentence would sit at the top of it.
    compareLine->addWidget(text(CheckResultWords::compareSentence, Theme::smallFont(), secondary, compareRow_), 1,
                           Qt::AlignVCenter);
    compareLine->addSpacing(4);
    // The rows are built by makeCompareRows each time the menu asks for them, reading values_ at
    // that moment. Each row gets the menu's close callback so it can close the menu after its
    // action.
    compare_ = new Dropdown(
        Dropdown::Opens::above, compareListWidth, true, QStringLiteral("Check another mic the same way"),
        new MenuLabel(QStringLiteral("Compare with…")),
        [this](std::function<void()> close) { return makeCompareRows(close); }, compareRow_);
    compare_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    compareLine->addWidget(compare_, 0, Qt::AlignVCenter);
    takesStack->addWidget(compareRow_);
    bodyStack->addWidget(takesBlock_);
    stack->addWidget(body);

    auto* outer = column(0, this);
    // The tint follows the stored assessment's level and is idle before the first set().
    outer->addWidget(new CardBackground(
        content,
        [this](Appearance a) { return Theme::tintColor(values_ ? values_->assessment.level : VerdictLevel::idle, a); },
        this));
}

void CheckResultCard::set(const Values& values) {
    // Equal values rebuild nothing. compareChanged is true on the first set, when nothing was
    // stored yet.
    if (values_ == values) return;
    const bool compareChanged = !values_ || values_->compareRows != values.compareRows;
    // Stored before rebuilding, because the card's tint and makeCompareRows read values_ rather
    // than the argument.
    values_ = values;
    const CheckResultState& result = values.result;
    const Assessment& assessment = values.assessment;

    const auto earlier = CheckResultWords::earlierLabel(values.earlier, result);
    QWidget* earlierLabel = nullptr;
    if (earlier) {
        earlierLabel = new QWidget;
        auto* line = row(6, earlierLabel);
        line->addWidget(new SymbolView("clock.arrow.circlepath", 13, secondary, earlierLabel), 0, Qt::AlignTop);
        line->addWidget(text(*earlier, Fonts::rounded(13, Fonts::Weight::semibold), secondary, earlierLabel), 1);
    }
    fill(earlierSlot_, earlierLabel);

    const VerdictLevel level = assessment.level;
    // A new SymbolView is made each time, because fill() deletes the previous one.
    fill(symbolSlot_, new SymbolView(
                          std::string(Theme::assessmentSymbol(assessment)), 16,
                          [level](Appearance a) { return Theme::levelColor(level, a); }, nullptr, 22));
    title_->setText(QString::fromStdString(CheckResultWords::title(assessment, result)));

    fillBody(values);
    // An open menu is rebuilt only when its rows changed; a closed menu builds fresh rows when it
    // next opens.
    if (compareChanged && compare_->isOpen()) compare_->refresh();
    update();
    // The slots' contents and visibility change the card's size hint, so the layout must ask for
    // it again.
    updateGeometry();
}

void CheckResultCard::fillBody(const Values& values) {
    const CheckResultState& result = values.result;
    fill(beforeSlot_, result.before ? new BeforeAfterView(*result.before, result.outcome) : nullptr);

    QWidget* remedy = nullptr;
    // Passing whether a status exists lets a judged check drop the recheck note while the fix
    // status line shows.
    switch (CheckResultWords::fixSlot(values.assessment, result, values.status.has_value())) {
        case CheckResultWords::FixSlot::recheckNote:
            remedy = text(CheckResultWords::recheckNote, Theme::captionFont(), secondary);
            break;
        case CheckResultWords::FixSlot::limit:
            remedy = text(*result.limit, Theme::smallFont(), secondary);
            break;
        case CheckResultWords::FixSlot::fix:
            remedy = new FixControl(*result.fix, actions_.applyCheckFix);
            break;
        case CheckResultWords::FixSlot::none:
            break;
    }
    fill(fixSlot_, remedy);

    if (values.status) status_->set(*values.status);
    status_->setVisible(values.status.has_value());

    const CheckResultWords::Takes takes = CheckResultWords::takes(result);
    fill(takesSlot_, takes.shown ? makeTakes(takes, result) : nullptr);
    compareRow_->setVisible(takes.compareMenu);
    // Hiding the row also closes its menu, so no list stays open for a row that cannot be seen.
    if (!takes.compareMenu) compare_->setOpen(false);
    takesBlock_->setVisible(takes.shown);
    // With nothing under the headline the body leaves no gap below it.
    body_->setVisible(result.before.has_value() || remedy != nullptr || values.status.has_value() || takes.shown);
}

QWidget* CheckResultCard::makeTakes(const CheckResultWords::Takes& takes, const CheckResultState& result) {
    auto* list = new QWidget;
    auto* stack = column(8, list);

    // Both checks are needed: takes.choice only mirrors result.choice, and the dereference below
    // needs the optional itself.
    if (takes.choice && result.choice) {
        const TakeComparison::Result& choice = *result.choice;
        auto* block = column(3);
        auto* headline = row(6);
        headline->addWidget(new SymbolView(choice.pick ? "hand.thumbsup.fill" : "equal.circle.fill", 15, good), 0,
                            Qt::AlignTop);
        headline->addWidget(text(choice.sentence, Fonts::rounded(15, Fonts::Weight::semibold), primary), 1);
        block->addLayout(headline);
        for (const std::string& reason : choice.reasons) block->addWidget(text(reason, Theme::smallFont(), secondary));
        stack->addLayout(block);
    }

    for (const CheckResultWords::TakeLine& line : takes.lines) {
        auto* take = new QWidget;
        auto* buttons = row(2, take);
        auto* play = new IconButton(line.playSymbol, QString::fromStdString(line.playLabel), std::nullopt, take);
        // The uid is captured by value, so each button acts on its own take after takes.lines is
        // gone.
        connect(play, &QAbstractButton::clicked, this, [this, uid = line.uid] { actions_.play(uid); });
        auto* save =
            new IconButton("square.and.arrow.down", QString::fromStdString(line.saveLabel), std::nullopt, take);
        connect(save, &QAbstractButton::clicked, this, [this, uid = line.uid] { actions_.download(uid); });
        buttons->addWidget(play, 0, Qt::AlignVCenter);
        buttons->addWidget(save, 0, Qt::AlignVCenter);
        auto* words = column(1);
        words->addWidget(text(line.text, Theme::smallFont(), primary));
        if (!line.character.empty()) words->addWidget(text(line.character, Theme::captionFont(), secondary));
        buttons->addLayout(words, 1);
        // Disabling the whole row disables both its play and save buttons.
        take->setEnabled(takes.linesEnabled);
        stack->addWidget(take);
    }

    if (takes.note) stack->addWidget(text(*takes.note, Theme::captionFont(), secondary));
    if (stack->count() == 0) {
        // A single take with nothing to say about it: only the menu shows.
        delete list;
        return nullptr;
    }
    return list;
}

QWidget* CheckResultCard::makeCompareRows(const std::function<void()>& close) {
    auto* list = new QWidget;
    auto* stack = column(2, list);
    // Before the first set() the menu gets an empty list.
    if (!values_) return list;
    for (const MicRowContent& mic : values_->compareRows) {
        // Each row captures the compare action, its mic's uid and the menu's close callback by
        // value, so picking a row compares with that mic and then closes the menu.
        auto action = [compare = actions_.compare, uid = mic.device.uid, close] {
            compare(uid);
            close();
        };
        stack->addWidget(new DropdownRow(false, std::move(action), new MicRowLabel(mic)));
    }
    return list;
}

} // namespace talvane

/*
 * Builds the panel's status cards from TextBlock texts and SymbolView icons wrapped in
 * CardBackground. OtherFindings and FindingsCard throw their children away and rebuild them on
 * each set(), returning early when the values are unchanged. FindingsCard places an OtherFindings
 * for every finding after the first. MessageCard, AccessCard and IdleExplainer are built once in
 * their constructors, and their buttons call the closures they were given.
 */
#include "Talvane/views/Cards.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvane {

namespace CardWords {

bool showsFilterNote(Issue issue) {
    // Only these four issues get the filter note.
    return issue == Issue::typing || issue == Issue::distraction || issue == Issue::noisy || issue == Issue::hum;
}

Remedy remedy(const std::optional<Fix>& fix, const std::optional<std::string>& limit) {
    // The limit is checked first, so it wins when both a limit and a fix are present.
    if (limit) return Remedy::limit;
    if (fix) return Remedy::fix;
    return Remedy::none;
}

} // namespace CardWords

namespace {

constexpr double symbolFrame = 22;
constexpr int symbolSpacing = 10;
constexpr int indent = 32; // symbol frame and its spacing: rows under a title start under its text

// Plain functions taking the appearance, so a text's colour is resolved each time it is drawn.
QColor label(Appearance a) { return Theme::labelColor(a); }
QColor secondary(Appearance a) { return Theme::secondaryLabel(a); }
QColor tertiary(Appearance a) { return Theme::tertiaryLabel(a); }

TextBlock* text(const std::string& words, const QFont& font, TextBlock::Colour colour, QWidget* parent) {
    return new TextBlock(QString::fromStdString(words), font, std::move(colour), true, parent);
}

SymbolView::Colour levelColour(VerdictLevel level) {
    // Captures the level by value; the colour is looked up per appearance.
    return [level](Appearance a) { return Theme::levelColor(level, a); };
}

// A symbol in its 22-wide frame followed by a column, aligned on the top.
QHBoxLayout* symbolRow(SymbolView* symbol, QLayout* column, int spacing = symbolSpacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // The symbol keeps its frame at the top, and the column's stretch of 1 takes the remaining
    // width.
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addLayout(column, 1);
    return row;
}

QVBoxLayout* column(int spacing) {
    auto* c = new QVBoxLayout;
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

void clear(QWidget* owner, QWidget*& child) {
    // A null child does nothing. Otherwise the child leaves the owner's layout before it is
    // deleted, and the pointer is nulled so the next build starts clean.
    if (child) {
        owner->layout()->removeWidget(child);
        delete child;
        child = nullptr;
    }
}

QVBoxLayout* bareLayout(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

OtherFindings::OtherFindings(QWidget* parent) : QWidget(parent) {
    auto* layout = bareLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(6);
    setVisible(false);
}

void OtherFindings::set(const std::vector<Finding>& findings) {
    // The layout count check makes the very first call, even with an empty list, go through to set
    // visibility.
    if (findings == findings_ && layout()->count() > 0) return;
    findings_ = findings;
    QLayout* rows = layout();
    // takeAt(0) runs until it returns null, deleting each row widget and its layout item.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont semibold = Fonts::rounded(13, Fonts::Weight::semibold);
    for (const Finding& finding : findings_) {
        auto* row = new QWidget(this);
        auto* words = column(1);
        words->addWidget(text(finding.title, semibold, label, row));
        words->addWidget(text(finding.action, Theme::smallFont(), secondary, row));
        auto* symbol = new SymbolView(std::string(Theme::issueSymbol(finding.issue)), 13, levelColour(finding.level),
                                      row, symbolFrame);
        auto* layout = symbolRow(symbol, words);
        row->setLayout(layout);
        rows->addWidget(row);
    }
    // Hidden when there is nothing after the top finding.
    setVisible(!findings_.empty());
    updateGeometry();
}

FindingsCard::FindingsCard(PanelActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    bareLayout(this);
    setVisible(false);
}

void FindingsCard::set(const Values& values) {
    if (values_ == values) return;
    // The previous top issue is read before values_ is overwritten. noAccess is only a placeholder
    // when there was no top.
    const bool hadTop = values_ && !values_->findings.empty();
    const Issue previousTop = hadTop ? values_->findings.front().issue : Issue::noAccess;
    values_ = values;
    // The whole card is rebuilt. icon_ pointed inside the deleted card, so it is reset too.
    clear(this, card_);
    icon_ = nullptr;
    setVisible(!values.findings.empty());
    if (values.findings.empty()) return;
    const Finding& top = values.findings.front();

    // Parentless until the CardBackground's layout takes it in; deleting that card then deletes
    // this content as well.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto* words = column(3);
    words->addWidget(text(top.action, Theme::bodyFont(), label, content));
    if (CardWords::showsFilterNote(top.issue))
        words->addWidget(text(CardWords::filterNote, Theme::smallFont(), secondary, content));
    icon_ =
        new SymbolView(std::string(Theme::issueSymbol(top.issue)), 16, levelColour(top.level), content, symbolFrame);
    stack->addLayout(symbolRow(icon_, words));

    auto* remedies = column(6);
    // Indented 32 so the remedies line up under the instruction text, past the symbol frame.
    remedies->setContentsMargins(indent, 0, 0, 0);
    switch (CardWords::remedy(values.fix, values.limit)) {
        case CardWords::Remedy::limit:
            remedies->addWidget(text(*values.limit, Theme::smallFont(), secondary, content));
            break;
        case CardWords::Remedy::fix:
            remedies->addWidget(new FixControl(*values.fix, actions_.applyFix, content), 0, Qt::AlignLeft);
            break;
        case CardWords::Remedy::none:
            break;
    }
    if (values.status) {
        auto* line = new FixStatusLine(actions_, content);
        line->set(*values.status);
        remedies->addWidget(line);
    }
    // An empty remedies column is deleted rather than added, so the stack gets no empty item and
    // no extra 10 of spacing.
    if (remedies->count() > 0)
        stack->addLayout(remedies);
    else
        delete remedies;

    auto* others = new OtherFindings(content);
    // Every finding but the first; the list is known to be non-empty here.
    others->set(std::vector<Finding>(values.findings.begin() + 1, values.findings.end()));
    stack->addWidget(others);

    const VerdictLevel level = top.level;
    card_ = new CardBackground(
        content, [level](Appearance a) { return Theme::tintColor(level, a); }, this);
    layout()->addWidget(card_);
    updateGeometry();
    // Bounces only when a different issue replaces an earlier top, for example typing followed by
    // hum. A first appearance does not bounce, and neither does the same issue with other values.
    if (hadTop && previousTop != top.issue) icon_->bounce();
}

MessageCard::MessageCard(const Values& values, Tint tint, std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
    auto* content = new QWidget;
    auto* words = column(3);
    const QFont semibold = Fonts::rounded(15, Fonts::Weight::semibold);
    words->addWidget(text(values.title, semibold, label, content));
    words->addWidget(text(values.text, Theme::smallFont(), secondary, content));
    auto* row = symbolRow(new SymbolView(values.symbol, 16, tint, content, symbolFrame), words);
    // An empty function means no close button.
    if (close) {
        row->addSpacing(4);
        auto* button = new IconButton("xmark", QStringLiteral("Close"), std::nullopt, content);
        // The closure is moved into the slot. The connection's context is the content, so it ends
        // when the content is destroyed.
        QObject::connect(button, &QAbstractButton::clicked, content, [close = std::move(close)] { close(); });
        row->addWidget(button, 0, Qt::AlignTop);
    }
    content->setLayout(row);
    // The SymbolView got its own copy of the tint above, so the original can be moved into the
    // card.
    bareLayout(this)->addWidget(new CardBackground(content, std::move(tint), this));
}

AccessCard::AccessCard(std::function<void()> allow, QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(
        text("Allow the mic to hear how you sound. Your audio is sent nowhere.", Theme::bodyFont(), label, content));
    auto* button = new StyledButton(ButtonKind::primary, QStringLiteral("Allow microphone access"), content);
    // A fixed policy keeps the button at its sizeHint instead of stretching across the card.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(button, &QAbstractButton::clicked, content, [allow = std::move(allow)] { allow(); });
    stack->addWidget(button, 0, Qt::AlignLeft);
    bareLayout(this)->addWidget(new CardBackground(content, {}, this));
}

IdleExplainer::IdleExplainer(QWidget* parent) : QWidget(parent) {
    auto* stack = bareLayout(this);
    stack->setSpacing(10);
    struct Row {
        const char* symbol;
        const char* sentence;
    };
    // Two rows, each a tertiary symbol beside a secondary sentence.
    for (const Row& r : {Row{"phone.connection", "Start a call \u2014 listening starts by itself."},
                         Row{"waveform", "Or press Check my mic now."}}) {
        auto* words = column(0);
        words->addWidget(text(r.sentence, Theme::bodyFont(), secondary, this));
        stack->addLayout(symbolRow(new SymbolView(r.symbol, 15, tertiary, this, symbolFrame), words));
    }
}

} // namespace talvane

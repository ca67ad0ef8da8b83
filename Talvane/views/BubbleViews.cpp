/*
 * Builds two floating bubbles: a live alert about a finding, and a summary shown after a call.
 * Plain content structs decide the texts, symbol, accent level and button row from values alone.
 * The widgets only lay those out on a shared BubbleCard, which paints a translucent rounded ground
 * with an accent border and places a close button. LiveBubble gives a LiveTracker a callback that
 * re-reads the model and replaces its whole BubbleView, so a card is never updated in place.
 */
#include "Talvane/views/BubbleViews.hpp"

#include "Talvane/app/AppModel.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/LiveTracker.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "core/checks/FixPlan.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <limits>

namespace talvane {

namespace {

// Card padding in points; the top and right margins beside the close button subtract closeInset
// from it.
constexpr int padding = 12;
// The close button sits this far into the card's padding, towards the corner.
constexpr int closeInset = 6;
QFont semibold(QFont font) {
    font.setWeight(Fonts::qtWeight(Fonts::Weight::semibold));
    return font;
}

QColor primary(Appearance appearance) { return Theme::labelColor(appearance); }

// A button without chrome around a stack of texts: the whole rectangle takes
// the click, the texts are drawn by the children.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // These dereference layout(), so a layout must be installed on the button before it is
    // measured; BubbleView does this right after creating it.
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }
    QSize sizeHint() const override { return layout()->totalSizeHint(); }

protected:
    // Paints nothing, which leaves the button without chrome; the child TextBlocks draw the texts.
    void paintEvent(QPaintEvent*) override {}
};

// A fixed-size styled button. An empty action makes the click do nothing, and the connection ends
// when parent is destroyed.
StyledButton* button(ButtonKind kind, const std::string& title, std::function<void()> action, QWidget* parent) {
    auto* made = new StyledButton(kind, QString::fromStdString(title), parent);
    made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(made, &QAbstractButton::clicked, parent, [action = std::move(action)] {
        if (action) action();
    });
    return made;
}

} // namespace

// finished means there is a status whose apply has ended. A finished status gets the undo row only
// when canUndo is set, titled by its offer or "Undo". A status still applying gets the fix line.
// With no status, the offers row appears when a fix exists or "Not right" is offered; otherwise
// the row is empty. The accessible text always uses the finding's title and action.
BubbleContent BubbleContent::make(const Finding& finding, const std::optional<Fix>& fix,
                                  const std::optional<FixStatus>& status, bool offersNotRight) {
    BubbleContent c;
    c.finished = status && !status->applying;
    c.symbol = c.finished ? "checkmark.circle.fill" : std::string(Theme::issueSymbol(finding.issue));
    c.headline = c.finished ? status->message : finding.title;
    if (!c.finished) c.actionLine = finding.action;
    c.accessibleText = finding.title + ". " + finding.action + " Opens the panel.";
    if (c.finished) {
        if (status->canUndo) {
            c.row = Row::undo;
            c.undoTitle = status->offer.value_or("Undo");
        }
    } else if (status) {
        c.row = Row::fixLine;
    } else {
        c.fixButton = fix.has_value();
        c.notRight = offersNotRight;
        if (c.fixButton || c.notRight) c.row = Row::offers;
    }
    return c;
}

QColor BubbleContent::accent(bool finished, VerdictLevel level, Appearance appearance) {
    return Theme::levelColor(finished ? VerdictLevel::good : level, appearance);
}

std::string CallEndContent::duration(double seconds) {
    // Rounded half away from zero; a broken or negative length reads 0:00.
    const double rounded = std::isfinite(seconds) && seconds > 0 ? std::round(seconds) : 0;
    // Clamped to INT_MAX seconds so the cast cannot overflow. For example, 3725 gives "62:05":
    // minutes are never split into hours.
    const long long whole = rounded < static_cast<double>(std::numeric_limits<int>::max())
                                ? static_cast<long long>(rounded)
                                : std::numeric_limits<int>::max();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

CallEndContent CallEndContent::make(const HistoryEntry& entry) {
    CallEndContent c;
    if (entry.score) {
        const int value = entry.score->value;
        c.score = value;
        c.grade = ScoreWords::word(value);
        // Scores of 75 and above are good, 60 to 74 fair, and below 60 poor; for example, 74 gives
        // fair.
        c.accentLevel = value >= 75 ? VerdictLevel::good : value >= 60 ? VerdictLevel::fair : VerdictLevel::poor;
        c.lost = entry.score->lostWords();
        c.accessibleText = "Call ended, score " + std::to_string(value) + ", " + c.grade;
    } else {
        c.grade = "No score";
        c.accessibleText = "Call ended, score none";
    }
    // The details read "app · mic · m:ss", or "mic · m:ss" when the entry names no app.
    if (entry.app) c.details = *entry.app + " · ";
    c.details += entry.mic.name + " · " + duration(entry.seconds);
    return c;
}

QColor CallEndContent::accent(const std::optional<VerdictLevel>& level, Appearance appearance) {
    return level ? Theme::levelColor(*level, appearance) : Theme::secondaryLabel(appearance);
}

// The close button is made here but placed only by setContent; an empty close callback leaves it
// inert.
BubbleCard::BubbleCard(Accent accent, std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      accent_(std::move(accent)),
      close_(new IconButton("xmark", QStringLiteral("Close"), std::nullopt, this)) {
    setFixedWidth(width);
    setAttribute(Qt::WA_TranslucentBackground);
    QObject::connect(static_cast<QAbstractButton*>(close_), &QAbstractButton::clicked, this,
                     [close = std::move(close)] {
                         if (close) close();
                     });
}

// The layout is installed on this card, so it must run once per card. The top and right margins
// are shortened by closeInset to pull the close button towards the corner. The column is pushed
// back down by closeInset, so the content still starts at full padding.
void BubbleCard::setContent(QWidget* content) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding - closeInset, padding - closeInset, padding);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, closeInset, 0, 0);
    column->addWidget(content);
    row->addLayout(column, 1);
    row->addWidget(close_, 0, Qt::AlignTop);
}

// Before setContent there is no layout, and the height is 0.
int BubbleCard::heightForWidth(int w) const { return layout() ? layout()->totalHeightForWidth(w) : 0; }

// Always reports the fixed width, with the height that width needs.
QSize BubbleCard::sizeHint() const { return {width, heightForWidth(width)}; }

void BubbleCard::paintEvent(QPaintEvent*) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The border is stroked inside the outline: the path runs half a line in.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), BubbleCard::radius, BubbleCard::radius);
    QColor ground = Theme::panelColor(appearance);
    // The ground is drawn at 92% opacity and the border at half the accent's alpha. Without an
    // accent, the border uses the secondary label colour.
    ground.setAlphaF(0.92f);
    painter.fillPath(shape, ground);
    QColor edge = accent_ ? accent_(appearance) : Theme::secondaryLabel(appearance);
    edge.setAlphaF(edge.alphaF() * 0.5f);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
}

// The base is built before content_ exists, so finished is worked out again here with the same
// rule as in make; the icon uses the same pair. "Not right" is offered exactly when values carry
// that callback.
BubbleView::BubbleView(Values values, QWidget* parent)
    : BubbleCard([finished = values.status && !values.status->applying,
                  level = values.finding.level](Appearance a) { return BubbleContent::accent(finished, level, a); },
                 values.close, parent),
      content_(BubbleContent::make(values.finding, values.fix, values.status, values.notRight.has_value())) {
    const bool finished = content_.finished;
    const VerdictLevel level = values.finding.level;
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new SymbolView(
                       content_.symbol, 16,
                       [finished, level](Appearance a) { return BubbleContent::accent(finished, level, a); }, content),
                   0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    row->addLayout(column, 1);

    // The headline and action line sit in one clickable area that calls open. Its accessible name
    // is the content's accessible text.
    auto* open = new PlainButton(content);
    auto* texts = new QVBoxLayout(open);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(
        new TextBlock(QString::fromStdString(content_.headline), semibold(Theme::bodyFont()), primary, true, open));
    if (content_.actionLine)
        texts->addWidget(new TextBlock(QString::fromStdString(*content_.actionLine), Theme::smallFont(),
                                       Theme::secondaryLabel, true, open));
    open->setAccessibleName(QString::fromStdString(content_.accessibleText));
    QObject::connect(open, &QAbstractButton::clicked, open, [action = values.open] {
        if (action) action();
    });
    column->addWidget(open);

    // For the undo row, make has set undoTitle. For the fix line, make has checked that status is
    // present. Offers show the fix control and/or "Not right", held left by a trailing stretch.
    switch (content_.row) {
        case BubbleContent::Row::empty:
            break;
        case BubbleContent::Row::undo:
            column->addWidget(button(ButtonKind::secondary, *content_.undoTitle, values.actions.undoFix, content), 0,
                              Qt::AlignLeft);
            break;
        case BubbleContent::Row::fixLine: {
            auto* line = new FixStatusLine(values.actions, content);
            line->set(*values.status);
            column->addWidget(line);
            break;
        }
        case BubbleContent::Row::offers: {
            auto* offers = new QHBoxLayout;
            offers->setSpacing(8);
            if (values.fix) offers->addWidget(new FixControl(*values.fix, values.actions.applyFix, content));
            if (values.notRight) offers->addWidget(button(ButtonKind::quiet, "Not right", *values.notRight, content));
            offers->addStretch(1);
            column->addLayout(offers);
            break;
        }
    }
    setContent(content);
}

LiveBubble::LiveBubble(Values values, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), tracker_(LiveTracker::make(std::move(mainQueue))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_TranslucentBackground);
    // The callback captures this, so the destructor cancels the tracker. values_.model must be
    // non-null when the callback runs.
    tracker_->track([this] { rebuild(read(values_, *values_.model)); });
}

LiveBubble::~LiveBubble() { tracker_->cancel(); }

// Starts with no fix, status or "Not right" and fills each in. The fix is taken from the finding,
// the current mic's facts and the input volume; there are no facts without a current mic uid.
BubbleView::Values LiveBubble::read(const Values& values, const AppModel& model) {
    BubbleView::Values out{values.finding, std::nullopt, std::nullopt, values.actions,
                           values.open,    values.close, std::nullopt};
    // The device and volume decide which fix is on offer.
    const std::optional<std::string> uid = model.currentMicUID();
    const std::optional<DeviceFacts> device = uid ? model.facts(*uid) : std::nullopt;
    out.fix = FixPlan::fix(values.finding, model.makeContext(device), model.inputVolume.get());
    // An earlier fix's line, or an offer to switch back, belongs to what was on
    // screen then: a new bubble shows its own finding's title and buttons.
    const std::optional<FixStatus>& status = model.fixStatus.get();
    // For example, with 3 stored when the bubble came up, a model still at generation 3 shows no
    // status line, and one at 4 does.
    if (status && model.fixing().generation() > values.fixGeneration) out.status = model.shownFixStatus(*status);
    // Offered only for snoozable issues. The optional is then set even when the callback is empty,
    // which gives an inert button.
    if (snoozable(values.finding.issue)) out.notRight = values.notRight;
    return out;
}

void LiveBubble::rebuild(BubbleView::Values values) {
    // The old card may hold the button whose click led here: let it go later.
    if (view_ != nullptr) {
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
    }
    // Each rebuild makes a fresh card. updateGeometry lets the parent ask again for the new
    // height.
    view_ = new BubbleView(std::move(values), this);
    layout()->addWidget(view_);
    updateGeometry();
}

// Before the first rebuild there is no view: the height is 0, and the size hint is the card width
// by 0.
int LiveBubble::heightForWidth(int width) const { return view_ ? view_->heightForWidth(width) : 0; }

QSize LiveBubble::sizeHint() const { return view_ ? view_->sizeHint() : QSize(BubbleCard::width, 0); }

// make runs twice on the same entry: once for the accent, before the base exists, and again for
// content_.
CallEndBubble::CallEndBubble(const HistoryEntry& entry, std::function<void()> recordings, std::function<void()> close,
                             QWidget* speakersNote, QWidget* parent)
    : BubbleCard(
          [level = CallEndContent::make(entry).accentLevel](Appearance a) { return CallEndContent::accent(level, a); },
          std::move(close), parent),
      content_(CallEndContent::make(entry)) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* badge = new ScoreBadge(content);
    badge->set({entry.score, content_.grade, false});
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(new TextBlock(QStringLiteral("Call ended"), semibold(Theme::bodyFont()), primary, true, content));
    column->addWidget(new TextBlock(QString::fromStdString(content_.details), Theme::smallFont(), Theme::secondaryLabel,
                                    true, content));
    if (content_.lost)
        column->addWidget(new TextBlock(TextBlock::keepingNumbers(QString::fromStdString(*content_.lost)),
                                        Theme::captionFont(), Theme::secondaryLabel, true, content));
    // A note that is given is reparented into the content, so this bubble deletes it along with
    // the card.
    if (speakersNote != nullptr) {
        speakersNote->setParent(content);
        column->addWidget(speakersNote);
    }
    StyledButton* list = button(ButtonKind::quiet, "Recordings", std::move(recordings), content);
    list->setLeadingSymbol("list.bullet");
    column->addWidget(list, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    setContent(content);
    // The whole card is named for assistive technology, for example "Call ended, score 82, "
    // followed by the grade.
    setAccessibleName(QString::fromStdString(content_.accessibleText));
}

} // namespace talvane

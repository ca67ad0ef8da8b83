/*
 * A dropdown: a button that opens a list of rows floating over the whole window. Dropdown owns a
 * DropdownButton and, once it sits in a window, a DropdownOverlay parented to that window that
 * holds the ListCard with the scrolling rows. sync() decides between showing and hiding, building
 * the rows through the caller's Rows factory each time the list appears; place() sizes the card
 * through DropdownPlacement::list; the shown_ animation carries the overlay's progress between 0
 * and 1. The list counts as open when the user opened it or when the view environment draws
 * dropdowns open; a list drawn open skips the animation and focus and is not announced to screen
 * readers. DropdownRow is a checkable row with a hover fill and a check mark.
 */
#include "Talvane/views/Dropdown.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/Motion.hpp"
#include "Talvane/views/ScrollBars.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/symbols/Symbols.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace talvane {

QRectF DropdownPlacement::list(Opens opens, const QRectF& button, double width, double idealHeight,
                               const QRectF& root) {
    // Room is the space from the button's edge plus the gap to the root's edge on the opening
    // side; the height is the least of maximumHeight, idealHeight and room, never below zero, so a
    // list near the edge is cut short and scrolls.
    const double room =
        opens == Opens::below ? root.bottom() - (button.bottom() + gap) : (button.top() - gap) - root.top();
    const double height = std::max(0.0, std::min({maximumHeight, idealHeight, room}));
    // Opening above, the list ends a gap above the button, so its top is found from its height: a
    // button top of 300 and a height of 120 give a top of 300 − gap − 120.
    const double top = opens == Opens::below ? button.bottom() + gap : button.top() - gap - height;
    // The list starts at the button's left edge with the asked width; the width is not clamped to
    // the root.
    return {button.left(), top, width, height};
}

namespace {

constexpr double listPadding = 6;
constexpr double rowSpacing = 2;
constexpr double shadowRadius = 18;
constexpr double shadowOffset = 8;
constexpr double closedScale = 0.97;

// The button that opens the list: the caller's label, either bare or in the
// secondary button look.
class DropdownButton : public QAbstractButton {
public:
    DropdownButton(bool secondary, QWidget* label, QWidget* parent) : QAbstractButton(parent), secondary_(secondary) {
        auto* layout = new QHBoxLayout(this);
        // This look is built with the light appearance only for its padding and minimum height;
        // paintEvent builds it again with the real state and appearance.
        const ButtonLook look = ButtonLook::make(ButtonKind::secondary, 0, false, true, Appearance::light);
        const int padding = secondary ? static_cast<int>(look.horizontalPadding) : 0;
        layout->setContentsMargins(padding, 0, padding, 0);
        layout->addWidget(label);
        // The label shows; the button takes the clicks.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (secondary) setMinimumHeight(static_cast<int>(look.minimumHeight));
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(minimumSize()); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        // A bare button paints nothing of its own; only its label shows.
        if (!secondary_) return;
        const ButtonLook look = ButtonLook::make(ButtonKind::secondary, underMouse() ? 1 : 0, isDown(), isEnabled(),
                                                 ViewEnvironment::appearance(this));
        // A look with no background draws nothing, so the label stands alone.
        if (!look.background) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(look.opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*look.background);
        const QRectF r = QRectF(rect());
        // A circle look rounds the ends to half the height; otherwise the corners are a fixed 8
        // points.
        const double radius = look.circle ? r.height() / 2 : 8;
        painter.drawRoundedRect(r, radius, radius);
    }

private:
    bool secondary_;
};

// The list's card: the card surface under the scrolling rows.
class ListCard : public QWidget {
public:
    explicit ListCard(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // Translucent, with no filled viewport, so the card surface painted by paintEvent shows
        // behind the rows.
        scroll->setAttribute(Qt::WA_TranslucentBackground);
        scroll->viewport()->setAutoFillBackground(false);
        ScrollBars::thin(*scroll);
        layout->addWidget(scroll);
    }

    QScrollArea* scroll = nullptr;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = ViewEnvironment::appearance(this);
        Theme::paintCardSurface(painter, QRectF(rect()), std::nullopt, appearance);
        // In the dark a card is told from the card under it by being lighter,
        // not by its shadow: the open list is lifted a step with a brighter edge.
        if (appearance == Appearance::dark) {
            painter.setPen(QPen(QColor(255, 255, 255, 36), 1));
            painter.setBrush(QColor(255, 255, 255, 18));
            // Inset by half a point so the one-point edge falls inside the widget instead of being
            // clipped at its border.
            const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.drawRoundedRect(r, Theme::cardRadius - 0.5, Theme::cardRadius - 0.5);
        }
    }
};

// Puts the rows in the list's scroll area: a stack with 6 points of padding
// and 2 between rows.
void putRows(QScrollArea& scroll, QWidget* rows) {
    // A fresh content widget each time; takeWidget hands back the previous one, which is deleted
    // together with the rows it holds.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    const int pad = static_cast<int>(listPadding);
    stack->setContentsMargins(pad, pad, pad, pad);
    stack->setSpacing(static_cast<int>(rowSpacing));
    // With no rows only the padding and stretch remain.
    if (rows != nullptr) stack->addWidget(rows);
    // The stretch keeps the rows at the top when the area is taller than they are.
    stack->addStretch(1);
    delete scroll.takeWidget();
    scroll.setWidget(content);
    // The scroll area fills what it holds with the window colour; the rows
    // sit on the card.
    content->setAutoFillBackground(false);
}

} // namespace

// Covers the whole panel while the list is shown: the list's card sits in it,
// and a press anywhere else closes the list and goes no further.
class DropdownOverlay : public QWidget {
public:
    // The overlay is a child of the window, not of the dropdown, so it can cover everything; it
    // starts hidden until sync() shows it, and takes strong focus so it can receive Escape.
    DropdownOverlay(Dropdown& owner, QWidget* root) : QWidget(root), owner_(owner) {
        card = new ListCard(this);
        setFocusPolicy(Qt::StrongFocus);
        hide();
    }

    ListCard* card = nullptr;
    QRectF target; // where the card stands when fully shown
    // From 0 (closed) to 1 (fully shown), set by the dropdown's animation.
    double progress = 0;

    void layoutCard() {
        // Grows from the edge nearest the button.
        const double scale = closedScale + (1 - closedScale) * progress;
        const double w = target.width() * scale;
        const double h = target.height() * scale;
        const double x = target.left() + (target.width() - w) / 2;
        const double y = owner_.opens_ == Dropdown::Opens::below ? target.top() : target.bottom() - h;
        card->setGeometry(QRectF(x, y, w, h).toRect());
        if (progress >= 1) {
            // setGraphicsEffect(nullptr) deletes the opacity effect, so the fully shown list draws
            // without it; a later frame under 1 makes a new one.
            setGraphicsEffect(nullptr);
        } else {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
            if (effect == nullptr) {
                effect = new QGraphicsOpacityEffect(this);
                setGraphicsEffect(effect);
            }
            effect->setOpacity(progress);
        }
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Every press is accepted so none reaches the widgets under the overlay; a press inside
        // the card that gets here leaves the list open.
        event->accept();
        if (!card->geometry().contains(event->position().toPoint())) owner_.setOpen(false);
    }
    // Releases, double clicks and wheel turns are swallowed too, so the panel under the list
    // neither reacts nor scrolls.
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            owner_.setOpen(false);
            event->accept();
            return;
        }
        // Other keys go to the default handling, which passes them on to the window.
        QWidget::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* /*event*/) override {
        // The card's soft shadow: black at 18 % spread over 18 points, 8 points
        // down; on the dark panel that is lost, so there it is darker.
        const double strength = ViewEnvironment::appearance(this) == Appearance::dark ? 0.5 : 0.18;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF base = QRectF(card->geometry()).translated(0, shadowOffset);
        // Nine rounded layers, widest first, each growing by 1 point per step on every side and
        // each at a ninth of the strength; they overlap toward the card, so in the light a spot
        // under all nine gets about 1 − 0.98⁹ ≈ 17 % black and the shadow fades outward over 9
        // points.
        constexpr int steps = 9;
        for (int i = steps; i >= 1; --i) {
            const double spread = shadowRadius * i / steps;
            QColor shade(0, 0, 0);
            shade.setAlphaF(static_cast<float>(strength / steps));
            painter.setBrush(shade);
            const QRectF r = base.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2);
            painter.drawRoundedRect(r, Theme::cardRadius + spread / 2, Theme::cardRadius + spread / 2);
        }
    }

private:
    Dropdown& owner_;
};

namespace {

// The button as a screen reader meets it: a button named by its help text that
// says "Open" (and expanded) while the user has the list open. A list drawn
// open by the environment is a picture, not a state the user is in, so it
// leaves both unset.
class DropdownButtonAccessible : public QAccessibleWidget {
public:
    explicit DropdownButtonAccessible(DropdownButton* button)
        : QAccessibleWidget(button, QAccessible::Button), button_(button) {}

    QString text(QAccessible::Text t) const override {
        // The value is "Open" only while the user has the list open and empty otherwise; the name
        // comes from the help text set as the accessible name.
        if (t == QAccessible::Value) return userOpen() ? QStringLiteral("Open") : QString();
        if (t == QAccessible::Name && !button_->accessibleName().isEmpty()) return button_->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = userOpen();
        s.collapsed = !userOpen();
        return s;
    }
    // No children: the label is not offered separately, so the button is read as one element.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) button_->click();
    }

private:
    bool userOpen() const {
        // The owner is the button's parent; open() is asked instead of isOpen(), which also counts
        // a list the environment draws open.
        const auto* owner = dynamic_cast<const Dropdown*>(button_->parentWidget());
        return owner != nullptr && owner->open();
    }

    DropdownButton* button_;
};

QAccessibleInterface* dropdownButtonAccessible(const QString& /*className*/, QObject* object) {
    // Other objects get null so Qt looks further for their accessibility interface.
    if (auto* button = dynamic_cast<DropdownButton*>(object)) return new DropdownButtonAccessible(button);
    return nullptr;
}

} // namespace

Dropdown::Dropdown(Opens opens, double width, bool secondary, const QString& help, QWidget* label, Rows rows,
                   QWidget* parent)
    : QWidget(parent), opens_(opens), width_(width), rows_(std::move(rows)) {
    // The static's initializer runs once per process, on the first dropdown made, so the factory
    // is installed only once.
    static const bool installed = [] {
        QAccessible::installFactory(dropdownButtonAccessible);
        return true;
    }();
    (void)installed;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new DropdownButton(secondary, label, this);
    button_->setToolTip(help);
    button_->setAccessibleName(help);
    layout->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] { toggle(); });
    // Both ends start at zero so the animation begins from closed.
    shown_.setStartValue(0.0);
    shown_.setEndValue(0.0);
    connect(&shown_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (overlay_ == nullptr) return;
        overlay_->progress = value.toDouble();
        overlay_->layoutCard();
        // The overlay hides only when the closing animation reaches zero and the list has not been
        // opened again meanwhile.
        if (overlay_->progress <= 0 && !isOpen()) overlay_->hide();
    });
    // Watching its own moves, resizes and layout requests lets the card follow the button.
    installEventFilter(this);
}

// The overlay refers back to this dropdown but belongs to the window, so it is deleted here to
// keep it from outliving its owner.
Dropdown::~Dropdown() { delete overlay_; }

bool Dropdown::isOpen() const { return open_ || ViewEnvironment::dropdownsOpen(this); }

void Dropdown::setOpen(bool open) {
    // A repeated value does nothing, so no duplicate accessibility events go out.
    if (open_ == open) return;
    open_ = open;
    sync();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // Both flags are marked changed because one turns on as the other turns off.
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent stateChange(button_, changed);
        QAccessible::updateAccessibility(&stateChange);
        QAccessibleValueChangeEvent valueChange(button_, open_ ? QStringLiteral("Open") : QString());
        QAccessible::updateAccessibility(&valueChange);
    }
}

QWidget* Dropdown::list() const {
    // Null while the overlay is hidden, even when it exists.
    return overlay_ != nullptr && overlay_->isVisibleTo(root()) ? overlay_->card : nullptr;
}

QScrollArea* Dropdown::scrollArea() const { return overlay_ != nullptr ? overlay_->card->scroll : nullptr; }

// The top-level window; a dropdown that is itself top-level has no panel, and sync() and place()
// then do nothing.
QWidget* Dropdown::root() const { return window(); }

void Dropdown::refresh() {
    if (overlay_ != nullptr && isOpen()) {
        // Clearing the target and hiding makes sync() treat the list as newly opened, so the rows
        // are built again and placed anew.
        overlay_->target = {}; // rebuilt by sync()
        overlay_->hide();
    }
    sync();
}

void Dropdown::sync() {
    QWidget* panel = root();
    if (panel == this) return; // a dropdown needs a panel around it to float over
    // On moving to another window the event filter moves with it, so place() follows the new
    // window's resizes.
    if (watchedRoot_ != panel) {
        if (watchedRoot_ != nullptr) watchedRoot_->removeEventFilter(this);
        panel->installEventFilter(this);
        watchedRoot_ = panel;
        delete overlay_;
    }
    if (overlay_ == nullptr) overlay_ = new DropdownOverlay(*this, panel);

    const bool drawn = ViewEnvironment::dropdownsOpen(this);
    if (isOpen()) {
        // Rows are built only when the overlay goes from hidden to shown, so an open list keeps
        // its rows across syncs; the callback handed to the factory lets a row close the list.
        if (!overlay_->isVisibleTo(panel)) {
            putRows(*overlay_->card->scroll, rows_ ? rows_([this] { setOpen(false); }) : nullptr);
            overlay_->show();
            overlay_->raise();
            // Only a list the user opened takes focus, which lets Escape reach the overlay.
            if (!drawn) overlay_->setFocus(Qt::PopupFocusReason);
        }
        place();
        if (drawn) {
            // Drawn open by the environment: no animation, at its end at once.
            shown_.stop();
            overlay_->progress = 1;
            overlay_->layoutCard();
        } else {
            Motion::run(shown_, 1.0, this);
        }
    } else if (overlay_->isVisibleTo(panel)) {
        // Closing animates to zero; the valueChanged handler hides the overlay when it gets there.
        Motion::run(shown_, 0.0, this);
    }
    // openChanged_ fires only when isOpen() differs from the last sync, whether the user or the
    // environment changed it.
    if (shownOpen_ != isOpen()) {
        shownOpen_ = isOpen();
        if (openChanged_) openChanged_();
    }
}

void Dropdown::place() {
    QWidget* panel = root();
    if (overlay_ == nullptr || panel == this) return;
    overlay_->setGeometry(panel->rect());
    // The button's rectangle in the window's coordinates, which the overlay shares since it fills
    // the window.
    const QRectF button(QPointF(button_->mapTo(panel, QPoint(0, 0))), QSizeF(button_->size()));
    auto* card = static_cast<ListCard*>(overlay_->card);
    auto* content = card->scroll->widget();
    const int w = static_cast<int>(width_);
    // The rows' height at the list's width when the content can answer that, else its size hint;
    // no content gives zero. The padding is part of the content, so it is included.
    const double ideal = content == nullptr             ? 0
                         : content->hasHeightForWidth() ? content->heightForWidth(w)
                                                        : content->sizeHint().height();
    overlay_->target = DropdownPlacement::list(opens_, button, width_, ideal, QRectF(panel->rect()));
    overlay_->layoutCard();
}

void Dropdown::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sync();
}

void Dropdown::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding the dropdown hides the list at once without animation; open_ is kept, so the next
    // showEvent's sync() shows it again.
    if (overlay_ != nullptr) overlay_->hide();
}

bool Dropdown::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The card is placed again when this widget or the watched window moves, resizes or lays out
    // while the list shows; the event is never consumed.
    if ((type == QEvent::Resize || type == QEvent::Move || type == QEvent::LayoutRequest) && overlay_ != nullptr &&
        overlay_->isVisibleTo(root()) && (watched == this || watched == watchedRoot_)) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

DropdownRow::DropdownRow(bool selected, std::function<void()> action, QWidget* content, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    // Checkable, so a click also flips the checked state and moves the check mark before the
    // action runs.
    setChecked(selected);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(10);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(content, 1, Qt::AlignVCenter); // the full width, so trailing parts reach the edge
    layout->addSpacing(12);                          // the check mark's place, kept whether or not it shows
    setMinimumHeight(static_cast<int>(minimumHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // An empty action makes the click do nothing beyond the check change.
        if (action) action();
    });
}

QSize DropdownRow::sizeHint() const {
    return layout()->sizeHint().expandedTo(QSize(0, static_cast<int>(minimumHeight)));
}

void DropdownRow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = ViewEnvironment::appearance(this);
    // hover_ is kept by enterEvent and leaveEvent and drives the faint fill.
    if (hover_) {
        QColor fill = Theme::labelColor(appearance);
        fill.setAlphaF(0.07f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    if (isChecked()) {
        // The 12-point mark sits 10 points from the right edge, in the space the layout reserves,
        // centred vertically.
        const QRectF mark(width() - 10 - 12, (height() - 12) / 2.0, 12, 12);
        Symbols::draw(painter, "checkmark", mark, Theme::accent(appearance), 12);
    }
}

void DropdownRow::enterEvent(QEnterEvent* event) {
    hover_ = true;
    QAbstractButton::enterEvent(event);
    // Repaints so the hover fill appears at once.
    QWidget::update();
}

void DropdownRow::leaveEvent(QEvent* event) {
    hover_ = false;
    QAbstractButton::leaveEvent(event);
    // Repaints so the hover fill goes at once.
    QWidget::update();
}

} // namespace talvane

/*
 * Builds the button that applies one fix and the line that reports it. FixStatusLine::set chooses
 * a layout through shape() and, on each changed status, throws away its children and layout and
 * builds new ones. The Keep and undo buttons call the PanelActions given at construction.
 */
#include "Talvane/views/FixControl.hpp"

#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvane {

namespace {

constexpr int spacing = 8;

// A fixed size keeps the title on one line. The connection's context is `parent`, so it ends with
// the parent, and a null action makes the click do nothing.
StyledButton* secondaryButton(const std::string& title, std::function<void()> action, QWidget* parent) {
    auto* button = new StyledButton(ButtonKind::secondary, QString::fromStdString(title), parent);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(button, &QAbstractButton::clicked, parent, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

} // namespace

FixControl::FixControl(Fix fix, std::function<void(const Fix&)> apply, QWidget* parent)
    : StyledButton(ButtonKind::secondary, QString::fromStdString(fix.label()), parent),
      fix_(std::move(fix)),
      apply_(std::move(apply)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click hands the stored fix to apply_, if one was given.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (apply_) apply_(fix_);
    });
}

FixStatusLine::Shape FixStatusLine::shape(const FixStatus& status) {
    Shape s;
    // Here no spinner is shown, whatever `applying` says, and the offer titles the undo button.
    if (status.offer && status.canUndo) {
        s.ownLine = true;
        s.keep = true;
        s.undoTitle = status.offer;
        return s;
    }
    s.progress = status.applying;
    // Example: an offer without canUndo gives no button; canUndo without an offer gives "Undo".
    if (status.canUndo) s.undoTitle = status.offer.value_or("Undo");
    return s;
}

FixStatusLine::FixStatusLine(PanelActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {}

void FixStatusLine::set(const FixStatus& status) {
    // An unchanged status keeps the existing widgets.
    if (status_ == status) return;
    status_ = status;
    // The line is rebuilt from the status each time: it keeps nothing itself.
    // A button may be the one whose click led here: let it go after its signal.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    // A widget holds only one layout, so the old one must go before a new layout is set on this.
    delete layout();

    const Shape s = shape(status);
    auto* message =
        new TextBlock(QString::fromStdString(status.message), Theme::smallFont(), Theme::secondaryLabel, true, this);
    QHBoxLayout* row = nullptr;
    if (s.ownLine) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(spacing);
        column->addWidget(message);
        row = new QHBoxLayout();
        row->setSpacing(spacing);
        column->addLayout(row);
        // The stretch pushes Keep and the offer to the trailing edge under the message.
        row->addStretch(1);
    } else {
        row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        if (s.progress) row->addWidget(new ProgressSpinner(this), 0, Qt::AlignVCenter);
        // Stretch factor 1 gives the message the spare width between the spinner and the buttons.
        row->addWidget(message, 1, Qt::AlignVCenter);
        row->addSpacing(4);
    }
    if (s.keep) row->addWidget(secondaryButton("Keep", actions_.keepInput, this), 0, Qt::AlignVCenter);
    if (s.undoTitle) row->addWidget(secondaryButton(*s.undoTitle, actions_.undoFix, this), 0, Qt::AlignVCenter);
    // The content changed size, so the parent layout asks again.
    updateGeometry();
}

} // namespace talvane

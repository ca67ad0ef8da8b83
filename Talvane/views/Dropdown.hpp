#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <utility>

class QScrollArea;

namespace talvane {

// Where a dropdown's list goes: it starts 6 points from the button's edge,
// shares the button's leading edge, is exactly as wide as asked and at most
// 340 points tall — less when the panel has less room on that side, in which
// case the list scrolls rather than running off the panel.
struct DropdownPlacement {
    enum class Opens { below, above };

    static constexpr double gap = 6;
    static constexpr double maximumHeight = 340;

    // `button` and `root` in the same coordinates; `idealHeight` is the
    // list's full content height.
    static QRectF list(Opens opens, const QRectF& button, double width, double idealHeight, const QRectF& root);
};

class DropdownOverlay;

// A button that opens a floating list of rows over the views that follow it.
// The list is drawn inside the panel (an overlay child of the panel's outermost
// widget), never in a separate window: an off-screen render can show it open,
// and a click anywhere else in the panel closes it without reaching the view
// under the pointer. Escape closes it too.
class Dropdown : public QWidget {
public:
    using Opens = DropdownPlacement::Opens;
    // Builds the rows; each row calls `close` after acting.
    using Rows = std::function<QWidget*(std::function<void()> close)>;

    Dropdown(Opens opens, double width, bool secondary, const QString& help, QWidget* label, Rows rows,
             QWidget* parent = nullptr);
    ~Dropdown() override;

    // The user opened it (the environment may still draw it open without that).
    bool open() const { return open_; }
    // Open by the user, or drawn open by the environment.
    bool isOpen() const;
    void setOpen(bool open);
    void toggle() { setOpen(!open_); }

    // Rebuilds the rows (when the caller's choices changed) and follows the
    // environment's drawn-open flag.
    void refresh();

    // Called whenever isOpen() changes: the views the list covers can make
    // way for it.
    void setOpenChanged(std::function<void()> changed) { openChanged_ = std::move(changed); }

    QAbstractButton* button() const { return button_; }
    // The list's card, while shown; its geometry is in the overlay's (panel's) coordinates.
    QWidget* list() const;
    QScrollArea* scrollArea() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DropdownOverlay;
    void sync();
    void place();
    QWidget* root() const;

    Opens opens_;
    double width_;
    Rows rows_;
    QAbstractButton* button_ = nullptr;
    bool open_ = false;
    bool shownOpen_ = false; // isOpen() as last told to openChanged_
    std::function<void()> openChanged_;
    QPointer<DropdownOverlay> overlay_;
    QPointer<QWidget> watchedRoot_;
    QVariantAnimation shown_;
};

// One row of a dropdown's list: the caller's content and a check mark for the
// current choice (its place kept when unselected, so the rows line up), with
// a highlight under the pointer.
class DropdownRow : public QAbstractButton {
public:
    DropdownRow(bool selected, std::function<void()> action, QWidget* content, QWidget* parent = nullptr);

    bool selected() const { return isChecked(); }
    bool hovered() const { return hover_; }

    static constexpr double minimumHeight = 42;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override {} // the choice is the model's, not a toggle

private:
    bool hover_ = false;
};

} // namespace talvane

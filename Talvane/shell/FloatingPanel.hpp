#pragma once

#include "Talvane/shell/CardWindow.hpp"
#include "Talvane/shell/Placement.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace talvane {

// The panel's window: frameless, above ordinary windows, on every desktop,
// shown without taking the focus unless asked to, its ground clear so the
// view tree's rounded panel is all that shows. It holds the panel's view tree
// in a scroll area so content taller than the screen scrolls. Dragging its
// background moves it. Never a Qt::Popup: a popup grabs the pointer and
// would close at every click, our own menus included. With no tray to come
// back through, it is an ordinary window instead (setStandalone).
class FloatingPanel : public CardWindow {
public:
    static constexpr int width = 560;
    static constexpr int initialHeight = 420;

    explicit FloatingPanel(QWidget* content);

    // Called on Escape. Does nothing until set.
    std::function<void()> onEscape = [] {};

    QWidget* content() const { return content_; }
    // Where the content sits; a content without a layout tells its new size here.
    QWidget* viewport() const;
    // The height the content asks for at the panel's width.
    int contentHeight() const;
    // An ordinary window the user can minimise and bring back from the
    // taskbar, or the floating panel.
    void setStandalone(bool standalone);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* content_;
    QScrollArea* scroll_;
};

// Watches for pointer presses anywhere on the desktop while it exists, and
// calls its handler for each one that lands outside every window of this
// program. Made while the unpinned panel is shown, dropped when it hides.
class ClickMonitor {
public:
    virtual ~ClickMonitor() = default;
};

// Owns the panel's window for the whole run and places, shows and hides it.
// The launch makes one, holding the panel's view tree (a `QWidget*`, owned by
// the window from then on), and calls:
//   show(at, makeKey)  - places the panel by `at` (placed again when already
//                        shown, unless pinned and placed before) and shows it;
//   hide()             - hides it (Escape does the same);
//   setPinned(bool)    - a pinned panel stays when the user clicks elsewhere
//                        or another application takes the focus;
//   isVisible()        - for a status-icon toggle, together with
//                        hiddenByClickWithin(): a click on the icon in another
//                        process (the desktop's tray) first reaches the panel
//                        as a click outside, so the toggle that follows must
//                        not show the panel again.
// onVisibilityChange is called with true after every showing and false after
// every hiding; the launch forwards it to the model.
class PanelController : public QObject {
public:
    // Where the panel is asked to go: the status icon's geometry when the tray
    // tells it, the pointer of a click on the icon when there was one.
    struct At {
        std::optional<QRect> icon;
        std::optional<QPoint> cursor;
    };

    // What the controller asks of the desktop; the defaults are the real one.
    struct Environment {
        std::function<std::vector<Placement::Screen>()> screens;
        // Makes the monitor of clicks in other windows; may give none.
        std::function<std::unique_ptr<ClickMonitor>(std::function<void()> onOutside)> clickMonitor;
        // Seconds on a clock that never goes back.
        std::function<double()> now;
        // Puts the shown window on every desktop.
        std::function<void(QWidget&)> onAllDesktops;
        static Environment desktop();
    };

    explicit PanelController(QWidget* content, Environment environment = Environment::desktop());
    ~PanelController() override;

    void show(const At& at, bool makeKey);
    // Hides the panel; a standalone one is minimised instead.
    void hide();
    bool isVisible() const;
    // With no tray there is no other way in: the panel is an ordinary window,
    // which a click elsewhere leaves alone and hiding only minimises. It
    // stays where it is when this changes.
    void setStandalone(bool standalone);
    bool standalone() const { return standalone_; }
    void setPinned(bool pinned);
    bool pinned() const { return pinned_; }
    // The anchor the panel would be placed against now: what the alert bubble
    // is placed from.
    std::optional<Placement::Anchor> anchor(const At& at) const;
    // The panel was hidden by a click outside no longer than `seconds` ago.
    bool hiddenByClickWithin(double seconds) const;

    // The edge the panel holds as its content changes: its top, or its bottom
    // when it sits above its anchor; none before the first placing.
    std::optional<int> heldEdge() const { return edge_; }
    bool hasClickMonitor() const { return monitor_ != nullptr; }

    FloatingPanel& panel() { return *panel_; }

    std::function<void(bool)> onVisibilityChange = [](bool) {};

    // A click in no window of ours, or another application took the focus.
    void clickedOutside();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(const At& at);
    void fitContent();
    void hideWindow();
    // The standalone panel's whole frame, title bar included, inside the
    // usable area, once the window manager tells how large the frame is.
    void keepFrameInside();
    void watchFrame();

    Environment environment_;
    std::unique_ptr<FloatingPanel> panel_;
    bool pinned_ = false;
    bool standalone_ = false;
    std::unique_ptr<ClickMonitor> monitor_;
    std::optional<Placement::Anchor> lastAnchor_;
    std::optional<int> edge_;
    Placement::HeldEdge held_ = Placement::HeldEdge::top;
    int maxHeight_ = 0;
    bool placing_ = false;
    // The standalone panel was placed, and its frame is yet to be checked
    // once it is on screen.
    bool frameUnchecked_ = false;
    std::optional<double> hiddenByClickAt_;
};

} // namespace talvane

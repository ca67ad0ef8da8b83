#include "Talvane/shell/FloatingPanel.hpp"

#include "Talvane/views/Theme.hpp"
#include "platform/windows/PointerPresses.hpp"
#include "platform/windows/WindowList.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace talvane {

namespace {
constexpr Qt::WindowFlags floatingFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
} // namespace

FloatingPanel::FloatingPanel(QWidget* content)
    : CardWindow(Theme::panelRadius, floatingFlags), content_(content), scroll_(new QScrollArea(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Talvane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);
    resizeCard({width, initialHeight});
}

void FloatingPanel::setStandalone(bool standalone) { setFramed(standalone, standalone ? Qt::Window : floatingFlags); }

void FloatingPanel::closeEvent(QCloseEvent* event) {
    // The program closes its windows as it ends (Qt refuses to end while a
    // shown window refuses to close): that close is let through.
    if (!event->spontaneous()) {
        event->accept();
        return;
    }
    // Only the window manager's frame of a standalone panel offers to close
    // it, and closing would leave no way back: it is hidden the usual way.
    event->ignore();
    onEscape();
}

QWidget* FloatingPanel::viewport() const { return scroll_->viewport(); }

int FloatingPanel::contentHeight() const {
    int h = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    // A content that only states its limits (a fixed height) is held to them.
    if (h <= 0 && content_->minimumHeight() == 0) return initialHeight;
    h = std::max(h, content_->minimumHeight());
    return std::min(h, content_->maximumHeight());
}

void FloatingPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        onEscape();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FloatingPanel::mousePressEvent(QMouseEvent* event) {
    // Presses the views leave alone reach the ground: they move the panel.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

namespace {

// Presses seen on the X display that land in no window of ours. The pointer
// is asked where it is when the press is read: a press in our own menus,
// dialogs or tray icon finds one of our windows there.
class X11ClickMonitor : public ClickMonitor {
public:
    X11ClickMonitor(std::unique_ptr<PointerPresses> presses, std::function<void()> onOutside)
        : presses_(std::move(presses)),
          notifier_(presses_->fd(), QSocketNotifier::Read),
          onOutside_(std::move(onOutside)) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] {
            if (presses_->takePresses() > 0 && QGuiApplication::topLevelAt(QCursor::pos()) == nullptr) onOutside_();
        });
    }

private:
    std::unique_ptr<PointerPresses> presses_;
    QSocketNotifier notifier_;
    std::function<void()> onOutside_;
};

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace

PanelController::Environment PanelController::Environment::desktop() {
    Environment environment;
    environment.screens = Placement::desktopScreens;
    // Elsewhere than on X11 only another application taking the focus counts.
    environment.clickMonitor = [](std::function<void()> onOutside) -> std::unique_ptr<ClickMonitor> {
        if (!onX11()) return nullptr;
        std::unique_ptr<PointerPresses> presses = PointerPresses::open();
        if (!presses) return nullptr;
        return std::make_unique<X11ClickMonitor>(std::move(presses), std::move(onOutside));
    };
    environment.now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    environment.onAllDesktops = [](QWidget& window) {
        if (onX11()) WindowList::showOnAllDesktops(static_cast<std::uint32_t>(window.winId()));
    };
    return environment;
}

PanelController::PanelController(QWidget* content, Environment environment)
    : environment_(std::move(environment)), panel_(std::make_unique<FloatingPanel>(content)) {
    panel_->onEscape = [this] { hide(); };
    panel_->installEventFilter(this);
    content->installEventFilter(this);
    panel_->viewport()->installEventFilter(this);
    // Another application taking the focus is a click outside; focus moving
    // to our own menus and dialogs keeps the application active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) clickedOutside();
    });
}

PanelController::~PanelController() {
    // The window goes first, so its events no longer reach this filter.
    if (QWindow* window = panel_->windowHandle()) window->removeEventFilter(this);
    panel_->removeEventFilter(this);
    panel_->content()->removeEventFilter(this);
    panel_->viewport()->removeEventFilter(this);
}

void PanelController::show(const At& at, bool makeKey) {
    if (!(pinned_ && edge_)) place(at);
    panel_->setWindowState(panel_->windowState() & ~Qt::WindowMinimized);
    panel_->show();
    watchFrame();
    panel_->raise();
    if (makeKey) panel_->activateWindow();
    environment_.onAllDesktops(*panel_);
    if (!monitor_ && !pinned_ && !standalone_) monitor_ = environment_.clickMonitor([this] { clickedOutside(); });
    onVisibilityChange(true);
}

void PanelController::hide() {
    hideWindow();
    onVisibilityChange(false);
}

void PanelController::hideWindow() {
    monitor_.reset();
    if (standalone_) {
        panel_->showMinimized();
    } else {
        panel_->hide();
    }
}

bool PanelController::isVisible() const { return panel_->isVisible() && !panel_->isMinimized(); }

void PanelController::setStandalone(bool standalone) {
    if (standalone == standalone_) return;
    const bool shown = isVisible();
    standalone_ = standalone;
    monitor_.reset();
    panel_->setStandalone(standalone);
    if (!shown) return;
    // The new window comes up where the old one was, and is hidden by a
    // click elsewhere again once a tray is there to bring it back.
    panel_->show();
    watchFrame();
    environment_.onAllDesktops(*panel_);
    if (!pinned_ && !standalone_) monitor_ = environment_.clickMonitor([this] { clickedOutside(); });
}

void PanelController::setPinned(bool pinned) {
    pinned_ = pinned;
    if (pinned) {
        monitor_.reset();
    } else if (isVisible() && !monitor_ && !standalone_) {
        monitor_ = environment_.clickMonitor([this] { clickedOutside(); });
    }
}

bool PanelController::hiddenByClickWithin(double seconds) const {
    return hiddenByClickAt_ && environment_.now() - *hiddenByClickAt_ <= seconds;
}

void PanelController::clickedOutside() {
    if (pinned_ || standalone_ || !isVisible()) return;
    hiddenByClickAt_ = environment_.now();
    hide();
}

std::optional<Placement::Anchor> PanelController::anchor(const At& at) const {
    return Placement::anchor({environment_.screens(), at.icon, at.cursor, lastAnchor_});
}

void PanelController::place(const At& at) {
    const std::vector<Placement::Screen> screens = environment_.screens();
    const std::optional<Placement::Anchor> anchor = Placement::anchor({screens, at.icon, at.cursor, lastAnchor_});
    if (!anchor) return;
    const std::optional<Placement::Screen> screen = Placement::screenOf(screens, anchor->rect);
    if (!screen) return;
    lastAnchor_ = anchor;
    const Placement::Frame frame = Placement::panel({FloatingPanel::width, panel_->contentHeight()}, *anchor, *screen);
    held_ = frame.held;
    maxHeight_ = frame.maxHeight;
    edge_ = held_ == Placement::HeldEdge::top ? frame.rect.y() : frame.rect.y() + frame.rect.height();
    placing_ = true;
    panel_->setCardGeometry(frame.rect);
    placing_ = false;
    // The frame of a window shown before is known at once; a new window's
    // once it is on screen.
    frameUnchecked_ = standalone_;
    keepFrameInside();
}

void PanelController::watchFrame() {
    // Changing between standalone and floating makes a new native window.
    if (QWindow* window = panel_->windowHandle()) window->installEventFilter(this);
    if (standalone_) frameUnchecked_ = true;
}

void PanelController::keepFrameInside() {
    const QWindow* window = panel_->windowHandle();
    if (!standalone_ || !edge_ || window == nullptr) return;
    const QRect card = panel_->cardGeometry();
    const std::optional<Placement::Screen> screen = Placement::screenOf(environment_.screens(), card);
    if (!screen) return;
    const QMargins frame = window->frameMargins();
    const QRect& area = screen->available;
    const QRect target = Placement::framed(card, frame, area);
    // The content grows within the area too.
    if (held_ == Placement::HeldEdge::top) {
        edge_ = target.y();
        maxHeight_ = std::min(maxHeight_, std::max(1, area.y() + area.height() - frame.bottom() - target.y()));
    } else {
        edge_ = target.y() + target.height();
        maxHeight_ = std::min(maxHeight_, std::max(1, *edge_ - frame.top() - area.y()));
    }
    if (target == card) return;
    placing_ = true;
    panel_->setCardGeometry(target);
    placing_ = false;
}

void PanelController::fitContent() {
    const int height = panel_->contentHeight();
    if (!edge_) {
        panel_->resizeCard({FloatingPanel::width, height});
        return;
    }
    const QRect target = Placement::resized(panel_->cardGeometry(), height, held_, *edge_, maxHeight_);
    if (target == panel_->cardGeometry()) return;
    placing_ = true;
    panel_->setCardGeometry(target);
    placing_ = false;
}

bool PanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_->windowHandle() && event->type() == QEvent::Expose) {
        // The window manager has framed the window before it shows it.
        if (frameUnchecked_ && panel_->windowHandle()->isExposed()) {
            frameUnchecked_ = false;
            keepFrameInside();
        }
    } else if ((watched == panel_->content() || watched == panel_->viewport()) &&
               event->type() == QEvent::LayoutRequest) {
        fitContent();
    } else if (watched == panel_.get() && event->type() == QEvent::WindowStateChange && standalone_) {
        // The user minimised the standalone panel, or brought it back from the taskbar.
        onVisibilityChange(isVisible());
    } else if (watched == panel_.get() && event->type() == QEvent::Move && !placing_ && edge_) {
        // The user dragged the panel: the edge it holds moves with it.
        const QRect frame = panel_->cardGeometry();
        edge_ = held_ == Placement::HeldEdge::top ? frame.y() : frame.y() + frame.height();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace talvane

/*
 * Shows the alert bubble, a floating card that holds either a live finding or a call-ended
 * summary. Each show path first force-dismisses any bubble already shown, then picks a screen,
 * wraps the view in a BubbleFrame and fades it in; window_ tracks the one bubble on screen. A fix
 * taken from the bubble sets holdUntil_, and until then an unforced dismiss is ignored. The
 * single-shot timer holdEnd_ ends a hold, or the call-ended bubble's time, by clearing the hold
 * and dismissing. The screens, clock, caller-window lookup and desktop pinning all come from
 * Environment, which desktop() fills for the running session.
 */
#include "Talvane/shell/BubbleWindow.hpp"

#include "Talvane/app/AppModel.hpp"
#include "Talvane/shell/CardWindow.hpp"
#include "Talvane/views/BubbleViews.hpp"
#include "platform/windows/WindowList.hpp"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <unistd.h>

namespace talvane {

namespace {

// The bubble's window: frameless, above other windows, never taking the
// focus, its ground clear around the card. It fits the card whenever the
// card's content changes (a fix's progress and result change its height).
class BubbleFrame : public CardWindow {
public:
    BubbleFrame(QWidget* view, const Placement::Screen& screen, const Placement::Anchor& anchor)
        : CardWindow(BubbleCard::radius,
                     Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          view_(view),
          screen_(screen),
          anchor_(anchor) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle(QStringLiteral("Talvane"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // addWidget makes the frame the view's parent, so the view is deleted with the window.
        layout->addWidget(view);
        // Fitting here places the card before the window is first shown.
        fit();
    }

    void fit() {
        // The height comes from the view's height-for-width at the card's fixed width; Qt returns
        // -1 for a widget with no height-for-width, so the height is clamped to at least 1.
        const QSize size(BubbleCard::width, std::max(1, view_->heightForWidth(BubbleCard::width)));
        const QRect card = Placement::bubble(size, anchor_, screen_);
        // Skips setting the same rectangle again when the content's size did not change.
        if (card != cardGeometry()) setCardGeometry(card);
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = CardWindow::event(event);
        // The layout has set the window's limits from the new content first.
        if (event->type() == QEvent::LayoutRequest) fit();
        return handled;
    }

private:
    QWidget* view_;
    Placement::Screen screen_;
    Placement::Anchor anchor_;
};

// The animation is the window's child and deletes itself when it stops. `done` is connected with
// the window as context, so it never runs after the window is destroyed.
void fade(QWidget* window, double to, int milliseconds, std::function<void()> done = {}) {
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(milliseconds);
    animation->setEndValue(to);
    if (done) QObject::connect(animation, &QPropertyAnimation::finished, window, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

AlertBubble::Environment AlertBubble::Environment::desktop(std::shared_ptr<DispatchQueue> mainQueue) {
    Environment environment;
    environment.screens = Placement::desktopScreens;
    environment.callerWindow = [](const std::string& name) -> std::optional<QRect> {
        // The window list is read only under X11 (xcb); on other platforms no caller window is
        // found and the anchor's screen is used.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
        const std::vector<std::int32_t> pids =
            WindowList::processesNamed(WindowList::processes(), name, static_cast<std::uint32_t>(::getuid()));
        if (pids.empty()) return std::nullopt;
        const std::optional<WindowList::Rect> frame = WindowList::largestOf(WindowList::windows(), pids);
        if (!frame) return std::nullopt;
        // The window manager counts device pixels; the screens, Qt's scaled ones.
        const QScreen* primary = QGuiApplication::primaryScreen();
        const double scale = primary != nullptr ? primary->devicePixelRatio() : 1.0;
        // For example, a frame 2880 device pixels wide on a screen with ratio 2 becomes 1440 wide.
        return QRect(static_cast<int>(frame->x / scale), static_cast<int>(frame->y / scale),
                     static_cast<int>(frame->width / scale), static_cast<int>(frame->height / scale));
    };
    environment.now = [] {
        // Seconds since the steady clock's own epoch; only differences between readings are used.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    environment.onAllDesktops = [](QWidget& window) {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            WindowList::showOnAllDesktops(static_cast<std::uint32_t>(window.winId()));
    };
    environment.mainQueue = std::move(mainQueue);
    return environment;
}

AlertBubble::AlertBubble(Environment environment) : environment_(std::move(environment)) {}

AlertBubble::~AlertBubble() { delete window_.data(); }

// With no hold set, or one already past, the bubble is not holding.
bool AlertBubble::holding() const { return holdUntil_ && *holdUntil_ > environment_.now(); }

PanelActions AlertBubble::bubbleActions(PanelActions actions) {
    actions.applyFix = [self = QPointer<AlertBubble>(this), apply = actions.applyFix](const Fix& fix) {
        if (!self) return;
        // The hold is set before the fix runs, so a hide the fix triggers through the bubble rule
        // is ignored.
        self->holdUntil_ = self->environment_.now() + self->environment_.holdSeconds;
        apply(fix);
        // The fix may have destroyed the bubble, so self is checked again. The unforced hide then
        // ends the bubble once the hold is over.
        if (self) self->scheduleHide(false, self->environment_.holdSeconds);
    };
    return actions;
}

AlertBubble::Callbacks AlertBubble::callbacks() {
    // The stored callback is read when the button is pressed, not when the
    // bubble was made.
    const auto forward = [self = QPointer<AlertBubble>(this)](std::function<void()> AlertBubble::*callback) {
        return [self, callback] {
            if (!self) return;
            // The bubble fades out and its hold is dropped before the stored callback runs.
            self->dismiss(true, true);
            // The callback is copied, so it runs whole even if it reassigns the member it came
            // from.
            const std::function<void()> run = (*self).*callback;
            if (run) run();
        };
    };
    return {forward(&AlertBubble::onClick), forward(&AlertBubble::onClose), forward(&AlertBubble::onNotRight)};
}

void AlertBubble::show(const Finding& finding, std::shared_ptr<AppModel> model, const PanelActions& actions,
                       const std::optional<std::string>& callerName, const std::optional<Placement::Anchor>& anchor) {
    // The old bubble goes even while it is holding, and even when this call then returns without
    // showing one.
    dismiss(false, true);
    if (!anchor || !model) return;
    const Callbacks c = callbacks();
    // The fixing generation at show time is handed to the live bubble along with the model.
    const std::int64_t generation = model->fixing().generation();
    showLive(
        new LiveBubble({finding, std::move(model), bubbleActions(actions), c.open, c.close, c.notRight, generation},
                       environment_.mainQueue),
        callerName, anchor);
}

void AlertBubble::showLive(QWidget* view, const std::optional<std::string>& callerName,
                           const std::optional<Placement::Anchor>& anchor) {
    dismiss(false, true);
    std::optional<Placement::Screen> screen = callerScreen(callerName);
    // The caller window's screen comes first; the anchor's screen is the fallback.
    if (!screen && anchor) screen = Placement::screenOf(environment_.screens(), anchor->rect);
    if (!anchor || !screen) {
        // Nothing owns the view yet, so it is deleted here when there is no place to show it.
        delete view;
        return;
    }
    present(view, *screen, *anchor);
}

void AlertBubble::showCallEnd(const HistoryEntry& entry, const std::optional<Placement::Anchor>& anchor,
                              std::function<void()> recordings, QWidget* speakersNote) {
    dismiss(false, true);
    const std::optional<Placement::Screen> screen =
        anchor ? Placement::screenOf(environment_.screens(), anchor->rect) : std::nullopt;
    if (!screen) {
        // With no screen no view takes the note, so it is deleted here.
        delete speakersNote;
        return;
    }
    const QPointer<AlertBubble> self(this);
    auto* view = new CallEndBubble(
        entry,
        [self, recordings = std::move(recordings)] {
            if (self) self->dismiss(true, true);
            if (recordings) recordings();
        },
        [self] {
            if (self) self->dismiss(true, true);
        },
        speakersNote);
    present(view, *screen, *anchor);
    // A call-ended bubble is hidden by force after callEndSeconds (20 by default), whatever hold
    // is running.
    scheduleHide(true, environment_.callEndSeconds);
}

void AlertBubble::present(QWidget* view, const Placement::Screen& screen, const Placement::Anchor& anchor) {
    auto* window = new BubbleFrame(view, screen, anchor);
    // The window starts fully transparent and fades in over fadeInMilliseconds.
    window->setWindowOpacity(0);
    window->show();
    window->raise();
    environment_.onAllDesktops(*window);
    fade(window, 1, fadeInMilliseconds);
    // window_ is a QPointer, so it becomes null on its own if the window is destroyed elsewhere.
    window_ = window;
}

void AlertBubble::cancelHoldEnd() {
    // The timer may be the one whose timeout runs now: it goes later.
    if (!holdEnd_) return;
    holdEnd_->stop();
    holdEnd_.release()->deleteLater();
}

void AlertBubble::dismiss(bool animated, bool force) {
    // Forcing skips the hold check, and the hold is cleared in either case.
    if (!force && holding()) return;
    holdUntil_.reset();
    cancelHoldEnd();
    if (!window_) return;
    QWidget* window = window_;
    // Clearing window_ before the fade means window() reports none while the old window fades, and
    // a new bubble can be presented at once.
    window_ = nullptr;
    // The window may hold the button whose click led here: it goes once the
    // event loop is back.
    if (animated) {
        fade(window, 0, fadeOutMilliseconds, [window] {
            window->hide();
            window->deleteLater();
        });
    } else {
        window->hide();
        window->deleteLater();
    }
}

void AlertBubble::scheduleHide(bool force, double seconds) {
    // Each call replaces the pending timer, so only the latest hide is left.
    cancelHoldEnd();
    holdEnd_ = std::make_unique<QTimer>();
    holdEnd_->setSingleShot(true);
    holdEnd_->setTimerType(Qt::PreciseTimer);
    QObject::connect(holdEnd_.get(), &QTimer::timeout, this, [this, force] {
        // This is the end of the hold it was scheduled with (a newer hold
        // replaces it): the hold is over even when the clock reads a hair
        // short of it, so the bubble always goes.
        holdUntil_.reset();
        dismiss(true, force);
    });
    // Seconds become whole milliseconds rounded up: 10 gives 10000 ms and 0.0004 gives 1 ms; a
    // negative value gives 0.
    holdEnd_->start(static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)));
}

std::optional<Placement::Screen> AlertBubble::callerScreen(const std::optional<std::string>& callerName) const {
    if (!callerName || !environment_.callerWindow) return std::nullopt;
    const std::optional<QRect> window = environment_.callerWindow(*callerName);
    if (!window) return std::nullopt;
    // The first screen that holds the window's center wins; a center on no screen gives none, and
    // the anchor's screen is used instead.
    for (const Placement::Screen& screen : environment_.screens())
        if (screen.geometry.contains(window->center())) return screen;
    return std::nullopt;
}

} // namespace talvane

/*
 * Drives the tray icon. show() passes each state through the icon hold and schedules a fresh
 * show() when the hold asks for one. render() turns a state into a look, a tooltip and animation
 * start times, and step() folds the flash or blink opacity into the look it wants sent. send()
 * spaces what reaches the tray at least one animation step apart, and a single-shot timer carries
 * the newest pending look. Before attach() there is no tray: looks are still adopted as sent, and
 * attach() sets the last of them.
 */
#include "Talvane/shell/StatusItem.hpp"

#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace talvane {

namespace StatusRules {

// Example: recording with the title "Too quiet" and no detail gives "Talvane — Recording. Too
// quiet".
std::string tooltip(const std::optional<std::string>& title, const std::optional<std::string>& detail, bool recording) {
    std::string joined;
    // The separator goes only before a second or later part, so the text never starts with ". ".
    const auto add = [&](const std::string& part) {
        if (!joined.empty()) joined += ". ";
        joined += part;
    };
    if (recording) add("Recording");
    if (title) add(*title);
    if (detail) add(*detail);
    return "Talvane \u2014 " + joined;
}

// Rows always come in the same order: open, then the optional check and undo, then a separator and
// quit. The undo row's title is the caller's text as given.
std::vector<MenuRow> menu(bool checkOffered, const std::optional<std::string>& undoTitle) {
    std::vector<MenuRow> rows{{MenuRow::Kind::open, "Open Talvane"}};
    if (checkOffered) rows.push_back({MenuRow::Kind::check, "Check my mic"});
    if (undoTitle) rows.push_back({MenuRow::Kind::undo, *undoTitle});
    rows.push_back({MenuRow::Kind::separator, ""});
    rows.push_back({MenuRow::Kind::quit, "Quit Talvane"});
    return rows;
}

// Levels below fair clear lastAlert, so the same title flashes again after the state has recovered
// in between.
bool Animation::render(VerdictLevel level, const std::optional<std::string>& title, bool reduceMotion) {
    bool flash = false;
    if (level < VerdictLevel::fair) {
        lastAlert.reset();
    } else {
        // Only fair flashes, and only for a present title that differs from the last one. A poor
        // title is still recorded, so a fair state with the title poor just had does not flash.
        // The title is recorded under reduced motion too, so it does not flash later when motion
        // is allowed again.
        if (title && title != lastAlert && !reduceMotion && level == VerdictLevel::fair) flash = true;
        lastAlert = title;
    }
    // Recomputed on every render, so blinking stops as soon as a render's level is no longer poor.
    blinking = level == VerdictLevel::poor && !reduceMotion;
    return flash;
}

namespace {
// Which half second of an animation `elapsed` falls in; none before it starts.
std::optional<long> stepOf(double elapsed) {
    // A negative or infinite elapsed time gives no step. NaN fails the >= test and gives no step
    // too, so callers fall back to full opacity.
    if (!(elapsed >= 0) || !std::isfinite(elapsed)) return std::nullopt;
    // Example: 1.2 s gives floor(2.4), which is step 2.
    return static_cast<long>(std::floor(elapsed / Animation::stepSeconds));
}
} // namespace

double Animation::flashOpacity(double elapsed) {
    const std::optional<long> step = stepOf(elapsed);
    // flashSeconds is 2 s, so steps 0 to 3 run. The odd steps, 0.5–1 s and 1.5–2 s, are dim: 0.7 s
    // gives step 1 and 0.2, and 1.2 s gives step 2 and 1. From 2 s on the result is 1.
    if (!step || elapsed >= flashSeconds) return 1;
    return *step % 2 == 1 ? 0.2 : 1;
}

double Animation::blinkOpacity(double elapsed) {
    const std::optional<long> step = stepOf(elapsed);
    if (!step) return 1;
    // The blink has no end: 3.6 s gives step 7, so 0.25.
    return *step % 2 == 1 ? 0.25 : 1;
}

} // namespace StatusRules

namespace {

// The steady clock keeps click and frame spacing unaffected by wall-clock changes. It is separate
// from main_'s clock, which only the hold uses.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Read again on every call, so redraw() picks up a changed appearance. An unset variable is passed
// as an empty desktop list.
bool darkBar() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return StatusIcon::barIsDark(ViewEnvironment::desktopAppearance(), desktop ? desktop : "");
}

// 500 ms, one timer tick per animation step.
constexpr int frameMilliseconds = static_cast<int>(StatusRules::Animation::stepSeconds * 1000);

} // namespace

// frames_ calls step() every half second while a flash or blink runs. sendLater_ retries send()
// once the spacing allows it.
StatusItem::StatusItem(std::shared_ptr<MainQueue> main, QObject* parent)
    : QObject(parent), main_(std::move(main)), menu_(std::make_unique<QMenu>()) {
    frames_.setInterval(frameMilliseconds);
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, [this] { step(); });
    sendLater_.setSingleShot(true);
    sendLater_.setTimerType(Qt::PreciseTimer);
    connect(&sendLater_, &QTimer::timeout, this, [this] { send(); });
    // The menu exists before any tray, so attach() can hand it over.
    rebuildMenu();
    // The initial idle state gives look_, tooltip_ and the adopted icon values before attach()
    // reads them.
    show(VerdictLevel::idle, std::nullopt, std::nullopt, false);
}

// tray_ is deleted here, before the menu_ member it uses is destroyed.
StatusItem::~StatusItem() { delete tray_; }

void StatusItem::attach() {
    if (tray_) return;
    tray_ = new QSystemTrayIcon();
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { activate(reason); });
    // Whatever send() adopted before attach() appears at once.
    tray_->setIcon(StatusIcon::icon(iconLook_));
    tray_->setToolTip(QString::fromStdString(tooltip_));
    tray_->setVisible(!hidden_);
}

void StatusItem::activate(QSystemTrayIcon::ActivationReason reason) {
    // The context menu opens by itself on a right click. An XEmbed tray
    // reports a double click as a Trigger and then a DoubleClick, and a
    // StatusNotifierItem host may activate once per click: a click that
    // follows the last within the double-click interval is part of it.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::MiddleClick) return;
    const double now = monotonicSeconds();
    const double interval = QApplication::doubleClickInterval() / 1000.0;
    // Example with a 400 ms interval: clicks at 10.0 s and 10.3 s count once. lastClick_ is not
    // moved by the dropped click, so a click at 10.5 s counts again.
    if (lastClick_ && now - *lastClick_ >= 0 && now - *lastClick_ < interval) return;
    lastClick_ = now;
    onClick();
}

std::optional<QRect> StatusItem::iconGeometry() const {
    if (!tray_) return std::nullopt;
    const QRect geometry = tray_->geometry();
    // Trays that do not report a position give an empty or invalid rect; that becomes none.
    if (!geometry.isValid() || geometry.isEmpty()) return std::nullopt;
    return geometry;
}

void StatusItem::setHidden(bool hidden) {
    // Remembered so that a later attach() respects it.
    hidden_ = hidden;
    if (tray_) tray_->setVisible(!hidden);
}

void StatusItem::show(VerdictLevel level, std::optional<std::string> title, std::optional<std::string> detail,
                      bool recording) {
    const double now = main_->clock()->now();
    // The hold may keep an earlier level and title up. askAt says when to ask it again.
    const IconHold::Shown shown = hold_.show(level, title, now);
    // Detail and recording are always the newest values; only level and title go through the hold.
    render(shown.level, shown.title, detail, recording);
    // Bumped even when no release is needed, so a release queued by an earlier show() becomes a
    // no-op.
    const std::uint64_t generation = ++releaseGeneration_;
    if (!shown.askAt) return;
    // alive_ dies with this object, so a release job that runs afterwards finds the weak pointer
    // expired and does nothing.
    std::weak_ptr<int> alive = alive_;
    // A release time already past is run with no delay rather than a negative one.
    main_->after(std::max(0.0, *shown.askAt - now),
                 [this, alive, generation, level, title = std::move(title), detail = std::move(detail), recording] {
                     if (alive.expired() || generation != releaseGeneration_) return;
                     // Repeats the same request; the hold decides again at this later time.
                     show(level, title, detail, recording);
                 });
}

void StatusItem::render(VerdictLevel level, const std::optional<std::string>& title,
                        const std::optional<std::string>& detail, bool recording) {
    // Kept so redraw() can rebuild the look without a new state.
    shown_ = {level, title, detail, recording};
    look_ = StatusIcon::look(level, recording, darkBar());
    const bool wasBlinking = animation_.blinking;
    // Only a new fair title starts a flash; the start is taken on the steady clock that step()
    // uses.
    if (animation_.render(level, title, ViewEnvironment::desktopReduceMotion())) flashStarted_ = monotonicSeconds();
    // A running blink goes on where it is rather than starting over.
    if (animation_.blinking && !wasBlinking) blinkStarted_ = monotonicSeconds();
    // A blink that has stopped loses its start, so the next poor state blinks from the bright
    // step.
    if (!animation_.blinking) blinkStarted_.reset();
    // Reduced motion switched on mid-flash ends the flash here; render() alone would only prevent
    // new ones.
    if (ViewEnvironment::desktopReduceMotion()) flashStarted_.reset();
    tooltip_ = StatusRules::tooltip(title, detail, recording);
    if (tray_) tray_->setToolTip(QString::fromStdString(tooltip_));
    // Applies the current opacity and sends the result.
    step();
}

void StatusItem::redraw() {
    // Only the bar colour can change here; the animation state and start times are kept.
    look_ = StatusIcon::look(shown_.level, shown_.recording, darkBar());
    step();
}

void StatusItem::step() {
    const double now = monotonicSeconds();
    // A finished flash is cleared here, so frames_ stops once nothing animates.
    if (flashStarted_ && now - *flashStarted_ >= StatusRules::Animation::flashSeconds) flashStarted_.reset();
    double opacity = 1;
    // A blink overrides a flash when both are running.
    if (blinkStarted_) {
        opacity = StatusRules::Animation::blinkOpacity(now - *blinkStarted_);
    } else if (flashStarted_) {
        opacity = StatusRules::Animation::flashOpacity(now - *flashStarted_);
    }
    const bool animating = blinkStarted_ || flashStarted_;
    // A running timer is left alone, since restarting it would delay the next tick.
    if (animating && !frames_.isActive()) frames_.start();
    if (!animating) frames_.stop();
    wanted_ = look_;
    wanted_.opacity = opacity;
    send();
}

void StatusItem::send() {
    // A change that returns to the icon already sent needs nothing, and any pending retry is
    // dropped.
    if (wanted_ == iconLook_) {
        sendLater_.stop();
        return;
    }
    // Changes closer together than an animation step wait for it, and the
    // newest of them is what goes.
    const double now = monotonicSeconds();
    const double gap = StatusRules::Animation::stepSeconds;
    // Example: sent at 10.0 s and changed at 10.2 s, the timer fires after 300 ms. At 10.5 s it
    // sends whatever wanted_ is by then, skipping the looks in between.
    if (lastSent_ && now - *lastSent_ >= 0 && now - *lastSent_ < gap) {
        // Rounding up keeps the retry from landing just before the gap ends and being put off
        // again.
        if (!sendLater_.isActive()) sendLater_.start(static_cast<int>(std::ceil((*lastSent_ + gap - now) * 1000)));
        return;
    }
    sendLater_.stop();
    // Adopted even without a tray. lastSent_ and iconUpdates_ count only icons actually set on a
    // tray.
    iconLook_ = wanted_;
    if (!tray_) return;
    lastSent_ = now;
    ++iconUpdates_;
    tray_->setIcon(StatusIcon::icon(iconLook_));
}

void StatusItem::setUndoTitle(std::optional<std::string> title) {
    // An unchanged title leaves the menu alone.
    if (title == undoTitle_) return;
    undoTitle_ = std::move(title);
    rebuildMenu();
}

void StatusItem::setCheckOffered(bool offered) {
    if (offered == checkOffered_) return;
    checkOffered_ = offered;
    rebuildMenu();
}

std::vector<StatusRules::MenuRow> StatusItem::menuRows() const { return StatusRules::menu(checkOffered_, undoTitle_); }

void StatusItem::rebuildMenu() {
    // The same menu object throughout: StatusNotifierItem hosts follow the
    // exported menu's changes, so the entries are replaced in place.
    menu_->clear();
    using Kind = StatusRules::MenuRow::Kind;
    for (const auto& row : menuRows()) {
        if (row.kind == Kind::separator) {
            menu_->addSeparator();
            continue;
        }
        // Separators have been handled above, so every row here becomes an action with its row's
        // title.
        QAction* action = menu_->addAction(QString::fromStdString(row.title));
        switch (row.kind) {
            case Kind::open:
                connect(action, &QAction::triggered, this, [this] { onOpen(); });
                break;
            case Kind::check:
                connect(action, &QAction::triggered, this, [this] { onCheck(); });
                break;
            case Kind::undo:
                connect(action, &QAction::triggered, this, [this] { onUndo(); });
                break;
            case Kind::quit:
                action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
                connect(action, &QAction::triggered, this, [this] { onQuit(); });
                break;
            // Separators never reach this switch; the case only keeps it exhaustive.
            case Kind::separator:
                break;
        }
    }
}

} // namespace talvane

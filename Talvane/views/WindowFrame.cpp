/*
 * Converts a window rectangle to and from a JSON object, checks whether a stored rectangle lies
 * wholly on the current screens, and keeps a widget's geometry saved in UserDefaults. restored
 * parses with fromJSON, grows the frame to the minimum size, then tests it with fits.
 * FrameAutosave seeds its last written frame from the defaults, watches the window through an
 * event filter, restarts a single-shot timer on every move or resize, and saves when the timer
 * fires, when the window hides and when the autosave is destroyed.
 */
#include "Talvane/views/WindowFrame.hpp"

#include "platform/defaults/UserDefaults.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <cstdint>
#include <utility>

namespace talvane::WindowFrame {

namespace {

// X11 speaks of window positions and sizes in 16 bits; anything outside is
// not a frame any window system here could have given us.
constexpr std::int64_t coordinateLimit = 32767;

std::optional<int> whole(const nlohmann::json& stored, const char* name, std::int64_t low) {
    const auto it = stored.find(name);
    if (it == stored.end() || !it->is_number_integer()) return std::nullopt;
    // A huge unsigned number reads as negative here and is refused with the rest.
    const auto value = it->get<std::int64_t>();
    // Sizes pass a low of 1, so a stored width of 0 is refused; positions may run from -32767 to
    // 32767.
    if (value < low || value > coordinateLimit) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

nlohmann::json toJSON(const QRect& frame) {
    return {{"x", frame.x()}, {"y", frame.y()}, {"width", frame.width()}, {"height", frame.height()}};
}

std::optional<QRect> fromJSON(const nlohmann::json& stored) {
    if (!stored.is_object()) return std::nullopt;
    const auto x = whole(stored, "x", -coordinateLimit);
    const auto y = whole(stored, "y", -coordinateLimit);
    const auto width = whole(stored, "width", 1);
    const auto height = whole(stored, "height", 1);
    if (!x || !y || !width || !height) return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

bool fits(const QRect& frame, const QList<QRect>& screens) {
    if (frame.isEmpty()) return false;
    QRegion desktop;
    for (const QRect& screen : screens) desktop += screen;
    // The frame passes only if nothing is left after removing every screen: one spanning two
    // touching screens passes, and with no screens any non-empty frame fails.
    return QRegion(frame).subtracted(desktop).isEmpty();
}

std::optional<QRect> restored(const std::optional<nlohmann::json>& stored, QSize minimum, const QList<QRect>& screens) {
    if (!stored) return std::nullopt;
    auto frame = fromJSON(*stored);
    if (!frame) return std::nullopt;
    // Grown before the fit test, so a stored 200x100 with a 300x300 minimum is tested as 300x300.
    frame->setSize(frame->size().expandedTo(minimum));
    if (!fits(*frame, screens)) return std::nullopt;
    return frame;
}

QList<QRect> currentScreens() {
    QList<QRect> out;
    for (const QScreen* screen : QGuiApplication::screens()) out.append(screen->geometry());
    return out;
}

} // namespace talvane::WindowFrame

namespace talvane {

FrameAutosave::FrameAutosave(QWidget& window, std::shared_ptr<UserDefaults> defaults, std::string key)
    : window_(window), defaults_(std::move(defaults)), key_(std::move(key)) {
    // Seeding written_ keeps a first save of an unmoved window from rewriting the same frame.
    if (const auto stored = defaults_->object(key_)) written_ = WindowFrame::fromJSON(*stored);
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { save(); });
    window_.installEventFilter(this);
}

FrameAutosave::~FrameAutosave() {
    window_.removeEventFilter(this);
    save();
}

void FrameAutosave::save() {
    settle_.stop();
    const QRect frame = window_.geometry();
    if (frame.isEmpty() || frame == written_) return;
    defaults_->set(key_, WindowFrame::toJSON(frame));
    written_ = frame;
}

bool FrameAutosave::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                // Restarting a running single-shot timer pushes the save back, so a stream of
                // moves writes once, settleMs after the last one.
                settle_.start();
                break;
            case QEvent::Hide:
                save();
                break;
            default:
                break;
        }
    }
    // Events are always passed on, never consumed.
    return QObject::eventFilter(watched, event);
}

} // namespace talvane

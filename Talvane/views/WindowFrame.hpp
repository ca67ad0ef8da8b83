#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace talvane {

class UserDefaults;

// A window's place and size as kept between runs: its content rectangle in
// the window system's coordinates (the virtual desktop's pixels, the numbers
// QWidget::geometry gives for a window), stored in the app's defaults as one
// JSON object of whole numbers, {"x": 120, "y": 80, "width": 600, "height": 560}.
namespace WindowFrame {

nlohmann::json toJSON(const QRect& frame);
// The stored rectangle; none unless all four fields are whole numbers in the
// range a window system can place, with a positive size.
std::optional<QRect> fromJSON(const nlohmann::json& stored);
// True when every pixel of the rectangle is on one of the screens (it may span
// screens that touch), so no part of the window is lost off-screen.
bool fits(const QRect& frame, const QList<QRect>& screens);
// The frame a new window takes from what was stored: the stored rectangle,
// grown to the window's minimum size, when it fits on the screens; else none,
// and the window is placed as if nothing had been stored.
std::optional<QRect> restored(const std::optional<nlohmann::json>& stored, QSize minimum, const QList<QRect>& screens);
// The geometries of the screens there are now.
QList<QRect> currentScreens();

} // namespace WindowFrame

// Keeps a window's frame under `key` in the defaults while the window lives.
// A move or a resize is written once the window has stood still for a moment,
// so a drag writes the file once rather than at every step; hiding or closing
// the window writes at once, and so does the end of the autosave (the program
// quitting with the window open). The window must outlive its autosave.
class FrameAutosave : public QObject {
public:
    // How long the frame must stay put before a move or resize is written.
    static constexpr int settleMs = 400;

    FrameAutosave(QWidget& window, std::shared_ptr<UserDefaults> defaults, std::string key);
    ~FrameAutosave() override;
    FrameAutosave(const FrameAutosave&) = delete;
    FrameAutosave& operator=(const FrameAutosave&) = delete;

    // Writes the window's frame now if it changed since it was last written.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    std::shared_ptr<UserDefaults> defaults_;
    std::string key_;
    std::optional<QRect> written_;
    QTimer settle_;
};

} // namespace talvane

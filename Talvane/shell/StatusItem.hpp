#pragma once

#include "Talvane/shell/StatusIcon.hpp"
#include "core/checks/IconHold.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace talvane {

class MainQueue;

// The status item's pure rules: its tooltip, its menu and when it flashes or
// blinks.
namespace StatusRules {

// "Talvane — " followed by "Recording", the title and the detail, the ones
// present joined by ". ".
std::string tooltip(const std::optional<std::string>& title, const std::optional<std::string>& detail, bool recording);

struct MenuRow {
    enum class Kind { open, check, undo, separator, quit };
    Kind kind;
    std::string title; // empty for the separator
    bool operator==(const MenuRow&) const = default;
};
// The menu opens with "Open Talvane": under StatusNotifierItem hosts that open
// the menu on a left click, it is the one way to the panel.
std::vector<MenuRow> menu(bool checkOffered, const std::optional<std::string>& undoTitle);

// What a render does to the animations: a new fair title flashes once, poor
// blinks for as long as it lasts, and reduced motion allows neither.
struct Animation {
    std::optional<std::string> lastAlert; // the last fair or poor title rendered
    bool blinking = false;

    // Returns whether to start a flash; updates lastAlert and blinking.
    bool render(VerdictLevel level, const std::optional<std::string>& title, bool reduceMotion);

    // Every icon the tray host is sent crosses the session bus and is
    // copied by the host, so the animations move in steps of half a second:
    // at most two icons a second. The flash goes 1, 0.2, 1, 0.2, 1; the
    // blink goes between 1 and 0.25 for as long as it lasts.
    static constexpr double stepSeconds = 0.5;
    static constexpr double flashSeconds = 4 * stepSeconds;
    static constexpr double blinkSeconds = stepSeconds; // one way; it reverses and repeats
    // The icon's opacity `elapsed` seconds into a flash (1 once it is over) and into a blink.
    static double flashOpacity(double elapsed);
    static double blinkOpacity(double elapsed);
};

} // namespace StatusRules

// The tray icon with its menu. It shows the model's level, title, detail and
// recording flag through the icon hold, flashes and blinks, and turns clicks
// and menu entries into the callbacks below. The tray icon itself is made
// only by attach(): Qt picks the tray protocol when the first one is created,
// so the launch waits for the desktop's tray host first.
class StatusItem : public QObject {
public:
    explicit StatusItem(std::shared_ptr<MainQueue> main, QObject* parent = nullptr);
    ~StatusItem() override;

    // A click with any button but the right one (on hosts that pass it on),
    // and the menu's entries.
    std::function<void()> onClick = [] {};
    std::function<void()> onOpen = [] {};
    std::function<void()> onCheck = [] {};
    std::function<void()> onUndo = [] {};
    std::function<void()> onQuit = [] {};

    // What the tray icon reports: the host's activation or a click. Every
    // click but a right one (the menu's) is one onClick(); the clicks of a
    // double click are one click.
    void activate(QSystemTrayIcon::ActivationReason reason);

    // Creates the tray icon (once) and shows it unless hidden().
    void attach();
    bool attached() const { return tray_ != nullptr; }
    // Where the icon is on screen, when the tray tells (XEmbed trays do).
    std::optional<QRect> iconGeometry() const;
    // Report runs have no status item.
    void setHidden(bool hidden);

    // Shows a state through the hold: a fair or poor state stays up for a few
    // seconds, and the item is shown again by itself when the hold ends.
    void show(VerdictLevel level, std::optional<std::string> title, std::optional<std::string> detail, bool recording);
    // Draws a state as it is.
    void render(VerdictLevel level, const std::optional<std::string>& title, const std::optional<std::string>& detail,
                bool recording);
    // Draws the last state again (the desktop's look changed).
    void redraw();

    void setUndoTitle(std::optional<std::string> title);
    void setCheckOffered(bool offered);

    // What the item shows now.
    const std::string& tooltip() const { return tooltip_; }
    const StatusIcon::Look& look() const { return look_; }
    const StatusRules::Animation& animation() const { return animation_; }
    bool flashing() const { return flashStarted_.has_value(); }
    // The icon as last sent to the tray host, and how many were sent.
    const StatusIcon::Look& sentIcon() const { return iconLook_; }
    std::size_t iconUpdates() const { return iconUpdates_; }
    std::vector<StatusRules::MenuRow> menuRows() const;
    QMenu* menu() const { return menu_.get(); }

private:
    struct Shown {
        VerdictLevel level = VerdictLevel::idle;
        std::optional<std::string> title, detail;
        bool recording = false;
    };
    void rebuildMenu();
    void step();
    void send();

    std::shared_ptr<MainQueue> main_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    bool hidden_ = false;
    IconHold hold_;
    // Bumped by every show(): a release job of an earlier one does nothing.
    std::uint64_t releaseGeneration_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Shown shown_;
    StatusRules::Animation animation_;
    std::string tooltip_;
    StatusIcon::Look look_;
    StatusIcon::Look iconLook_; // with the animation's opacity, as last set on the tray
    StatusIcon::Look wanted_;   // what the next send sets
    std::optional<double> lastSent_, lastClick_;
    std::size_t iconUpdates_ = 0;
    QTimer sendLater_;
    std::optional<std::string> undoTitle_;
    bool checkOffered_ = true;
    QTimer frames_;
    std::optional<double> flashStarted_, blinkStarted_;
};

} // namespace talvane

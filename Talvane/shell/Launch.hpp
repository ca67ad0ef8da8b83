#pragma once

#include "Talvane/app/LaunchOptions.hpp"
#include "Talvane/app/PanelActions.hpp"
#include "Talvane/shell/BubbleWindow.hpp"
#include "Talvane/shell/TrayHost.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvane {

class AppModel;
class MainQueue;
class PanelController;
class PanelRoot;
class RecordingsWindow;
class StatusItem;

// The tray program around the model: the status item and its refresh, the
// panel's pin, the login item and every action the views call. It lives for
// the whole run; everything it hands out holds it weakly.
class Launch {
public:
    // The floating panel as the launch drives it. The window fills these in;
    // without one, showing does nothing and the panel counts as hidden.
    struct Panel {
        // `byClick`: a click on the status icon asked for it, so the pointer
        // is at the icon.
        std::function<void(bool makeKey, bool byClick)> show = [](bool, bool) {};
        std::function<void()> hide = [] {};
        std::function<bool()> visible = [] { return false; };
        // Pinned: above other windows and not hidden by a click outside.
        std::function<void(bool pinned)> setPinned = [](bool) {};
        // A click on the status icon that first reached the panel as a click
        // outside has just hidden it: the click must not show it again.
        std::function<bool()> justHiddenByClick = [] { return false; };
        // Where the panel would be placed now: what the alert bubble is
        // placed from. None leaves the bubble unshown.
        std::function<std::optional<Placement::Anchor>()> anchor = [] { return std::nullopt; };
        // With no tray, the panel is an ordinary window that stays up.
        std::function<void(bool standalone)> setStandalone = [](bool) {};
    };

    struct Environment {
        Panel panel;
        // A modal alert with a message and an informative text.
        std::function<void(const std::string& message, const std::string& informative)> alert;
        // Ends the run the usual way.
        std::function<void()> quit;
        // Starts looking for the desktop's tray, calling back with what it
        // finds (TrayHost); none looks on the session bus and the X display.
        std::function<std::unique_ptr<QObject>(std::function<void(TrayHost::Found)>)> findTray;
        // The alert bubble's screens and clock; none takes the desktop's.
        std::optional<AlertBubble::Environment> bubble;
    };

    Launch(LaunchOptions options, std::shared_ptr<AppModel> model, std::shared_ptr<MainQueue> main,
           Environment environment);
    ~Launch();
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // Makes the panel's window with its view and drives it from then on.
    // Before start(); runs without it have no panel window.
    void makePanelWindow();

    // Wires the status item, the panel and the model's callbacks, arms the
    // status refresh, starts the model and decides whether the panel shows.
    void start();

    // A fresh set of actions for a view.
    PanelActions makeActions();

    // One refresh of the status item from the model.
    void refreshStatusItem();
    void togglePin();
    // The model tells that a check started (true) or ended (false).
    void checkRunning(bool running);
    // Turns opening at login on or off; a failure is shown in an alert, and
    // the model then holds what the autostart folder really says.
    void setOpenAtLogin(bool on);
    // Shows the panel, key (taking the keyboard) or not.
    void showPanel(bool makeKey) const;
    // A click on the status icon: hides a shown panel, else shows it.
    void statusClicked() const;
    // Shows the recordings window, making it on first use, in front of an
    // unpinned panel.
    void showRecordings();

    StatusItem& status() { return *status_; }
    AlertBubble& bubble() { return *bubble_; }
    // The recordings window once it was first asked for, else none.
    RecordingsWindow* recordingsWindow() const { return recordings_.get(); }
    bool pinnedForCheck() const { return pinnedForCheck_; }
    // How many status refreshes have run: one per burst of model changes.
    std::size_t refreshes() const { return refreshes_; }
    // The panel's pin as the launch set it last.
    bool pinned() const { return pinned_; }

private:
    void armTracking();
    void setPinned(bool pinned);
    void trayFound(TrayHost::Found found);
    void wireBubble();
    void showPanel(bool makeKey, bool byClick) const;

    LaunchOptions options_;
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<MainQueue> main_;
    Environment environment_;
    std::unique_ptr<StatusItem> status_;
    std::unique_ptr<AlertBubble> bubble_;
    std::unique_ptr<QObject> trayHost_;
    bool noTray_ = false;
    std::unique_ptr<PanelRoot> panelRoot_;
    std::unique_ptr<PanelController> panelWindow_;
    std::unique_ptr<RecordingsWindow> recordings_;
    bool pinned_ = false;
    bool pinnedForCheck_ = false;
    std::size_t refreshes_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace talvane

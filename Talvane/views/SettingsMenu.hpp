#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/app/PanelState.hpp"
#include "Talvane/views/ButtonStyles.hpp"

#include <QKeySequence>

#include <string>
#include <vector>

class QAction;
class QMenu;

namespace talvane {

// The settings button at the end of the panel's title row: an ellipsis that
// opens a menu of the program's switches and commands. Each switch shows the
// panel state's value and only reports the new one through the panel's
// actions; it follows when the model publishes the next state. Quit answers
// Ctrl+Q while the panel is the active window.
//
// The panel's header keeps one menu alive and calls set() with each state.
class SettingsMenu : public IconButton {
public:
    enum class Command {
        listenAlways,
        notifications,
        openAtLogin,
        recordCalls,
        leaveOutFarEnd,
        recordingsFolder,
        showRecordings,
        quit,
    };

    struct Item {
        enum class Kind { toggle, button, divider };
        Kind kind = Kind::divider;
        std::string title;
        Command command = Command::quit; // unused for dividers
        bool checked = false;            // toggles: the panel state's value
        QKeySequence shortcut;
        bool operator==(const Item&) const = default;
    };

    // The menu's rows for a state, in order.
    static std::vector<Item> items(const PanelState& state);
    // What choosing a row does: a toggle reports `checked`, its new value.
    static void run(Command command, bool checked, const PanelActions& actions);

    explicit SettingsMenu(PanelActions actions, QWidget* parent = nullptr);
    ~SettingsMenu() override;

    void set(const PanelState& state);

    QMenu& menu() const { return *menu_; }
    QAction& quitAction() const { return *quit_; }

private:
    void rebuild();

    PanelActions actions_;
    PanelState state_;
    std::vector<Item> built_; // the rows the menu holds now
    QMenu* menu_;
    QAction* quit_; // lives with the button, so its shortcut works while the menu is closed
};

} // namespace talvane

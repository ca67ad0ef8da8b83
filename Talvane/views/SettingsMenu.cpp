/*
 * Turns a PanelState into the settings rows and those rows into the button's QMenu, and sends each
 * chosen row to PanelActions through run(). set() stores the state and rebuilds, and each click
 * rebuilds again before the menu pops up, so the menu always reflects the last state passed in. A
 * toggle's check mark is held at that state's value and only the new value is reported. The Quit
 * action is owned by the button rather than the menu, so each rebuild reuses it and its shortcut
 * lives on between rebuilds.
 */
#include "Talvane/views/SettingsMenu.hpp"

#include "Talvane/views/Theme.hpp"

#include <QAction>
#include <QMenu>

namespace talvane {

namespace {

using Item = SettingsMenu::Item;
using Command = SettingsMenu::Command;

// The shortcut is left empty, so two toggles differ only by kind, title, command and checked.
Item toggleItem(const char* title, Command command, bool checked) {
    return {Item::Kind::toggle, title, command, checked, {}};
}

Item buttonItem(const char* title, Command command, const QKeySequence& shortcut = {}) {
    return {Item::Kind::button, title, command, false, shortcut};
}

// A default Item is a divider; its command stays quit, and rebuild() never reads it.
Item dividerItem() { return {}; }

} // namespace

// The order here is the order of the menu, and rebuild() compares this whole vector with the last
// one, so changing any title, value or shortcut makes the menu rebuild.
std::vector<Item> SettingsMenu::items(const PanelState& state) {
    // No "Check for Updates…": no update feed is configured on this platform.
    return {
        toggleItem("Listen always", Command::listenAlways, state.listenAlways),
        toggleItem("Notify me about problems", Command::notifications, state.notificationsOn),
        toggleItem("Open at login", Command::openAtLogin, state.openAtLogin),
        dividerItem(),
        toggleItem("Record calls (your mic only)", Command::recordCalls, state.recordCalls),
        toggleItem("Leave out their voice on speakers", Command::leaveOutFarEnd, state.leaveOutFarEnd),
        buttonItem("Recordings folder…", Command::recordingsFolder),
        buttonItem("Show Recordings", Command::showRecordings),
        dividerItem(),
        buttonItem("Quit Talvane", Command::quit, QKeySequence(Qt::CTRL | Qt::Key_Q)),
    };
}

// Buttons ignore `checked`; the constructor and the button rows pass false for it.
void SettingsMenu::run(Command command, bool checked, const PanelActions& actions) {
    switch (command) {
        case Command::listenAlways:
            actions.setListenAlways(checked);
            break;
        case Command::notifications:
            actions.setNotifications(checked);
            break;
        case Command::openAtLogin:
            actions.setOpenAtLogin(checked);
            break;
        case Command::recordCalls:
            actions.setRecordCalls(checked);
            break;
        case Command::leaveOutFarEnd:
            actions.setLeaveOutFarEnd(checked);
            break;
        case Command::recordingsFolder:
            actions.chooseRecordingsFolder();
            break;
        case Command::showRecordings:
            actions.showRecordings();
            break;
        case Command::quit:
            actions.quit();
            break;
    }
}

SettingsMenu::SettingsMenu(PanelActions actions, QWidget* parent)
    : IconButton("ellipsis.circle", QStringLiteral("Settings"), std::nullopt, parent),
      actions_(std::move(actions)),
      menu_(new QMenu(this)),
      quit_(new QAction(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With WindowShortcut, Ctrl+Q fires whenever the button's window is active, even while the
    // menu is closed.
    quit_->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(quit_, &QAction::triggered, this, [this] { run(Command::quit, false, actions_); });
    addAction(quit_);
    // Rebuilding before the popup catches any state change made since the last set(); the menu
    // opens at the button's bottom-left corner.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        rebuild();
        menu_->popup(mapToGlobal(QPoint(0, height())));
    });
    rebuild();
}

SettingsMenu::~SettingsMenu() = default;

void SettingsMenu::set(const PanelState& state) {
    state_ = state;
    rebuild();
}

void SettingsMenu::rebuild() {
    // Built from the state, so a switch never shows a value the model has not
    // published; left alone when the rows are the same, so an open menu is not
    // rebuilt under the pointer.
    std::vector<Item> rows = items(state_);
    // Equal rows keep the existing actions, including any menu already open on screen.
    if (rows == built_) return;
    built_ = std::move(rows);
    // clear() deletes the actions the menu owns, along with their connections. quit_ is parented
    // to the button, so it survives and is added again below.
    menu_->clear();
    for (const Item& item : built_) {
        switch (item.kind) {
            case Item::Kind::divider:
                menu_->addSeparator();
                break;
            case Item::Kind::toggle: {
                QAction* action = menu_->addAction(QString::fromStdString(item.title));
                action->setCheckable(true);
                action->setChecked(item.checked);
                const Command command = item.command;
                const bool shown = item.checked;
                // Qt flips a checkable action before emitting triggered, so the mark is put back
                // at once. For example, a row shown unchecked is clicked: Qt checks it, the lambda
                // unchecks it, and run() reports true. The mark changes only when set() brings a
                // state holding the new value.
                QObject::connect(action, &QAction::triggered, this, [this, action, command, shown](bool checked) {
                    action->setChecked(shown);
                    run(command, checked, actions_);
                });
                break;
            }
            case Item::Kind::button:
                // The shared quit_ is added rather than a new action, so the row shows Ctrl+Q and
                // only one action answers the shortcut.
                if (item.command == Command::quit) {
                    quit_->setText(QString::fromStdString(item.title));
                    quit_->setShortcut(item.shortcut);
                    menu_->addAction(quit_);
                    break;
                }
                QObject::connect(menu_->addAction(QString::fromStdString(item.title)), &QAction::triggered, this,
                                 [this, command = item.command] { run(command, false, actions_); });
                break;
        }
    }
}

} // namespace talvane

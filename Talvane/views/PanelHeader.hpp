#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/app/PanelState.hpp"

#include <QWidget>

#include <string>

namespace talvane {

class IconButton;
class SettingsMenu;

// The pin button's symbol and label for the panel state's pinned flag.
struct PinButtonLook {
    std::string symbol;
    std::string label; // help text and accessible name
    bool operator==(const PinButtonLook&) const = default;

    static PinButtonLook make(bool pinned);
};

// The panel's title row: the program's name, then the recordings button, the
// pin button and the settings menu. The buttons only call the panel's actions;
// the pin follows the state the model publishes next.
//
// The panel keeps one header alive and calls set() with each state.
class PanelHeader : public QWidget {
public:
    static constexpr int spacing = 10;

    explicit PanelHeader(PanelActions actions, QWidget* parent = nullptr);

    void set(const PanelState& state);

    IconButton& recordingsButton() const { return *recordings_; }
    IconButton& pinButton() const { return *pin_; }
    SettingsMenu& settings() const { return *settings_; }

private:
    IconButton* recordings_;
    IconButton* pin_;
    SettingsMenu* settings_;
};

} // namespace talvane

#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/app/PanelState.hpp"

#include <QWidget>

class QHBoxLayout;

namespace talvane {

class RecordButton;
class StyledButton;
class TextBlock;

// What the footer shows for a state.
struct PanelFooterContent {
    enum class CheckButton {
        none,   // a memo is recording and no check runs
        start,  // "Check my mic"
        finish, // a check runs: "Finish", even while a memo records
    };
    // Only while idle: the chosen mic is not connected, so the call's mic is followed.
    bool missingMicNote = false;
    CheckButton check = CheckButton::start;
    bool operator==(const PanelFooterContent&) const = default;

    static PanelFooterContent make(const PanelState& state);
};

// The panel's bottom row: the note about a missing chosen mic, the memo's
// record button and the button that starts or finishes a mic check.
//
// The panel keeps one footer alive and calls set() with each state.
class PanelFooter : public QWidget {
public:
    static constexpr int spacing = 10;
    static constexpr const char* missingMicText = "Your chosen mic isn't connected: following the call's mic";

    explicit PanelFooter(PanelActions actions, QWidget* parent = nullptr);

    void set(const PanelState& state);
    const PanelFooterContent& content() const { return content_; }

    TextBlock& missingMicNote() const { return *note_; }
    StyledButton& checkButton() const { return *check_; }
    RecordButton& recordButton() const { return *record_; }

private:
    PanelActions actions_;
    PanelFooterContent content_;
    QHBoxLayout* row_;
    TextBlock* note_;
    RecordButton* record_;
    StyledButton* check_;
};

} // namespace talvane

#pragma once

#include "Talvane/views/ScoreBadge.hpp"
#include "core/checks/DeviceChoice.hpp"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace talvane {

class Dropdown;
class TextBlock;

// One microphone in a list of mics: its picture, its name and detail on one
// line each, "Best" when it is the clearly best one, and its score chip.
// Shared by the mic picker and the check result's comparison menu.
class MicRowLabel : public QWidget {
public:
    explicit MicRowLabel(const MicRowContent& row, QWidget* parent = nullptr);
};

// The shown microphone's name as a button that opens the list of mics to
// listen to: the call's own mic first, then every input in the order given.
// Choosing a row hands the choice to `choose` (the panel's `choose` action)
// and closes the list; the checkmark follows the model's choice only.
//
// The panel keeps one picker alive and calls set() with each new panel state;
// an open list stays open across updates and shows the new rows.
class MicPicker : public QWidget {
public:
    struct Values {
        std::string name;                // the shown microphone's name
        std::vector<MicRowContent> rows; // one per input, in the order shown
        DeviceChoice choice;             // the user's current choice
        bool operator==(const Values&) const = default;
    };

    // What one row of the list stands for, the call's mic first.
    struct Row {
        DeviceChoice choice;
        bool selected = false;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(const std::vector<MicRowContent>& mics, const DeviceChoice& choice);

    static constexpr double listWidth = 380;

    explicit MicPicker(std::function<void(const DeviceChoice&)> choose, QWidget* parent = nullptr);

    void set(const Values& values);
    const Values& values() const { return values_; }
    Dropdown* dropdown() const { return dropdown_; }

private:
    QWidget* makeRows(const std::function<void()>& close);

    std::function<void(const DeviceChoice&)> choose_;
    Values values_;
    Dropdown* dropdown_ = nullptr;
    TextBlock* name_ = nullptr;
};

} // namespace talvane

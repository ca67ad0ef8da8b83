#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/fixes/FixStatus.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "core/checks/Fix.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace talvane {

// The button that applies one fix, titled with the fix's label and kept at its
// full width so the title never wraps.
class FixControl : public StyledButton {
public:
    FixControl(Fix fix, std::function<void(const Fix&)> apply, QWidget* parent = nullptr);

private:
    Fix fix_;
    std::function<void(const Fix&)> apply_;
};

// The line that reports a fix while it runs and afterwards. A switch that can
// be kept or reverted puts its message on a line of its own with "Keep" and
// the offer under it; otherwise one line: a spinner while applying, the
// message, and an undo button (titled with the offer, else "Undo") when the
// fix can be undone.
class FixStatusLine : public QWidget {
public:
    struct Shape {
        bool ownLine = false; // the keep-or-revert form
        bool progress = false;
        bool keep = false;
        std::optional<std::string> undoTitle; // none: no undo button

        bool operator==(const Shape&) const = default;
    };
    static Shape shape(const FixStatus& status);

    // Undo (or the offer) calls the actions' undoFix, Keep their keepInput.
    explicit FixStatusLine(PanelActions actions, QWidget* parent = nullptr);

    void set(const FixStatus& status);

private:
    std::optional<FixStatus> status_;
    PanelActions actions_;
};

} // namespace talvane

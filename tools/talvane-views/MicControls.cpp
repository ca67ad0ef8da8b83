// talvane-views mic-controls DIR: the mic card's volume and mute controls.

#include "Talvane/views/MicCard.hpp"
#include "tools/talvane-views/Common.hpp"

#include <optional>

namespace talvane::viewstool {

int micControls(const QString& folder) {
    if (!folderExists(folder)) return 1;
    // Three forms: listening at 62 %, muted at 35 %, and the headset with no volume or mute
    // values.
    const struct {
        const char* name;
        MicControls::Values values;
    } forms[] = {
        {"mic-controls-listening", {usb, 0.62f, false, true}},
        {"mic-controls-muted", {usb, 0.35f, true, false}},
        {"mic-controls-no-controls", {headset, std::nullopt, std::nullopt, false}},
    };
    // Unlike the other commands, one meter set is shared by all six images.
    LiveMeters live(Meters(), Timeline(), {});
    int status = 0;
    for (const auto& form : forms) {
        for (const auto& [appearance, label] : looks) {
            MicControls controls(live, PanelActions{});
            controls.set(form.values);
            controls.adjustSize();
            // Names look like mic-controls-muted-light. A failure sets status 1 but does not stop
            // the loop.
            if (!writeImage(controls, QString::fromUtf8(form.name) + "-" + QString::fromUtf8(label), appearance,
                            folder))
                status = 1;
        }
    }
    return status;
}

} // namespace talvane::viewstool

// talvane-views panel DIR: the whole panel in the states worth a look.

#include "Talvane/views/PanelView.hpp"
#include "Talvane/views/StreamSelfCheck.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tools/talvane-views/Common.hpp"

#include <memory>
#include <string>
#include <vector>

namespace talvane::viewstool {

namespace {

// The panel's states worth a look, each from constants only.
struct PanelCase {
    // The middle part of the file name, as in panel-idle-light.
    const char* name;
    PanelState state;
    bool live = false;       // the live pictures carry a generated talk
    bool pickerOpen = false; // every dropdown drawn open
};

std::vector<PanelCase> panelCases() {
    // Every case starts as a copy of this idle state.
    const PanelState idle = idleOn(usb);

    PanelState listening = idle;
    listening.monitor = MonitorState::listening(usb.name, "Teams");
    listening.device = usb;
    // A good verdict with no findings.
    listening.verdict = Verdict::fromFindings({}, VerdictLevel::good);

    PanelState checked = idle;
    checked.checkResult = finishedCheck(Verdict::fromFindings({}, VerdictLevel::good),
                                        "Your voice comes through clearly.", 86, {headset});
    // Draws the finished check with its details expanded.
    checked.showDetails = true;

    PanelState picker = idle;
    picker.inputs.clear();
    const Transport transports[] = {Transport::usb, Transport::builtIn, Transport::bluetooth, Transport::other};
    // Twenty mics. Transports cycle on i % 4, so Microphone 1 is built-in and Microphone 4 is USB;
    // multiples of 3 (six of them) run at 16 kHz.
    for (int i = 1; i <= 20; ++i) {
        const std::string n = std::to_string(i);
        picker.inputs.push_back(
            {"mic-" + n, "Microphone " + n, transports[i % 4], i % 3 == 0 ? 16000.0 : 48000.0, 1, false, true});
    }
    // Microphone 1 becomes both the default and the current mic.
    picker.defaultInput = picker.inputs.front();
    picker.currentMicUID = picker.inputs.front().uid;

    // Only listening sets live, and only picker sets pickerOpen.
    return {{"idle", idle}, {"listening", listening, true}, {"checked", checked}, {"picker", picker, false, true}};
}

} // namespace

int panelImages(const QString& folder) {
    if (!folderExists(folder)) return 1;
    int status = 0;
    for (const PanelCase& c : panelCases()) {
        for (const auto& [appearance, label] : looks) {
            // Live cases get the check grid, 150 generated ticks and the parts list; the others
            // start with no rows.
            LiveMeters live(Meters(), Timeline(), c.live ? checkRowsShown() : std::vector<CheckRow>{});
            if (c.live) {
                for (int i = 0; i < 150; ++i) live.append(StreamSelfCheck::tick(i));
                live.parts.set(partLinesShown());
            }
            PanelView view(live, PanelActions{}, std::make_shared<MainQueue>());
            ViewEnvironment::setDropdownsOpen(view, c.pickerOpen);
            view.apply(c.state, Date());
            // The name and look fill %1 and %2, as in panel-picker-dark.
            if (!writeImage(view, QStringLiteral("panel-%1-%2").arg(QString::fromUtf8(c.name), label), appearance,
                            folder))
                status = 1;
        }
    }
    // Status is 1 if any image failed to write; the rest are still written.
    return status;
}

} // namespace talvane::viewstool

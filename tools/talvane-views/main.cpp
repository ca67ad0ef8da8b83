// talvane-views: draws the views off screen for a look at them without the
// program running (the offscreen platform is used when none is set).
//   talvane-views sheet DIR
//       the symbols, the parts list, the check words and grid, the fix lines,
//       the level meter at -70, -30, -10 and 0 dB, the mic ring idle, good and
//       poor with its halo at rest, half and full, and the voice timeline over
//       a generated talk, each in light and dark, as PNG files in DIR; prints
//       each path.
//   talvane-views --env
//       the desktop look as read, as one JSON line: {"appearance","reduceMotion"}.
//   talvane-views stream-check [DIR]
//       paints a synthetic talk into one waveform as it comes and into another
//       at once, prints how far the two pictures differ and exits 1 when they
//       differ by more than the tolerance, leaving both pictures in DIR
//       (default: the current folder) as stream-check-following.png and
//       stream-check-whole.png.
//   talvane-views fader
//       drags the input volume fader and turns a wheel and a touchpad over it
//       on a clock moved by hand, printing each value the fader hands to the
//       model as one JSON line: {"after","at","set"} (the input, its time in
//       seconds, the volume sent).
//   talvane-views mic-controls DIR
//       the mic card's controls with a volume and mute control, muted, and
//       without either, in light and dark, as PNG files in DIR.
//   talvane-views panel DIR
//       the whole panel idle, listening to a call, after a finished check
//       (with its details) and with the mic picker open over 20 mics, in light
//       and dark, as PNG files
//       panel-<state>-<look>.png in DIR.
//   talvane-views mic-card DIR
//       the whole mic card for each source of its lines (a running check, a
//       fresh check, listening, the last call, a stale and a fresh stored
//       check, nothing yet), with the last check's take, muted and without
//       controls, in light and dark, as PNG files in DIR; prints each path.
// Each command is a file of its own beside this one.

#include "platform/fonts/Fonts.hpp"
#include "tools/talvane-views/Common.hpp"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <string>
#include <vector>

using namespace talvane;
using namespace talvane::viewstool;

namespace {

int usage() {
    std::fputs("usage: talvane-views sheet DIR | talvane-views --env | talvane-views stream-check [DIR] | "
               "talvane-views fader | talvane-views mic-controls DIR | talvane-views panel DIR | "
               "talvane-views mic-card DIR\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool env = args.size() == 1 && args[0] == "--env";
    const bool draw = args.size() == 2 && args[0] == "sheet";
    const bool stream = !args.empty() && args[0] == "stream-check" && args.size() <= 2;
    const bool fader = args.size() == 1 && args[0] == "fader";
    const bool controls = args.size() == 2 && args[0] == "mic-controls";
    const bool panels = args.size() == 2 && args[0] == "panel";
    const bool micCard = args.size() == 2 && args[0] == "mic-card";
    if (!env && !draw && !stream && !fader && !controls && !panels && !micCard) return usage();
    // Images never need a screen; reading the desktop's look uses one when there is one.
    const bool haveDisplay = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (!env || !haveDisplay))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (stream) return streamCheck(args.size() == 2 ? QString::fromStdString(args[1]) : QDir::currentPath());
    if (env) return printLook();
    if (!Fonts::load()) {
        std::fprintf(stderr, "talvane-views: the Quicksand font files are missing (run scripts/setup)\n");
        return 1;
    }
    if (fader) return faderSession();
    if (controls) return micControls(QString::fromStdString(args[1]));
    if (panels) return panelImages(QString::fromStdString(args[1]));
    if (micCard) return micCards(QString::fromStdString(args[1]));
    return sheet(QString::fromStdString(args[1]));
}

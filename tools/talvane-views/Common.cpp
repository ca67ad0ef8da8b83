/*
 * Shared pieces for the talvane-views commands: a check that the output folder exists, a writer
 * that saves one widget image and prints its path, and builders for fixed panel and check states.
 * Each command calls folderExists first and stops with status 1 if it fails, then calls writeImage
 * once per look for each state it draws. The state builders draw only on the usb and headset
 * constants and fixed numbers. finishedCheck reuses partLinesShown, so a finished check shows the
 * same three part lines as the parts list.
 */
#include "tools/talvane-views/Common.hpp"

#include "Talvane/views/SnapshotRender.hpp"

#include <QDir>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace talvane::viewstool {

// Returns true silently; only a missing folder gets a line on stderr.
bool folderExists(const QString& folder) {
    if (QDir(folder).exists()) return true;
    std::fprintf(stderr, "talvane-views: no folder %s\n", folder.toUtf8().constData());
    return false;
}

bool writeImage(QWidget& view, const QString& name, Appearance appearance, const QString& folder) {
    // Renders at the shared scale of 2; the error is checked first, so a path is printed only for
    // an image that was written.
    const auto written = Snapshots::write(view, name, appearance, folder, scale);
    if (written.error) {
        std::fprintf(stderr, "talvane-views: %s\n", written.error->toUtf8().constData());
        return false;
    }
    // Stdout gets one path per written image, so a run's output lists exactly the files it made.
    std::printf("%s\n", written.path.toUtf8().constData());
    return true;
}

namespace {

// Fix and limit default to empty, so a line shows a remedy or a limit only when the caller passes
// one.
PartLine partLine(Part part, VerdictLevel level, float knob, std::string word, std::optional<std::string> sentence,
                  std::optional<Fix> fix = std::nullopt, std::optional<std::string> limit = std::nullopt) {
    PartLine line;
    line.rating.part = part;
    line.rating.level = level;
    line.rating.knob = knob;
    line.rating.word = std::move(word);
    line.rating.sentence = std::move(sentence);
    line.fix = std::move(fix);
    line.limit = std::move(limit);
    return line;
}

} // namespace

std::vector<PartLine> partLinesShown() {
    // One line per level, fair, good and poor. Only the voice line carries a volume fix, and only
    // the connection line carries both an input switch and a limit sentence.
    return {
        partLine(Part::voice, VerdictLevel::fair, 0.35f, "Quiet", "Your voice is a little quiet.", Fix::volume(true)),
        partLine(Part::background, VerdictLevel::good, 0.9f, "Clean", "Hardly any background noise."),
        partLine(Part::connection, VerdictLevel::poor, 0.1f, "Narrow", "Sounds like a phone line.",
                 Fix::useInput("usb", "USB Microphone"), "USB Microphone is the best input here."),
    };
}

std::vector<CheckRow> checkRowsShown() {
    using S = CheckRow::Status;
    // Eleven rows covering good, fair, poor and unknown. Tone is the only row whose last field is
    // true, and Sounds is the only unknown row, shown as a dash.
    return {
        {"Level", "−24 dB", S::good, "level", false},
        {"Peak", "−6 dB", S::good, "peak", false},
        {"Noise floor", "−62 dB", S::good, "noise", false},
        {"Voice over noise", "31 dB", S::good, "ratio", false},
        {"Clipping", "none", S::good, "clipping", false},
        {"Bandwidth", "7.8 kHz", S::fair, "bandwidth", false},
        {"Echo", "0.42 s", S::fair, "echo", false},
        {"Tone", "boomy", S::poor, "tone", true},
        {"Hum", "none", S::good, "hum", false},
        {"Typing", "some", S::fair, "typing", false},
        {"Sounds", "—", S::unknown, "sounds", false},
    };
}

PanelState idleOn(const DeviceFacts& mic) {
    PanelState state;
    // The input list is always the USB microphone and then the headset, whichever mic is passed as
    // the default.
    state.inputs = {usb, headset};
    state.defaultInput = mic;
    state.currentMicUID = mic.uid;
    state.inputVolume = 0.62f;
    state.inputMuted = false;
    return state;
}

CheckResultState finishedCheck(Verdict verdict, std::string said, int callScore,
                               std::vector<DeviceFacts> compareChoices) {
    // The device, the outcome's device and startedWith are always the USB microphone; callScore
    // becomes a CallScore with an empty second field and no third.
    return CheckResultState{.device = usb,
                            .outcome = CheckOutcome(usb, CheckSummary(false, false), 0.62f, 0),
                            .verdict = std::move(verdict),
                            .said = std::move(said),
                            .callScore = CallScore{callScore, {}, std::nullopt},
                            .before = std::nullopt,
                            .fix = std::nullopt,
                            .limit = std::nullopt,
                            .parts = partLinesShown(),
                            .takes = {},
                            .playing = std::nullopt,
                            .playNote = std::nullopt,
                            .compareChoices = std::move(compareChoices),
                            .choice = std::nullopt,
                            .startedWith = usb.uid};
}

} // namespace talvane::viewstool

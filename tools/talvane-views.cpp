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
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/CheckWords.hpp"
#include "Talvane/views/ChecksGrid.hpp"
#include "Talvane/views/Fader.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/LevelMeterView.hpp"
#include "Talvane/views/MicCard.hpp"
#include "Talvane/views/MicRing.hpp"
#include "Talvane/views/PanelView.hpp"
#include "Talvane/views/PartsView.hpp"
#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/StreamSelfCheck.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "Talvane/views/VoiceTimeline.hpp"
#include "Talvane/views/WaveformView.hpp"
#include "platform/appearance/DesktopLook.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/fonts/Fonts.hpp"
#include "platform/symbols/Symbols.hpp"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace talvane;

namespace {

// Passed as the last argument to every Snapshots::write call below, so the sheet, mic-controls,
// panel and mic-card images all share this one factor.
constexpr double scale = 2;

// Called by main before the QApplication exists, so a wrong command line is reported without
// needing a Qt platform; status 2 tells it apart from a failed drawing, which returns 1.
int usage() {
    std::fputs("usage: talvane-views sheet DIR | talvane-views --env | talvane-views stream-check [DIR] | "
               "talvane-views fader | talvane-views mic-controls DIR | talvane-views panel DIR | "
               "talvane-views mic-card DIR\n",
               stderr);
    return 2;
}

// Every symbol with its name under it.
class SymbolSheet : public QWidget {
public:
    // The grid is filled row by row, columns cells to a row, each cell cellWidth by cellHeight.
    static constexpr int columns = 6;
    static constexpr int cellWidth = 120;
    static constexpr int cellHeight = 64;

    // Rows are the symbol count divided by columns, rounded up: 13 symbols give (13 + 5) / 6 = 3
    // rows, so a 720 by 192 hint.
    QSize sizeHint() const override {
        const auto rows = (static_cast<int>(Symbols::table().size()) + columns - 1) / columns;
        return {columns * cellWidth, rows * cellHeight};
    }

protected:
    // The look comes from the widget's environment rather than the desktop, so the light and dark
    // images of one sheet differ only by what Snapshots::write sets.
    void paintEvent(QPaintEvent*) override {
        const Appearance appearance = ViewEnvironment::appearance(this);
        QPainter painter(this);
        Theme::paintCardSurface(painter, QRectF(rect()), std::nullopt, appearance);
        int i = 0;
        for (const Symbols::Entry& e : Symbols::table()) {
            // Cell position follows the table's order: entry 7 lands in column 1, row 1, so its
            // cell starts at (120, 64).
            const int column = i % columns;
            const int row = i / columns;
            const QRectF cell(column * cellWidth, row * cellHeight, cellWidth, cellHeight);
            // The symbol sits in a 30-high band 6 below the cell's top; its name goes in a 20-high
            // band 40 below the top, so the two never overlap.
            Symbols::draw(painter, e.symbol, QRectF(cell.left(), cell.top() + 6, cellWidth, 30),
                          Theme::labelColor(appearance), 20);
            painter.setFont(Theme::roundedFont(10));
            painter.setPen(Theme::secondaryLabel(appearance));
            painter.drawText(QRectF(cell.left() + 2, cell.top() + 40, cellWidth - 4, 20), Qt::AlignCenter,
                             QString::fromUtf8(e.symbol.data(), static_cast<qsizetype>(e.symbol.size())));
            ++i;
        }
    }
};

// fix and limit default to none, so a call with five arguments makes a line with no fix and no
// limit.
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

// One line per level (fair, good, poor): the first carries a volume fix, the second nothing extra,
// the third a use-input fix and a limit. The parts sheet, the panel's checked and listening cases
// and every mic card reuse these same lines.
std::vector<PartLine> partLinesShown() {
    return {
        partLine(Part::voice, VerdictLevel::fair, 0.35f, "Quiet", "Your voice is a little quiet.", Fix::volume(true)),
        partLine(Part::background, VerdictLevel::good, 0.9f, "Clean", "Hardly any background noise."),
        partLine(Part::connection, VerdictLevel::poor, 0.1f, "Narrow", "Sounds like a phone line.",
                 Fix::useInput("usb", "USB Microphone"), "USB Microphone is the best input here."),
    };
}

// Among the rows, statuses cover good, fair, poor and unknown, and only the Tone row has its last
// flag set, so one picture shows each form.
std::vector<CheckRow> checkRowsShown() {
    using S = CheckRow::Status;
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

// A column of views on one card, as the panel would hold them.
std::unique_ptr<QWidget> card(int width, const std::vector<QWidget*>& views) {
    // The content starts without a parent; addWidget reparents each view to it, and only the width
    // is fixed, so the height follows the layout of the views.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    for (QWidget* view : views) column->addWidget(view);
    auto shown = std::make_unique<CardBackground>(content);
    shown->setFixedWidth(width);
    return shown;
}

// Live pictures over live values of their own, drawn as a snapshot (every
// motion at its end).
class LiveSheet : public QWidget {
public:
    // Snapshot mode is switched on before anything is drawn; the sheet has no layout, so its size
    // is set here and children are placed by setGeometry.
    explicit LiveSheet(QSize size) : size_(size) {
        ViewEnvironment::setSnapshot(*this, true);
        resize(size);
    }
    QSize sizeHint() const override { return size_; }

    // Each call adds a new LiveMeters held by unique_ptr, so a reference handed out earlier stays
    // valid when the vector grows.
    LiveMeters& live(const Meters& meters = Meters()) {
        return *lives_.emplace_back(std::make_unique<LiveMeters>(meters, Timeline(), std::vector<CheckRow>{}));
    }

private:
    QSize size_;
    std::vector<std::unique_ptr<LiveMeters>> lives_;
};

// The meter at -70, -30, -10 and 0 dB.
std::unique_ptr<QWidget> meters() {
    // Four meters 60 apart from x 8, each 44 by 160 at y 8, so the sheet is 4 × 60 wide and 8 +
    // 160 + 8 high; the peak is always 3 dB above the level, so the 0 dB meter shows a peak of +3.
    auto sheet = std::make_unique<LiveSheet>(QSize(4 * 60, 176));
    int x = 8;
    for (const float db : {-70.0f, -30.0f, -10.0f, 0.0f}) {
        Meters m;
        m.levelDB = db;
        m.peakDB = db + 3;
        m.floorDB = -52;
        auto* meter = new LevelMeterView(sheet->live(m), sheet.get());
        meter->setGeometry(x, 8, 44, 160);
        meter->setListening(true);
        x += 60;
    }
    return sheet;
}

// The ring idle, good and poor (rows) with the halo at rest, half and full (columns).
std::unique_ptr<QWidget> rings() {
    // Each cell is 110 square with a 72 ring offset 19 from its corner, so 19 + 72 + 19 centres
    // the ring; rows step through the levels and columns through the halo energies.
    auto sheet = std::make_unique<LiveSheet>(QSize(3 * 110, 3 * 110));
    DeviceFacts mic;
    mic.uid = "usb";
    mic.name = "USB Microphone";
    mic.transport = Transport::usb;
    int row = 0;
    for (const VerdictLevel level : {VerdictLevel::idle, VerdictLevel::good, VerdictLevel::poor}) {
        int column = 0;
        for (const double energy : {0.0, 0.5, 1.0}) {
            auto* ring = new MicRing(sheet.get(), sheet.get());
            ring->setGeometry(19 + 110 * column, 19 + 110 * row, 72, 72);
            ring->set(mic, level, nullptr);
            ring->halo()->setEnergy(energy);
            ++column;
        }
        ++row;
    }
    return sheet;
}

// The voice timeline over a generated talk.
std::unique_ptr<QWidget> timeline() {
    // 150 ticks go in before the view is made, and the waveform is refreshed once all of them are
    // there, before any snapshot is taken.
    auto sheet = std::make_unique<LiveSheet>(QSize(520, 151));
    LiveMeters& live = sheet->live();
    for (int i = 0; i < 150; ++i) live.append(StreamSelfCheck::tick(i));
    auto* view = new VoiceTimeline(live, sheet.get());
    view->setGeometry(0, 0, 520, 151);
    view->waveform()->refresh();
    return sheet;
}

// Each entry pairs a file stem with a maker; sheet calls the maker once per look, so every image
// gets a freshly built widget.
std::vector<std::pair<QString, std::function<std::unique_ptr<QWidget>()>>> sheets() {
    return {
        {"symbols", [] { return std::make_unique<SymbolSheet>(); }},
        {"meter", meters},
        {"ring", rings},
        {"timeline", timeline},
        {"parts",
         [] {
             // The same lines are set twice, the second time with the flag true, so both forms sit
             // on one card for comparison.
             auto* live = new PartsView([](const Fix&) {});
             live->set(partLinesShown(), false);
             auto* faded = new PartsView([](const Fix&) {});
             faded->set(partLinesShown(), true);
             return card(340, {live, faded});
         }},
        {"checks",
         [] {
             auto* words = new CheckWords();
             words->set(checkRowsShown());
             auto* grid = new ChecksRows();
             grid->set(checkRowsShown());
             return card(420, {words, grid});
         }},
        {"fixes",
         [] {
             std::vector<QWidget*> views;
             // The fix actions do nothing here; the controls are built only to be drawn.
             views.push_back(new FixControl(Fix::volume(true), [](const Fix&) {}));
             views.push_back(
                 new FixControl(Fix::useInput("usb", "USB Microphone with a long name"), [](const Fix&) {}));
             // The four statuses differ in their two flags, and only one has its last field set,
             // so each combination the sheet shows is drawn once.
             for (const FixStatus& status : {
                      FixStatus{"Applying…", false, true, std::nullopt},
                      FixStatus{"Raised the input volume to 80 %.", true, false, std::nullopt},
                      FixStatus{"Switched to USB Microphone. Your calls now use it.", true, false, "Use Desk Mic"},
                      FixStatus{"Undone.", false, false, std::nullopt},
                  }) {
                 auto* line = new FixStatusLine(PanelActions{});
                 line->set(status);
                 views.push_back(line);
             }
             return card(360, views);
         }},
    };
}

// The folder is checked first, since Snapshots::write is given it as the place to write each
// image.
int sheet(const QString& folder) {
    if (!QDir(folder).exists()) {
        std::fprintf(stderr, "talvane-views: no folder %s\n", folder.toUtf8().constData());
        return 1;
    }
    int status = 0;
    // Every sheet is written once in light and once in dark as <name>-<look>; a failed image is
    // reported and skipped, so the rest are still written and the status ends at 1.
    for (const auto& [name, make] : sheets()) {
        for (const auto& [appearance, label] : {std::pair{Appearance::light, "light"}, {Appearance::dark, "dark"}}) {
            const std::unique_ptr<QWidget> view = make();
            const auto written = Snapshots::write(*view, name + QStringLiteral("-") + QString::fromUtf8(label),
                                                  appearance, folder, scale);
            if (written.error) {
                std::fprintf(stderr, "talvane-views: %s\n", written.error->toUtf8().constData());
                status = 1;
                continue;
            }
            std::printf("%s\n", written.path.toUtf8().constData());
        }
    }
    return status;
}

// No result means nothing was painted at all, reported apart from a difference between the two
// pictures.
int streamCheck(const QString& folder) {
    const auto result = StreamSelfCheck::run();
    if (!result) {
        std::fputs("stream self-check: no light painted\n", stderr);
        return 1;
    }
    std::printf("stream self-check: %d columns painted as they came and at once: %lld bytes differ, by at most %d\n",
                result->total, result->difference.count, result->difference.largest);
    std::fflush(stdout);
    // A pass leaves no files behind; both pictures are written only on failure, and a failed write
    // is reported but the status stays 1.
    if (result->passed()) return 0;
    for (const auto& [image, name] :
         {std::pair{&result->following, "stream-check-following"}, std::pair{&result->whole, "stream-check-whole"}}) {
        const QString path = QDir(folder).filePath(QString::fromUtf8(name) + ".png");
        if (const auto error = Snapshots::writePNG(*image, path))
            std::fprintf(stderr, "talvane-views: %s\n", error->toLocal8Bit().constData());
    }
    std::fputs("stream self-check failed: a column painted as it came differs from the same column painted at once\n",
               stderr);
    return 1;
}

// One scripted session on the fader: a drag, wheel notches and a touchpad
// scroll, with the clock moved by hand so the 50 ms spacing shows the same on
// every run.
int faderSession() {
    // The clock starts at 0 and only moves through at, so each printed time is the scripted one
    // and not wall time.
    auto clock = std::make_shared<ManualClock>(0);
    FaderView fader(nullptr, clock);
    std::string after;
    // Every value the fader sends prints one line labelled with the last step named through at.
    fader.setSendTo([&](float v) {
        const nlohmann::json line = {{"after", after}, {"at", clock->now()}, {"set", v}};
        std::printf("%s\n", line.dump().c_str());
    });
    // The fader starts at half volume with a message set; resizing to the size hint gives the
    // geometry that the y positions below assume.
    fader.set(0.5f, QStringLiteral("The system can't set the mic's input volume."));
    fader.resize(fader.sizeHint());
    const int x = fader.width() / 2;
    // The clock and label are set before each input is sent, so any send that input causes carries
    // that time and label.
    auto at = [&](double seconds, std::string what) {
        clock->set(seconds);
        after = std::move(what);
    };
    // The thumb's centre travels from 6 below the top (100 %) to 6 above the track's bottom (0 %).
    at(0, "press at y 6");
    // y 6 is the top of the thumb's travel, the 100 % end.
    QTest::mousePress(&fader, Qt::LeftButton, {}, QPoint(x, 6));
    // Six moves 15 px apart, to y 21, 36 up to 96, each 20 ms after the last: closer than the 50
    // ms spacing, so the output shows how the fader handles moves that come faster than that.
    for (int i = 1; i <= 6; ++i) {
        const int y = 6 + i * 15;
        at(i * 0.02, "drag to y " + std::to_string(y));
        QTest::mouseMove(&fader, QPoint(x, y));
    }
    at(0.13, "release at y 200");
    QTest::mouseRelease(&fader, Qt::LeftButton, {}, QPoint(x, 200));
    // The model's value is fed back as 0 with an empty message before the wheel part, so the wheel
    // starts from a known value.
    fader.set(0, QString());

    const QPointF inside(x, 40);
    // sendEvent delivers the event synchronously, so any send it causes prints before this lambda
    // returns and under the label set just before.
    auto wheel = [&](QPoint pixel, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent event(inside, fader.mapToGlobal(inside), pixel, angle, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(&fader, &event);
    };
    at(1, "wheel notch up");
    // 120 angle units is one standard wheel notch, so 240 below is two; no pixel delta is given,
    // as from a mouse wheel.
    wheel({}, {0, 120}, Qt::NoScrollPhase);
    // Between steps the value is set as the model would report it back, so each step starts from a
    // known volume.
    fader.set(0.05f, QString());
    at(1.5, "two wheel notches up");
    wheel({}, {0, 240}, Qt::NoScrollPhase);
    fader.set(0.15f, QString());
    // A touchpad gesture: begin, updates 10 to 30 ms apart, a still update and an end; the same
    // number is passed as pixel and angle delta.
    const struct {
        double at;
        int pixels;
        Qt::ScrollPhase phase;
        const char* what;
    } touchpad[] = {
        {2.00, 10, Qt::ScrollBegin, "touchpad begins, 10 px up"},
        {2.01, 20, Qt::ScrollUpdate, "touchpad 20 px up"},
        {2.03, 20, Qt::ScrollUpdate, "touchpad 20 px up"},
        {2.06, 20, Qt::ScrollUpdate, "touchpad 20 px up"},
        {2.07, 0, Qt::ScrollUpdate, "touchpad still"},
        {2.08, 0, Qt::ScrollEnd, "touchpad ends"},
    };
    for (const auto& event : touchpad) {
        at(event.at, event.what);
        wheel({0, event.pixels}, {0, event.pixels}, event.phase);
    }
    return 0;
}

// The folder is checked before any control is built, as in the other image commands.
int micControls(const QString& folder) {
    if (!QDir(folder).exists()) {
        std::fprintf(stderr, "talvane-views: no folder %s\n", folder.toUtf8().constData());
        return 1;
    }
    // One device with input controls and a headset; the headset is drawn only in the form that has
    // no volume and no mute.
    const DeviceFacts usb{"usb", "USB Microphone", Transport::usb, 48000, 1, false, true};
    const DeviceFacts headset{"bt", "Headset", Transport::bluetooth, 16000, 1, false, true};
    const struct {
        const char* name;
        MicControls::Values values;
    } forms[] = {
        {"mic-controls-listening", {usb, 0.62f, false, true}},
        {"mic-controls-muted", {usb, 0.35f, true, false}},
        {"mic-controls-no-controls", {headset, std::nullopt, std::nullopt, false}},
    };
    // One LiveMeters serves all six images; it is declared before the loop so it outlives every
    // MicControls built inside it.
    LiveMeters live(Meters(), Timeline(), {});
    int status = 0;
    for (const auto& form : forms) {
        for (const auto& [appearance, label] : {std::pair{Appearance::light, "light"}, {Appearance::dark, "dark"}}) {
            // A fresh control per image; adjustSize lets its size follow the form drawn, since no
            // width is fixed here.
            MicControls controls(live, PanelActions{});
            controls.set(form.values);
            controls.adjustSize();
            const auto written = Snapshots::write(
                controls, QString::fromUtf8(form.name) + "-" + QString::fromUtf8(label), appearance, folder, scale);
            if (written.error) {
                std::fprintf(stderr, "talvane-views: %s\n", written.error->toUtf8().constData());
                status = 1;
                continue;
            }
            std::printf("%s\n", written.path.toUtf8().constData());
        }
    }
    return status;
}

// The panel's states worth a look, each from constants only.
struct PanelCase {
    const char* name;
    PanelState state;
    bool live = false;       // the live pictures carry a generated talk
    bool pickerOpen = false; // every dropdown drawn open
};

// listening, checked and picker all start as copies of idle, so they keep its inputs, volume and
// mute unless changed below.
std::vector<PanelCase> panelCases() {
    const DeviceFacts usb{"usb", "USB Microphone", Transport::usb, 48000, 1, false, true};
    const DeviceFacts headset{"bt", "Headset", Transport::bluetooth, 16000, 1, false, true};
    PanelState idle;
    idle.inputs = {usb, headset};
    idle.defaultInput = usb;
    idle.currentMicUID = usb.uid;
    idle.inputVolume = 0.62f;
    idle.inputMuted = false;

    PanelState listening = idle;
    listening.monitor = MonitorState::listening(usb.name, "Teams");
    listening.device = usb;
    listening.verdict = Verdict::fromFindings({}, VerdictLevel::good);

    PanelState checked = idle;
    // Designated initializers must follow the order in which CheckResultState declares its fields,
    // so a new field has to go in at its declared place.
    checked.checkResult = CheckResultState{.device = usb,
                                           .outcome = CheckOutcome(usb, CheckSummary(false, false), 0.62f, 0),
                                           .verdict = Verdict::fromFindings({}, VerdictLevel::good),
                                           .said = "Your voice comes through clearly.",
                                           .callScore = CallScore{86, {}, std::nullopt},
                                           .before = std::nullopt,
                                           .fix = std::nullopt,
                                           .limit = std::nullopt,
                                           .parts = partLinesShown(),
                                           .takes = {},
                                           .playing = std::nullopt,
                                           .playNote = std::nullopt,
                                           .compareChoices = {headset},
                                           .choice = std::nullopt,
                                           .startedWith = usb.uid};
    checked.showDetails = true;

    PanelState picker = idle;
    picker.inputs.clear();
    // Transports cycle by i % 4, so Microphone 1 is built in and Microphone 4 is USB; every third
    // one (3, 6 … 18) gets 16000 Hz, the rest 48000.
    const Transport transports[] = {Transport::usb, Transport::builtIn, Transport::bluetooth, Transport::other};
    for (int i = 1; i <= 20; ++i) {
        const std::string n = std::to_string(i);
        picker.inputs.push_back(
            {"mic-" + n, "Microphone " + n, transports[i % 4], i % 3 == 0 ? 16000.0 : 48000.0, 1, false, true});
    }
    picker.defaultInput = picker.inputs.front();
    picker.currentMicUID = picker.inputs.front().uid;

    // Only listening has live pictures and only picker draws its dropdowns open; the others keep
    // both defaults false.
    return {{"idle", idle}, {"listening", listening, true}, {"checked", checked}, {"picker", picker, false, true}};
}

int panelImages(const QString& folder) {
    if (!QDir(folder).exists()) {
        std::fprintf(stderr, "talvane-views: no folder %s\n", folder.toUtf8().constData());
        return 1;
    }
    int status = 0;
    for (const PanelCase& c : panelCases()) {
        for (const auto& [appearance, label] : {std::pair{Appearance::light, "light"}, {Appearance::dark, "dark"}}) {
            // Each image gets its own LiveMeters, so the live case's 150 ticks and check rows
            // never carry into another case or look.
            LiveMeters live(Meters(), Timeline(), c.live ? checkRowsShown() : std::vector<CheckRow>{});
            if (c.live) {
                for (int i = 0; i < 150; ++i) live.append(StreamSelfCheck::tick(i));
                live.parts.set(partLinesShown());
            }
            PanelView view(live, PanelActions{}, std::make_shared<MainQueue>());
            // The dropdown setting is made before apply, with the view already built.
            ViewEnvironment::setDropdownsOpen(view, c.pickerOpen);
            view.apply(c.state, Date());
            const auto written = Snapshots::write(
                view, QStringLiteral("panel-%1-%2").arg(QString::fromUtf8(c.name), label), appearance, folder, scale);
            if (written.error) {
                std::fprintf(stderr, "talvane-views: %s\n", written.error->toUtf8().constData());
                status = 1;
                continue;
            }
            std::printf("%s\n", written.path.toUtf8().constData());
        }
    }
    return status;
}

// The mic card as the panel holds it, one image per source of its lines and
// per form of the card. The states are made of constants; only the date words
// follow the machine's clock and zone.
int micCards(const QString& folder) {
    if (!QDir(folder).exists()) {
        std::fprintf(stderr, "talvane-views: no folder %s\n", folder.toUtf8().constData());
        return 1;
    }
    const DeviceFacts usb{"usb", "USB Microphone", Transport::usb, 48000, 1, false, true};
    const DeviceFacts headset{"bt", "Headset", Transport::bluetooth, 16000, 1, false, true};
    const Date now = Date::fromUnixSeconds(std::floor(QDateTime::currentSecsSinceEpoch() / 60.0) * 60);
    std::vector<PartRating> stored;
    // Stored ratings are taken from the same part lines the live pictures show.
    for (const PartLine& line : partLinesShown()) stored.push_back(line.rating);

    // The base state for each form; the given mic becomes both the default and the current input.
    auto idleOn = [&](const DeviceFacts& mic) {
        PanelState state;
        state.inputs = {usb, headset};
        state.defaultInput = mic;
        state.currentMicUID = mic.uid;
        state.inputVolume = 0.62f;
        state.inputMuted = false;
        return state;
    };
    // defaultInput is dereferenced, so the state must already have one; every state passed here
    // comes from idleOn.
    auto listening = [&](PanelState state, std::optional<std::string> app) {
        state.monitor = MonitorState::listening(state.defaultInput->name, std::move(app));
        state.device = state.defaultInput;
        return state;
    };
    // A record dated one day before now; stale stores 0.4 against the state's 0.62 input volume,
    // while stored keeps 0.62.
    auto record = [&](std::optional<float> volume) {
        return MicRecord{Date{now.sinceReference - 86400}, volume, 48000, stored, CallScore{78, {}, std::nullopt}};
    };
    auto checked = [&](PanelState state) {
        state.checkResult = CheckResultState{.device = usb,
                                             .outcome = CheckOutcome(usb, CheckSummary(false, false), 0.62f, 0),
                                             .verdict = Verdict::idle(),
                                             .said = "Sounds clear.",
                                             .callScore = CallScore{81, {}, std::nullopt},
                                             .before = std::nullopt,
                                             .fix = std::nullopt,
                                             .limit = std::nullopt,
                                             .parts = partLinesShown(),
                                             .takes = {},
                                             .playing = std::nullopt,
                                             .playNote = std::nullopt,
                                             .compareChoices = {},
                                             .choice = std::nullopt,
                                             .startedWith = usb.uid};
        return state;
    };
    // 70 bins over 14 s, 0.2 s each.
    TakeOverview take;
    take.duration = 14;
    for (int i = 0; i < 70; ++i) {
        const double t = i / 70.0;
        // Voice is zero outside 0.1 < t < 0.8, that is outside bins 8 to 55; inside it never drops
        // below 0.55 − 0.35 = 0.2, and bin 10 gives 0.55 + 0.35 × sin 9 ≈ 0.69.
        const float voice = static_cast<float>(std::max(0.0, 0.55 + 0.35 * std::sin(i * 0.9)) * (t > 0.1 && t < 0.8));
        // The second value cycles 0.12, 0.16, 0.20; the flag is set only on bins 59 to 63, after
        // the voice ends.
        take.bins.push_back({voice, 0.12f + 0.04f * static_cast<float>(i % 3), i > 58 && i < 64});
    }

    struct Form {
        const char* name;
        PanelState state;
    };
    std::vector<Form> forms;
    {
        // A running check on usb with a stored record, so the card has both a check phase and a
        // record to choose from.
        PanelState s = idleOn(usb);
        s.monitor = MonitorState::checking(usb.name);
        s.device = usb;
        s.checkPhase = CheckPhaseState{std::nullopt, ReadyCheck::Need::talk, 4, std::nullopt};
        s.micRecords[usb.uid] = record(0.62f);
        forms.push_back({"measuring", s});
    }
    forms.push_back({"checked", checked(idleOn(usb))});
    {
        PanelState s = checked(idleOn(usb));
        s.takes[usb.uid] = take;
        forms.push_back({"checked-with-take", s});
    }
    forms.push_back({"live", listening(idleOn(usb), std::string("Zoom"))});
    {
        PanelState s = idleOn(usb);
        HistoryEntry call;
        call.kind = HistoryEntry::Kind::call;
        // A call an hour before now, 1520 s long, rated with the stored parts.
        call.start = Date{now.sinceReference - 3600};
        call.seconds = 1520;
        call.mic = usb;
        call.app = "Zoom";
        call.parts = stored;
        s.lastCall = call;
        forms.push_back({"last-call", s});
    }
    {
        PanelState s = idleOn(usb);
        s.micRecords[usb.uid] = record(0.4f);
        forms.push_back({"stale", s});
    }
    {
        PanelState s = idleOn(usb);
        s.micRecords[usb.uid] = record(0.62f);
        forms.push_back({"stored", s});
        // push_back has already copied s, so stored stays unmuted and only stored-muted has the
        // mute set.
        s.inputMuted = true;
        forms.push_back({"stored-muted", s});
    }
    forms.push_back({"not-checked", idleOn(usb)});
    {
        // The headset with volume and mute cleared, listening with no app named.
        PanelState s = idleOn(headset);
        s.inputVolume.reset();
        s.inputMuted.reset();
        forms.push_back({"no-controls", listening(s, std::nullopt)});
    }

    // One queue serves every card here, unlike panelImages, which makes one per image.
    auto main = std::make_shared<MainQueue>();
    int status = 0;
    for (const Form& form : forms) {
        for (const auto& [appearance, label] : {std::pair{Appearance::light, "light"}, {Appearance::dark, "dark"}}) {
            LiveMeters live(Meters(), Timeline(), {});
            live.parts.set(partLinesShown());
            MicCard card(live, PanelActions{}, main);
            // Only the width is fixed, so each form's height follows its content.
            card.setFixedWidth(520);
            // The assessment's device is dereferenced without a check, so each form's state must
            // yield one.
            card.set(form.state, *form.state.assessment().device, now);
            const auto written = Snapshots::write(
                card, QStringLiteral("mic-card-") + QString::fromUtf8(form.name) + "-" + QString::fromUtf8(label),
                appearance, folder, scale);
            if (written.error) {
                std::fprintf(stderr, "talvane-views: %s\n", written.error->toUtf8().constData());
                status = 1;
                continue;
            }
            std::printf("%s\n", written.path.toUtf8().constData());
        }
    }
    return status;
}

} // namespace

// Each command is matched by its exact argument count; only stream-check accepts one or two.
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
    // A platform the user set is kept; otherwise offscreen is used for everything except --env
    // when a display is there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (!env || !haveDisplay))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QApplication is made only after the platform variable is set, since the platform is
    // chosen when it is constructed.
    QApplication app(argc, argv);
    // stream-check and --env return before the fonts are loaded, so they run without the font
    // files.
    if (stream) return streamCheck(args.size() == 2 ? QString::fromStdString(args[1]) : QDir::currentPath());
    if (env) {
        const DesktopLook look = DesktopLookWatcher::read();
        const nlohmann::json line = {{"appearance", look.appearance == Appearance::dark ? "dark" : "light"},
                                     {"reduceMotion", look.reduceMotion}};
        std::printf("%s\n", line.dump().c_str());
        return 0;
    }
    if (!Fonts::load()) {
        std::fprintf(stderr, "talvane-views: the Quicksand font files are missing (run scripts/setup)\n");
        return 1;
    }
    if (fader) return faderSession();
    if (controls) return micControls(QString::fromStdString(args[1]));
    if (panels) return panelImages(QString::fromStdString(args[1]));
    if (micCard) return micCards(QString::fromStdString(args[1]));
    // sheet is the only command left once the others have returned.
    return sheet(QString::fromStdString(args[1]));
}

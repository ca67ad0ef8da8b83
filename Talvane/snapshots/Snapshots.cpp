/*
 * Snapshot mode: draws every fixture in a light and then a dark look into PNG files in one folder,
 * printing each written path on standard output and each failure on standard error, then runs the
 * stream self-check. `run` builds an offscreen Qt application with a fixed style and fonts,
 * `drawAll` walks the looks, and `Writer` settles queued jobs and posted events around each
 * picture so deferred work shows in the image and teardown finishes before the next view. The exit
 * status is 0 only when no write failed and the self-check passed.
 */
#include "Talvane/snapshots/Snapshots.hpp"

#include "Talvane/engine/PartLines.hpp"
#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/StreamSelfCheck.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "core/diagnosis/CheckRow.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Parts.hpp"
#include "platform/appearance/Appearance.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/fonts/Fonts.hpp"
#include "platform/log/Logger.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <array>
#include <utility>

namespace talvane::Snapshots {

namespace {

const Logger& log() {
    static const Logger logger("snapshots");
    return logger;
}

struct Look {
    Appearance appearance;
    const char* label;
};
// Light comes first, so each name's light picture is written before its dark one.
constexpr std::array<Look, 2> looks{Look{Appearance::light, "light"}, Look{Appearance::dark, "dark"}};

// Qt's own complaints (a missing font, a platform plugin note) go to the log so
// that standard error carries only what the mode itself reports.
void toLog(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::string text = message.toStdString();
    // Debug and info messages go to the log as info; warnings, critical and fatal messages go to
    // it as errors.
    if (type == QtDebugMsg || type == QtInfoMsg)
        log().info(text);
    else
        log().error(text);
}

// The same pictures on every machine: Fusion with its own palette (never the
// desktop's), and one accent.
void fixLook(QApplication& app) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    const QColor accent(0x2F, 0x7B, 0xF5);
    // Only the active and inactive groups get the accent; the disabled group keeps the palette's
    // own highlight.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, accent);
    QApplication::setPalette(palette);
    app.setAttribute(Qt::AA_DontUseNativeDialogs);
}

// Runs what the views left for later (tracked refreshes, posted layout and
// polish events) until nothing is left, without waiting on any clock.
void settle() {
    // At most 16 rounds, so a view that keeps queuing work cannot hang the mode; a round in which
    // the queue ran no jobs ends the loop after its posted events are sent.
    for (int round = 0; round < 16; ++round) {
        const std::size_t jobs = MainQueue::shared()->drain();
        QCoreApplication::sendPostedEvents();
        if (jobs == 0) break;
    }
}

// Holds the folder and both streams for every picture; its failure flag only ever turns on.
class Writer {
public:
    Writer(QString folder, std::FILE* out, std::FILE* err) : folder_(std::move(folder)), out_(out), err_(err) {}

    void write(std::unique_ptr<QWidget> view, const std::string& name, Appearance appearance) {
        if (!view) {
            fail(name, "this build has no such view");
            return;
        }
        // Settling before the write lets deferred refreshes reach the picture; settling after the
        // reset runs what the view's teardown queued before the next view is built.
        settle();
        const Written written = Snapshots::write(*view, QString::fromStdString(name), appearance, folder_, scale);
        view.reset();
        settle();
        if (written.error) {
            fail(name, written.error->toStdString());
            return;
        }
        // A path is printed only for a written image and flushed at once, so a reader sees each
        // image as it lands.
        std::fprintf(out_, "%s\n", written.path.toUtf8().constData());
        std::fflush(out_);
    }

    void fail(const std::string& name, const std::string& why) {
        log().error("snapshot " + name + ": " + why);
        std::fprintf(err_, "snapshot %s failed\n", name.c_str());
        std::fflush(err_);
        failed_ = true;
    }

    bool failed() const { return failed_; }
    std::FILE* out() const { return out_; }
    std::FILE* err() const { return err_; }
    const QString& folder() const { return folder_; }

private:
    QString folder_;
    std::FILE* out_;
    std::FILE* err_;
    bool failed_ = false;
};

Context judging(const DeviceFacts& device) {
    // The same context the fixtures' findings are judged in: the device with access and nothing
    // else.
    return Context{device, true, {}, std::nullopt, std::nullopt, std::nullopt};
}

void panels(Writer& writer, const Views& views, const Look& look) {
    const PanelActions actions;
    for (const auto& [name, fixture] : cases()) {
        const std::string stem = name + "-" + look.label;
        // A missing panel view fails each case but the loop goes on, so every stem is reported.
        if (!views.panel) {
            writer.fail(stem, "this build has no panel view");
            continue;
        }
        const PanelState& state = fixture.state;
        // The live rows are built from the verdict's own findings, so the rows and the verdict
        // agree.
        const std::vector<Finding> raised = state.verdict.findings();
        LiveMeters live(fixture.meters, fixture.timeline, Checks::rows(fixture.meters, raised));
        if (state.device)
            live.parts.set(partLines(state.verdict, PartMeasures::of(fixture.meters, *state.device),
                                     judging(*state.device), state.inputVolume));
        // Only cases named with the prefix "32-" are drawn with their dropdowns open; a case "x"
        // drawn dark is written as "x-dark".
        writer.write(views.panel(state, live, actions, now(), name.starts_with("32-"), look.appearance), stem,
                     look.appearance);
    }
}

void bubbleImages(Writer& writer, const Views& views, const Look& look) {
    const PanelActions actions;
    for (const Bubble& bubble : bubbles()) {
        // The call-mic bubble's name already ends in a hyphen.
        const std::string stem = bubble.name + (bubble.name.ends_with('-') ? "" : "-") + look.label;
        writer.write(views.bubble ? views.bubble(bubble, actions, look.appearance) : nullptr, stem, look.appearance);
    }
}

void recordingImages(Writer& writer, const Views& views, const Look& look) {
    const HistoryEntry call = callEntry();
    // The copy differs from the call only in its speakers, which are denied.
    HistoryEntry denied = call;
    denied.speakers = HistoryEntry::Speakers::denied;
    const std::array<std::pair<const HistoryEntry*, const char*>, 2> ended{
        std::pair{&call, "b6-call-ended-"}, std::pair{&denied, "b7-call-ended-speakers-"}};
    for (const auto& [entry, name] : ended)
        writer.write(views.callEnded ? views.callEnded(*entry, look.appearance) : nullptr,
                     name + std::string(look.label), look.appearance);
    const PanelActions actions;
    writer.write(views.recordings ? views.recordings(history(), actions, now(), look.appearance) : nullptr,
                 "r1-recordings-" + std::string(look.label), look.appearance);
}

// True when the check passed; otherwise both pictures are left in the folder.
bool streamCheck(const Writer& writer) {
    // An empty result means nothing was painted; it counts as a failure and no images are saved.
    const auto result = StreamSelfCheck::run();
    if (!result) {
        std::fputs("stream self-check: no light painted\n", writer.err());
        return false;
    }
    std::fprintf(writer.out(),
                 "stream self-check: %d columns painted as they came and at once: %lld bytes differ, by at most %d\n",
                 result->total, result->difference.count, result->difference.largest);
    std::fflush(writer.out());
    // On failure both pictures go to the folder for comparison; an error writing them is only
    // logged.
    if (result->passed()) return true;
    for (const auto& [image, name] :
         {std::pair{&result->following, "stream-check-following"}, std::pair{&result->whole, "stream-check-whole"}}) {
        if (const auto error = writePNG(*image, QDir(writer.folder()).filePath(QString::fromUtf8(name) + ".png")))
            log().error(error->toStdString());
    }
    std::fputs("stream self-check failed: a column painted as it came differs from the same column painted at once\n",
               writer.err());
    return false;
}

} // namespace

// Every view drawn in this mode gets its look and the snapshot flag before it is drawn.
void prepare(QWidget& view, Appearance appearance) {
    ViewEnvironment::setAppearance(view, appearance);
    ViewEnvironment::setSnapshot(view, true);
}

// The prefix of every picture's file name, without the look label; it must follow the naming in
// `panels`, `bubbleImages` and `recordingImages`.
std::vector<std::string> stems() {
    std::vector<std::string> names;
    for (const auto& pair : cases()) names.push_back(pair.first + "-");
    for (const Bubble& bubble : bubbles())
        names.push_back(bubble.name.ends_with('-') ? bubble.name : bubble.name + "-");
    for (const char* name : {"b6-call-ended-", "b7-call-ended-speakers-", "r1-recordings-"}) names.emplace_back(name);
    return names;
}

// An empty path gives no folder; a relative one is resolved against the working directory and
// cleaned, so "out/../shots" becomes the working directory's "shots".
std::optional<QString> outputFolder(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
}

int drawAll(const QString& folder, const Views& views, std::FILE* out, std::FILE* err) {
    // A folder that cannot be made shows as failed writes, one per image.
    if (!QDir().mkpath(folder)) log().error("cannot make " + folder.toStdString());
    Writer writer(folder, out, err);
    for (const Look& look : looks) {
        panels(writer, views, look);
        bubbleImages(writer, views, look);
        recordingImages(writer, views, look);
    }
    // The self-check runs even after failed writes, and both must succeed for status 0.
    const bool checked = streamCheck(writer);
    return checked && !writer.failed() ? 0 : 1;
}

int run(int argc, char** argv, const std::string& path) {
    const std::optional<QString> folder = outputFolder(path);
    if (!folder) {
        std::fputs("talvane: --snapshots needs a folder\n", stderr);
        return 1;
    }
    // Offscreen unless the caller already chose a platform, so no window appears.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application exists, so its startup messages reach the log too; the
    // previous handler is restored afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(toLog);
    int status = 1;
    {
        // The application lives in this block, so it is destroyed before the handler is restored
        // and the streams are flushed.
        QApplication app(argc, argv);
        fixLook(app);
        // Without the fonts no image is drawn and the status stays 1.
        if (!Fonts::load()) {
            std::fputs("talvane: the interface font files are missing (run scripts/setup)\n", stderr);
        } else {
            status = drawAll(*folder, programViews(), stdout, stderr);
        }
        // Runs what the last views queued while the application still exists.
        settle();
    }
    qInstallMessageHandler(previous);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

} // namespace talvane::Snapshots

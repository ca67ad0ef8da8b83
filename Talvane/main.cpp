// The program: a tray application that follows calls by itself and judges the
// microphone they use. With --report FILE it is a scripted run instead: it
// writes what it decides as JSON lines, shows no tray icon and no bubbles, and
// shows the panel as a tray run would when there is a display to show it on.
// With --no-panel, or with no display at all, it needs none (Qt Core and D-Bus
// only).
//
// SIGINT, SIGTERM and SIGHUP (the session ending) end the run the normal way: the model stops its engine and
// watcher and waits for their queues before the process exits with status 0.

#include "Talvane/app/AppModel.hpp"
#include "Talvane/app/LaunchOptions.hpp"
#include "Talvane/app/SingleInstance.hpp"
#include "Talvane/settings/Settings.hpp"
#include "Talvane/shell/Dialogs.hpp"
#include "Talvane/shell/Launch.hpp"
#include "Talvane/shell/StatusItem.hpp"
#include "Talvane/snapshots/Snapshots.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/appearance/DesktopLook.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/distributed/DistributedCenter.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/notifications/Notifier.hpp"
#include "platform/observation/Observation.hpp"
#include "platform/soundserver/AudioHardware.hpp"
#include "platform/soundserver/PulseAudioHardware.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace talvane;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Runs the main queue from Qt's event loop: a post from any thread schedules
// one drain, and a single-shot timer waits for the earliest timed job.
class MainQueuePump {
public:
    MainQueuePump(QCoreApplication& app, std::shared_ptr<MainQueue> queue) : app_(app), queue_(std::move(queue)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &app_, [this] { pump(); });
        queue_->bindToCurrentThread();
        queue_->setWakeup([this] {
            if (!scheduled_.exchange(true))
                QMetaObject::invokeMethod(
                    &app_, [this] { pump(); }, Qt::QueuedConnection);
        });
    }
    ~MainQueuePump() { queue_->setWakeup({}); }

    void pump() {
        scheduled_ = false;
        queue_->drain();
        if (const auto deadline = queue_->nextDeadline()) {
            const double wait = std::max(0.0, *deadline - queue_->clock()->now());
            timer_.start(static_cast<int>(std::min(std::ceil(wait * 1000), 1e9)));
        } else {
            timer_.stop();
        }
    }

private:
    QCoreApplication& app_;
    std::shared_ptr<MainQueue> queue_;
    QTimer timer_;
    std::atomic<bool> scheduled_{false};
};

// "--apply-check-fix": the first check result that offers a fix gets that fix
// applied, once, as the result card's fix button would. A result without a
// fix leaves the option waiting for a later one.
class CheckFixOption : public std::enable_shared_from_this<CheckFixOption> {
public:
    CheckFixOption(const std::shared_ptr<AppModel>& model, std::shared_ptr<MainQueue> main)
        : model_(model), main_(std::move(main)) {}

    void watch() {
        auto model = model_.lock();
        if (!model || done_) return;
        std::optional<Fix> fix;
        std::weak_ptr<CheckFixOption> weak = weak_from_this();
        observation::withObservationTracking(
            [&] {
                if (const auto& result = model->checkResult.get()) fix = result->fix;
            },
            [weak, main = main_] {
                main->async([weak] {
                    if (auto self = weak.lock()) self->watch();
                });
            });
        if (!fix) return;
        done_ = true;
        model->applyFix(*fix, true);
    }

private:
    std::weak_ptr<AppModel> model_;
    std::shared_ptr<MainQueue> main_;
    bool done_ = false;
};

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Whether windows can be shown: a display, or a platform Qt was told to use.
bool hasDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"); }

// The tray program runs on X11 (XWayland on Wayland desktops) unless told
// otherwise: only there can it place its own windows and see the pointer.
// With no display at all it still runs, showing nothing. A scripted run whose
// display cannot be reached runs on without one rather than stopping.
void choosePlatform(bool scripted) {
    if (std::getenv("QT_QPA_PLATFORM")) return;
    if (std::getenv("DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", scripted ? "xcb;offscreen" : "xcb", 1);
    } else if (!std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "talvane: no display; running without a window\n");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    const LaunchOptions options = LaunchOptions::parse(std::vector<std::string>(argv, argv + argc));
    // Snapshot mode draws its fixed states and ends; nothing of the running
    // program starts.
    if (options.snapshotDirectory) return Snapshots::run(argc, argv, *options.snapshotDirectory);

    // A scripted report run that shows no panel, or has no display to show it
    // on, needs no windows; every other run has the tray program's shell (a
    // report run's hides its icon and bubbles).
    const bool windows = !options.isHeadless() && (!options.reportPath || hasDisplay());
    if (windows) choosePlatform(options.reportPath.has_value());
    std::unique_ptr<QCoreApplication> application;
    if (windows) {
        auto gui = std::make_unique<QApplication>(argc, argv);
        // Closing the panel or a dialog never ends the program.
        QApplication::setQuitOnLastWindowClosed(false);
        application = std::move(gui);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QString::fromUtf8(programName));

    // One running copy per session: a later start shows the running copy's
    // panel and ends here, before anything of it exists. A scripted report run
    // neither hands off nor answers, so it runs beside the user's copy.
    std::unique_ptr<DistributedCenter> instances;
    if (!options.reportPath) {
        instances = std::make_unique<DistributedCenter>();
        if (SingleInstance::handOff(*instances)) return 0;
    }

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {}
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A report FIFO whose reader went away fails its writes (EPIPE), which the
    // run reports at its end, rather than killing the run. A handler rather
    // than SIG_IGN: programs we start get the default back.
    struct sigaction pipeAction {};
    pipeAction.sa_handler = [](int) {};
    sigemptyset(&pipeAction.sa_mask);
    pipeAction.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &pipeAction, nullptr);

    std::string error;
    // A sound server that is not up yet (we may start first at login) is
    // waited for in the background: the run follows calls once it appears.
    hal::PulseAudioOptions pulse;
    pulse.keepTrying = true;
    auto backend = hal::makePulseAudioHardware(pulse, &error);
    if (!error.empty()) std::fprintf(stderr, "talvane: %s\n", error.c_str());
    if (backend) hal::install(backend);

    auto main = MainQueue::shared();
    MainQueuePump pump(app, main);

    Notifier notifier;
    auto model = AppModel::make(options);
    // A scripted run exists for its report: one that cannot be written ends
    // here, before anything listens.
    if (const auto& failure = model->report.failure()) {
        std::fprintf(stderr, "talvane: %s\n", failure->c_str());
        model.reset();
        hal::install(nullptr);
        backend.reset();
        return 1;
    }
    model->notify = [&notifier](NotificationRequest request) { notifier.deliver(std::move(request)); };
    std::shared_ptr<CheckFixOption> checkFix;
    if (options.applyCheckFix) {
        checkFix = std::make_shared<CheckFixOption>(model, main);
        checkFix->watch();
    }

    std::unique_ptr<DesktopLookWatcher> look;
    std::unique_ptr<Launch> launch;
    if (windows) {
        look = std::make_unique<DesktopLookWatcher>();
        ViewEnvironment::setDesktop(look->current().appearance, look->current().reduceMotion);
        model->askForFolder = [](const std::optional<std::string>& current) { return Dialogs::askForFolder(current); };
        model->askForSavePath = [](const std::string& name) { return Dialogs::askForSavePath(name); };
        model->alert = [](const std::string& message, const std::string& informative) {
            Dialogs::alert(message, informative);
        };
        Launch::Environment environment;
        environment.alert = [](const std::string& message, const std::string& informative) {
            Dialogs::alert(message, informative);
        };
        environment.quit = [] { QCoreApplication::quit(); };
        launch = std::make_unique<Launch>(options, model, main, std::move(environment));
        QObject::connect(look.get(), &DesktopLookWatcher::changed, &app, [&launch](const DesktopLook& now) {
            ViewEnvironment::setDesktop(now.appearance, now.reduceMotion);
            launch->status().redraw();
        });
        launch->makePanelWindow();
        launch->start();
    } else {
        model->start();
        // A report run's settings suite is wiped at its start; the first-launch
        // mark is kept the same way as in a tray run.
        auto& store = model->settings.defaults();
        store.set(std::string(Settings::Keys::hasLaunched), true);
    }

    if (instances) {
        SingleInstance::listen(*instances, [&launch] {
            if (launch) launch->showPanel(true);
        });
    }

    if (options.exitAfter) {
        // Qt forgets a quit asked for before its loop runs, and this job may
        // run before: the quit is posted to the loop, which ends at its first
        // turn. A delay of 0 or less ends the run as soon as it has started.
        main->after(std::max(0.0, *options.exitAfter), [&app] {
            QMetaObject::invokeMethod(
                &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        });
    }
    pump.pump();

    int status = app.exec();

    // Recordings first: their files are closed where they are (sealed at the
    // next start) and the history log is written before anything stops.
    model->shutDown();
    launch.reset();
    look.reset();
    model->stopForExit();
    main->drain();
    // A report whose writes failed on the way is incomplete: the run says so.
    model->report.close();
    if (const auto& failure = model->report.failure()) {
        std::fprintf(stderr, "talvane: %s\n", failure->c_str());
        if (status == 0) status = 1;
    }
    model.reset();
    main->drain();
    // The sound-server connection ends here, before static destruction.
    hal::install(nullptr);
    backend.reset();
    return status;
}

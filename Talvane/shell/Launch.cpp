#include "Talvane/shell/Launch.hpp"

#include "Talvane/app/AppModel.hpp"
#include "Talvane/app/PanelState.hpp"
#include "Talvane/settings/Settings.hpp"
#include "Talvane/shell/FloatingPanel.hpp"
#include "Talvane/shell/PanelRoot.hpp"
#include "Talvane/shell/StatusItem.hpp"
#include "Talvane/shell/TrayHost.hpp"
#include "Talvane/views/PanelView.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/RecordingsWindow.hpp"
#include "core/checks/MonitorPolicy.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/loginitem/LoginItem.hpp"
#include "platform/observation/Observation.hpp"

#include <QCursor>
#include <QDBusConnection>

namespace talvane {

Launch::Launch(LaunchOptions options, std::shared_ptr<AppModel> model, std::shared_ptr<MainQueue> main,
               Environment environment)
    : options_(std::move(options)),
      model_(std::move(model)),
      main_(std::move(main)),
      environment_(std::move(environment)),
      status_(std::make_unique<StatusItem>(main_)),
      bubble_(std::make_unique<AlertBubble>(environment_.bubble ? *environment_.bubble
                                                                : AlertBubble::Environment::desktop(main_))) {}

Launch::~Launch() {
    // The window owns the view the root updates: the root goes first.
    panelRoot_.reset();
    panelWindow_.reset();
}

void Launch::makePanelWindow() {
    panelRoot_ = std::make_unique<PanelRoot>(model_, makeActions(), main_);
    panelWindow_ = std::make_unique<PanelController>(panelRoot_->view());
    PanelController& window = *panelWindow_;
    window.onVisibilityChange = [model = std::weak_ptr<AppModel>(model_)](bool visible) {
        if (auto m = model.lock()) m->setPanelVisible(visible);
    };
    window.panel().onEscape = [&window] { window.hide(); };
    Panel& panel = environment_.panel;
    panel.show = [this, &window](bool makeKey, bool byClick) {
        // Under the icon when the tray tells where it is, else by the pointer
        // of the click on it. A showing that no click asked for (at launch,
        // from the menu, from a bubble) has no pointer to go by.
        std::optional<QPoint> pointer;
        if (byClick) pointer = QCursor::pos();
        window.show({status_->iconGeometry(), pointer}, makeKey);
    };
    panel.hide = [&window] { window.hide(); };
    panel.visible = [&window] { return window.isVisible(); };
    panel.setPinned = [&window](bool pinned) { window.setPinned(pinned); };
    panel.justHiddenByClick = [&window] { return window.hiddenByClickWithin(0.5); };
    panel.anchor = [this, &window] { return window.anchor({status_->iconGeometry(), std::nullopt}); };
    panel.setStandalone = [&window](bool standalone) { window.setStandalone(standalone); };
}

void Launch::start() {
    std::weak_ptr<int> alive = alive_;
    const auto guarded = [this, alive](auto f) {
        return [this, alive, f] {
            if (!alive.expired()) f(*this);
        };
    };

    status_->onClick = guarded([](Launch& self) { self.statusClicked(); });
    status_->onOpen = guarded([](Launch& self) { self.showPanel(true); });
    status_->onCheck = guarded([](Launch& self) {
        if (!self.environment_.panel.visible()) self.showPanel(false);
        self.model_->startCheck(std::nullopt, false);
    });
    status_->onUndo = guarded([](Launch& self) { self.model_->undoFix(); });
    status_->onQuit = [quit = environment_.quit] {
        if (quit) quit();
    };
    model_->onCheckRunning = [this, alive](bool running) {
        if (!alive.expired()) checkRunning(running);
    };
    model_->openAtLogin.set(LoginItem::enabled());
    wireBubble();

    // A report run has no status item.
    status_->setHidden(options_.reportPath.has_value());
    if (!options_.reportPath) {
        auto found = [this, alive](TrayHost::Found what) {
            if (!alive.expired()) trayFound(what);
        };
        trayHost_ = environment_.findTray ? environment_.findTray(std::move(found))
                                          : std::make_unique<TrayHost>(QDBusConnection::sessionBus(), std::move(found));
    }

    armTracking();
    model_->start();

    auto& store = model_->settings.defaults();
    const bool hasLaunched = store.boolean(std::string(Settings::Keys::hasLaunched));
    store.set(std::string(Settings::Keys::hasLaunched), true);

    if (options_.pinned) setPinned(true);
    const bool show = options_.showPanel.value_or(!hasLaunched || options_.startCheck);
    if (show) main_->async(guarded([](Launch& self) { self.showPanel(false); }));
}

void Launch::wireBubble() {
    std::weak_ptr<int> alive = alive_;
    bubble_->onClick = [this, alive] {
        if (!alive.expired()) showPanel(true);
    };
    // Closed by the user: the rule learns that nothing is shown, and the
    // issue may come back in this call.
    bubble_->onClose = [this, alive] {
        if (!alive.expired()) model_->bubble.mutate([](BubbleRule& rule) { rule.closed(); });
    };
    bubble_->onNotRight = [this, alive] {
        if (!alive.expired()) model_->notRight();
    };
    model_->onBubble = [this, alive](const BubbleRule::Action& action) {
        if (alive.expired()) return;
        switch (action.kind) {
            case BubbleRule::Action::Kind::hide:
                // A bubble held after a fix from it stays until its own hide.
                bubble_->dismiss(true, false);
                break;
            case BubbleRule::Action::Kind::show: {
                // A report run pops nothing up.
                if (options_.reportPath || !action.finding) return;
                const auto callers = MonitorPolicy::callers(model_->world.peek().users, model_->ownPID);
                std::optional<std::string> callerName;
                if (!callers.empty()) callerName = callers.front().name;
                bubble_->show(*action.finding, model_, makeActions(), callerName, environment_.panel.anchor());
                break;
            }
            case BubbleRule::Action::Kind::keep:
                break;
        }
    };
    model_->onCallEnded = [this, alive](const HistoryEntry& entry) {
        if (alive.expired()) return;
        // The open panel already shows the call's card.
        if (options_.reportPath || environment_.panel.visible()) return;
        // The note stays hidden unless the far side's voice may have counted.
        auto* speakers = new SpeakersNote;
        speakers->set(entry);
        bubble_->showCallEnd(
            entry, environment_.panel.anchor(),
            [this, alive] {
                if (!alive.expired()) showRecordings();
            },
            speakers);
    };
}

void Launch::trayFound(TrayHost::Found found) {
    if (found == TrayHost::Found::none) {
        // With no tray to hold the icon the panel is the program's only way
        // in: it comes up at once and stays up until a tray appears.
        noTray_ = true;
        environment_.panel.setStandalone(true);
        showPanel(false);
        return;
    }
    status_->attach();
    if (!noTray_) return;
    noTray_ = false;
    environment_.panel.setStandalone(false);
}

PanelActions Launch::makeActions() {
    std::weak_ptr<int> alive = alive_;
    // Every action does nothing once the launch is gone.
    const auto with = [this, alive](auto f) {
        return [this, alive, f](auto&&... args) {
            if (!alive.expired()) f(*model_, std::forward<decltype(args)>(args)...);
        };
    };
    const auto self = [this, alive](auto f) {
        return [this, alive, f](auto&&... args) {
            if (!alive.expired()) f(*this, std::forward<decltype(args)>(args)...);
        };
    };
    PanelActions actions;
    actions.startCheck = with([](AppModel& m) { m.startCheck(std::nullopt, false); });
    actions.finishCheck = with([](AppModel& m) { m.finishCheckNow(); });
    actions.requestAccess = with([](AppModel& m) { m.requestAccess(); });
    actions.dismissCheckResult = with([](AppModel& m) {
        m.checkResult.set(std::nullopt);
        m.recorder().clearCompared();
    });
    actions.togglePin = self([](Launch& l) { l.togglePin(); });
    actions.choose = with([](AppModel& m, const DeviceChoice& choice) { m.setDeviceChoice(choice); });
    actions.setNotifications = with([](AppModel& m, bool on) { m.setNotificationsOn(on); });
    actions.setOpenAtLogin = self([](Launch& l, bool on) { l.setOpenAtLogin(on); });
    actions.setListenAlways = with([](AppModel& m, bool on) { m.setListenAlways(on); });
    // Both controls act on the microphone the panel shows controls for, and
    // on nothing when there is none.
    actions.setInputVolume = with([](AppModel& m, float volume) {
        const auto uid = m.controlsUID();
        if (!uid) return;
        m.micControls->setVolume(*uid, volume);
        m.storeInputVolume(volume);
    });
    actions.setInputMuted = with([](AppModel& m, bool muted) {
        const auto uid = m.controlsUID();
        if (!uid) return;
        std::weak_ptr<AppModel> weak = m.shared_from_this();
        m.micControls->setMuted(muted, *uid, [weak, uid = *uid](std::optional<bool> state) {
            if (auto model = weak.lock()) model->muteWritten(state, uid);
        });
    });
    actions.applyFix = with([](AppModel& m, const Fix& fix) { m.applyFix(fix, false); });
    actions.applyCheckFix = with([](AppModel& m, const Fix& fix) { m.applyFix(fix, true); });
    actions.undoFix = with([](AppModel& m) { m.undoFix(); });
    actions.keepInput = with([](AppModel& m) { m.keepInput(); });
    actions.play = with([](AppModel& m, const std::string& key) { m.playTake(key); });
    actions.seek = with([](AppModel& m, const std::string& key, double seconds) { m.seekTake(key, seconds); });
    actions.download = with([](AppModel& m, const std::string& key) { m.saveTake(key); });
    actions.toggleDetails = with([](AppModel& m) { m.showDetails.set(!m.showDetails.peek()); });
    actions.compare = with([](AppModel& m, const std::string& uid) { m.startCheck(uid, true); });
    actions.quit = [quit = environment_.quit] {
        if (quit) quit();
    };
    actions.toggleRecording = with([](AppModel& m) { m.toggleRecording(); });
    actions.showRecordings = self([](Launch& l) { l.showRecordings(); });
    actions.setRecordCalls = with([](AppModel& m, bool on) { m.setRecordCalls(on); });
    actions.setLeaveOutFarEnd = with([](AppModel& m, bool on) { m.setLeaveOutFarEnd(on); });
    actions.chooseRecordingsFolder = with([](AppModel& m) { m.chooseRecordingsFolder(); });
    actions.closeLastMemo = with([](AppModel& m) { m.closeLastMemo(); });
    actions.closeLastCall = with([](AppModel& m) { m.lastCallID.set(std::nullopt); });
    actions.closeArchiveError = with([](AppModel& m) {
        if (m.archive) m.archive->dismissError();
    });
    actions.closeRecordingNote = with([](AppModel& m) { m.recordingNote.set(std::nullopt); });
    return actions;
}

void Launch::armTracking() {
    std::weak_ptr<int> alive = alive_;
    observation::withObservationTracking(
        [this] {
            (void)PanelState::fromModel(*model_);
            (void)model_->fixStatus.get();
            (void)model_->pendingUndo.get();
            (void)model_->checkResult.get();
            if (!model_->memoRequested.get()) (void)model_->callRecorded.get();
        },
        [this, alive, main = main_] {
            // The change is not stored yet: the refresh runs after it, once
            // per burst, and arms the tracking again.
            main->async([this, alive] {
                if (!alive.expired()) refreshStatusItem();
            });
        });
}

void Launch::refreshStatusItem() {
    ++refreshes_;
    const Assessment live = PanelState::fromModel(*model_).liveAssessment();
    std::optional<std::string> title;
    if (live.tier != Assessment::Tier::waiting) title = live.headline;
    const bool recording = model_->memoRequested.peek() || model_->callRecorded.peek();
    status_->show(live.level, title, live.status, recording);

    std::optional<std::string> undo;
    if (model_->pendingUndo.peek()) {
        const auto& fix = model_->fixStatus.peek();
        if (fix && fix->offer) {
            undo = fix->offer;
        } else {
            undo = "Undo: " + (fix ? fix->message : std::string("the last fix"));
        }
    }
    status_->setUndoTitle(undo);
    status_->setCheckOffered(!model_->memoRequested.peek());
    armTracking();
}

void Launch::setPinned(bool pinned) {
    pinned_ = pinned;
    environment_.panel.setPinned(pinned);
    model_->pinned.set(pinned);
}

void Launch::togglePin() { setPinned(!pinned_); }

void Launch::checkRunning(bool running) {
    if (running) {
        // A report run pins only a panel that is up. The user's own pin stays
        // the user's.
        if (options_.reportPath && !environment_.panel.visible()) return;
        if (pinned_) return;
        pinnedForCheck_ = true;
        setPinned(true);
        return;
    }
    // A check that pinned the panel unpins it when it ends, however it ended
    // (hiding the panel ends a check too).
    if (!pinnedForCheck_) return;
    pinnedForCheck_ = false;
    setPinned(false);
}

void Launch::setOpenAtLogin(bool on) {
    const auto error = on ? LoginItem::enable(LoginItem::ownCommand()) : LoginItem::disable();
    if (error && environment_.alert) {
        environment_.alert(on ? "Couldn't add to login items" : "Couldn't remove from login items", *error);
    }
    model_->openAtLogin.set(LoginItem::enabled());
}

void Launch::showPanel(bool makeKey) const { showPanel(makeKey, false); }

void Launch::showPanel(bool makeKey, bool byClick) const { environment_.panel.show(makeKey, byClick); }

void Launch::statusClicked() const {
    if (environment_.panel.visible()) {
        environment_.panel.hide();
    } else if (!environment_.panel.justHiddenByClick()) {
        showPanel(true, true);
    }
}

void Launch::showRecordings() {
    if (!recordings_) recordings_ = std::make_unique<RecordingsWindow>(model_, makeActions());
    // The floating panel stays above every other window, so it would cover
    // the one the user asked for. Unpinned, it goes as it does when the user
    // turns elsewhere; pinned, or as the ordinary window it is without a
    // tray, it stays.
    if (!pinned_ && !noTray_ && environment_.panel.visible()) environment_.panel.hide();
    recordings_->show();
}

} // namespace talvane

/*
 * Holds the app's observable state and drives monitoring. A repeating tick on the main queue, also
 * run after setting changes, device changes and access answers, reads microphone access, asks
 * MonitorPolicy which input to follow, sets the monitor state and starts, switches or stops the
 * AnalysisEngine to match. Engine results come back tagged with a run number and flow through
 * applyResult into the verdict, timeline, live panel values, bubble and notifications.
 * Device-world changes arrive from the watcher's queue and are moved to the main queue before they
 * touch state. After make, start begins the watcher and ticker; calling it again does nothing.
 */
#include "Talvane/app/AppModel.hpp"

#include "core/checks/CheckSummary.hpp"
#include "core/checks/FixPlan.hpp"
#include "core/diagnosis/CheckRow.hpp"
#include "core/diagnosis/Hints.hpp"
#include "core/diagnosis/Parts.hpp"
#include "platform/log/Logger.hpp"
#include "platform/workspace/Workspace.hpp"

#include <cstdio>
#include <unistd.h>

namespace talvane {
namespace {

const Logger& policyLog() {
    static const Logger log("policy");
    return log;
}
const Logger& captureLog() {
    static const Logger log("capture");
    return log;
}
const Logger& verdictLog() {
    static const Logger log("verdict");
    return log;
}

std::string key(std::string_view k) { return std::string(k); }

// One decimal place: 12.345 gives "12.3".
std::string formatted(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// A missing value prints as "-".
std::string formatted(std::optional<float> value) { return value ? formatted(double(*value)) : "-"; }

// An injected store wins. A report run gets its own defaults store, and any other run gets the
// standard one.
std::shared_ptr<UserDefaults> chooseDefaults(const LaunchOptions& options, const AppModel::Environment& environment) {
    if (environment.defaults) return environment.defaults;
    if (options.reportPath) return Settings::reportDefaults(environment.defaultsFolder);
    return Settings::standardDefaults(environment.defaultsFolder);
}

} // namespace

std::shared_ptr<AppModel> AppModel::make(LaunchOptions options) { return make(std::move(options), Environment{}); }

std::shared_ptr<AppModel> AppModel::make(LaunchOptions options, Environment environment) {
    auto defaults = chooseDefaults(options, environment);
    return std::make_shared<AppModel>(Private{}, std::move(options), std::move(environment), std::move(defaults));
}

// A clock given in the environment wins over the main queue's, for the report and the model alike.
// The sound-settings opener defaults to Workspace's.
AppModel::AppModel(Private, LaunchOptions launchOptions, Environment environment,
                   std::shared_ptr<UserDefaults> defaults)
    : options(std::move(launchOptions)),
      settings(std::move(defaults)),
      report(options.reportPath, environment.clock ? environment.clock : environment.main->clock()),
      ownPID(static_cast<std::int32_t>(::getpid())),
      micControls(MicControlIO::make(environment.micControlsQueue, environment.main)),
      fixes(std::make_shared<FixRunner>(micControls->queue(), environment.main, std::move(environment.fixSleep))),
      main_(std::move(environment.main)),
      clock_(environment.clock ? environment.clock : main_->clock()),
      watcherQueue_(std::move(environment.watcherQueue)),
      policy_(ownPID),
      openSoundSettings_(environment.openSoundSettings ? std::move(environment.openSoundSettings)
                                                       : std::function<std::optional<std::string>()>(
                                                             [] { return Workspace::openSoundSettings(); })) {
    // Fields are stored directly: no setting is written and nothing ticks here.
    access.set(MicrophoneAccess::status());
    auto& store = settings.defaults();
    // A device given at launch overrides the saved choice. With neither, the choice keeps its
    // initial value.
    if (options.deviceUID) {
        deviceChoice.set(DeviceChoice::device(*options.deviceUID));
    } else if (auto uid = store.string(key(Settings::Keys::deviceChoice))) {
        deviceChoice.set(DeviceChoice::device(*uid));
    }
    notificationsOn.set(settings.notifications());
    listenAlways.set(store.boolean(key(Settings::Keys::listenAlways)));
    recordCalls.set(store.boolean(key(Settings::Keys::recordCalls)));
    leaveOutFarEnd.set(store.boolean(key(Settings::Keys::leaveOutFarEnd)));
    // Any saved tip dismissals are removed at each construction.
    store.remove(key(Settings::Keys::dismissedTips));
    setUpRecordings(std::move(environment.playerOutputs));
    toneBaselines = settings.toneBaselines();
    micRecords.set(settings.micRecords());
}

AppModel::~AppModel() {
    if (ticker_) ticker_->cancel();
    if (engine_) engine_->stop();
}

// The world callback posts to the main queue, so worldChanged runs where the state lives. Weak
// captures let the model be destroyed while the watcher and timer still hold callbacks.
void AppModel::start() {
    if (started_) return;
    started_ = true;
    report.event("monitoring", {{"state", "idle"}});
    archive->load();
    recorder_->recoverFiles();

    std::weak_ptr<AppModel> weak = shared_from_this();
    auto main = main_;
    watcher_ = AudioWatcher::make(
        [weak, main](const AudioWorld& world) {
            main->async([weak, world] {
                if (auto model = weak.lock()) model->worldChanged(world);
            });
        },
        watcherQueue_);
    watcher_->start();

    ticker_ = DispatchTimer::start(main_, tickSeconds, tickSeconds, tickLeeway, [weak] {
        if (auto model = weak.lock()) model->tick();
    });

    if (options.startCheck) startCheck(std::nullopt, false);
    // Access is requested only while undecided; the answer arrives as a tick.
    if (access.peek() == AuthorizationStatus::notDetermined) requestAccess();
}

// The ticker stops first, so no tick can start an engine while the rest shuts down.
void AppModel::stopForExit() {
    if (ticker_) ticker_->cancel();
    ticker_.reset();
    // stop() waits for the watcher's queue, so no world is handed out after it.
    if (watcher_) watcher_->stop();
    if (engine_) engine_->stop();
    engine_.reset();
    // The engine's stop is queued on the shared analysis queue; wait for it.
    AnalysisEngine::queue()->sync([] {});
}

void AppModel::requestAccess() {
    std::weak_ptr<AppModel> weak = shared_from_this();
    auto main = main_;
    MicrophoneAccess::request([weak, main](bool) {
        // The answer itself is not used: the tick reads the new status.
        main->async([weak] {
            if (auto model = weak.lock()) model->tick();
        });
    });
}

void AppModel::worldChanged(const AudioWorld& newWorld) {
    world.set(newWorld);
    inputs.set(newWorld.inputs);
    calls_.track();
    tick();
}

// --- Settings ---

void AppModel::setDeviceChoice(DeviceChoice choice) {
    deviceChoice.set(choice);
    if (choice.uid)
        settings.defaults().set(key(Settings::Keys::deviceChoice), *choice.uid);
    else
        settings.defaults().remove(key(Settings::Keys::deviceChoice));
    tick();
}

void AppModel::setNotificationsOn(bool on) {
    notificationsOn.set(on);
    settings.defaults().set(key(Settings::Keys::notifications), on);
}

void AppModel::setListenAlways(bool on) {
    listenAlways.set(on);
    settings.defaults().set(key(Settings::Keys::listenAlways), on);
    tick();
}

void AppModel::setRecordCalls(bool on) {
    recordCalls.set(on);
    settings.defaults().set(key(Settings::Keys::recordCalls), on);
    tick();
}

void AppModel::setLeaveOutFarEnd(bool on) {
    leaveOutFarEnd.set(on);
    settings.defaults().set(key(Settings::Keys::leaveOutFarEnd), on);
    tick();
}

// --- The tick ---

void AppModel::pollAccess() {
    // While authorized, the system is asked at most once per accessPollSeconds. Any other status
    // is read on every tick, so a new grant shows on the next one.
    const double now = uptime();
    if (access.peek() == AuthorizationStatus::authorized && now - accessCheckedAt_ < accessPollSeconds) return;
    access.set(MicrophoneAccess::status());
    accessCheckedAt_ = now;
}

MonitorPolicy::World AppModel::policyWorld() const {
    const AudioWorld& w = world.peek();
    MonitorPolicy::World out;
    out.users = w.users;
    // A check asked for a particular input runs on it, whatever the choice.
    const auto& target = check_.targetUID();
    out.choice = target ? DeviceChoice::device(*target) : deviceChoice.peek();
    for (const auto& input : w.inputs) out.connectedUIDs.insert(input.uid);
    out.defaultInputUID = w.defaultInputUID;
    out.defaultOutputUID = w.defaultOutputUID;
    // Only a check that asks the user to speak takes the microphone over; one
    // that only listens to a call's microphone leaves the call followed.
    out.checkRunning = check_.listening();
    out.listenAlways = listenAlways.peek() || memoRequested.peek();
    return out;
}

void AppModel::tick() {
    pollAccess();
    fixing_.offerSwitchBack();
    calls_.expireCutOut();

    const auto policyInput = policyWorld();
    choiceIsMissing.set(policyInput.choiceIsMissing());
    // A target that is not yet settled marks callPending, which holds back notifications and
    // bubbles until the call settles.
    const auto target = policy_.update(policyInput, uptime());
    callPending.set(target && !target->settled);

    if (check_.overdue(uptime())) {
        // Nothing reached the check for too long. The finish ticks again
        // without the check, so this tick's target is stale: stop here.
        finishCheck();
        return;
    }

    controls_.refresh();

    // The check result is refreshed only when the current mic or the list of inputs changes.
    // Plugging in a headset adds a uid and triggers one refresh.
    std::vector<std::optional<std::string>> shown{currentMicUID()};
    for (const auto& input : world.peek().inputs) shown.emplace_back(input.uid);
    if (shown != shownMics_) {
        shownMics_ = std::move(shown);
        refreshCheckResult();
    }

    const auto status = access.peek();
    // Denied or restricted access shows noAccess whether or not there is a target, and passes the
    // target's facts when there is one.
    if (status == AuthorizationStatus::denied || status == AuthorizationStatus::restricted) {
        setMonitor(MonitorState::noAccess(), target ? facts(target->deviceUID) : std::nullopt);
    } else if (auto targetFacts = target ? facts(target->deviceUID) : std::nullopt) {
        MonitorState state;
        switch (target->reason.kind) {
            case MonitorTarget::Reason::Kind::call:
                state = MonitorState::listening(targetFacts->name, target->reason.app);
                break;
            case MonitorTarget::Reason::Kind::always:
                state = MonitorState::listening(targetFacts->name, std::nullopt);
                break;
            case MonitorTarget::Reason::Kind::check:
                state = MonitorState::checking(targetFacts->name);
                break;
        }
        const auto now = access.peek();
        // Undecided access leaves the monitor as it was and asks again; the answer comes back as a
        // tick.
        if (now == AuthorizationStatus::authorized)
            setMonitor(state, targetFacts);
        else if (now == AuthorizationStatus::notDetermined)
            requestAccess();
        else
            setMonitor(MonitorState::noAccess(), targetFacts);
        // The running engine gets a fresh context every tick, such as changed other inputs or a
        // tone baseline that has just become ready.
        if (engine_) engine_->updateContext(makeContext(targetFacts));
    } else {
        setMonitor(MonitorState::idle(), std::nullopt);
        // With no target, a call that was cut out still shows a poor verdict for it. It is applied
        // only when it differs, so the same result isn't applied again each tick.
        if (const auto& cutOut = calls_.cutOut()) {
            Verdict cut;
            cut.level = VerdictLevel::poor;
            cut.top = Hints::finding(Issue::cutOut, Meters(), makeContext(cutOut->device));
            if (!(cut == verdict.peek())) applyResult(cut, Meters());
        }
    }
    syncRecording();
}

// A change of state is reported and logged once. The engine, the followed call and the device are
// brought in line on every call. The engine runs only for an active state while no fix holds it
// suspended.
void AppModel::setMonitor(const MonitorState& state, const std::optional<DeviceFacts>& facts) {
    if (!(state == monitor.peek())) {
        if (state.kind == MonitorState::Kind::idle) {
            // Every call or listening spell starts with fresh alert rules and
            // an empty timeline.
            gate.mutate([](NotificationGate& g) { g.endCall(); });
            bubble.mutate([](BubbleRule& b) { b.endCall(); });
            onBubble(BubbleRule::Action::hide());
            timeline.clear();
            live.timeline.set(Timeline());
            live.refreshMarks();
        }
        monitor.set(state);
        report.monitoring(state);
        policyLog().info("monitor " + state.description());
        noteMultiInput(facts);
    }

    const bool wantsEngine = state.isActive() && !fixing_.engineSuspended();
    const std::optional<DeviceFacts> wanted = wantsEngine ? facts : std::nullopt;
    if (engineDeviceChanged(engineFacts_, wanted)) switchEngine(wanted);
    if (state.kind == MonitorState::Kind::listening && state.app) calls_.follow(facts);
    device.set(facts);

    std::optional<Verdict> own;
    // Idle shows the idle verdict unless a cut-out is pending, which tick shows instead; noAccess
    // shows its own finding. Other states keep the engine's verdict.
    if (state.kind == MonitorState::Kind::idle && !calls_.cutOut()) {
        own = Verdict::idle();
    } else if (state.kind == MonitorState::Kind::noAccess) {
        Verdict denied;
        denied.level = VerdictLevel::poor;
        denied.top = Hints::finding(Issue::noAccess, Meters(), makeContext(facts));
        own = denied;
    }
    if (own && !(*own == verdict.peek())) applyResult(*own, Meters());
}

// For each call app reading more than one input, logs whether each input is the picked one, the
// default input or the default output, for example ["picked+default input", ""].
void AppModel::noteMultiInput(const std::optional<DeviceFacts>& facts) const {
    const AudioWorld& w = world.peek();
    for (const auto& caller : MonitorPolicy::callers(w.users, ownPID)) {
        if (caller.deviceUIDs.size() <= 1) continue;
        std::string labels;
        for (const auto& uid : caller.deviceUIDs) {
            std::string label;
            const auto add = [&](const char* word) { label += (label.empty() ? "" : "+") + std::string(word); };
            if (facts && uid == facts->uid) add("picked");
            if (w.defaultInputUID && uid == *w.defaultInputUID) add("default input");
            if (w.defaultOutputUID && uid == *w.defaultOutputUID) add("default output");
            labels += (labels.empty() ? "\"" : ", \"") + label + "\"";
        }
        policyLog().info(caller.name + " reads " + std::to_string(caller.deviceUIDs.size()) + " inputs: [" + labels +
                         "]");
    }
}

// Returns true when the engine must be started, stopped or rebuilt: no wanted device while one
// runs, none running, a different uid, or a new known rate. The same mic going from 44100 to 48000
// restarts, while a wanted rate of 0 doesn't.
bool AppModel::engineDeviceChanged(const std::optional<DeviceFacts>& old, const std::optional<DeviceFacts>& wanted) {
    if (!wanted) return old.has_value();
    if (!old) return true;
    if (old->uid != wanted->uid) return true;
    return wanted->sampleRate > 0 && wanted->sampleRate != old->sampleRate;
}

void AppModel::switchEngine(const std::optional<DeviceFacts>& facts) {
    if (engine_) engine_->stop();
    engine_.reset();
    engineFacts_ = facts;
    controls_.engineChanged();
    captureError.set(std::nullopt);
    // Each engine gets a new run number. Callbacks from an older engine carry an old number and
    // are ignored, since a stopped engine's queued results may still arrive.
    const std::int64_t run = ++engineRun_;
    if (!facts) return;
    check_.deviceChanged(*facts);
    std::weak_ptr<AppModel> weak = shared_from_this();
    engine_ = AnalysisEngine::make(
        makeContext(facts),
        [weak, run](const Meters& meters, const Verdict& verdict, const Verdict& holding, const std::set<Issue>& judged,
                    bool newAudio) {
            if (auto model = weak.lock()) model->engineResult(meters, verdict, holding, judged, newAudio, run);
        },
        [weak, run, facts = *facts](const std::string& message) {
            if (auto model = weak.lock()) model->engineFailed(message, run, facts);
        });
    engine_->start();
    report.clearLastVerdict();
}

// --- Results ---

void AppModel::engineResult(const Meters& meters, const Verdict& result, const Verdict& holding,
                            const std::set<Issue>& judged, bool newAudio, std::int64_t run) {
    // Results from a replaced or dropped engine are ignored.
    if (run != engineRun_) return;
    learnTone(meters, result, newAudio);
    check_.result(result, meters, holding, judged);
    // A check that finished just now ticked, and that tick may have replaced
    // or dropped the engine: this result then belongs to a run that is over.
    if (run != engineRun_) return;
    recorder_->observeRuns(holding, meters, judged);
    applyResult(result, meters);
}

void AppModel::engineFailed(const std::string& message, std::int64_t run, const DeviceFacts& facts) {
    // A failure from a replaced engine is ignored.
    if (run != engineRun_) return;
    engine_.reset();
    // engineFacts_ stays, so the tick does not start the same device again.
    const std::string text = "Couldn't listen to " + facts.name + ": " + message;
    captureError.set(text);
    captureLog().error(text);
    report.event("error", {{"message", text}});
}

void AppModel::applyResult(const Verdict& newVerdict, const Meters& meters) {
    // While a check runs the panel shows the check's own verdict: what its
    // tally heard so far, not the engine's moment-to-moment judgement.
    std::optional<Verdict> checkVerdict;
    if (const auto& running = check_.running()) {
        const CheckSummary& summary = running->summary();
        checkVerdict = Verdict::fromFindings(summary.recentFindings(),
                                             summary.heardSpeech() ? VerdictLevel::good : VerdictLevel::speakToTest);
    }
    const bool checkVerdictUnchanged = !shownVerdict.set(std::move(checkVerdict));
    const bool verdictUnchanged = newVerdict == verdict.peek();

    // Columns are appended only while an engine runs: to the live timeline with the panel open,
    // otherwise to the model's copy. The same column goes to the check and the recorder.
    if (engine_) {
        const TimelineColumn column = panelVisible.peek() ? live.append(meters.tick) : timeline.append(meters.tick);
        check_.appendColumn(column);
        recorder_->appendPoints(column);
    }

    // The live values are only worked out while someone can see them.
    if (panelVisible.peek()) {
        live.meters.set(meters);
        live.numbers.set(LiveMeters::Rounded(meters));
        const auto findings = newVerdict.findings();
        live.rows.set(Checks::rows(meters, findings));
        // The part lines are the costliest: they follow a new verdict at once
        // and are otherwise rebuilt at most once a second.
        const double now = uptime();
        // With an unchanged verdict, lines built 0.5 s ago are kept, while lines built 1.0 s ago
        // are rebuilt.
        if (!checkVerdictUnchanged || !verdictUnchanged || now - partsUpdated_ >= 1.0) {
            partsUpdated_ = now;
            const auto& shown = shownVerdict.peek();
            live.parts.set(panelParts(shown ? *shown : newVerdict, meters));
        }
    }

    const Verdict& current = verdict.peek();
    if (!verdictUnchanged) {
        // A raise is a new top issue, including the first after none; a level change on the same
        // issue is not logged as one.
        const bool raised = newVerdict.top && (!current.top || current.top->issue != newVerdict.top->issue);
        if (raised) {
            // A new finding brings its own fix; an earlier fix's line is not
            // about it. While a check runs its own tally is shown instead.
            if (!check_.running()) fixing_.dropFinishedFixLine();
            verdictLog().info("raise issue=" + std::string(name(newVerdict.top->issue)) +
                              " level=" + std::string(name(newVerdict.top->level)) + " " + meterSummary(meters));
        }
        verdict.set(newVerdict);
    }

    // Speaking needs at least 1.5 s of voice and 0.8 s of sure speech recently, plus speech
    // windows when they are counted. 2.0 s and 1.0 s with 0 windows is not speaking. Only changes
    // are logged.
    const bool speaking = meters.recentVoiceSeconds >= 1.5 && meters.recentSureSeconds >= 0.8 &&
                          (!meters.recentSpeechWindows || *meters.recentSpeechWindows > 0);
    if (speaking != wasSpeaking_) {
        wasSpeaking_ = speaking;
        verdictLog().info(std::string("speaking=") + (speaking ? "1" : "0") + " " + meterSummary(meters));
    }

    report.verdict(newVerdict, meters);
    updateBubble(newVerdict);

    if (notificationsOn.peek() && !callPending.peek()) {
        // Until the call is settled the gate is not asked, so its issues stay
        // free to be notified once it is.
        std::optional<Finding> finding;
        gate.mutate([&](NotificationGate& g) { finding = g.admit(newVerdict); });
        if (finding && notify) notify({"issue." + std::string(name(finding->issue)), finding->title, finding->hint});
    }
}

void AppModel::learnTone(const Meters& meters, const Verdict& result, bool newAudio) {
    const auto& facts = device.peek();
    if (!facts) return;
    // Each device uid has its own baseline, created on first use.
    ToneBaseline& baseline = toneBaselines[facts->uid];
    const bool wasSettled = baseline.ready().has_value();
    bool boomyRaised = false;
    for (const auto& finding : result.findings()) boomyRaised = boomyRaised || finding.issue == Issue::boomy;
    // Every result stands for one 50 ms tick of the engine.
    baseline.learn(meters, Analyzer::tickSeconds, boomyRaised, newAudio);
    const double now = uptime();
    // The baselines are saved when this device's readiness flips, or once toneSaveSeconds have
    // passed since the last save.
    if (baseline.ready().has_value() != wasSettled || now - toneSavedAt_ >= toneSaveSeconds) {
        settings.saveToneBaselines(toneBaselines);
        toneSavedAt_ = now;
    }
}

// A line shows its held rating, worked out against the panel's previous ratings, wherever one
// exists at that index. Its fix and limit come from the fresh rating's finding.
std::vector<PartLine> AppModel::panelParts(const Verdict& result, const Meters& meters) const {
    const auto& facts = device.peek();
    if (!facts) return {};
    const auto measures = PartMeasures::of(meters, *facts);
    const auto context = makeContext(facts);
    const auto volume = inputVolume.peek();
    const auto ratings = Parts::rate(result, measures, *facts);
    std::vector<PartRating> previous;
    for (const auto& line : live.parts.peek()) previous.push_back(line.rating);
    const auto held = Parts::hold(ratings, previous);
    std::vector<PartLine> lines;
    lines.reserve(ratings.size());
    for (std::size_t i = 0; i < ratings.size(); ++i) {
        PartLine line{i < held.size() ? held[i] : ratings[i], std::nullopt, std::nullopt};
        if (const auto& finding = ratings[i].finding) {
            line.fix = FixPlan::fix(*finding, context, volume);
            line.limit = FixPlan::limit(*finding, facts->name, volume);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void AppModel::updateBubble(const Verdict& result) {
    // Nothing pops up before a call is settled, and what showed goes away.
    const Verdict judged = callPending.peek() ? Verdict::idle() : result;
    const bool visible = panelVisible.peek();
    const auto action = bubble.mutate([&](BubbleRule& rule) { return rule.update(judged, visible); });
    if (action.kind == BubbleRule::Action::Kind::show && action.finding) {
        report.event("bubble", {{"issue", std::string(name(action.finding->issue))}});
    }
    // A keep action changes nothing shown, so onBubble isn't called.
    if (action.kind != BubbleRule::Action::Kind::keep) onBubble(action);
}

void AppModel::notRight() {
    // The dismissed issue is reported before the rule forgets it.
    if (const auto shown = bubble.peek().shown) report.event("notRight", {{"issue", std::string(name(*shown))}});
    bubble.mutate([](BubbleRule& rule) { rule.notRight(); });
    onBubble(BubbleRule::Action::hide());
}

void AppModel::setPanelVisible(bool visible) {
    const bool old = panelVisible.peek();
    panelVisible.set(visible);
    panelVisibilityChanged(old);
}

void AppModel::panelVisibilityChanged(bool old) {
    const bool visible = panelVisible.peek();
    // Setting the same visibility again does nothing.
    if (old == visible) return;
    // The timeline runs on without a gap: drawn live while the panel is open,
    // kept by the model while it is closed.
    if (visible) {
        live.timeline.set(timeline);
        live.refreshMarks();
    } else {
        timeline = live.timeline.peek();
    }
    updateBubble(verdict.peek());
    if (visible) controls_.refresh();
    // Closing the panel ends a running check with what it measured so far.
    if (!visible && check_.running()) finishCheckNow();
}

std::string AppModel::meterSummary(const Meters& meters) {
    return "voice=" + formatted(meters.recentVoiceSeconds) + " sure=" + formatted(meters.recentSureSeconds) +
           " windows=" + (meters.recentSpeechWindows ? std::to_string(*meters.recentSpeechWindows) : "-") +
           " level=" + formatted(meters.activeLevelDB) + " now=" + formatted(double(meters.levelDB)) +
           " floor=" + formatted(meters.floorDB) + " pause=" + formatted(meters.pauseNoiseDB) +
           " snr=" + formatted(meters.snrDB);
}

// --- Naming devices ---

Context AppModel::makeContext(const std::optional<DeviceFacts>& facts) const {
    // Without facts the context describes an unknown device. Its other inputs are the connected
    // ones with a different uid.
    Context context;
    context.device = facts ? *facts : DeviceFacts::unknown();
    context.hasAccess = access.peek() == AuthorizationStatus::authorized;
    for (const auto& input : world.peek().inputs) {
        if (input.uid != context.device.uid) context.otherInputs.push_back(input);
    }
    context.cutOut = calls_.cutOut();
    context.callMic = calls_.callMic();
    // Only a baseline trusted after enough voice changes the judging.
    if (const auto baseline = toneBaselines.find(context.device.uid); baseline != toneBaselines.end()) {
        context.toneBaselineDB = baseline->second.ready();
    }
    return context;
}

std::optional<DeviceFacts> AppModel::facts(const std::string& uid) const {
    for (const auto& input : world.peek().inputs) {
        if (input.uid == uid) return input;
    }
    return std::nullopt;
}

// The engine's device comes first. Next is the chosen device if connected, then the last call's
// mic if connected, then the default input.
std::optional<std::string> AppModel::currentMicUID() const {
    if (const auto& d = device.peek()) return d->uid;
    if (const auto& chosen = deviceChoice.peek().uid; chosen && facts(*chosen)) return chosen;
    if (auto last = lastCallMicUID()) return last;
    return world.peek().defaultInputUID;
}

std::optional<std::string> AppModel::lastCallMicUID() const {
    const auto last = lastCallEntry();
    if (!last || !facts(last->mic.uid)) return std::nullopt;
    return last->mic.uid;
}

// A check result for the current mic wins. While monitoring, only the engine's device counts, and
// there may be none; otherwise the last call's mic or the default input.
std::optional<std::string> AppModel::controlsUID() const {
    if (const auto& result = checkResult.peek(); result && result->device && !result->isForOtherMic(currentMicUID()))
        return result->device->uid;
    if (monitor.peek().isActive()) {
        if (const auto& d = device.peek()) return d->uid;
        return std::nullopt;
    }
    if (auto last = lastCallMicUID()) return last;
    return world.peek().defaultInputUID;
}

} // namespace talvane

// --- Checks, fixes, call notes and recordings ---
//
// These steps keep their place in the tick and in a result's handling. The
// check takes are not part of the program yet, so there is no take to show.

namespace talvane {} // namespace talvane

/*
 * Builds fixed panel states, bubbles and history entries for snapshot runs; cases() collects the
 * named cases. Live cases come from live(). It fills meters from a level and a floor, takes
 * findings and a top fix for the listed issues from Hints and FixPlan, and fills the timeline with
 * Talk's synthetic ticks. Check results come from outcome() and checkResult(), which feed one
 * observation through a real CheckSummary. Times fall on one fixed local day, ids come from
 * constantId(), and devices are function-local statics, so the data draws on neither the current
 * time nor random numbers.
 */
#include "Talvane/snapshots/Fixtures.hpp"

#include "Talvane/engine/PartLines.hpp"
#include "Talvane/recordings/RecordingRun.hpp"
#include "core/checks/CheckSummary.hpp"
#include "core/checks/FixPlan.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Hints.hpp"
#include "core/diagnosis/Parts.hpp"
#include "core/diagnosis/SoundRange.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "platform/text/Uuid.hpp"
#include "platform/time/Calendar.hpp"

#include <cmath>
#include <map>

namespace talvane::Snapshots {

namespace {

// Every fixture device carries the same two trailing flags; only id, name, transport, rate and
// channels vary.
DeviceFacts device(const char* uid, const char* name, Transport transport, double rate, int channels) {
    return DeviceFacts{uid, name, transport, rate, channels, false, true};
}

// Context with the optional parts left empty; callers that need a cut-out or a call-mic mismatch
// set them afterwards, as callStates() does.
Context judging(const DeviceFacts& device, const std::vector<DeviceFacts>& otherInputs = {}) {
    return Context{device, true, otherInputs, std::nullopt, std::nullopt, std::nullopt};
}

// The local wall-clock time of the fixed day, as the fixtures name it.
std::optional<Date> onFixedDay(int hour, int minute) {
    // The current zone, so the fixtures' times are local wall-clock times.
    const Calendar calendar{TimeZone::current()};
    // A time that a clock change skips is not on the calendar: the next whole
    // minute that is stands in for it.
    for (int later = 0; later <= 24 * 60; ++later) {
        const int total = hour * 60 + minute + later;
        // The search stops at midnight rather than moving into the next day; with no match the
        // result is none.
        if (total >= 24 * 60) break;
        if (auto date = calendar.date({2026, 10, 21, total / 60, total % 60, 0})) return date;
    }
    return std::nullopt;
}

Uuid constantId(int n) {
    // Five fixed identifiers; the records' ids are never shown, but a run
    // must not depend on the kernel's random numbers.
    Uuid id;
    // Only the last byte takes n, so ids built from different small n differ.
    id.bytes = {0x5E, 0xED, 0x0F, 0x11, 0x61, 0x75, 0x40, 0x00,
                0x80, 0x00, 0,    0,    0,    0,    0,    static_cast<std::uint8_t>(n)};
    return id;
}

// The score's third member is left empty.
CallScore score(int value, std::vector<CallScore::Loss> losses) { return CallScore{value, std::move(losses), {}}; }

std::string fileOf(HistoryEntry::Kind kind, const DeviceFacts& mic, Date start) {
    // sampleFolder() ends in a slash, so the file name joins it directly. The name comes from
    // HistoryEntry for the kind, mic name and start in the current zone.
    return sampleFolder() + HistoryEntry::fileName(kind, mic.name, start, TimeZone::current()) + ".m4a";
}

HistoryEntry entry(int id, HistoryEntry::Kind kind, int hour, int minute, double seconds, const DeviceFacts& mic,
                   std::optional<std::string> app, std::optional<CallScore> callScore, bool withFile) {
    HistoryEntry made;
    made.id = constantId(id);
    made.kind = kind;
    made.start = sampleTime(hour, minute);
    made.seconds = seconds;
    made.mic = mic;
    made.app = std::move(app);
    made.score = std::move(callScore);
    // Without a file the entry's file stays unset. The overview strip is made either way, at a
    // fixed -24 dB level.
    if (withFile) made.file = fileOf(kind, mic, made.start);
    made.strip = strip(seconds, -24);
    return made;
}

// The default Case; every other builder starts from it.
Case fresh() { return Case{}; }

// A running check on the built-in microphone, as the panel shows it mid-way.
Case runningCheck(float level, float floor, std::vector<Issue> issues, VerdictLevel verdict, CheckPhaseState phase) {
    // Built as a live case first; the monitor is then switched to checking and the check phase is
    // set.
    Case made = live({level, floor, builtin(), std::nullopt, std::move(issues), verdict, {}, false, false, {}});
    made.state.monitor = MonitorState::checking(builtin().name);
    made.state.checkPhase = std::move(phase);
    return made;
}

void liveStates(CaseList& list) {
    Case firstRun = fresh();
    // Access not yet asked, so the panel's first-run state shows.
    firstRun.state.access = AuthorizationStatus::notDetermined;
    firstRun.state.defaultInput = builtin();
    addCase(list, "01-first-run", firstRun);

    Case idle = fresh();
    idle.state.defaultInput = rubix();
    addCase(list, "02-idle", idle);

    Case speakToTest = live({-60, -62, rubix(), zoomApp, {}, VerdictLevel::speakToTest, {}, false, false, {}});
    // Voice, voice seconds, active level and timeline are cleared so nothing in the case looks
    // like speech yet.
    speakToTest.meters.isVoice = false;
    speakToTest.meters.totalVoiceSeconds = 0;
    speakToTest.meters.activeLevelDB.reset();
    speakToTest.timeline = Timeline{};
    addCase(list, "03-speak-to-test", speakToTest);

    addCase(list, "04-good", live({-21, -62, rubix(), zoomApp, {}, VerdictLevel::good, {}, false, false, {}}));

    Case fairQuiet = live(
        {-42, -62, builtin(), "Microsoft Teams", {Issue::tooQuiet}, VerdictLevel::fair, {rubix()}, false, false, {}});
    // A lowered input volume paired with a raise-volume fix as the top suggestion.
    fairQuiet.state.inputVolume = 0.45f;
    fairQuiet.state.topFix = Fix::volume(true);
    addCase(list, "05-fair-quiet", fairQuiet);

    addCase(
        list, "06-poor-clipping",
        live({-6, -62, rubix(), zoomApp, {Issue::clipping, Issue::tooLoud}, VerdictLevel::poor, {}, true, false, {}}));
    addCase(list, "07-poor-phone-mode",
            live({-22,
                  -62,
                  air(),
                  "Google Chrome",
                  {Issue::narrowband},
                  VerdictLevel::poor,
                  {builtin()},
                  false,
                  false,
                  {}}));
    addCase(list, "08-typing-echo",
            live({-24,
                  -52,
                  builtin(),
                  zoomApp,
                  {Issue::echoey, Issue::typing},
                  VerdictLevel::fair,
                  {},
                  false,
                  true,
                  [](Meters& m) {
                      m.reverbSeconds = 0.5;
                      m.clicksPerSecond = 3.0;
                  }}));

    Case noAccess = fresh();
    // Built without live(): the monitor reports no access and the verdict is set directly rather
    // than taken from meters.
    noAccess.state.monitor = MonitorState::noAccess();
    noAccess.state.access = AuthorizationStatus::denied;
    noAccess.state.defaultInput = builtin();
    noAccess.state.verdict =
        Verdict{VerdictLevel::poor, Hints::finding(Issue::noAccess, Meters{}, judging(rubix())), {}};
    addCase(list, "09-no-access", noAccess);

    addCase(list, "10-muted",
            live({-140, -62, rubix(), "FaceTime", {Issue::muted}, VerdictLevel::poor, {}, false, false, {}}));
}

void checkProgress(CaseList& list) {
    // No voice yet: zero voice seconds and an empty timeline, with a stored record of an earlier
    // check at 0.71 volume.
    Case say = runningCheck(-60, -62, {}, VerdictLevel::speakToTest, {std::nullopt, ReadyCheck::Need::talk, 5, {}});
    say.meters.totalVoiceSeconds = 0;
    say.timeline = Timeline{};
    say.state.micRecords = {{builtin().uid, storedRecord(builtin(), -26, -62, {}, 0.71f)}};
    addCase(list, "11-check-say", say);

    Case quiet = runningCheck(-24, -62, {}, VerdictLevel::good, {std::nullopt, ReadyCheck::Need::quiet, 11, {}});
    quiet.meters.pauseSeconds = 0.4;
    addCase(list, "11-check-quiet", quiet);

    addCase(list, "11-check-talk",
            runningCheck(-24, -50, {Issue::noisy}, VerdictLevel::fair, {std::nullopt, std::nullopt, 18, {}}));
    addCase(list, "11-check-silence",
            runningCheck(-24, -62, {}, VerdictLevel::good, {std::nullopt, std::nullopt, 31, 6}));
    addCase(list, "11-check-rerun",
            runningCheck(
                -60, -62, {}, VerdictLevel::speakToTest,
                {"Raised MacBook Pro Microphone's input from 45 % to 63 %. Checking again.", std::nullopt, 2, {}}));
}

void storedChecks(CaseList& list) {
    // Three records of different mics; only the first one carries an input volume.
    const MicRecord a = storedRecord(builtin(), -26, -50, {Issue::noisy}, 0.71f);
    const MicRecord b = storedRecord(rubix(), -22, -66, {}, std::nullopt);
    const MicRecord c = storedRecord(air(), -28, -58, {Issue::narrowband}, std::nullopt);

    Case stored = fresh();
    stored.state.defaultInput = builtin();
    stored.state.inputVolume = 0.71f;
    stored.state.inputMuted = false;
    stored.state.micRecords = {{builtin().uid, a}};
    addCase(list, "30-stored-check", stored);

    Case dropdown = fresh();
    dropdown.state.defaultInput = builtin();
    dropdown.state.inputs = {builtin(), rubix(), air()};
    dropdown.state.inputVolume = 0.71f;
    dropdown.state.micRecords = {{builtin().uid, a}, {rubix().uid, b}, {air().uid, c}};
    addCase(list, "32-mic-dropdown", dropdown);

    Case many = fresh();
    many.state.defaultInput = builtin();
    many.state.inputs = {builtin(), rubix(), air()};
    // Seventeen virtual inputs on top of the three devices give the dropdown twenty entries.
    for (int n = 1; n <= 17; ++n)
        many.state.inputs.push_back(DeviceFacts{"virtual-" + std::to_string(n), "Virtual Input " + std::to_string(n),
                                                Transport::virtual_, 48000, 2, false, true});
    many.state.inputVolume = 0.71f;
    addCase(list, "32-mic-dropdown-many", many);

    // A copy of the stored case with only the volume changed from 0.71 to 0.85, so the record's
    // volume no longer matches the current one.
    Case stale = stored;
    stale.state.inputVolume = 0.85f;
    addCase(list, "31-stale-check", stale);
}

void checkResults(CaseList& list) {
    // Returns an adjust function that sets only the reverb time.
    const auto reverb = [](double seconds) { return [seconds](Meters& m) { m.reverbSeconds = seconds; }; };
    const CheckOutcome good = outcome(rubix(), -24, -62, {});
    const CheckOutcome quiet = outcome(builtin(), -41, -79, {Issue::tooQuiet}, {}, 0.45f);
    const CheckOutcome raised = outcome(builtin(), -29, -67, {}, {}, 0.63f);
    const CheckOutcome headset = outcome(air(), -24, -62, {Issue::narrowband}, {builtin()});
    const CheckOutcome boomyTake = outcome(builtin(), -27, -65, {Issue::boomy}, {}, std::nullopt, reverb(0.3));
    // Knock sounds in three of ten windows, plus a long reverb.
    const CheckOutcome phoneTake = outcome(phone(), -22, -60, {Issue::echoey}, {}, std::nullopt, [](Meters& m) {
        m.reverbSeconds = 0.55;
        std::vector<SoundWindow> windows;
        for (int i = 0; i < 10; ++i)
            windows.push_back(i < 3 ? SoundWindow({{"knock", 0.7f}}) : SoundWindow(std::map<std::string, float>{}));
        m.setSounds(std::move(windows));
    });
    const CheckOutcome longName = outcome(builtin(), -26, -64, {});
    const CheckOutcome earlier = outcome(air(), -24, -62, {Issue::narrowband}, {builtin()});
    const CheckOutcome maxOutcome = outcome(max(), -26, -60, {});

    Case checkGood = fresh();
    checkGood.state.inputs = {rubix(), builtin()};
    checkGood.state.inputVolume = 0.71f;
    checkGood.state.checkResult = checkResult(good);
    // checkResult() leaves compareChoices empty, so cases that show them fill them in afterwards.
    checkGood.state.checkResult->compareChoices = {builtin()};
    checkGood.state.takes = {{rubix().uid, strip(45, -24)}};
    addCase(list, "12-check-good", checkGood);

    Case checkQuiet = fresh();
    checkQuiet.state.checkResult = checkResult(quiet, Fix::volume(true));
    checkQuiet.state.takes = {{builtin().uid, strip(18, -41)}};
    addCase(list, "12-check-quiet", checkQuiet);

    Case beforeAfter = fresh();
    // Passing the quiet outcome as before gives a result with a before-and-after pair.
    beforeAfter.state.checkResult = checkResult(raised, std::nullopt, quiet);
    beforeAfter.state.fixStatus =
        FixStatus{"Raised MacBook Pro Microphone's input from 45 % to 63 %.", true, false, {}};
    addCase(list, "17-check-before-after", beforeAfter);

    Case headsetCase = fresh();
    headsetCase.state.checkResult = checkResult(headset, Fix::use(builtin()));
    addCase(list, "18-check-headset", headsetCase);

    Case compare = fresh();
    // Two takes are compared while the result itself is the second one.
    compare.state.checkResult = checkResult(phoneTake, std::nullopt, std::nullopt, std::vector{boomyTake, phoneTake});
    addCase(list, "22-compare-mics", compare);

    Case longCase = fresh();
    longCase.state.inputs = {jabra(), builtin()};
    longCase.state.checkResult = checkResult(longName);
    longCase.state.checkResult->compareChoices = {jabra()};
    addCase(list, "23-long-name", longCase);

    // Nothing set at all: no default input, no inputs and no result.
    addCase(list, "24-no-mic", fresh());

    Case earlierCase = fresh();
    earlierCase.state.inputs = {air(), max(), builtin()};
    earlierCase.state.defaultInput = max();
    earlierCase.state.checkResult = checkResult(earlier);
    // The check began on one mic while the current mic is another.
    earlierCase.state.checkResult->startedWith = air().uid;
    earlierCase.state.currentMicUID = max().uid;
    earlierCase.state.checkResult->compareChoices = {max(), builtin()};
    addCase(list, "26-earlier-check", earlierCase);

    Case maxCase = fresh();
    maxCase.state.checkResult = checkResult(maxOutcome);
    addCase(list, "27-check-airpods-max", maxCase);

    Case details = live({-24,
                         -52,
                         builtin(),
                         zoomApp,
                         {Issue::echoey, Issue::typing},
                         VerdictLevel::fair,
                         {},
                         false,
                         true,
                         [](Meters& m) {
                             m.reverbSeconds = 0.5;
                             m.clicksPerSecond = 3.0;
                         }});
    details.state.showDetails = true;
    details.state.inputVolume = 0.63f;
    details.state.micRecords = {{builtin().uid, storedRecord(builtin(), -26, -50, {Issue::noisy}, 0.63f)}};
    addCase(list, "25-details", details);
}

void callStates(CaseList& list) {
    Case cutOut = live({-26, -62, builtin(), zoomApp, {}, VerdictLevel::poor, {}, false, false, {}});
    Context lost = judging(builtin());
    lost.cutOut = CutOut{rubix(), CutOut::Reason::vanished, zoomApp, builtin().name};
    // live() has no cut-out input, so the verdict is rebuilt from a context whose cutOut is set.
    cutOut.state.verdict = Verdict{VerdictLevel::poor, Hints::finding(Issue::cutOut, cutOut.meters, lost), {}};
    addCase(list, "19-cut-out", cutOut);

    Case callMic = live({-26, -62, builtin(), zoomApp, {}, VerdictLevel::fair, {}, false, false, {}});
    Context other = judging(builtin());
    other.callMic = CallMicMismatch{zoomApp, builtin().name, rubix()};
    const Finding mismatch = Hints::finding(Issue::callMic, callMic.meters, other);
    callMic.state.verdict = Verdict{VerdictLevel::fair, mismatch, {}};
    // The fix comes from the same mismatch context, so it matches the finding.
    callMic.state.topFix = FixPlan::fix(mismatch, other, std::nullopt);
    addCase(list, "20-call-mic", callMic);

    Case offer = fresh();
    offer.state.defaultInput = builtin();
    offer.state.fixStatus = FixStatus{"Your input is still MacBook Pro Microphone.", true, false, "Use AirPods Pro"};
    addCase(list, "21-offer-switch-back", offer);
}

void monitoring(CaseList& list) {
    addCase(list, "13-always-boomy",
            live({-18, -62, rubix(), std::nullopt, {Issue::boomy}, VerdictLevel::fair, {}, false, false, {}}));
    addCase(
        list, "14-noisy-hardware-gain",
        live({-40, -46, rubix(), zoomApp, {Issue::noisy, Issue::tooQuiet}, VerdictLevel::fair, {}, false, false, {}}));
    addCase(
        list, "15-voices",
        live({-22, -50, builtin(), zoomApp, {Issue::distraction}, VerdictLevel::fair, {}, false, false, [](Meters& m) {
                  // Chatter in every one of the ten sound windows, replacing live()'s empty ones.
                  m.setSounds(chatterWindows(0, 10));
              }}));
    addCase(list, "16-airpods-call-mode",
            live({-24, -62, air(), zoomApp, {Issue::narrowband}, VerdictLevel::fair, {builtin()}, false, false, {}}));
}

} // namespace

// Function-local statics: each getter returns the same object on every call, made on first use.
const DeviceFacts& rubix() {
    static const DeviceFacts made = device("rubix", "Rubix22", Transport::usb, 48000, 2);
    return made;
}
const DeviceFacts& builtin() {
    static const DeviceFacts made = device("builtin", "MacBook Pro Microphone", Transport::builtIn, 48000, 1);
    return made;
}
const DeviceFacts& air() {
    static const DeviceFacts made = device("air", "AirPods Pro", Transport::bluetooth, 16000, 1);
    return made;
}
const DeviceFacts& max() {
    static const DeviceFacts made = device("max", "AirPods Max", Transport::bluetooth, 24000, 1);
    return made;
}
const DeviceFacts& phone() {
    static const DeviceFacts made = device("phone", "Nokia 3110 Microphone", Transport::continuity, 48000, 1);
    return made;
}
const DeviceFacts& jabra() {
    static const DeviceFacts made = device("jabra", "Jabra Evolve2 65 Hands-Free Microphone", Transport::usb, 48000, 1);
    return made;
}

Date now() {
    // Every zone has 14:00 on that day; the fallback keeps the run going on a
    // broken time-zone database rather than drawing from the clock.
    static const Date fixed = onFixedDay(14, 0).value_or(Calendar{}.date({2026, 10, 21, 14, 0, 0}).value_or(Date{}));
    return fixed;
}

Date sampleTime(int hour, int minute) {
    if (auto date = onFixedDay(hour, minute)) return *date;
    // Fallback offset from now(): 13:20 gives (−60 + 20) × 60 = −2400 s.
    return Date{now().sinceReference + ((hour - 14) * 60 + minute) * 60.0};
}

TickStats Talk::tick(int n) const {
    // Of every 23 ticks, 18 run at full amplitude and the last 5 are damped to 0.05, which puts
    // pauses into the talk.
    const double damp = n % 23 < 18 ? 1.0 : 0.05;
    // Example: n = 6 gives |sin 1.5| ≈ 0.997, which is voice and above the 0.95 clipping mark. n =
    // 20 is damped, so a is at most 0.05 and the tick is silence.
    const auto a = static_cast<float>(std::fabs(std::sin(0.25 * n)) * damp);
    const bool voice = a > 0.2f;
    TickStats tick;
    tick.levelDB = voice ? voiceBase - 18 * (1 - a) : silence;
    tick.voice = voice;
    tick.clipped = clipping && a > 0.95f;
    tick.voiceDB = tick.levelDB;
    // A burst replaces the rest level on non-voice ticks where n % 5 is 2. Otherwise the rest
    // level cycles by 0, 1 and 2 dB over the offset.
    tick.restDB = burst && !voice && n % 5 == 2 ? *burst : restOffset + static_cast<float>(n % 3);
    tick.speech = voice;
    return tick;
}

Meters meters(float levelDB) {
    Meters m;
    // Derived values: level + 3 and peak + 12. snr is level + 62, which matches the fixed -62
    // floor, so callers that change the floor must set snr again, as live() and outcome() do.
    m.levelDB = levelDB + 3;
    m.peakDB = levelDB + 12;
    m.isVoice = true;
    m.floorDB = -62;
    m.activeLevelDB = levelDB;
    m.snrDB = levelDB + 62;
    m.recentVoiceSeconds = 4;
    m.totalVoiceSeconds = 8;
    m.recentSureSeconds = 3;
    m.totalSureSeconds = 6;
    m.pauseSeconds = 4;
    return m;
}

std::vector<Finding> findings(const std::vector<Issue>& issues, const DeviceFacts& device, const Meters& meters,
                              const std::vector<DeviceFacts>& otherInputs) {
    const Context context = judging(device, otherInputs);
    std::vector<Finding> found;
    found.reserve(issues.size());
    // One finding per issue, in the given order; callers treat the first as the top finding.
    for (Issue issue : issues) found.push_back(Hints::finding(issue, meters, context));
    return found;
}

std::vector<Finding> caseFindings(const std::vector<Issue>& issues, const DeviceFacts& device, const Case& fixture,
                                  const std::vector<DeviceFacts>& otherInputs) {
    return findings(issues, device, fixture.meters, otherInputs);
}

Case live(const Listening& listening) {
    Case made = fresh();
    made.meters = meters(listening.level);
    made.meters.floorDB = listening.floor;
    made.meters.snrDB = listening.level - listening.floor;
    made.meters.reverbSeconds = 0.2;
    // Ten empty sound windows by default; adjust runs after them and can replace them.
    made.meters.setSounds(std::vector<SoundWindow>(10, SoundWindow(std::map<std::string, float>{})));
    if (listening.adjust) listening.adjust(made.meters);

    made.state.monitor = MonitorState::listening(listening.device.name, listening.app);
    made.state.device = listening.device;
    made.state.inputVolume = 0.71f;
    made.state.inputMuted = false;

    // Findings are taken from the adjusted meters.
    std::vector<Finding> found = caseFindings(listening.issues, listening.device, made, listening.otherInputs);
    made.state.verdict.level = listening.verdict;
    // With no issues, the verdict keeps only its level: no top finding and no top fix.
    if (!found.empty()) {
        made.state.verdict.top = found.front();
        made.state.verdict.also.assign(found.begin() + 1, found.end());
        made.state.topFix = FixPlan::fix(found.front(), judging(listening.device, listening.otherInputs), std::nullopt);
    }

    // Voice sits 2 dB above the listening level; bursts, when asked for, are 4 dB below it.
    const Talk talk{listening.level + 2, listening.floor + 2, listening.floor + 1,
                    listening.bursts ? std::optional<float>(listening.level - 4) : std::nullopt, listening.clipping};
    // Filled to capacity, starting from tick 0 each time.
    for (int n = 0; n < made.timeline.capacity(); ++n) made.timeline.append(talk.tick(n));
    return made;
}

CheckOutcome outcome(const DeviceFacts& device, float level, float floor, const std::vector<Issue>& issues,
                     const std::vector<DeviceFacts>& otherInputs, std::optional<float> inputVolume,
                     const std::function<void(Meters&)>& adjust) {
    Meters m = meters(level);
    m.snrDB = level - floor;
    m.floorDB = floor;
    if (adjust) adjust(m);
    const std::vector<Finding> found = findings(issues, device, m, otherInputs);
    CheckSummary summary(false, false);
    // A single observation. Its verdict comes from the findings, with good as the level when there
    // are none.
    summary.observe(Verdict::fromFindings(found, VerdictLevel::good), m, nullptr, nullptr, true, std::nullopt);
    CheckOutcome made(device, summary, inputVolume, 0);
    const CheckSummary::Result result = summary.result();
    // Only an issue result carries a finding; otherwise the outcome has none.
    if (result.kind == CheckSummary::Result::Kind::issue) made.finding = result.finding;
    return made;
}

CheckResultState checkResult(const CheckOutcome& outcome, std::optional<Fix> fix, std::optional<CheckOutcome> before,
                             std::optional<std::vector<CheckOutcome>> takes) {
    const DeviceFacts& device = outcome.device;
    const CheckSummary& summary = outcome.summary;
    const Verdict verdict = summary.verdict(std::nullopt);
    CheckResultState result{
        .device = device,
        .outcome = outcome,
        .verdict = verdict,
        .said = summary.message(device.name),
        .callScore = CallScore::compute(summary, device),
        .before = std::move(before),
        .fix = std::move(fix),
        .limit = std::nullopt,
        .parts = {},
        .takes = {},
        .playing = std::nullopt,
        .playNote = std::nullopt,
        .compareChoices = {},
        .choice = std::nullopt,
        .startedWith = std::nullopt,
    };
    // The sound range comes from the device's sample rate and the band the summary measured.
    const PartMeasures measures{summary.levelDB(), summary.snrDB(), soundRange(device.sampleRate, summary.band())};
    result.parts = partLines(result.verdict, measures, judging(device), outcome.inputVolume);
    // Without takes, the result's only take is its own outcome.
    result.setTakes(takes ? *takes : std::vector<CheckOutcome>{outcome});
    return result;
}

MicRecord storedRecord(const DeviceFacts& device, float level, float floor, const std::vector<Issue>& issues,
                       std::optional<float> inputVolume) {
    // A full check result is built only to take its part ratings and call score; the record time
    // is always 11:32 on the fixed day.
    const CheckResultState result = checkResult(outcome(device, level, floor, issues, {}, inputVolume));
    std::vector<PartRating> ratings;
    ratings.reserve(result.parts.size());
    for (const PartLine& line : result.parts) ratings.push_back(line.rating);
    return MicRecord::make(sampleTime(11, 32), inputVolume, device.sampleRate, ratings, result.callScore);
}

TakeOverview strip(double seconds, float levelDB) {
    // One timeline block per whole 5 seconds: 18 s gives 3 and 45 s gives 9. The count is capped
    // at a million, and non-finite or non-positive input gives none.
    const double blocks = std::trunc(seconds / 5);
    const int count = std::isfinite(blocks) && blocks > 0 ? static_cast<int>(std::min(blocks, 1e6)) : 0;
    const Talk talk{levelDB + 2, -56, -57, levelDB - 4, false};
    std::vector<TimelineColumn> columns;
    columns.reserve(static_cast<std::size_t>(count) * 100);
    for (int block = 0; block < count; ++block) {
        Timeline timeline;
        // Every block repeats the same ticks from n = 0.
        for (int n = 0; n < timeline.capacity(); ++n) timeline.append(talk.tick(n));
        columns.insert(columns.end(), timeline.columns.begin(), timeline.columns.end());
    }
    // The true length goes along even when it is not a whole number of blocks.
    return overviewStrip(columns, seconds);
}

std::vector<SoundWindow> chatterWindows(int lower, int upper) {
    std::vector<SoundWindow> windows;
    // One window per index from lower up to but not including upper; the result is empty when
    // upper ≤ lower.
    for (int i = lower; i < upper; ++i) windows.emplace_back(std::map<std::string, float>{{"chatter", 0.4f}});
    return windows;
}

// The fixture is copied into the list.
void addCase(CaseList& list, std::string name, const Case& fixture) { list.emplace_back(std::move(name), fixture); }

CaseList cases() {
    CaseList list;
    liveStates(list);
    checkProgress(list);
    storedChecks(list);
    checkResults(list);
    callStates(list);
    monitoring(list);
    // Recording cases come last, after the panel and check cases.
    for (auto& pair : recordingCases()) list.push_back(std::move(pair));
    return list;
}

CaseList recordingCases() {
    CaseList list;
    Case recording = live({-22, -62, builtin(), std::nullopt, {}, VerdictLevel::good, {}, false, false, {}});
    recording.state.recording = true;
    recording.state.memoSeconds = 42;
    addCase(list, "40-recording", recording);

    Case lastMemo = fresh();
    lastMemo.state.defaultInput = builtin();
    lastMemo.state.lastMemo = memoEntry();
    addCase(list, "41-last-recording", lastMemo);

    // The call as the history keeps it: its part ratings without their findings.
    const Finding noisy = Hints::finding(Issue::noisy, meters(-24), judging(builtin()));
    const Verdict verdict = Verdict::fromFindings({noisy}, VerdictLevel::good);
    std::vector<PartRating> parts;
    for (const PartRating& rating : Parts::rate(verdict, PartMeasures{-24, 24, SoundRange::full}, builtin()))
        parts.push_back(rating.stored());
    HistoryEntry call = callEntry();
    // A call with no file, and speakers counted.
    call.file.reset();
    call.speakers = HistoryEntry::Speakers::counted;
    call.parts = parts;
    Case lastCall = fresh();
    lastCall.state.defaultInput = max();
    lastCall.state.lastCall = call;
    lastCall.state.lastCallMic = builtin();
    addCase(list, "42-last-call", lastCall);

    Case scored =
        live({-26, -50, builtin(), "Google Chrome", {Issue::noisy}, VerdictLevel::fair, {}, false, false, {}});
    // A live score of 81 with noise and echo losses alongside a noisy finding.
    scored.state.liveScore = score(81, {{CallScore::Factor::noise, 0.17}, {CallScore::Factor::echo, 0.02}});
    addCase(list, "44-call-good-some-noise", scored);

    Case notSaved = fresh();
    notSaved.state.defaultInput = builtin();
    notSaved.state.recordNote = PanelState::callBeingRecorded;
    // Shown as given; the folder in it need not exist.
    notSaved.state.archiveError =
        "Couldn't save recordings to /media/sample-user/Gone/recordings: The folder doesn't exist. "
        "Choose another folder in Settings › Recordings folder…";
    addCase(list, "43-recordings-not-saved", notSaved);
    return list;
}

std::vector<Bubble> bubbles() {
    struct Row {
        const char* name;
        Issue issue;
        std::optional<float> inputVolume;
        std::optional<FixStatus> status;
    };
    const std::vector<Row> rows{
        {"b1-bubble-muted", Issue::muted, std::nullopt, std::nullopt},
        {"b2-bubble-clipping", Issue::clipping, 0.8f, std::nullopt},
        {"b3-bubble-dead", Issue::deadSignal, std::nullopt, std::nullopt},
        {"b4-bubble-undo", Issue::muted, std::nullopt, FixStatus{"Unmuted Rubix22.", true, false, std::nullopt}},
    };
    std::vector<Bubble> made;
    const Context context = judging(rubix());
    for (const Row& row : rows) {
        // All four rows judge the same -12 dB meters on the same device, so they differ only by
        // issue, volume and status.
        Finding finding = Hints::finding(row.issue, meters(-12), context);
        // The row's input volume feeds the fix plan; the clipping row gives 0.8.
        std::optional<Fix> fix = FixPlan::fix(finding, context, row.inputVolume);
        made.push_back({row.name, std::move(finding), std::move(fix), row.status, snoozable(row.issue)});
    }
    Context callMic = judging(builtin());
    callMic.callMic = CallMicMismatch{zoomApp, "MacBook Pro Microphone", rubix()};
    Finding mismatch = Hints::finding(Issue::callMic, Meters{}, callMic);
    std::optional<Fix> fix = FixPlan::fix(mismatch, callMic, std::nullopt);
    // The call-mic bubble is always marked snoozable.
    made.push_back({"b5-bubble-call-mic-", std::move(mismatch), std::move(fix), std::nullopt, true});
    return made;
}

std::string sampleFolder() { return "/home/sample-user/Documents/Talvane/recordings/"; }

HistoryEntry memoEntry() {
    return entry(1, HistoryEntry::Kind::recording, 13, 58, 42, builtin(), std::nullopt, score(91, {}), true);
}

HistoryEntry callEntry() {
    return entry(2, HistoryEntry::Kind::call, 13, 20, 1800, builtin(), zoomApp,
                 score(82, {{CallScore::Factor::noise, 0.18}}), true);
}

std::vector<HistoryEntry> history() {
    HistoryEntry call = callEntry();
    call.speakers = HistoryEntry::Speakers::counted;
    // Five entries with ids 1 to 5. The last two have no file, and entry 4 has no score.
    return {
        memoEntry(),
        call,
        entry(3, HistoryEntry::Kind::check, 11, 32, 31, rubix(), std::nullopt,
              score(88, {{CallScore::Factor::noise, 0.12}}), true),
        entry(4, HistoryEntry::Kind::call, 10, 0, 950, air(), "Google Chrome", std::nullopt, false),
        entry(5, HistoryEntry::Kind::check, 9, 5, 24, air(), std::nullopt,
              score(64, {{CallScore::Factor::noise, 0.36}}), false),
    };
}

} // namespace talvane::Snapshots

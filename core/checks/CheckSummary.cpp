/*
 * Accumulates per-tick diagnosis results and meter readings into a summary of fixed size.
 * observe() feeds the medians and band counts, and for each judged issue it keeps a tally of held
 * levels plus the latest example finding at each level. counting() turns those tallies into
 * findings for the whole stretch or its recent part; whole-stretch noise is decided from medians
 * instead. findings(), result(), verdict() and message() all build on it. With freshSpeech, the
 * speech totals from the first observe() become a baseline, and voice measures wait for speech
 * beyond it.
 */
#include "core/checks/CheckSummary.hpp"

#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Detectors.hpp"
#include "core/diagnosis/Diagnoser.hpp"
#include "core/diagnosis/Hints.hpp"
#include "core/diagnosis/Readiness.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {

namespace {

// The histogram shapes every summary starts from. Built once (a function-local
// static is a thread-safe one-time initialisation) and shared by the copies
// until each is first written.
const RunningMedian& levelShape() {
    static const RunningMedian shape(-140, 20, 0.25f);
    return shape;
}
const RunningMedian& balanceShape() {
    static const RunningMedian shape(-60, 60, 0.25f);
    return shape;
}
const RunningMedian& reverbShape() {
    static const RunningMedian shape(0, 4, 1.0f / 128);
    return shape;
}

// The stable sort keeps allIssues order among findings that isWorse does not rank apart, so ties
// come out the same each time.
void sortWorstFirst(std::vector<Finding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.isWorse(b); });
}

} // namespace

CheckSummary::CheckSummary(bool silent, bool freshSpeech)
    : levels_(levelShape()),
      freshSpeech_(freshSpeech),
      silent_(silent),
      pauses_(levelShape()),
      floors_(levelShape()),
      reverbs_(reverbShape()),
      lows_(balanceShape()),
      highs_(balanceShape()) {}

void CheckSummary::observe(const Verdict& verdict, const Meters& meters, const std::set<Issue>* judged,
                           const DeviceFacts* device, bool backgroundMeasured, std::optional<double> now) {
    heardAnything_ = true;

    // The first tick only records the baseline totals. Later ticks set the latch once speech
    // beyond that baseline is heard, and nothing ever clears it.
    if (freshSpeech_) {
        // Totals before the summary began are not this summary's speech.
        if (!speechStart_)
            speechStart_ = meters.speechTotals();
        else if (meters.heardSpeech(*speechStart_))
            heardSpeech_ = true;
    } else if (meters.heardSpeech()) {
        heardSpeech_ = true;
    }
    const bool counting = !freshSpeech_ || heardSpeech_;
    const bool speaking = meters.speaking();

    if (counting) {
        if (speaking && meters.activeLevelDB) levels_.add(*meters.activeLevelDB);
        if (const auto low = Detectors::bandBalance(meters, 80, 250)) lows_.add(*low);
        if (const auto high = Detectors::bandBalance(meters, 4000, 9000)) highs_.add(*high);
        if (speaking)
            if (const auto measured = Detectors::band(meters, std::nullopt))
                bands_[static_cast<std::size_t>(*measured)] += 1;
    }

    // These latch the first tick's time and the first speaking tick's time. A tick with no time
    // leaves them empty for a later tick to fill.
    if (!startedAt_) startedAt_ = now;
    if (speaking && !speakingSince_) speakingSince_ = now;

    // Each issue maps to its first finding in the verdict, with the top finding before the also
    // list, so later duplicates are ignored.
    std::array<const Finding*, issueCount> held{};
    const auto note = [&](const Finding& f) {
        if (!held[index(f.issue)]) held[index(f.issue)] = &f;
    };
    if (verdict.top) note(*verdict.top);
    for (const Finding& f : verdict.also) note(f);

    std::set<Issue> worked;
    // Without a judged set from the caller, one is worked out with access assumed; worked outlives
    // every read made through judged.
    if (!judged) {
        Context context;
        context.device = device ? *device : DeviceFacts::unknown();
        context.hasAccess = true;
        worked = Diagnoser::judged(meters, context);
        judged = &worked;
    }

    for (Issue issue : allIssues) {
        if (issue == Issue::callMic) continue;
        if (issue == Issue::noisy && !backgroundMeasured) continue;
        if (!judged->contains(issue)) continue;
        // Voice issues are judged on the user's voice: they wait for speech that counts.
        const bool voice = needsSpeech(issue);
        if (voice && !counting) continue;
        // Tallied only once the diagnoser would have raised the issue were it there:
        // its raise delay after the reference time, at once for a fact of the device.
        if (now && !(device && Detectors::isDeviceFact(issue, *device))) {
            const auto since = voice ? speakingSince_ : startedAt_;
            if (!since || *now - *since < timing(issue).raise) continue;
        }
        auto& tally = tallies_[index(issue)];
        if (!tally) tally.emplace();
        const Finding* finding = held[index(issue)];
        // A judged tick that does not hold the issue is tallied as none, so the tally also counts
        // judged ticks; each held level keeps its latest finding.
        tally->add(finding ? std::optional<VerdictLevel>(finding->level) : std::nullopt);
        if (finding) examples_[index(issue)][static_cast<std::size_t>(finding->level)] = *finding;
    }

    if (backgroundMeasured) {
        if (meters.floorDB) floors_.add(*meters.floorDB);
        if (meters.snrDB) lastSNR_ = meters.snrDB;
        if (meters.pauseNoiseDB) pauses_.add(*meters.pauseNoiseDB);
    }
    for (double decay : meters.tick.decays) reverbs_.add(static_cast<float>(std::clamp(decay, -1e30, 1e30)));
    if (meters.soundCounts) {
        const auto it = meters.soundCounts->find(SoundKind::knock);
        // Knock counts are read as running totals, so the largest seen is kept rather than summed.
        if (it != meters.soundCounts->end()) knocks_ = std::max<std::int64_t>(knocks_, it->second);
    }
}

std::vector<Finding> CheckSummary::counting(bool recent) const {
    std::vector<Finding> out;
    for (Issue issue : allIssues) {
        const auto& tally = tallies_[index(issue)];
        // The whole-stretch list skips the noisy tally, because the median test below replaces it.
        if (!tally || (!recent && issue == Issue::noisy)) continue;
        // A level whose example was never stored yields no finding.
        const auto level = recent ? IssueTally::level(tally->recentHeld, tally->recent.size())
                                  : IssueTally::level(tally->held, tally->judged);
        if (!level) continue;
        if (const auto& example = examples_[index(issue)][static_cast<std::size_t>(*level)]) out.push_back(*example);
    }
    if (!recent) {
        // A noisy room is judged from the whole stretch's medians, not from how
        // often the live judge happened to hold it.
        const auto snr = heardSpeech_ ? snrDB() : std::nullopt;
        // The SNR is withheld until speech is heard, so noise is then judged from the floor alone.
        if (Detectors::isNoisy(floorDB(), snr) == true) out.push_back(Hints::noisy(snr));
    }
    sortWorstFirst(out);
    return out;
}

std::vector<Finding> CheckSummary::findings() const { return counting(false); }

std::vector<Finding> CheckSummary::recentFindings() const { return counting(true); }

const IssueTally* CheckSummary::tally(Issue issue) const {
    const auto& t = tallies_[index(issue)];
    return t ? &*t : nullptr;
}

double CheckSummary::heldFraction(Issue issue) const {
    const IssueTally* t = tally(issue);
    if (!t || t->judged == 0) return 0;
    return static_cast<double>(IssueTally::total(t->held)) / static_cast<double>(t->judged);
}

std::optional<float> CheckSummary::snrDB() const {
    const auto level = levelDB();
    const auto noise = steadyNoiseDB();
    // Falls back to the last measured ratio when either median is missing.
    if (!level || !noise) return lastSNR_;
    // The dB medians become powers, and r is (voice − noise)/noise. Example: voice at −20 dB and
    // noise at −40 dB give 0.01 and 0.0001, so r is 99 and the SNR is about 19.96 dB. A voice not
    // above the noise gives none, near-zero noise gives 99, and results are capped at 99.
    const float v = std::pow(10.0f, *level / 10);
    const float n = std::pow(10.0f, *noise / 10);
    if (!(v > n)) return std::nullopt;
    if (!(n > 1e-13f)) return 99.0f;
    const float r = (v - n) / n;
    const float snr = 10 * std::log10(std::max(r, 1e-14f));
    return snr < 99 ? snr : 99.0f;
}

std::optional<Band> CheckSummary::band() const {
    std::optional<Band> best;
    std::int64_t most = 0;
    // With >=, a later band wins a tie; a band never seen is never chosen.
    for (std::size_t i = 0; i < bands_.size(); ++i)
        if (bands_[i] > 0 && bands_[i] >= most) {
            most = bands_[i];
            best = static_cast<Band>(i);
        }
    return best;
}

std::optional<double> CheckSummary::reverbSeconds() const {
    if (reverbs_.count() < takeDecays) return std::nullopt;
    const auto median = reverbs_.median();
    if (!median) return std::nullopt;
    return static_cast<double>(*median);
}

CheckSummary::Result CheckSummary::result() const {
    auto list = findings();
    // The worst whole-stretch finding wins. Otherwise a good result needs speech, or for a silent
    // check any tick at all.
    if (!list.empty()) return Result::issue(std::move(list.front()));
    return heardEnough() ? Result::good() : Result::noSpeech();
}

Verdict CheckSummary::verdict(const std::optional<Finding>& stoppedBy) const {
    const VerdictLevel otherwise = heardEnough() ? VerdictLevel::good : VerdictLevel::speakToTest;
    if (stoppedBy) return Verdict::fromFindings({*stoppedBy}, otherwise);
    return Verdict::fromFindings(findings(), otherwise);
}

std::string CheckSummary::message(const std::string& deviceName) const {
    const Result r = result();
    switch (r.kind) {
        case Result::Kind::noSpeech:
            if (silent_) return "Nothing came from " + deviceName + ". Try again after the call.";
            return "We didn't hear any speech. Speak closer to " + deviceName + " and try again.";
        case Result::Kind::issue:
            // Without heard speech the hint adds that the voice went unchecked; a silent check
            // leaves the note out.
            if (heardSpeech_ || silent_) return r.finding->hint;
            return r.finding->hint + " We didn't hear you speak, so your voice wasn't checked.";
        case Result::Kind::good:
            if (silent_) return deviceName + " works and isn't muted.";
            return readiness(VerdictLevel::good, {});
    }
    return readiness(VerdictLevel::good, {});
}

} // namespace talvane

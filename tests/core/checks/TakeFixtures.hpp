#pragma once

#include "../diagnosis/DiagnosisFixtures.hpp"
#include "core/checks/CheckOutcome.hpp"

#include <string>
#include <vector>

namespace talvane::testing {

// A finished take made of identical ticks: the findings held in each, the
// voice and pause levels, the tone balances, reverberation decays and knocks.
struct Take {
    std::vector<Finding> held{};
    bool voice = true;
    float levelDB = -25;
    float pauseDB = -65;
    float lowDB = 0;
    float highDB = 0;
    double decay = 0; // a decay time in every tick when above 0
    int knocks = 0;
    int ticks = 20;
};

inline Finding takeFinding(Issue issue, VerdictLevel level) {
    return Finding(issue, level, std::string(name(issue)) + " title", "h");
}

inline CheckOutcome outcome(const std::string& micName, const Take& take, bool silent = false) {
    const DeviceFacts device{micName + "-uid", micName, Transport::usb, 48000, 1, false, true};
    const std::set<Issue> judged(allIssues.begin(), allIssues.end());
    Meters m = take.voice ? speakingMeters() : Meters{};
    if (!take.voice) m.snrDB.reset();
    m.activeLevelDB = take.levelDB;
    m.pauseNoiseDB = take.pauseDB;
    m.floorDB = -70;
    m.voiceSpectrum =
        spectrum(24000, {{0, -60}, {80, -60 + take.lowDB}, {250, -60}, {4000, -60 + take.highDB}, {9000, -60}});
    if (take.decay > 0) m.tick.decays = {take.decay};
    m.soundCounts = counts({{SoundKind::knock, take.knocks}});
    CheckSummary summary(silent, false);
    const Verdict verdict = Verdict::fromFindings(take.held, VerdictLevel::good);
    for (int i = 0; i < take.ticks; ++i) summary.observe(verdict, m, &judged, &device, true, std::nullopt);
    return CheckOutcome(device, summary, 0.5f, 0);
}

} // namespace talvane::testing

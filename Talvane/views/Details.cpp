#include "Talvane/views/Details.hpp"

#include "Talvane/views/ScoreBadge.hpp"
#include "core/history/Words.hpp"

#include <cstdio>

namespace talvane {

namespace {

std::string seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The fixed ranges in brackets, built once.
const std::string& voiceRange() {
    static const std::string text = " (" + decibels(-38) + " to " + decibels(-12) + " is just right)";
    return text;
}
const std::string& snrRange() {
    static const std::string text = " (under " + decibels(30) + " is noisy)";
    return text;
}
const std::string& echoRange() {
    static const std::string text = " s (" + seconds(0.45) + " s or more echoes)";
    return text;
}

} // namespace

std::string callScoreSentence(const CallScore& score) {
    std::string text = "Call score " + std::to_string(score.value) + " of 100 (" + ScoreWords::word(score.value) + ")";
    const std::string why = score.why();
    if (!why.empty()) text += ": " + why;
    return text;
}

std::vector<std::string> DetailsNumbers::lines() const {
    std::vector<std::string> out;
    if (levelDB) out.push_back("Voice: " + decibels(*levelDB) + voiceRange());
    if (floorDB) out.push_back("Background: " + decibels(*floorDB));
    if (snrDB) out.push_back("Voice over background: " + decibels(*snrDB) + snrRange());
    if (reverb) out.push_back("Echo time: " + seconds(*reverb) + echoRange());
    if (inputVolume) out.push_back("Input volume in the system: " + percent(*inputVolume));
    if (score) out.push_back(callScoreSentence(*score));
    return out;
}

DetailsNumbers checkNumbers(const CheckOutcome& outcome, const std::optional<CallScore>& score) {
    const CheckSummary& s = outcome.summary;
    return {s.levelDB(), s.floorDB(), s.snrDB(), s.reverbSeconds(), outcome.inputVolume, score};
}

std::string beforeTheFix(const CheckOutcome& before) {
    std::string text = "Before the fix: voice ";
    text += before.levelDB() ? decibels(*before.levelDB()) : "not heard";
    if (before.inputVolume) text += ", input " + percent(*before.inputVolume);
    return text;
}

} // namespace talvane

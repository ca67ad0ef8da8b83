#pragma once

#include "core/checks/CheckOutcome.hpp"
#include "core/diagnosis/CallScore.hpp"

#include <optional>
#include <string>
#include <vector>

namespace talvane {

// The measured numbers of the technical details, each with the range it
// should be in. A value that is absent leaves its line out.
struct DetailsNumbers {
    std::optional<float> levelDB;
    std::optional<float> floorDB;
    std::optional<float> snrDB;
    std::optional<double> reverb;     // seconds
    std::optional<float> inputVolume; // 0 to 1
    std::optional<CallScore> score;

    // The lines in their order: voice, background, voice over background,
    // echo time, input volume, call score.
    std::vector<std::string> lines() const;

    bool operator==(const DetailsNumbers&) const = default;
};

// "Call score 72 of 100 (Fair)", then ": " and the points lost when any were.
std::string callScoreSentence(const CallScore& score);

// The numbers of a finished check: its summary's, its input volume and score.
DetailsNumbers checkNumbers(const CheckOutcome& outcome, const std::optional<CallScore>& score);

// "Before the fix: voice −31 dB, input 40 %" for the check made before a fix.
std::string beforeTheFix(const CheckOutcome& before);

} // namespace talvane

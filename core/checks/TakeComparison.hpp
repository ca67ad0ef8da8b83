#pragma once

#include "core/checks/CheckOutcome.hpp"

#include <optional>
#include <string>
#include <vector>

namespace talvane {

// Which of two microphones, checked one after the other, to use, and why.
struct TakeComparison {
    // The smallest difference in voice over background that decides between
    // two otherwise equal takes, in dB.
    static constexpr float snrMarginDB = 6;

    struct Result {
        std::optional<int> pick; // index of the take to use; none when neither is recommended
        std::string sentence;
        std::vector<std::string> reasons; // at most two; empty without a pick
        bool operator==(const Result&) const = default;
    };

    // The recommendation, or none unless these are two takes of two different
    // microphones.
    static std::optional<Result> compare(const std::vector<CheckOutcome>& outcomes);
    // Words that describe how `take` sounds next to `other`, possibly none.
    static std::vector<std::string> character(const CheckOutcome& take, const CheckOutcome& other);
};

} // namespace talvane

#pragma once

#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace talvane {

// One raised issue with its grade and the three texts the user reads.
struct Finding {
    Issue issue = Issue::noAccess;
    VerdictLevel level = VerdictLevel::fair;
    std::string title;  // short headline, no final full stop
    std::string hint;   // what is wrong and what to do
    std::string action; // the remedy sentence

    Finding() = default;
    // Without an action the hint stands in for it.
    Finding(Issue issue, VerdictLevel level, std::string title, std::string hint,
            std::optional<std::string> action = std::nullopt);

    // Higher level first; on equal levels the earlier issue. Never worse than itself.
    bool isWorse(const Finding& other) const;

    // {"action","hint","issue","level","title"}: all five always written and required.
    nlohmann::json toJSON() const;
    static std::optional<Finding> fromJSON(const nlohmann::json& json);

    bool operator==(const Finding&) const = default;
};

} // namespace talvane

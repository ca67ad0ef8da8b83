/*
 * Builds a finding, ranks two findings by level and then by issue priority, and converts findings
 * to and from JSON, with all five fields required as strings.
 */
#include "core/diagnosis/Finding.hpp"

#include <nlohmann/json.hpp>

namespace talvane {

Finding::Finding(Issue issue, VerdictLevel level, std::string title, std::string hint,
                 std::optional<std::string> action)
    : issue(issue),
      level(level),
      title(std::move(title)),
      hint(std::move(hint)),
      action(action ? std::move(*action) : this->hint) {}

bool Finding::isWorse(const Finding& other) const {
    if (level != other.level) return level > other.level;
    // Equal levels and issues give false both ways, so a finding is never worse than itself.
    return priority(issue) < priority(other.issue);
}

nlohmann::json Finding::toJSON() const {
    return {{"issue", std::string(name(issue))},
            {"level", std::string(name(level))},
            {"title", title},
            {"hint", hint},
            {"action", action}};
}

std::optional<Finding> Finding::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> const std::string* {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return nullptr;
        return &it->get_ref<const std::string&>();
    };
    const auto* issueName = text("issue");
    const auto* levelName = text("level");
    const auto* title = text("title");
    const auto* hint = text("hint");
    const auto* action = text("action");
    if (!issueName || !levelName || !title || !hint || !action) return std::nullopt;
    const auto issue = fromName<Issue>(*issueName);
    const auto level = fromName<VerdictLevel>(*levelName);
    if (!issue || !level) return std::nullopt;
    // The stored action is always passed, so reading back never falls back to the hint.
    return Finding(*issue, *level, *title, *hint, *action);
}

} // namespace talvane

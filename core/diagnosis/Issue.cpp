#include "core/diagnosis/Issue.hpp"

namespace talvane {

namespace {

struct IssueRow {
    std::string_view name;
    IssueTiming timing;
};

constexpr std::array<IssueRow, 17> rows{{
    {"noAccess", {0, 0}},
    {"cutOut", {0, 1}},
    {"muted", {1, 1}},
    {"deadSignal", {3, 1}},
    {"clipping", {1, 6}},
    {"narrowband", {3, 8}},
    {"tooQuiet", {4, 6}},
    {"tooLoud", {4, 6}},
    {"muffled", {5, 8}},
    {"echoey", {5, 8}},
    {"boomy", {5, 8}},
    {"typing", {5, 8}},
    {"distraction", {5, 8}},
    {"noisy", {5, 8}},
    {"hum", {5, 8}},
    {"harsh", {5, 8}},
    {"callMic", {0, 0}},
}};

// Bit i stands for the issue of priority i.
constexpr unsigned needsSpeechMask = 0x87F0;

} // namespace

int priority(Issue issue) { return static_cast<int>(issue); }

std::string_view name(Issue issue) { return rows.at(static_cast<std::size_t>(priority(issue))).name; }

template <>
std::optional<Issue> fromName<Issue>(std::string_view text) {
    for (Issue issue : allIssues)
        if (name(issue) == text) return issue;
    return std::nullopt;
}

IssueTiming timing(Issue issue) { return rows.at(static_cast<std::size_t>(priority(issue))).timing; }

bool needsSpeech(Issue issue) { return (needsSpeechMask >> priority(issue)) & 1u; }

bool isBroken(Issue issue) {
    return issue == Issue::noAccess || issue == Issue::cutOut || issue == Issue::muted || issue == Issue::deadSignal;
}

bool snoozable(Issue issue) { return !isBroken(issue); }

bool isLevel(Issue issue) { return issue == Issue::tooQuiet || issue == Issue::tooLoud || issue == Issue::clipping; }

bool callAppsFilter(Issue issue) {
    return issue == Issue::typing || issue == Issue::distraction || issue == Issue::noisy || issue == Issue::hum;
}

} // namespace talvane

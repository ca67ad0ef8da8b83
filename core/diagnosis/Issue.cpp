/*
 * Gives each Issue its stored name, its past-tense phrase, its raise and clear delays and its
 * yes-or-no traits. Name, phrase and timing come from one table that is read by the issue's
 * priority, which is the issue's position in the enum, so the table rows must stay in declaration
 * order. The trait functions are plain switches and comparisons on the enum.
 */
#include "core/diagnosis/Issue.hpp"

namespace talvane {

namespace {

// One row per issue; timing is {raise, clear} in seconds, so clipping's {1, 6} means it is raised
// after 1 s of clipping and cleared after 6 s without it.
struct IssueRow {
    std::string_view name;
    IssueTiming timing;
    std::string_view pastPhrase;
};

// The size comes from allIssues, so adding a case without a row fails to compile. Reordering rows
// silently swaps names and delays between issues.
constexpr std::array<IssueRow, allIssues.size()> rows{{
    {"noAccess", {0, 0}, "had no access"},
    {"cutOut", {0, 1}, "cut out"},
    {"muted", {1, 1}, "was muted"},
    {"deadSignal", {3, 1}, "sent no sound"},
    {"clipping", {1, 6}, "distorted"},
    {"narrowband", {3, 8}, "sounded like a phone line"},
    {"tooQuiet", {4, 6}, "was too quiet"},
    {"tooLoud", {4, 6}, "was too loud"},
    {"muffled", {5, 8}, "sounds muffled"},
    {"echoey", {5, 8}, "echoed"},
    {"boomy", {5, 8}, "sounds boomy"},
    {"typing", {5, 8}, "picked up typing"},
    {"distraction", {5, 8}, "picked up sounds around you"},
    {"noisy", {5, 8}, "picked up background noise"},
    {"hum", {5, 8}, "had a hum"},
    {"harsh", {5, 8}, "sounds harsh"},
    {"callMic", {0, 0}, "was not the call's mic"},
}};

} // namespace

// The underlying enum value, which equals the index in allIssues and in rows only while both keep
// declaration order.
int priority(Issue issue) { return static_cast<int>(issue); }

// rows.at throws std::out_of_range for a value outside the enum, rather than reading past the
// table.
std::string_view name(Issue issue) { return rows.at(static_cast<std::size_t>(priority(issue))).name; }

template <>
std::optional<Issue> fromName<Issue>(std::string_view text) {
    // A linear scan over all seventeen names. An unknown or differently cased name gives nullopt.
    for (Issue issue : allIssues)
        if (name(issue) == text) return issue;
    return std::nullopt;
}

std::string_view pastPhrase(Issue issue) { return rows.at(static_cast<std::size_t>(priority(issue))).pastPhrase; }

IssueTiming timing(Issue issue) { return rows.at(static_cast<std::size_t>(priority(issue))).timing; }

// Only the voice-quality issues are listed. Every other issue, including callMic, is judged
// whether or not the user speaks.
bool needsSpeech(Issue issue) {
    switch (issue) {
        case Issue::clipping:
        case Issue::narrowband:
        case Issue::tooQuiet:
        case Issue::tooLoud:
        case Issue::muffled:
        case Issue::echoey:
        case Issue::boomy:
        case Issue::harsh:
            return true;
        default:
            return false;
    }
}

bool isBroken(Issue issue) {
    return issue == Issue::noAccess || issue == Issue::cutOut || issue == Issue::muted || issue == Issue::deadSignal;
}

// Derived from isBroken, so a new broken issue is never snoozable without a separate change here.
bool snoozable(Issue issue) { return !isBroken(issue); }

bool isLevel(Issue issue) { return issue == Issue::tooQuiet || issue == Issue::tooLoud || issue == Issue::clipping; }

bool callAppsFilter(Issue issue) {
    return issue == Issue::typing || issue == Issue::distraction || issue == Issue::noisy || issue == Issue::hum;
}

} // namespace talvane

#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvane {

// The seventeen things that can be wrong with the microphone. Declaration order
// is priority order: the earlier case is the more important one, and every list
// built by walking allIssues comes out in this order. Issues are deliberately
// not compared with <: code that ranks them uses priority().
enum class Issue {
    noAccess,
    cutOut,
    muted,
    deadSignal,
    clipping,
    narrowband,
    tooQuiet,
    tooLoud,
    muffled,
    echoey,
    boomy,
    typing,
    distraction,
    noisy,
    hum,
    harsh,
    callMic,
};

inline constexpr std::array allIssues{
    Issue::noAccess,    Issue::cutOut,  Issue::muted,   Issue::deadSignal, Issue::clipping, Issue::narrowband,
    Issue::tooQuiet,    Issue::tooLoud, Issue::muffled, Issue::echoey,     Issue::boomy,    Issue::typing,
    Issue::distraction, Issue::noisy,   Issue::hum,     Issue::harsh,      Issue::callMic,
};

// Seconds an issue must be present before it is raised, and absent before a
// raised issue is cleared.
struct IssueTiming {
    double raise = 0;
    double clear = 0;
    bool operator==(const IssueTiming&) const = default;
};

// The case name, as stored and reported.
std::string_view name(Issue issue);
// The issue of exactly that case name (case-sensitive), or none.
template <class Enum>
std::optional<Enum> fromName(std::string_view name);
template <>
std::optional<Issue> fromName<Issue>(std::string_view name);

// Index in allIssues, 0 to 16.
int priority(Issue issue);
// The device-independent delays; the diagnoser uses Detectors::timing.
IssueTiming timing(Issue issue);
// Judged only while the user speaks.
bool needsSpeech(Issue issue);
// The microphone gives nothing usable: noAccess, cutOut, muted, deadSignal.
bool isBroken(Issue issue);
// The user may snooze it; the broken four are never snoozed.
bool snoozable(Issue issue);
// Answered with an input-volume step: tooQuiet, tooLoud, clipping.
bool isLevel(Issue issue);
// Sounds around the user that a call application's own filter may remove.
bool callAppsFilter(Issue issue);
// How a reason names the issue of a weaker take: "<mic> " followed by this.
std::string_view pastPhrase(Issue issue);

} // namespace talvane

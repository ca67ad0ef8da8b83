#pragma once

#include "Talvane/app/PanelState.hpp"
#include "Talvane/checks/CheckResultState.hpp"
#include "Talvane/fixes/FixStatus.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/checks/Fix.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/Timeline.hpp"
#include "core/diagnosis/VerdictLevel.hpp"
#include "core/history/HistoryEntry.hpp"
#include "core/history/MicRecord.hpp"
#include "core/history/TakeOverview.hpp"
#include "core/measurement/Meters.hpp"
#include "core/measurement/SoundWindow.hpp"
#include "core/measurement/TickStats.hpp"
#include "platform/time/Date.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The fixed states snapshot mode draws. Everything here is made of constants:
// nothing reads the clock, a device or a random source, so two runs draw the
// same pictures on any machine, day or time zone.
namespace talvane::Snapshots {

// One panel fixture: the panel's state and the live values its pictures show.
struct Case {
    PanelState state;
    Meters meters;
    Timeline timeline;
};

using CaseList = std::vector<std::pair<std::string, Case>>;

// The sample microphones.
const DeviceFacts& rubix();
const DeviceFacts& builtin();
const DeviceFacts& air();
const DeviceFacts& max();
const DeviceFacts& phone();
const DeviceFacts& jabra();

// The call application named by its process name.
inline constexpr const char* zoomApp = "zoom";

// 21 October 2026, 14:00:00 on the Gregorian calendar in the local time zone.
Date now();
// The fixed day at hour:minute:00 in the local time zone (the first of two
// repeated times; past a skipped hour, the next time that exists).
Date sampleTime(int hour, int minute);

// Column n of a speech-like talk: bursts of voice whose level follows
// |sin(n/4)|, the last five columns of every 23 almost silent.
// `voiceBase`: the loudest voice; `silence`: the level of a quiet column;
// `restOffset`: its rest, which steps up by n mod 3; `burst`: a louder rest
// on some quiet columns; `clipping`: the loudest columns clip.
struct Talk {
    float voiceBase = 0;
    float silence = 0;
    float restOffset = 0;
    std::optional<float> burst;
    bool clipping = false;

    TickStats tick(int n) const;
};

// Meters of a voice speaking at an active level of `levelDB`.
Meters meters(float levelDB);

// The findings of `issues`, in that order, judged over `meters` for the device
// with access and the other inputs, and nothing else, in the context.
std::vector<Finding> findings(const std::vector<Issue>& issues, const DeviceFacts& device, const Meters& meters,
                              const std::vector<DeviceFacts>& otherInputs = {});
std::vector<Finding> caseFindings(const std::vector<Issue>& issues, const DeviceFacts& device, const Case& fixture,
                                  const std::vector<DeviceFacts>& otherInputs = {});

// What a fixture that listens to a call is made of.
struct Listening {
    float level = 0;
    float floor = -62;
    DeviceFacts device;
    std::optional<std::string> app;
    std::vector<Issue> issues;
    VerdictLevel verdict = VerdictLevel::good;
    std::vector<DeviceFacts> otherInputs;
    bool clipping = false;
    bool bursts = false;
    std::function<void(Meters&)> adjust; // changes the meters before they are judged
};
// The panel listening: the meters, the verdict of the given level with the
// findings of the issues, the top finding's fix (planned without a volume)
// and a full timeline of talk.
Case live(const Listening& listening);

// A finished check of the device made from one observed tick.
CheckOutcome outcome(const DeviceFacts& device, float level, float floor, const std::vector<Issue>& issues,
                     const std::vector<DeviceFacts>& otherInputs = {}, std::optional<float> inputVolume = std::nullopt,
                     const std::function<void(Meters&)>& adjust = {});
// The result card's state for an outcome; with no takes its own outcome is the one take.
CheckResultState checkResult(const CheckOutcome& outcome, std::optional<Fix> fix = std::nullopt,
                             std::optional<CheckOutcome> before = std::nullopt,
                             std::optional<std::vector<CheckOutcome>> takes = std::nullopt);
// The last check of the device as the program keeps it, dated 11:32 of the fixed day.
MicRecord storedRecord(const DeviceFacts& device, float level, float floor, const std::vector<Issue>& issues,
                       std::optional<float> inputVolume);
// The overview strip of a take of `seconds` of talk at `levelDB`: 100 columns
// per whole 5 seconds.
TakeOverview strip(double seconds, float levelDB);
// upper - lower windows in which voices talk nearby.
std::vector<SoundWindow> chatterWindows(int lower, int upper);

void addCase(CaseList& list, std::string name, const Case& fixture);

// Every panel fixture, in the order they are drawn (rebuilt on every call).
CaseList cases();
// The last five: recording, last memo, last call, a scored call, recordings not saved.
CaseList recordingCases();

// One alert bubble.
struct Bubble {
    std::string name; // the image's stem
    Finding finding;
    std::optional<Fix> fix;
    std::optional<FixStatus> status;
    bool notRight = false; // the bubble offers "Not right"
};
// b1 to b5, in order.
std::vector<Bubble> bubbles();

// The recordings folder shown in the sample records (a user that does not exist).
std::string sampleFolder();
// The sample history, newest first: the memo of 13:58, the call of 13:20, the
// check of 11:32, the call of 10:00 and the check of 09:05. Their ids are constant.
std::vector<HistoryEntry> history();
HistoryEntry memoEntry();
HistoryEntry callEntry();

} // namespace talvane::Snapshots

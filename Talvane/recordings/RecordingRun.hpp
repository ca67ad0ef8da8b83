#pragma once

#include "Talvane/recordings/TakeWriter.hpp"
#include "core/checks/TakeTally.hpp"
#include "core/diagnosis/Timeline.hpp"
#include "core/history/HistoryEntry.hpp"
#include "core/history/TakeOverview.hpp"
#include "platform/time/Date.hpp"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace talvane {

// A call that was split into segments (the recording switch changed during
// it): what the whole call has gathered so far. The flags are those of the
// finished segments; the running segment's are added when the call ends.
struct WholeCall {
    Date start;             // the first segment's start
    double startedAt = 0;   // uptime at that start
    TakeTally tally{false}; // every result of the whole call
    bool onSpeakers = false;
    bool tapped = false;
    bool farEndHeard = false;
};

// A call segment or a memo while it runs: its history entry, what it heard and,
// when it records, the writer of its file. It lives on the main thread only.
struct RecordingRun {
    HistoryEntry entry;   // its id names the run
    double startedAt = 0; // uptime when the run began
    std::shared_ptr<TakeWriter> writer;
    bool recorded = false; // a writer was asked for, even if none could be opened
    TakeTally tally{false};
    std::vector<TakeOverview::Bin> points; // one per timeline column, folded at the end
    bool settled = false;                  // the entry is in the history
    bool onSpeakers = false;               // the output counted as speakers at some tick
    bool tapped = false;                   // the far end's audio was tapped for this run
    bool farEndHeard = false;              // and heard at some tick
    std::optional<WholeCall> whole;        // from the first split of the call on
};

// One column of the timeline as a strip point: levels from -60 dB (0) to 0 dB
// (1); the noise is the louder of the background and any other sound.
TakeOverview::Bin stripPoint(const TimelineColumn& column);

// The overview strip of a check take from its timeline columns.
TakeOverview overviewStrip(std::span<const TimelineColumn> columns, double duration);

} // namespace talvane

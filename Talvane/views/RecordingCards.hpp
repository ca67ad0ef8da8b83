#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "core/history/HistoryEntry.hpp"
#include "platform/time/Calendar.hpp"
#include "platform/time/Date.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace talvane {

class IconButton;
class Playback;
class ScoreChip;
class StyledButton;
class SymbolView;
class TakePlayerView;
class TextBlock;

// How one history record reads in the panel, the recordings window and the
// call-ended bubble: pure functions of the record, kept apart from drawing.
namespace EntryWords {

// "Mic check", "Call" or "Recording", then " · " and the call app when there is one.
std::string title(const HistoryEntry& entry);
// The mic, when it started ("Today 11:32 AM") and its length ("0:31"), joined by " · ".
std::string subtitle(const HistoryEntry& entry, Date now, const Calendar& calendar, const Locale& locale);
std::string subtitle(const HistoryEntry& entry, Date now);
// "record.circle", "phone.fill" or "waveform".
std::string symbol(HistoryEntry::Kind kind);

// What stands at the end of the header: the score, a dash when the record was
// too short on voice to score, or nothing while it is still going on.
enum class Score { chip, dash, none };
Score score(const HistoryEntry& entry);
inline constexpr const char* noScoreHelp = "Too little of your voice to score";

// The warning that the far side's voice may have counted: only for a scored
// record heard on speakers without leaving their voice out.
std::optional<std::string> speakersNote(const HistoryEntry& entry);
inline constexpr const char* speakersHelp =
    "Turn on Leave out their voice on speakers in the Panel's \u22ef menu, or use headphones.";

// "Over the whole call. Lost: …." for a scored call that lost points.
std::optional<std::string> scoreLine(const HistoryEntry& entry);
// The card's close button: "Close the call's score" or "Close the recording".
std::string closeLabel(const HistoryEntry& entry);
// The card plays a record that has both its audio and its overview strip.
bool hasPlayer(const HistoryEntry& entry);

} // namespace EntryWords

// The footer's memo button: what it says and whether it can be pressed.
struct RecordButtonContent {
    std::string title;
    std::string symbol;
    bool enabled = true;
    std::string help;
    bool operator==(const RecordButtonContent&) const = default;

    // A running memo can always be stopped; a new one cannot start while a
    // note says why.
    static RecordButtonContent make(bool recording, std::optional<int> seconds, const std::optional<std::string>& note);
};

// The dash of an entry that could have had a score and has none, centred
// where a score chip's number sits.
class NoScoreDash : public QWidget {
public:
    explicit NoScoreDash(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One record's header: its kind symbol, title and subtitle, and its score.
// Read by assistive technology as one element.
class EntryHeader : public QWidget {
public:
    explicit EntryHeader(QWidget* parent = nullptr);
    void set(const HistoryEntry& entry, Date now);

private:
    SymbolView* symbol_;
    TextBlock* title_;
    TextBlock* subtitle_;
    ScoreChip* chip_;
    QWidget* dash_;
};

// "On speakers: their voice may count." with its symbol; takes no room when
// there is nothing to say.
class SpeakersNote : public QWidget {
public:
    explicit SpeakersNote(QWidget* parent = nullptr);
    void set(const HistoryEntry& entry);

private:
    TextBlock* text_;
};

// The panel's card of the last memo or, without one, the last call: its
// header with a close button, the call's lost points, the speakers note, a
// player when its audio is kept, and the way to every recording.
class LastEntryCard : public QWidget {
public:
    // Follows `playback` (which must outlive the card) and calls `actions`.
    LastEntryCard(Playback& playback, PanelActions actions, QWidget* parent = nullptr);

    // `close` is what the close button does (the panel closes the last call
    // or the last memo); `note` says why playing is not possible now.
    void set(const HistoryEntry& entry, const std::optional<std::string>& note, std::function<void()> close, Date now);

private:
    PanelActions actions_;
    std::function<void()> close_;
    EntryHeader* header_;
    IconButton* closeButton_;
    TextBlock* scoreLine_;
    SpeakersNote* speakers_;
    TakePlayerView* player_;
};

// The footer's button that starts and stops a memo.
class RecordButton : public QWidget {
public:
    explicit RecordButton(std::function<void()> toggle, QWidget* parent = nullptr);
    void set(bool recording, std::optional<int> seconds, const std::optional<std::string>& note);

    StyledButton& button() { return *button_; }

private:
    StyledButton* button_;
};

} // namespace talvane

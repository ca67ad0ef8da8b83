#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "core/history/HistoryEntry.hpp"
#include "core/history/TakeOverview.hpp"
#include "platform/text/Uuid.hpp"
#include "platform/time/Date.hpp"

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace talvane {

class AppModel;
class FrameAutosave;
class Playback;
class StyledButton;
class TextBlock;

// How the recordings window reads: pure functions of the archive's values.
namespace RecordingsWords {

// An entry can be played when it has a file and the last rescan could measure it.
bool hasFile(const HistoryEntry& entry, const std::set<Uuid>& missing);
// The line under a card that says what became of its audio, if anything.
std::optional<std::string> statusNote(const HistoryEntry& entry, bool hasFile);
// The card's trash button: it trashes the audio when there is some, else only
// drops the card.
std::string trashLabel(bool hasFile);
// How the player names the entry: "this mic check", "this call", "this recording".
std::string playerWhat(HistoryEntry::Kind kind);
// The entry's strip, or an overview without bins over the entry's length.
TakeOverview overview(const HistoryEntry& entry);
// The folder with the home folder written as "~", or "No folder".
std::string place(const std::optional<std::string>& folder, const std::string& home);
// A byte count the way file managers show file sizes ("1.5 MB").
std::string sizeText(std::int64_t bytes);
// "Kept in ~/Documents/Talvane/recordings · 1.5 MB."
std::string folderLine(const std::optional<std::string>& folder, std::int64_t totalBytes, const std::string& home);
std::string folderLine(const std::optional<std::string>& folder, std::int64_t totalBytes);
// `text` cut in the middle with an ellipsis so that it wraps into at most
// `lines` lines of `width` in `font`; unchanged when it already fits.
QString middleCut(const QString& text, const QFont& font, double width, int lines);

} // namespace RecordingsWords

// Everything the recordings view shows, as plain values.
struct RecordingsValues {
    std::vector<HistoryEntry> entries; // newest first
    std::set<Uuid> missing;
    std::optional<std::string> folder;
    std::int64_t totalBytes = 0;
    std::optional<std::string> trashError;
    std::optional<std::string> note; // why nothing can be played now
    bool operator==(const RecordingsValues&) const = default;
};

// The recordings window's content: every entry of the history as a card (or
// "No recordings yet"), then the folder footer. Off-screen renders build it
// with a Playback, default PanelActions and no-op callbacks, call
// set(values, now) with a fixed date and draw it at any size (600 × 560 by
// default).
class RecordingsView : public QWidget {
public:
    // `trash` removes an entry, `openFolder` shows the folder in the file
    // manager; `playback` must outlive the view.
    RecordingsView(Playback& playback, PanelActions actions, std::function<void(const HistoryEntry&)> trash,
                   std::function<void()> openFolder, QWidget* parent = nullptr);

    // `now` is the date the entries' days are told against.
    void set(const RecordingsValues& values, Date now);
    const RecordingsValues& values() const { return values_; }
    const std::optional<Date>& now() const { return now_; }
    // The window's first content size.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Playback& playback_;
    PanelActions actions_;
    std::function<void(const HistoryEntry&)> trash_;
    RecordingsValues values_;
    std::optional<Date> now_;
    QWidget* empty_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* rows_;
    TextBlock* trashError_;
    QWidget* folderLine_;
};

// The titled window around a RecordingsView of the model's archive. Closing
// only hides it; show() brings the same window back with the entries and
// today's date up to date. Its place and size are kept in the model's settings
// as the user leaves them, and the first show of a later run puts it back
// there, or centres it when that frame is no longer on any screen.
class RecordingsWindow {
public:
    // `now` tells the date of each show (the wall clock unless a test says otherwise).
    RecordingsWindow(
        std::shared_ptr<AppModel> model, PanelActions actions, std::function<Date()> now = [] { return Date::now(); });
    ~RecordingsWindow();
    RecordingsWindow(const RecordingsWindow&) = delete;
    RecordingsWindow& operator=(const RecordingsWindow&) = delete;

    // Shows the window, making it on first use, and raises it.
    void show();
    // The window once shown, else none.
    QWidget* window() const { return window_.get(); }
    RecordingsView* view() const { return view_; }
    // Reads the model again into the view.
    void refresh();

private:
    // The play note, read so that a change of the world or of the memo flag
    // reads the model into the view again.
    std::optional<std::string> followedNote();

    std::shared_ptr<AppModel> model_;
    PanelActions actions_;
    std::function<Date()> now_;
    std::optional<Date> shownAt_;
    std::unique_ptr<QWidget> window_;
    // Declared after the window: it writes the window's last frame as it goes.
    std::unique_ptr<FrameAutosave> autosave_;
    RecordingsView* view_ = nullptr;
    // A change of what the note depends on is awaited.
    bool noteFollowed_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace talvane

#include "Talvane/recordings/Player.hpp"
#include "Talvane/snapshots/Fixtures.hpp"
#include "Talvane/snapshots/Snapshots.hpp"
#include "Talvane/views/BubbleViews.hpp"
#include "Talvane/views/PanelView.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/RecordingsWindow.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QWidget>

namespace talvane::Snapshots {

namespace {

// The recordings window's content at the window's size, with the playback its
// players watch (nothing plays). No layout: the content fills the frame
// exactly, whatever height its list would like.
class RecordingsFrame final : public QWidget {
public:
    RecordingsFrame(const std::vector<HistoryEntry>& entries, const PanelActions& actions, Date now)
        : view_(new RecordingsView(
              playback_, actions, [](const HistoryEntry&) {}, [] {}, this)) {
        setFixedSize(600, 640);
        view_->setGeometry(0, 0, 600, 640);
        RecordingsValues values;
        values.entries = entries;
        // The folder as the archive keeps it: without the final slash.
        std::string folder = sampleFolder();
        if (folder.ends_with('/')) folder.pop_back();
        values.folder = folder;
        view_->set(values, now);
    }

    // The view unobserves the playback as it goes, so it goes first (QWidget
    // would delete it only after the playback).
    ~RecordingsFrame() override { delete view_; }
    RecordingsFrame(const RecordingsFrame&) = delete;
    RecordingsFrame& operator=(const RecordingsFrame&) = delete;

private:
    Playback playback_;
    RecordingsView* view_;
};

} // namespace

Views programViews() {
    Views views;
    views.panel = [](const PanelState& state, LiveMeters& live, const PanelActions& actions, Date now,
                     bool dropdownsOpen, Appearance appearance) -> std::unique_ptr<QWidget> {
        auto panel = std::make_unique<PanelView>(live, actions, MainQueue::shared());
        prepare(*panel, appearance);
        ViewEnvironment::setDropdownsOpen(*panel, dropdownsOpen);
        panel->apply(state, now);
        return panel;
    };
    views.bubble = [](const Bubble& bubble, const PanelActions& actions,
                      Appearance appearance) -> std::unique_ptr<QWidget> {
        BubbleView::Values values{bubble.finding, bubble.fix, bubble.status, actions, [] {}, [] {}, std::nullopt};
        if (bubble.notRight) values.notRight = [] {};
        auto view = std::make_unique<BubbleView>(std::move(values));
        prepare(*view, appearance);
        return view;
    };
    views.callEnded = [](const HistoryEntry& entry, Appearance appearance) -> std::unique_ptr<QWidget> {
        auto* note = new SpeakersNote;
        note->set(entry);
        auto view = std::make_unique<CallEndBubble>(
            entry, [] {}, [] {}, note);
        prepare(*view, appearance);
        return view;
    };
    views.recordings = [](const std::vector<HistoryEntry>& entries, const PanelActions& actions, Date now,
                          Appearance appearance) -> std::unique_ptr<QWidget> {
        auto frame = std::make_unique<RecordingsFrame>(entries, actions, now);
        prepare(*frame, appearance);
        return frame;
    };
    return views;
}

} // namespace talvane::Snapshots

#include "Talvane/snapshots/Snapshots.hpp"
#include "Talvane/views/BubbleViews.hpp"

#include <QWidget>

namespace talvane::Snapshots {

Views programViews() {
    Views views;
    views.bubble = [](const Bubble& bubble, const PanelActions& actions) -> std::unique_ptr<QWidget> {
        BubbleView::Values values{bubble.finding, bubble.fix, bubble.status, actions, [] {}, [] {}, std::nullopt};
        if (bubble.notRight) values.notRight = [] {};
        return std::make_unique<BubbleView>(std::move(values));
    };
    views.callEnded = [](const HistoryEntry& entry) -> std::unique_ptr<QWidget> {
        // A scored call whose far side may have counted carries the speakers
        // note, a view this build does not have yet: no image rather than one
        // without the note.
        const bool needsNote = entry.score && (entry.speakers == HistoryEntry::Speakers::counted ||
                                               entry.speakers == HistoryEntry::Speakers::denied);
        if (needsNote) return nullptr;
        return std::make_unique<CallEndBubble>(
            entry, [] {}, [] {});
    };
    return views;
}

} // namespace talvane::Snapshots

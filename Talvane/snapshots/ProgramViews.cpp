#include "Talvane/snapshots/Snapshots.hpp"
#include "Talvane/views/BubbleViews.hpp"
#include "Talvane/views/PanelView.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QWidget>

namespace talvane::Snapshots {

Views programViews() {
    Views views;
    views.panel = [](const PanelState& state, LiveMeters& live, const PanelActions& actions, Date now,
                     bool dropdownsOpen) -> std::unique_ptr<QWidget> {
        auto panel = std::make_unique<PanelView>(live, actions, MainQueue::shared());
        ViewEnvironment::setDropdownsOpen(*panel, dropdownsOpen);
        panel->apply(state, now);
        return panel;
    };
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

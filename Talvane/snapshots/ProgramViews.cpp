#include "Talvane/snapshots/Snapshots.hpp"
#include "Talvane/views/BubbleViews.hpp"
#include "Talvane/views/PanelView.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QWidget>

namespace talvane::Snapshots {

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
    return views;
}

} // namespace talvane::Snapshots

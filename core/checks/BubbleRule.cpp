/*
 * On each verdict, decides whether the alert bubble shows, hides or stays, using the notified,
 * snoozed and shown state kept in the struct; closing, notRight and endCall clear or extend that
 * state.
 */
#include "core/checks/BubbleRule.hpp"

#include <algorithm>

namespace talvane {

// With a bubble on screen, it stays while the panel is hidden and its issue still has a poor
// finding or is callMic; otherwise it is hidden. With none on screen, the first eligible finding
// not yet notified or snoozed pops up, in verdict order.
BubbleRule::Action BubbleRule::update(const Verdict& verdict, bool panelVisible) {
    const std::vector<Finding> findings = verdict.findings();
    if (shown) {
        const bool stays = !panelVisible && std::ranges::any_of(findings, [&](const Finding& f) {
            return f.issue == *shown && (f.level == VerdictLevel::poor || f.issue == Issue::callMic);
        });
        if (stays) return Action::keep();
        shown.reset();
        return Action::hide();
    }
    std::vector<const Finding*> candidates;
    for (const Finding& f : findings) {
        if (f.level != VerdictLevel::poor && f.issue != Issue::callMic) continue;
        if (notified.contains(f.issue) || snoozed.contains(f.issue)) continue;
        candidates.push_back(&f);
    }
    if (candidates.empty()) return Action::keep();
    if (panelVisible) {
        // Seen in the panel: none of them pops up once it closes.
        for (const Finding* f : candidates) notified.insert(f->issue);
        return Action::keep();
    }
    const Finding& first = *candidates.front();
    notified.insert(first.issue);
    shown = first.issue;
    return Action::show(first);
}

void BubbleRule::closed() { shown.reset(); }

void BubbleRule::notRight() {
    // Whether the issue is snoozed is up to snoozable; the bubble goes away either way.
    if (shown && snoozable(*shown)) snoozed.insert(*shown);
    shown.reset();
}

void BubbleRule::endCall() {
    notified.clear();
    snoozed.clear();
    shown.reset();
}

} // namespace talvane

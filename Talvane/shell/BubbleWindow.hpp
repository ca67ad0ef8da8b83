#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/shell/Placement.hpp"
#include "core/diagnosis/Finding.hpp"
#include "core/history/HistoryEntry.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvane {

class AppModel;
class DispatchQueue;

// The alert bubble: a small card that drops in at the top of a screen when
// something is wrong during a call, or when a call has ended, without the
// panel. At most one is shown; every new bubble replaces the last at once.
//
// The launch owns one for the whole run, sets onClick (show the panel),
// onClose (the bubble rule learns no bubble is shown) and onNotRight (the
// model's not-right handling), and calls:
//   show(finding, model, actions, callerName, anchor) when the bubble rule
//        says show; `anchor` is the panel's (PanelController::anchor), the
//        bubble goes to the screen of the call application's largest window
//        when it is found, else to the anchor's screen;
//   dismiss(true, false) when the rule says hide (ignored for ten seconds
//        after a fix from the bubble, so its result can be read);
//   showCallEnd(entry, anchor, recordings) when a call ends with the panel hidden.
class AlertBubble : public QObject {
public:
    struct Environment {
        std::function<std::vector<Placement::Screen>()> screens;
        // The geometry of the named call application's largest window, in
        // the screens' coordinates; none when it cannot be found.
        std::function<std::optional<QRect>(const std::string& callerName)> callerWindow;
        // Seconds on a clock that never goes back.
        std::function<double()> now;
        std::function<void(QWidget&)> onAllDesktops;
        // Where the live bubble's model changes are followed.
        std::shared_ptr<DispatchQueue> mainQueue;
        // How long a bubble stays after a fix from it, and a call-ended bubble at all.
        double holdSeconds = 10;
        double callEndSeconds = 20;
        static Environment desktop(std::shared_ptr<DispatchQueue> mainQueue);
    };

    static constexpr int fadeInMilliseconds = 200;
    static constexpr int fadeOutMilliseconds = 300;

    explicit AlertBubble(Environment environment);
    ~AlertBubble() override;

    void show(const Finding& finding, std::shared_ptr<AppModel> model, const PanelActions& actions,
              const std::optional<std::string>& callerName, const std::optional<Placement::Anchor>& anchor);
    // `speakersNote`, when given, is the note on a call heard on speakers.
    void showCallEnd(const HistoryEntry& entry, const std::optional<Placement::Anchor>& anchor,
                     std::function<void()> recordings, QWidget* speakersNote = nullptr);
    // Removes the bubble, fading it out when animated. Unless forced, a
    // running hold keeps it.
    void dismiss(bool animated, bool force);
    // Dismisses the bubble after `seconds`; replaces the pending one.
    void scheduleHide(bool force, double seconds);

    std::function<void()> onClick = [] {};
    std::function<void()> onClose = [] {};
    std::function<void()> onNotRight = [] {};

    // The live bubble's pieces, as show() builds them: the actions with the
    // bubble's own fix (it holds the bubble for a while after the fix) and
    // the callbacks that fade the bubble out before they run.
    PanelActions bubbleActions(PanelActions actions);
    struct Callbacks {
        std::function<void()> open, close, notRight;
    };
    Callbacks callbacks();
    // Puts a live bubble's view on the screen of the caller's window, else
    // the anchor's; nothing without an anchor or a screen.
    void showLive(QWidget* view, const std::optional<std::string>& callerName,
                  const std::optional<Placement::Anchor>& anchor);

    // The shown bubble's window; null when none is shown or it is fading out.
    QWidget* window() const { return window_; }
    bool holding() const;

private:
    void cancelHoldEnd();
    void present(QWidget* view, const Placement::Screen& screen, const Placement::Anchor& anchor);
    std::optional<Placement::Screen> callerScreen(const std::optional<std::string>& callerName) const;

    Environment environment_;
    QPointer<QWidget> window_;
    std::optional<double> holdUntil_;
    std::unique_ptr<QTimer> holdEnd_;
};

} // namespace talvane

#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/app/PanelState.hpp"
#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/PanelSections.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "platform/time/Date.hpp"

#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace talvane {

class AccessCard;
class CheckPrompt;
class CheckResultCard;
class DetailsCard;
class ChecksInWords;
class DispatchQueue;
class FindingsCard;
class FixStatusLine;
class IdleExplainer;
class LastEntryCard;
class MicCard;
class PanelFooter;
class PanelHeader;
class SectionMotion;
class TextBlock;
class VerdictHeader;
class VoiceTimeline;

class Divider;

namespace panel {
class MessageSlot;
} // namespace panel

// The floating panel's content: one column of sections over the panel's
// ground, each shown or left out by the rules of PanelSections. The children
// live as long as the panel and are only shown, hidden and given new values,
// so what a child holds for itself (an open list, a drag, an animation)
// survives every new state. Works off screen: snapshots build it with no-op
// actions and apply fixture states.
class PanelView : public QWidget {
public:
    static constexpr int width = 560; // the height follows the content
    static constexpr int padding = 20;
    static constexpr int spacing = 18;     // between sections
    static constexpr int liveSpacing = 12; // between the live section's parts

    // `live` must outlive the panel; `mainQueue` is where the live views
    // schedule their redraws.
    PanelView(LiveMeters& live, PanelActions actions, std::shared_ptr<DispatchQueue> mainQueue,
              QWidget* parent = nullptr);
    ~PanelView() override;

    // Shows `state` as at `now`. The first state is drawn as it is; later
    // ones bring sections in and out on the panel's motion when one of the
    // values the panel follows changed with them (see `Followed`), and at
    // once otherwise. A leaving section
    // gives up its room and its clicks at once and fades out as a picture
    // over the column, so the panel's height follows the new state at once.
    void apply(const PanelState& state, Date now);

    const PanelSections& sections() const { return sections_; }

    // The countdown's seconds count down on a calmer spring of their own, like
    // the score: each number is read as it lands.
    static constexpr Motion::Spring countdownSpring{0.5, 0.85};
    const QVariantAnimation& countdownRoll() const { return countdownRoll_; }

    // What the panel's motion follows: sections come and go on it only in a
    // state where one of these changed (whether it listens, the headline,
    // what the check result says, what the running check asks for, whether
    // the details show). Anything else, a card closed by the user or a memo
    // that ended, changes the panel at once.
    struct Followed {
        bool listening = false;
        std::string headline;
        std::optional<std::string> said;
        std::optional<ReadyCheck::Need> need;
        bool showDetails = false;
        bool operator==(const Followed&) const = default;
    };
    static Followed followed(const PanelState& state, const PanelSections& sections, const Assessment& assessment);

    // The rows of a mic list (the picker, the compare menu): each mic in the
    // order given, with the clearly best one marked.
    static std::vector<MicRowContent> micRows(const std::vector<DeviceFacts>& devices, const PanelState& state,
                                              Date now);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    void applyNotice(const PanelState& state);
    void applyStatus(const PanelState& state, const Assessment& assessment, bool animate);
    void applyCheck(const PanelState& state, Date now, bool animate, bool countdownCounts);
    void applyCountdown(int seconds, bool animate);

    LiveMeters& live_;
    PanelActions actions_;
    PanelSections sections_;
    QWidget* column_;
    PanelHeader* header_;
    VerdictHeader* verdict_;
    panel::MessageSlot* notice_;
    panel::MessageSlot* statusMessage_;
    AccessCard* access_;
    FindingsCard* findings_;
    LastEntryCard* lastEntry_;
    MicCard* micCard_;
    CheckResultCard* result_;
    QWidget* liveSection_;
    VoiceTimeline* timeline_;
    CheckPrompt* prompt_;
    QWidget* countdown_;
    TextBlock* countdownText_;
    QVariantAnimation countdownRoll_;
    // The number the countdown last showed while it was on screen.
    std::optional<int> countdownShown_;
    TextBlock* phaseNote_;
    ChecksInWords* words_;
    FixStatusLine* liveFixLine_;
    QWidget* fixCard_;
    FixStatusLine* fixLine_;
    IdleExplainer* idle_;
    DetailsCard* details_;
    Divider* divider_;
    PanelFooter* footer_;
    SectionMotion* findingsMotion_;
    SectionMotion* lastEntryMotion_;
    SectionMotion* resultMotion_;
    SectionMotion* liveMotion_;
    SectionMotion* idleMotion_;
    SectionMotion* detailsMotion_;
    // What the last state gave of the followed values; none before the first.
    std::optional<Followed> followed_;
};

} // namespace talvane

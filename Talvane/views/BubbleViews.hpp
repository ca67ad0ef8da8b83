#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/fixes/FixStatus.hpp"
#include "core/checks/Fix.hpp"
#include "core/diagnosis/Finding.hpp"
#include "core/history/HistoryEntry.hpp"
#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvane {

class AppModel;
class DispatchQueue;
class LiveTracker;

// What the live bubble shows for given values: a pure function, so the window,
// the snapshot mode and the tests agree.
struct BubbleContent {
    enum class Row {
        empty,   // neither a fix nor "Not right"
        offers,  // the fix button and/or "Not right"
        fixLine, // the fix is being applied
        undo,    // the fix is done and can be undone
    };

    bool finished = false; // a fix was applied and its result is known
    std::string symbol;
    std::string headline;
    std::optional<std::string> actionLine;
    Row row = Row::empty;
    bool fixButton = false;
    bool notRight = false;
    std::optional<std::string> undoTitle;
    std::string accessibleText; // of the clickable text

    static BubbleContent make(const Finding& finding, const std::optional<Fix>& fix,
                              const std::optional<FixStatus>& status, bool offersNotRight);
    // The colour of the icon and the border: green once finished, else the finding's level.
    static QColor accent(bool finished, VerdictLevel level, Appearance appearance);

    bool operator==(const BubbleContent&) const = default;
};

// What the call-ended bubble shows for one call's history entry.
struct CallEndContent {
    std::optional<int> score;
    std::string grade;                       // "Excellent" … "Poor", or "No score"
    std::optional<VerdictLevel> accentLevel; // none: the secondary label colour
    std::string details;                     // app · microphone · duration
    std::optional<std::string> lost;         // what cost the score
    std::string accessibleText;

    static CallEndContent make(const HistoryEntry& entry);
    // Minutes and seconds, rounded to the nearest second: 75.4 → "1:15".
    static std::string duration(double seconds);
    static QColor accent(const std::optional<VerdictLevel>& level, Appearance appearance);

    bool operator==(const CallEndContent&) const = default;
};

// The card both bubbles are drawn on: 300 wide, the content beside a close
// button in the top corner, a translucent rounded ground with a thin border in
// the accent colour.
class BubbleCard : public QWidget {
public:
    static constexpr int width = 300;
    // The corners of the card's outline.
    static constexpr double radius = 14;
    using Accent = std::function<QColor(Appearance)>;

    BubbleCard(Accent accent, std::function<void()> close, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Puts the content beside the close button; called once by each kind of bubble.
    void setContent(QWidget* content);
    void paintEvent(QPaintEvent* event) override;

private:
    Accent accent_;
    QWidget* close_;
};

// The live bubble's card for given values.
class BubbleView : public BubbleCard {
public:
    struct Values {
        Finding finding;
        std::optional<Fix> fix;
        std::optional<FixStatus> status;
        PanelActions actions;
        std::function<void()> open;
        std::function<void()> close;
        std::optional<std::function<void()>> notRight; // none: no "Not right" button
    };

    explicit BubbleView(Values values, QWidget* parent = nullptr);
    const BubbleContent& content() const { return content_; }

private:
    BubbleContent content_;
};

// The live bubble: a BubbleView rebuilt from the model whenever the fix on
// offer, its progress or its result changes.
class LiveBubble : public QWidget {
public:
    struct Values {
        Finding finding;
        std::shared_ptr<AppModel> model;
        PanelActions actions;
        std::function<void()> open;
        std::function<void()> close;
        std::function<void()> notRight;
        // The model's fix generation when the bubble came up: only a fix or
        // undo started after that is this bubble's to show.
        std::int64_t fixGeneration = 0;
    };

    LiveBubble(Values values, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent = nullptr);
    ~LiveBubble() override;

    // The values the model gives now.
    static BubbleView::Values read(const Values& values, const AppModel& model);
    const BubbleView* view() const { return view_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    void rebuild(BubbleView::Values values);

    Values values_;
    std::shared_ptr<LiveTracker> tracker_;
    BubbleView* view_ = nullptr;
};

// The call-ended bubble for one call's entry. The note about a call heard on
// speakers is a view of its own, given here when there is one.
class CallEndBubble : public BubbleCard {
public:
    CallEndBubble(const HistoryEntry& entry, std::function<void()> recordings, std::function<void()> close,
                  QWidget* speakersNote = nullptr, QWidget* parent = nullptr);
    const CallEndContent& content() const { return content_; }

private:
    CallEndContent content_;
};

} // namespace talvane

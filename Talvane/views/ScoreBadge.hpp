#pragma once

#include "Talvane/app/PanelState.hpp"
#include "Talvane/views/Motion.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/history/MicRecord.hpp"
#include "platform/appearance/Appearance.hpp"
#include "platform/time/Calendar.hpp"
#include "platform/time/Date.hpp"

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace talvane {

// How a Call score reads wherever it is shown: the level whose colour it
// takes and its word ("Excellent", "Good", "Fair", "Poor").
namespace ScoreWords {
VerdictLevel level(int value);
std::string word(int value);
} // namespace ScoreWords

// What the verdict header's badge shows.
struct ScoreBadgeContent {
    std::optional<CallScore> score; // none shows a dash
    std::string caption;            // the words under the number
    bool faded = false;             // it no longer describes the mic (or there is none)
    bool operator==(const ScoreBadgeContent&) const = default;
};

// What the badge says, the first rule that applies: nothing without a mic;
// the running check's score so far; a fresh check result's score for this
// mic; the mic's stored score with its date (faded when stale or scoreless);
// else a faded dash, "Not checked".
std::optional<ScoreBadgeContent> badgeContent(const PanelState& state, Date now, const Calendar& calendar,
                                              const Locale& locale);
std::optional<ScoreBadgeContent> badgeContent(const PanelState& state, Date now);

// Whether a mic's stored check no longer describes it: for the mic the panel
// shows, its input volume moved or its sample rate changed since; for any
// other mic only the sample rate decides.
bool recordIsStale(const MicRecord& record, const DeviceFacts& device, const PanelState& state);

// One microphone as the picker and the comparison menu list it.
struct MicRowContent {
    DeviceFacts device;
    std::optional<CallScore> score; // the stored check's score
    bool stale = false;             // the stored check no longer describes the mic
    bool best = false;              // the clearly best mic of the latest day of checks
    std::string detail;             // its kind and when it was checked
    std::optional<Date> checkedAt;

    static MicRowContent make(const DeviceFacts& device, const PanelState& state, Date now, const Calendar& calendar,
                              const Locale& locale);
    static MicRowContent make(const DeviceFacts& device, const PanelState& state, Date now);

    bool operator==(const MicRowContent&) const = default;
};

// "Built-in", "USB", "Bluetooth", "Virtual", "iPhone", "Other".
std::string kindWord(Transport transport);

// Marks the best row: among the fresh scored rows checked on the latest day
// of checks, the top score when it leads the next by more than 4 points.
void rankMicRows(const Calendar& calendar, std::vector<MicRowContent>& rows);

// The big score of the verdict header: the number, or a dash, over a caption.
class ScoreBadge : public QWidget {
public:
    static constexpr double width = 92;
    static constexpr double height = 68;
    // A little slower and calmer than the other views: the number is read as it lands.
    static constexpr Motion::Spring spring{0.5, 0.85};

    explicit ScoreBadge(QWidget* parent = nullptr);

    // Where a caption puts the parts, in points: the badge is `width` by
    // `height` unless the caption needs more; the number's digits stand
    // `digits` high from `numberTop`, the caption's lines start at `captionTop`.
    // `complete` is false when even the widest badge cuts the caption.
    struct Layout {
        double width = 0;
        double height = 0;
        double digits = 0;
        double numberTop = 0;
        double captionTop = 0;
        double captionHeight = 0;
        bool complete = true;
    };
    static Layout arrange(const std::string& caption);

    void set(const ScoreBadgeContent& content);
    const ScoreBadgeContent& content() const { return content_; }

    // The number's colour: the level colour of the score, or the secondary
    // colour without a score or when faded.
    static QColor numberColor(const ScoreBadgeContent& content, Appearance appearance);
    static QString helpText(const std::optional<CallScore>& score, bool faded);
    static QString accessibleText(const ScoreBadgeContent& content);

    // The number's roll from the old value to the new one.
    const QVariantAnimation& roll() const { return roll_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScoreBadgeContent content_;
    bool shown_ = false;
    // The number's change: 0 at the old value, 1 at the new one.
    QVariantAnimation roll_;
    QString previousNumber_;
};

// The small score of a mic row, on a tinted capsule; nothing without a score.
class ScoreChip : public QWidget {
public:
    static constexpr double boxWidth = 34; // at least
    static constexpr double boxHeight = 22;

    explicit ScoreChip(QWidget* parent = nullptr);

    void set(std::optional<CallScore> score, bool stale);

    static QColor color(int value, bool stale, Appearance appearance);
    static QString helpText(int value, bool stale);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<CallScore> score_;
    bool stale_ = false;
};

} // namespace talvane

#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/checks/CheckResultState.hpp"
#include "Talvane/fixes/FixStatus.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "core/diagnosis/Assessment.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace talvane {

class Dropdown;
class FixStatusLine;
class TextBlock;

// What the check result card shows, worked out before any widget is touched.
namespace CheckResultWords {

inline constexpr const char* recheckNote = "Improve on a part runs the check again, so you can see the difference.";
inline constexpr const char* compareSentence = "Try another mic the same way.";

// The headline: how ready the mic is when the check could judge it, else what
// stopped or is missing, else the check's own sentence.
std::string title(const Assessment& assessment, const CheckResultState& result);

// "Earlier check: " and the mic, for a result that is not the one just run
// and knows its mic.
std::optional<std::string> earlierLabel(bool earlier, const CheckResultState& result);

// Under the headline: a judged check offers its fixes on the part rows, so the
// slot only says that improving re-checks (while no fix line shows); any other
// check offers its limit sentence, else its fix.
enum class FixSlot { none, recheckNote, limit, fix };
FixSlot fixSlot(const Assessment& assessment, const CheckResultState& result, bool statusShown);

// One held take with its play and save buttons.
struct TakeLine {
    std::string uid;
    std::string playSymbol;
    std::string playLabel;
    std::string saveLabel;
    std::string text;      // "name: result"
    std::string character; // how it differs from the other take, joined
    bool operator==(const TakeLine&) const = default;
};

// The list of takes: nothing without takes; a single take shows no line of
// its own; lines are disabled while playing is impossible, with the reason.
struct Takes {
    bool shown = false;
    bool choice = false;
    std::vector<TakeLine> lines;
    bool linesEnabled = true;
    std::optional<std::string> note;
    bool compareMenu = false;
    bool operator==(const Takes&) const = default;
};
Takes takes(const CheckResultState& result);

} // namespace CheckResultWords

// The finished check: its headline with the verdict's symbol and a close
// button, the comparison with the check before a fix, the fix or the reason
// there is none, the fix line, and the held takes with the recommendation and
// a menu to check another mic the same way. Every action goes out through the
// panel's actions.
//
// The panel keeps one card alive and calls set() with each new panel state;
// an open comparison menu stays open across updates.
class CheckResultCard : public QWidget {
public:
    struct Values {
        CheckResultState result;
        Assessment assessment; // the result's own assessment
        bool earlier = false;  // an earlier check, not the one just run
        std::optional<FixStatus> status;
        std::vector<MicRowContent> compareRows; // the mics the check can be repeated on
        bool operator==(const Values&) const = default;
    };

    static constexpr double compareListWidth = 360;

    explicit CheckResultCard(PanelActions actions, QWidget* parent = nullptr);

    void set(const Values& values);
    const std::optional<Values>& values() const { return values_; }
    // The comparison menu (hidden when the check has nothing to compare with).
    Dropdown* compareMenu() const { return compare_; }

private:
    void fillBody(const Values& values);
    QWidget* makeTakes(const CheckResultWords::Takes& takes, const CheckResultState& result);
    QWidget* makeCompareRows(const std::function<void()>& close);

    PanelActions actions_;
    std::optional<Values> values_;
    QWidget* earlierSlot_ = nullptr;
    QWidget* symbolSlot_ = nullptr;
    TextBlock* title_ = nullptr;
    QWidget* beforeSlot_ = nullptr;
    QWidget* fixSlot_ = nullptr;
    FixStatusLine* status_ = nullptr;
    QWidget* body_ = nullptr; // everything under the headline
    QWidget* takesBlock_ = nullptr;
    QWidget* takesSlot_ = nullptr;
    QWidget* compareRow_ = nullptr;
    Dropdown* compare_ = nullptr;
};

} // namespace talvane

#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/fixes/FixStatus.hpp"
#include "core/checks/Fix.hpp"
#include "core/diagnosis/Finding.hpp"
#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

class SymbolView;

// The small cards of the panel's status area. Each is kept alive and given
// new values through set(); none keeps state of its own, and every action goes
// out through the panel's actions or the closure it was given.
namespace CardWords {

// The top finding's note under its instruction: the call apps' own noise
// filters handle some of these issues.
inline constexpr const char* filterNote = "Zoom, Teams and Meet filter some of this.";
bool showsFilterNote(Issue issue);

// What the findings card offers under the instruction: the sentence on a
// volume at its end wins over the fix button.
enum class Remedy { none, limit, fix };
Remedy remedy(const std::optional<Fix>& fix, const std::optional<std::string>& limit);

} // namespace CardWords

// The findings after the first, each with its symbol, title and instruction.
// Nothing at all without findings.
class OtherFindings : public QWidget {
public:
    explicit OtherFindings(QWidget* parent = nullptr);
    void set(const std::vector<Finding>& findings);
    const std::vector<Finding>& findings() const { return findings_; }

private:
    std::vector<Finding> findings_;
};

// What to do about the shown findings: the top finding's instruction with its
// fix (or the limit sentence), the fix line, and the other findings under it.
// Nothing at all without findings.
class FindingsCard : public QWidget {
public:
    struct Values {
        std::vector<Finding> findings; // worst first
        std::optional<Fix> fix;        // the top finding's remedy
        std::optional<std::string> limit;
        std::optional<FixStatus> status;
        bool operator==(const Values&) const = default;
    };

    explicit FindingsCard(PanelActions actions, QWidget* parent = nullptr);
    // A new top issue makes the icon bounce once; the same one shown again
    // (or the card appearing) does not.
    void set(const Values& values);

    // The top finding's symbol; none without findings.
    SymbolView* icon() const { return icon_; }

private:
    PanelActions actions_;
    std::optional<Values> values_;
    QWidget* card_ = nullptr;
    SymbolView* icon_ = nullptr;
};

// The panel's general note: a symbol, a title, a sentence and, when it can be
// closed, a close button.
class MessageCard : public QWidget {
public:
    using Tint = std::function<QColor(Appearance)>;
    struct Values {
        std::string symbol;
        std::string title;
        std::string text;
    };

    // Without `close` the card has no close button.
    MessageCard(const Values& values, Tint tint, std::function<void()> close, QWidget* parent = nullptr);
};

// Asks for microphone access.
class AccessCard : public QWidget {
public:
    explicit AccessCard(std::function<void()> allow, QWidget* parent = nullptr);
};

// While nothing is listened to: how listening starts.
class IdleExplainer : public QWidget {
public:
    explicit IdleExplainer(QWidget* parent = nullptr);
};

} // namespace talvane

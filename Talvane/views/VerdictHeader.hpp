#pragma once

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "core/checks/DeviceChoice.hpp"
#include "core/diagnosis/Assessment.hpp"

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QGraphicsOpacityEffect;

namespace talvane {

class IconButton;
class MicPicker;
class MicRing;
class TextBlock;

// What the header's text column holds for one assessment.
struct VerdictHeaderContent {
    enum class NameLine {
        picker,   // the mic's name as the picker of mics
        name,     // the mic's name as plain text (no rows to pick from)
        headline, // no mic: the headline stands in its place
    };
    NameLine nameLine = NameLine::headline;
    std::string name;                  // the mic's name, or the headline
    std::optional<std::string> status; // only with a mic: the status line, with the check's clock
    bool verdictLine = false;          // only with a mic and a level other than idle
    bool operator==(const VerdictHeaderContent&) const = default;

    static VerdictHeaderContent make(const Assessment& assessment, const std::optional<std::string>& clock,
                                     bool hasRows);
};

// The look of the technical-details toggle.
struct DetailsButtonLook {
    std::string symbol;
    std::string label;   // help text and accessible name
    bool tinted = false; // in the desktop's accent colour
    bool operator==(const DetailsButtonLook&) const = default;

    static DetailsButtonLook make(bool on);
};

// The verdict under the mic's name: the assessment's symbol in its level
// colour and the headline, which cross-fades when it changes.
class VerdictLine : public QWidget {
public:
    explicit VerdictLine(QWidget* parent = nullptr);

    void set(const Assessment& assessment);
    const QString& headline() const { return headline_; }
    const std::string& symbol() const { return symbol_; }
    VerdictLevel level() const { return level_; }
    // The old headline is still fading out.
    bool crossFading() const { return !previous_.isEmpty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF textRect(double width) const;

    QString headline_;
    QString previous_; // fading out while the new headline fades in
    std::string symbol_;
    VerdictLevel level_ = VerdictLevel::idle;
    QVariantAnimation fade_; // 0: the previous headline, 1: the new one
};

// The block under the panel's title row: which mic is judged and how it
// sounds. The mic ring with its halo, the mic's name (as the picker of mics
// when there are rows), the status line with the check's clock, the verdict
// line, the score badge and the technical-details toggle.
//
// The panel keeps one header alive and calls set() with each new state; the
// picker's open list and the ring's animations survive updates. The row fades
// in with the panel's motion when the headline or the mic changes.
class VerdictHeader : public QWidget {
public:
    struct Values {
        Assessment assessment;
        const LiveMeters* live = nullptr; // only while the panel listens or checks: drives the halo
        std::optional<std::string> clock; // the running check's elapsed time
        bool showDetails = false;
        std::optional<ScoreBadgeContent> score; // none: no badge
        std::vector<MicRowContent> micRows;     // ranked, one per input
        DeviceChoice choice;
        bool operator==(const Values&) const = default;
    };

    static constexpr int spacing = 14;
    static constexpr int ringSide = 72;

    // Whether a new assessment moves the row: its headline changed, or the
    // uid of its mic (a mic coming or going counts).
    static bool moves(const Assessment& before, const Assessment& after);

    // `root`: the panel's outermost widget, which holds the ring's halo and
    // the picker's open list. `toggleDetails` and `choose` are the panel's
    // actions of those names.
    VerdictHeader(QWidget* root, std::function<void()> toggleDetails, std::function<void(const DeviceChoice&)> choose,
                  QWidget* parent = nullptr);

    void set(const Values& values);
    const std::optional<Values>& values() const { return values_; }
    const VerdictHeaderContent& content() const { return content_; }

    MicRing& ring() const { return *ring_; }
    MicPicker& picker() const { return *picker_; }
    TextBlock& nameText() const { return *name_; }
    TextBlock& statusText() const { return *status_; }
    VerdictLine& verdictLine() const { return *verdict_; }
    ScoreBadge& badge() const { return *badge_; }
    IconButton& detailsButton() const { return *details_; }
    const QVariantAnimation& rowMotion() const { return rowMotion_; }

private:
    void showLinesUnderPicker();

    std::optional<Values> values_;
    VerdictHeaderContent content_;
    MicRing* ring_;
    QWidget* column_;
    MicPicker* picker_;
    TextBlock* name_;
    TextBlock* status_;
    QWidget* verdictRow_;
    VerdictLine* verdict_;
    ScoreBadge* badge_;
    IconButton* details_;
    QGraphicsOpacityEffect* fade_;
    QVariantAnimation rowMotion_; // the column's opacity as the row moves
};

} // namespace talvane

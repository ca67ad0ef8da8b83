#pragma once

#include "Talvane/app/PanelState.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "platform/time/Date.hpp"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace talvane {

// The measured numbers of the technical details, each with the range it
// should be in. A value that is absent leaves its line out.
struct DetailsNumbers {
    std::optional<float> levelDB;
    std::optional<float> floorDB;
    std::optional<float> snrDB;
    std::optional<double> reverb;     // seconds
    std::optional<float> inputVolume; // 0 to 1
    std::optional<CallScore> score;

    // The lines in their order: voice, background, voice over background,
    // echo time, input volume, call score.
    std::vector<std::string> lines() const;

    bool operator==(const DetailsNumbers&) const = default;
};

// "Call score 72 of 100 (Fair)", then ": " and the points lost when any were.
std::string callScoreSentence(const CallScore& score);

// The numbers of a finished check: its summary's, its input volume and score.
DetailsNumbers checkNumbers(const CheckOutcome& outcome, const std::optional<CallScore>& score);

// "Before the fix: voice −31 dB, input 40 %" for the check made before a fix.
std::string beforeTheFix(const CheckOutcome& before);

class ChecksGrid;
class DispatchQueue;
class LiveMeters;
class LiveTracker;
class TextBlock;

// "Technical details": the measured numbers in words with the range each
// should be in. A shown check result gives its own numbers (even while
// listening); while listening the live numbers follow every update, with the
// check grid under them; otherwise a sentence says when numbers appear.
class DetailsCard : public QWidget {
public:
    enum class Shows { check, waiting, live };
    static Shows shows(const PanelState& state);
    // The score the live numbers end with: the verdict header's score when it
    // shows one that still describes the mic.
    static std::optional<CallScore> liveScore(const PanelState& state, Date now);

    static constexpr const char* waitingSentence = "The numbers show while Talvane listens or after a check.";

    DetailsCard(const LiveMeters& live, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent = nullptr);

    void set(const PanelState& state, Date now);

    Shows showing() const { return shows_; }
    // The number lines shown now, with the line on the check before a fix.
    std::vector<std::string> lines() const;

private:
    void showNumbers(const DetailsNumbers& numbers, const std::optional<std::string>& before);

    const LiveMeters& live_;
    std::shared_ptr<LiveTracker> tracker_;
    Shows shows_ = Shows::waiting;
    std::optional<DetailsNumbers> numbers_;
    std::optional<std::string> before_;
    std::vector<std::string> shownLines_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    TextBlock* waiting_;
    ChecksGrid* grid_;
};

} // namespace talvane

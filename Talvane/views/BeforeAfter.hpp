#pragma once

#include "core/checks/CheckOutcome.hpp"
#include "core/diagnosis/PartRating.hpp"

#include <QWidget>

#include <optional>
#include <string>

namespace talvane {

// How a check went before a fix and after it: the two outcomes with their
// short verdicts and the voice gauge, read out as one sentence.
namespace BeforeAfter {

struct Row {
    std::string word;   // "Before" or "After"
    std::string result; // the outcome's short verdict, with " on " and its mic when the mics differ
    VerdictLevel level = VerdictLevel::good; // the finding's, or good without one
    std::optional<int> filled;               // the voice gauge
    std::optional<int> quality;
    bool operator==(const Row&) const = default;
};

inline constexpr const char* gaugeSentence = "More segments: your voice's level suits a call better.";

// The voice rating of one outcome, from its own finding and measures.
PartRating voiceRating(const CheckOutcome& outcome);
Row row(const std::string& word, const CheckOutcome& outcome, bool sameMic);
Row before(const CheckOutcome& before, const CheckOutcome& after);
Row after(const CheckOutcome& before, const CheckOutcome& after);
// What assistive technology reads for the whole block.
std::string accessibleLabel(const CheckOutcome& before, const CheckOutcome& after);

} // namespace BeforeAfter

// The block itself: the "Before" and "After" rows with their gauges and the
// sentence that explains the gauge; one element for assistive technology,
// read as the comparison sentence.
class BeforeAfterView : public QWidget {
public:
    BeforeAfterView(const CheckOutcome& before, const CheckOutcome& after, QWidget* parent = nullptr);
};

} // namespace talvane

#pragma once

#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/SoundRange.hpp"
#include "core/measurement/Meters.hpp"
#include "core/measurement/SoundKind.hpp"

#include <optional>
#include <string>

namespace talvane::Hints {

// The words for a device's sound range: a short word and a sentence.
struct RangeWords {
    std::string word;
    std::string sentence;
    bool operator==(const RangeWords&) const = default;
};

// What the user reads about an issue: its grade, title, hint and action, from
// the current meters and context. The hint always ends with the action.
Finding finding(Issue issue, const Meters& meters, const Context& context);
// The noisy-background finding, graded by the voice over background.
Finding noisy(std::optional<float> snrDB);
RangeWords range(SoundRange range, const DeviceFacts& device);
// The words of the distracting sound the meters name; without one, those of
// the first distraction kind.
const SoundWords& soundWords(const Meters& meters);
const Finding& noAccess();

} // namespace talvane::Hints

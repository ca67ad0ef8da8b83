#pragma once

#include "Talvane/checks/CheckResultState.hpp"

#include <optional>

namespace talvane::testing {

// A finished check on `mic` that heard no voice: no score, fix, limit, parts
// or takes, at the given input volume, and started on the same microphone.
// With no mic it is a check that finished with nothing monitored, measured on
// the stand-in device. Tests set the fields they are about on the copy.
inline CheckResultState checkResultOn(const std::optional<DeviceFacts>& mic,
                                      std::optional<float> volume = std::nullopt) {
    const DeviceFacts measured = mic ? *mic : CheckResultState::fallbackDevice();
    return CheckResultState{.device = mic,
                            .outcome = CheckOutcome(measured, CheckSummary(false, false), volume, 0),
                            .verdict = Verdict::idle(),
                            .said = "Sounds clear.",
                            .callScore = std::nullopt,
                            .before = std::nullopt,
                            .fix = std::nullopt,
                            .limit = std::nullopt,
                            .parts = {},
                            .takes = {},
                            .playing = std::nullopt,
                            .playNote = std::nullopt,
                            .compareChoices = {},
                            .choice = std::nullopt,
                            .startedWith = mic ? std::optional(mic->uid) : std::nullopt};
}

} // namespace talvane::testing

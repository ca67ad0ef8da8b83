#include "Talvane/checks/CheckResultState.hpp"

namespace talvane {

const DeviceFacts& CheckResultState::fallbackDevice() {
    static const DeviceFacts facts{"", "your mic", Transport::other, 48000, 1, false, true};
    return facts;
}

bool CheckResultState::isForOtherMic(const std::optional<std::string>& uid) const {
    const std::optional<std::string> measured = device ? std::optional<std::string>(device->uid) : std::nullopt;
    // An empty uid matches an empty startedWith or measured uid, so such a result never counts as
    // another mic's.
    return uid != startedWith && uid != measured;
}

void CheckResultState::setTakes(const std::vector<CheckOutcome>& outcomes) {
    std::vector<TakeRow> rows;
    rows.reserve(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const CheckOutcome& outcome = outcomes[i];
        TakeRow row{outcome.device.uid, outcome.device.name, outcome.shortWords(), {}};
        // With exactly two outcomes, 1 - i picks the other one: row 0 against outcome 1, row 1
        // against outcome 0.
        if (outcomes.size() == 2) row.character = TakeComparison::character(outcome, outcomes[1 - i]);
        rows.push_back(std::move(row));
    }
    takes = std::move(rows);
    choice = TakeComparison::compare(outcomes);
}

} // namespace talvane

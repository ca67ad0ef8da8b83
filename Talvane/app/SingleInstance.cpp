#include "Talvane/app/SingleInstance.hpp"

#include "platform/distributed/DistributedCenter.hpp"
#include "platform/identity/Identity.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

namespace talvane {

namespace {

// Shared by the waiting code and the answer's observer; every read and write
// of `answered` holds the lock.
struct Answer {
    std::mutex lock;
    bool answered = false;

    bool read() {
        const std::lock_guard guard(lock);
        return answered;
    }
};

} // namespace

bool SingleInstance::handOff(DistributedCenter& center) {
    const std::string object(bundleIdentifier);
    // Holding the name is what makes this copy the running one; a copy that
    // finds it taken has an older copy to ask.
    if (center.claim(object) != DistributedCenter::Claim::queued) return false;

    Answer answer;
    const auto token = center.addObserver(panelShownName, object, [&answer] {
        const std::lock_guard guard(answer.lock);
        answer.answered = true;
    });
    if (!token) return false;
    center.post(showPanelName, object);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(answerTimeout);
    while (!answer.read()) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) break;
        center.wait(std::min(waitSlice, left));
    }
    center.removeObserver(*token);
    return answer.read();
}

void SingleInstance::listen(DistributedCenter& center, std::function<void()> showPanel) {
    const std::string object(bundleIdentifier);
    // The registration lasts as long as the center, that is, the whole run.
    center.addObserver(showPanelName, object, [&center, object, showPanel = std::move(showPanel)] {
        if (showPanel) showPanel();
        center.post(panelShownName, object);
    });
}

} // namespace talvane

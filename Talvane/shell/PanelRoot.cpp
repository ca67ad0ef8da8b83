/*
 * Builds the panel's view on the model's live state and refreshes it: update applies a fresh
 * PanelState inside observation tracking, whose change callback queues the next update on the main
 * queue.
 */
#include "Talvane/shell/PanelRoot.hpp"

#include "Talvane/app/AppModel.hpp"
#include "Talvane/app/PanelState.hpp"
#include "Talvane/views/PanelView.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/observation/Observation.hpp"
#include "platform/time/Date.hpp"

namespace talvane {

PanelRoot::PanelRoot(std::shared_ptr<AppModel> model, PanelActions actions, std::shared_ptr<MainQueue> main)
    : model_(std::move(model)), main_(std::move(main)), view_(new PanelView(model_->live, std::move(actions), main_)) {
    update();
}

PanelRoot::~PanelRoot() = default;

void PanelRoot::update() {
    // A queued update checks this weak copy and does nothing once the root is gone.
    std::weak_ptr<int> alive = alive_;
    observation::withObservationTracking(
        [this] {
            view_->apply(PanelState::forPanel(*model_, model_->pinned.get(), model_->openAtLogin.get()), Date::now());
        },
        [this, alive, main = main_] {
            main->async([this, alive] {
                if (!alive.expired()) update();
            });
        });
}

} // namespace talvane

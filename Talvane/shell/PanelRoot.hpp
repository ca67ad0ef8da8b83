#pragma once

#include "Talvane/app/PanelActions.hpp"

#include <memory>

namespace talvane {

class AppModel;
class MainQueue;
class PanelView;

// Keeps the panel's view in step with the model: it builds the panel's state
// under change tracking, and the first change after that queues one new
// build on the main queue, so a burst of changes gives one update.
class PanelRoot {
public:
    PanelRoot(std::shared_ptr<AppModel> model, PanelActions actions, std::shared_ptr<MainQueue> main);
    ~PanelRoot();
    PanelRoot(const PanelRoot&) = delete;
    PanelRoot& operator=(const PanelRoot&) = delete;

    // The view; whoever shows it (the panel's window) owns it from then on.
    PanelView* view() const { return view_; }
    // Builds the state now and arms the tracking again.
    void update();

private:
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<MainQueue> main_;
    PanelView* view_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace talvane

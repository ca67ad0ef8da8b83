/*
 * Reduces a window's label confidences to one value per kind, and lists every label the rules use.
 */
#include "core/measurement/SoundWindow.hpp"

#include <algorithm>

namespace talvane {

SoundWindow::SoundWindow(std::map<std::string, float> confidences) : confidences(std::move(confidences)) {
    for (SoundKind kind : SoundKinds::allCases) {
        // A kind takes the highest confidence among its labels; with no matching label it stays 0.
        float best = 0;
        for (const std::string& label : SoundKinds::rule(kind).labels) {
            const auto it = this->confidences.find(label);
            if (it != this->confidences.end()) best = std::max(best, it->second);
        }
        byKind[SoundKinds::index(kind)] = best;
    }
}

const std::vector<std::string>& SoundWindow::labels() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (SoundKind kind : SoundKinds::allCases)
            for (const std::string& label : SoundKinds::rule(kind).labels) v.push_back(label);
        // Built once from the labels of every rule, then sorted ascending.
        std::sort(v.begin(), v.end());
        return v;
    }();
    return all;
}

} // namespace talvane

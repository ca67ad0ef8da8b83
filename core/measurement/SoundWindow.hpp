#pragma once

#include "core/measurement/SoundKind.hpp"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace talvane {

// One second of the sound classifier's confidences, reduced to the kinds.
struct SoundWindow {
    // Label confidences below this are not kept.
    static constexpr float keptConfidence = 0.05f;

    std::map<std::string, float> confidences;      // label identifier -> confidence
    bool overVoice = false;                        // the user was speaking during the window
    std::array<float, SoundKinds::count> byKind{}; // each kind's confidence, in case order

    SoundWindow() = default;
    explicit SoundWindow(std::map<std::string, float> confidences);

    // Every label of every rule, ascending: the labels the classifier is asked for.
    static const std::vector<std::string>& labels();

    float confidence(SoundKind kind) const { return byKind[SoundKinds::index(kind)]; }
    bool heard(SoundKind kind) const { return confidence(kind) >= SoundKinds::rule(kind).confidence; }

    // How many of the windows hear the kind. A kind that needs pauses counts 0
    // unless at least one window heard it outside the user's voice.
    template <class Windows>
    static int count(SoundKind kind, const Windows& windows) {
        if (SoundKinds::rule(kind).needsPauses) {
            bool inPause = false;
            for (const SoundWindow& w : windows)
                if (w.heard(kind) && !w.overVoice) {
                    inPause = true;
                    break;
                }
            if (!inPause) return 0;
        }
        int n = 0;
        for (const SoundWindow& w : windows)
            if (w.heard(kind)) ++n;
        return n;
    }

    // The count of every kind (all 0 for no windows).
    template <class Windows>
    static std::map<SoundKind, int> counts(const Windows& windows) {
        std::map<SoundKind, int> result;
        for (SoundKind kind : SoundKinds::allCases) result[kind] = count(kind, windows);
        return result;
    }

    bool operator==(const SoundWindow&) const = default;
};

} // namespace talvane

/*
 * Judges whether enough speech was heard in total, recently or since a mark, and stores sound
 * windows with their counts per kind.
 */
#include "core/measurement/Meters.hpp"

namespace talvane {

namespace {

// An absent window count skips the window test; a present count must be positive.
bool enoughSpeech(double voice, double sure, std::optional<int> windows) {
    return voice >= Meters::speechVoiceSeconds && sure >= Meters::speechSureSeconds && (!windows || *windows > 0);
}

} // namespace

bool Meters::heardSpeech() const { return enoughSpeech(totalVoiceSeconds, totalSureSeconds, totalSpeechWindows); }

bool Meters::speaking() const { return enoughSpeech(recentVoiceSeconds, recentSureSeconds, recentSpeechWindows); }

bool Meters::heardSpeech(const SpeechTotals& since) const {
    std::optional<int> windows;
    // A mark without windows subtracts 0.
    if (totalSpeechWindows) windows = *totalSpeechWindows - since.windows.value_or(0);
    return enoughSpeech(totalVoiceSeconds - since.voice, totalSureSeconds - since.sure, windows);
}

// Counts are built before the move, so windows and counts are both present or both absent.
void Meters::setSounds(std::optional<std::vector<SoundWindow>> windows) {
    if (windows)
        soundCounts = SoundWindow::counts(*windows);
    else
        soundCounts.reset();
    soundWindows = std::move(windows);
}

} // namespace talvane

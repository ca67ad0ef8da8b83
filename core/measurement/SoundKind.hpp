#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// The background sounds the program cares about. Declaration order is the index
// order of SoundWindow::byKind and of every list of kinds.
enum class SoundKind { typing, voices, music, dog, baby, knock, dishes, ringing, siren, appliance, speech };

// Words shown for a distraction sound.
struct SoundWords {
    std::string value;
    std::string title;
    std::string action;

    bool operator==(const SoundWords&) const = default;
};

// Which classifier labels make up a kind and how the kind is judged.
struct SoundRule {
    std::vector<std::string> labels;
    float confidence = 0.5f; // a window hears the kind at or above this
    int windows = 3;         // heard windows that make the kind present
    bool fillsPauses = false;
    bool needsPauses = false; // counts only when heard at least once outside the user's voice
    std::optional<SoundWords> words;

    bool operator==(const SoundRule&) const = default;
};

std::string_view name(SoundKind kind);

template <class Enum>
std::optional<Enum> fromName(std::string_view name);
// Case names match exactly ("Typing" is not a kind).
template <>
std::optional<SoundKind> fromName<SoundKind>(std::string_view name);

namespace SoundKinds {

inline constexpr std::size_t count = 11;

inline constexpr std::array<SoundKind, count> allCases = {
    SoundKind::typing, SoundKind::voices,  SoundKind::music, SoundKind::dog,       SoundKind::baby,  SoundKind::knock,
    SoundKind::dishes, SoundKind::ringing, SoundKind::siren, SoundKind::appliance, SoundKind::speech};

// The kinds whose rule has words, in case order: voices, music.
inline constexpr std::array<SoundKind, 2> distractions = {SoundKind::voices, SoundKind::music};

// The kinds that fill the pauses of the user's speech, in case order.
inline constexpr std::array<SoundKind, 9> fillingPauses = {SoundKind::voices,  SoundKind::music, SoundKind::dog,
                                                           SoundKind::baby,    SoundKind::knock, SoundKind::dishes,
                                                           SoundKind::ringing, SoundKind::siren, SoundKind::appliance};

constexpr std::size_t index(SoundKind kind) { return static_cast<std::size_t>(kind); }

const SoundRule& rule(SoundKind kind);

} // namespace SoundKinds

} // namespace talvane

/*
 * Holds each kind's name and builds the table of classifier rules once, on first use. Names and
 * rules are arrays indexed by the kind's declaration order, so name, fromName and rule all go
 * through SoundKinds::index, and the names array must list the kinds in that order.
 */
#include "core/measurement/SoundKind.hpp"

namespace talvane {

namespace {

// fromName compares against these strings exactly.
constexpr std::array<std::string_view, SoundKinds::count> names = {
    "typing", "voices", "music", "dog", "baby", "knock", "dishes", "ringing", "siren", "appliance", "speech"};

std::array<SoundRule, SoundKinds::count> makeRules() {
    // Starts from the SoundRule defaults: confidence 0.5, 3 windows, pauses not needed and no
    // words.
    auto plain = [](std::vector<std::string> labels, bool fillsPauses) {
        SoundRule r;
        r.labels = std::move(labels);
        r.fillsPauses = fillsPauses;
        return r;
    };
    std::array<SoundRule, SoundKinds::count> rules;
    rules[SoundKinds::index(SoundKind::typing)] = plain({"typing", "typing_computer_keyboard", "typewriter"}, false);

    SoundRule voices = plain({"chatter", "crowd", "babble"}, true);
    // A window hears voices from confidence 0.2, below the 0.5 default.
    voices.confidence = 0.2f;
    voices.words = SoundWords{"Voices", "People are talking nearby", "Move away from them, or use a headset mic."};
    rules[SoundKinds::index(SoundKind::voices)] = voices;

    SoundRule music = plain({"music"}, true);
    music.confidence = 0.6f;
    // Music needs 4 heard windows instead of 3, and at least one of them heard outside the user's
    // voice.
    music.windows = 4;
    music.needsPauses = true;
    music.words = SoundWords{"Music", "Music in the background", "Turn the music or TV down."};
    rules[SoundKinds::index(SoundKind::music)] = music;

    rules[SoundKinds::index(SoundKind::dog)] =
        plain({"dog", "dog_bark", "dog_howl", "dog_bow_wow", "dog_growl", "dog_whimper"}, true);
    rules[SoundKinds::index(SoundKind::baby)] = plain({"baby_crying", "crying_sobbing"}, true);
    rules[SoundKinds::index(SoundKind::knock)] = plain({"knock", "door", "door_slam", "thump_thud"}, true);
    rules[SoundKinds::index(SoundKind::dishes)] =
        plain({"dishes_pots_pans", "cutlery_silverware", "glass_clink"}, true);
    rules[SoundKinds::index(SoundKind::ringing)] =
        plain({"ringtone", "telephone_bell_ringing", "telephone", "alarm_clock", "door_bell"}, true);
    rules[SoundKinds::index(SoundKind::siren)] =
        plain({"siren", "police_siren", "ambulance_siren", "fire_engine_siren", "emergency_vehicle", "car_horn"}, true);
    rules[SoundKinds::index(SoundKind::appliance)] = plain({"vacuum_cleaner", "blender", "hair_dryer"}, true);

    SoundRule speech = plain({"speech", "whispering", "shout", "yell"}, false);
    // Speech counts from a single heard window and does not fill pauses.
    speech.windows = 1;
    rules[SoundKinds::index(SoundKind::speech)] = speech;
    return rules;
}

} // namespace

std::string_view name(SoundKind kind) { return names[SoundKinds::index(kind)]; }

template <>
std::optional<SoundKind> fromName<SoundKind>(std::string_view name) {
    // Linear search over the 11 kinds; an unknown or differently cased name gives nothing.
    for (SoundKind kind : SoundKinds::allCases)
        if (names[SoundKinds::index(kind)] == name) return kind;
    return std::nullopt;
}

const SoundRule& SoundKinds::rule(SoundKind kind) {
    // Built once on first use; a function-local static is safe from any thread.
    static const std::array<SoundRule, count> rules = makeRules();
    return rules[index(kind)];
}

} // namespace talvane

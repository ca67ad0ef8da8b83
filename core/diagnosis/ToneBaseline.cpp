#include "core/diagnosis/ToneBaseline.hpp"

#include "core/diagnosis/Detectors.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace talvane {

namespace {
// Quick to settle on a new microphone, then slow so that one odd call cannot move it much.
constexpr double learningTau = 60;
constexpr double settledTau = 600;
constexpr float cleanSNR = 20;
} // namespace

std::optional<float> ToneBaseline::ready() const {
    if (voiceSeconds >= readySeconds) return balanceDB;
    return std::nullopt;
}

void ToneBaseline::learn(const Meters& meters, double seconds, bool boomyRaised, bool newAudio) {
    if (!newAudio) return;
    // A voice already judged boomy would teach the baseline to accept it.
    if (boomyRaised) return;
    if (!meters.speaking()) return;
    if (!meters.snrDB || !(*meters.snrDB >= cleanSNR)) return;
    if (Detectors::band(meters, std::nullopt) != Band::full) return;
    if (Detectors::backgroundHeard(meters)) return;
    const auto balance = Detectors::bandBalance(meters, 80, 250);
    // A balance over the fixed boomy line is never usual.
    if (!balance || !(*balance < Detectors::boomyDB)) return;

    if (!balanceDB) {
        balanceDB = *balance;
    } else {
        const double tau = voiceSeconds < readySeconds ? learningTau : settledTau;
        const auto alpha = static_cast<float>(std::min(seconds / tau, 1.0));
        balanceDB = *balanceDB + alpha * (*balance - *balanceDB);
    }
    voiceSeconds += seconds;
}

nlohmann::json ToneBaseline::toJSON() const {
    nlohmann::json json{{"voiceSeconds", voiceSeconds}};
    if (balanceDB) json["balanceDB"] = *balanceDB;
    return json;
}

std::optional<ToneBaseline> ToneBaseline::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto seconds = json.find("voiceSeconds");
    if (seconds == json.end() || !seconds->is_number()) return std::nullopt;
    ToneBaseline baseline;
    baseline.voiceSeconds = seconds->get<double>();
    const auto balance = json.find("balanceDB");
    if (balance != json.end() && !balance->is_null()) {
        if (!balance->is_number()) return std::nullopt;
        baseline.balanceDB = balance->get<float>();
    }
    return baseline;
}

} // namespace talvane

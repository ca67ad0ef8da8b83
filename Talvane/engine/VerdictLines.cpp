/*
 * Writes a JSON line for a verdict only when its level, top issue or list of other issues differs
 * from the last one written; meter values ride along but never trigger a line by themselves.
 */
#include "Talvane/engine/VerdictLines.hpp"

#include "core/diagnosis/Detectors.hpp"
#include "platform/json/JsonWriter.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace talvane {
nlohmann::json VerdictLines::decimal(std::optional<double> value, int places) {
    if (!value || !std::isfinite(*value)) return nullptr;
    char buffer[64];
    // Rounds by printing with fixed places and parsing back: 1.236 with two places prints 1.24 and
    // reads back as 1.24.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, places);
    double rounded = 0;
    // A value that cannot be printed or read back becomes null, like a missing or non-finite one.
    if (written.ec != std::errc() || std::from_chars(buffer, written.ptr, rounded).ec != std::errc()) return nullptr;
    // A small negative value rounds to -0, which reads as a stray sign: write 0.
    if (rounded == 0) rounded = 0;
    return rounded;
}

nlohmann::json VerdictLines::measurement(std::optional<float> value) {
    return decimal(value ? std::optional<double>(*value) : std::nullopt, 1);
}

std::optional<std::string> VerdictLines::line(const Verdict& verdict, const Meters& meters, double t) {
    std::string key = std::string(name(verdict.level)) + "|";
    // Without a top issue that slot stays empty, so the key keeps its three parts.
    if (verdict.top) key += name(verdict.top->issue);
    key += "|";
    nlohmann::json also = nlohmann::json::array();
    for (const auto& finding : verdict.also) {
        key += std::string(name(finding.issue)) + ",";
        also.push_back(std::string(name(finding.issue)));
    }
    // A repeat returns nothing, so an unchanged verdict is logged once.
    if (key == last_) return std::nullopt;
    last_ = key;
    const nlohmann::json line = {
        {"event", "verdict"},
        {"t", decimal(t, 2)},
        {"level", std::string(name(verdict.level))},
        {"issue", verdict.top ? nlohmann::json(std::string(name(verdict.top->issue))) : nlohmann::json()},
        {"also", also},
        {"asl", measurement(meters.activeLevelDB)},
        {"floor", measurement(meters.floorDB)},
        {"snr", measurement(meters.snrDB)},
        {"low", measurement(Detectors::bandBalance(meters, 80, 250))},
        {"high", measurement(Detectors::bandBalance(meters, 4000, 9000))},
        {"rt60", measurement(meters.reverbSeconds ? std::optional<float>(static_cast<float>(*meters.reverbSeconds))
                                                  : std::nullopt)},
    };
    return JsonWriter::write(line);
}

} // namespace talvane

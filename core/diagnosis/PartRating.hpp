#pragma once

#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// The three parts of the chain a user can act on.
enum class Part { voice, background, connection };

inline constexpr std::array<Part, 3> allParts{Part::voice, Part::background, Part::connection};

std::string_view name(Part part);
// "Your voice", "Background noise", "Mic & connection".
std::string_view title(Part part);
template <class Enum>
std::optional<Enum> fromName(std::string_view name);
template <>
std::optional<Part> fromName<Part>(std::string_view name);

// One part's rating: a level, a place on a five-segment gauge, a word and a sentence.
struct PartRating {
    Part part = Part::voice;
    VerdictLevel level = VerdictLevel::good;
    std::optional<float> knob; // 0 (worst) to 1 (best); none when nothing was measured
    std::string word;
    std::optional<std::string> sentence;
    std::optional<Finding> finding; // what decided the rating; never stored

    // The rating as records keep it: without its finding.
    PartRating stored() const;
    // Lit segments of the gauge, 1 to 5; none without a knob.
    std::optional<int> segments() const;
    // The segments the gauge fills: a clean background fills one, a noisy one up to five.
    std::optional<int> filled() const;

    // {"knob","level","part","sentence","word"}; "knob" and "sentence" only when present.
    nlohmann::json toJSON() const;
    // "part", "level" and "word" required; "knob" and "sentence" may be missing or null.
    static std::optional<PartRating> fromJSON(const nlohmann::json& json);

    bool operator==(const PartRating&) const = default;
};

} // namespace talvane

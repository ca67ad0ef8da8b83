#pragma once

#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/SoundRange.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

class CheckSummary;

// How well the other side of a call hears the user, as one number from 0 to
// 100, with the factors that cost how much.
struct CallScore {
    // What a loss is charged to. Declaration order is the order of equal losses.
    enum class Factor { loudness, noise, range, echo, distortion };
    static constexpr std::array<Factor, 5> allFactors{Factor::loudness, Factor::noise, Factor::range, Factor::echo,
                                                      Factor::distortion};

    enum class Grade { excellent, good, fair, poor };

    struct Loss {
        Factor factor = Factor::loudness;
        double share = 0; // 0 to 1: the fraction of the score this factor takes away
        bool operator==(const Loss&) const = default;
    };

    int value = 0;
    std::vector<Loss> losses; // the factors that cost more than 0.005, largest first
    // The shares of the distortion issues and of hum, as computed; never stored,
    // so a score read back from JSON has none.
    std::optional<std::map<Issue, double>> issueShares;

    // excellent from 90, good from 75, fair from 60, else poor.
    Grade grade() const;
    // Whether the score already counts this issue's cost.
    bool charges(Issue issue) const;
    // "Background noise −12 · Loudness −4": each loss worth at least a point of what was left.
    std::string why() const;
    // "Lost: " followed by why(), or none when why() is empty.
    std::optional<std::string> lostWords() const;

    // The factor an issue costs, if any.
    static std::optional<Factor> factor(Issue issue);

    // The score from plain measures; none without a voice level and a background ratio.
    static std::optional<CallScore> compute(std::optional<float> levelDB, std::optional<float> snrDB,
                                            std::optional<SoundRange> range, std::optional<double> reverbSeconds,
                                            const std::map<Issue, double>& held,
                                            const std::map<Factor, double>& atLeast);
    // The score of a check, take, call or memo tally on this device.
    static std::optional<CallScore> compute(const CheckSummary& summary, const DeviceFacts& device);

    // {"losses":[{"factor","share"}...],"value"}; issueShares is never written.
    nlohmann::json toJSON() const;
    // Both keys required; an unknown factor makes the score unreadable.
    static std::optional<CallScore> fromJSON(const nlohmann::json& json);

    bool operator==(const CallScore&) const = default;
};

std::string_view name(CallScore::Factor factor);
std::string_view title(CallScore::Factor factor);
std::string_view name(CallScore::Grade grade);
// "Excellent", "Good", "Fair", "Poor".
std::string_view word(CallScore::Grade grade);
VerdictLevel level(CallScore::Grade grade);

template <class Enum>
std::optional<Enum> fromName(std::string_view name);
template <>
std::optional<CallScore::Factor> fromName<CallScore::Factor>(std::string_view name);
template <>
std::optional<CallScore::Grade> fromName<CallScore::Grade>(std::string_view name);

} // namespace talvane

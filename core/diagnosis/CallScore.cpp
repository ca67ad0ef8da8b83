/*
 * Computes a 0 to 100 call score and writes and reads it as JSON. The inputs are voice level,
 * background ratio, sound range, reverberation and how long distortion, echo and hum issues were
 * held. Each factor's loss is a fraction, and the score is 100 times the product of the kept
 * fractions, so losses combine by multiplying rather than by adding. compute() also keeps
 * per-issue shares, which charges() prefers over factor losses. why() turns the sorted losses into
 * point deductions.
 */
#include "core/diagnosis/CallScore.hpp"

#include "core/checks/CheckSummary.hpp"
#include "core/diagnosis/Curve.hpp"
#include "platform/json/JsonFloat.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvane {

namespace {

using Factor = CallScore::Factor;
using Grade = CallScore::Grade;

constexpr std::array<std::string_view, 5> factorNames{"loudness", "noise", "range", "echo", "distortion"};
constexpr std::array<std::string_view, 5> factorTitles{"Loudness", "Background noise", "Sound range", "Echo",
                                                       "Distortion"};
constexpr std::array<std::string_view, 4> gradeNames{"excellent", "good", "fair", "poor"};
constexpr std::array<std::string_view, 4> gradeWords{"Excellent", "Good", "Fair", "Poor"};

// Loss fractions looked up with curveValue: loudness by voice level in dB, with no loss from -32
// to -18; noise by background ratio in dB; echo by reverberation seconds.
constexpr CurvePoint loudnessCurve[] = {{-60, 0.70f}, {-48, 0.40f}, {-38, 0.12f}, {-32, 0},
                                        {-18, 0},     {-12, 0.12f}, {-6, 0.20f}};
constexpr CurvePoint noiseCurve[] = {{0, 0.75f}, {5, 0.60f}, {10, 0.40f}, {20, 0.20f}, {30, 0.12f}, {40, 0}};
constexpr CurvePoint echoCurve[] = {{0.33f, 0}, {0.45f, 0.12f}, {0.60f, 0.25f}, {0.80f, 0.35f}};

struct Weight {
    Issue issue;
    double weight;
};
constexpr Weight distortionWeights[] = {
    {Issue::clipping, 0.5}, {Issue::muffled, 0.2}, {Issue::harsh, 0.12}, {Issue::boomy, 0.12}};
constexpr double echoWeight = 0.12;
constexpr double humWeight = 0.12;
// A loss at or below this is too small to name.
constexpr double listedLoss = 0.005;
// A share of at least this much means the score already counts the issue.
constexpr double chargedShare = 0.06;

double rangeLoss(std::optional<SoundRange> range) {
    if (!range) return 0;
    switch (*range) {
        case SoundRange::phone:
            return 0.45;
        case SoundRange::upTo8:
            return 0.12;
        case SoundRange::upTo12:
            return 0.04;
        case SoundRange::full:
            return 0;
    }
    return 0;
}

// A held share of 20 % costs nothing, 50 % or more the full weight.
double ramp(double held) {
    if (std::isnan(held)) return 0;
    // Example: held 0.35 gives (0.35 - 0.2) / 0.3 = 0.5 of the weight; NaN counts as not held.
    return std::clamp((held - 0.2) / 0.3, 0.0, 1.0);
}

double heldShare(const std::map<Issue, double>& held, Issue issue) {
    const auto it = held.find(issue);
    return it == held.end() ? 0 : it->second;
}

// A double narrowed for a curve lookup without an out-of-range conversion.
float narrow(double x) {
    constexpr double most = std::numeric_limits<float>::max();
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(x, -most, most));
}

// A share read from anywhere, as a fraction the arithmetic can use.
double fraction(double share) { return std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0); }

// The least share a finding of this level stands for.
double floorOf(VerdictLevel level) { return level == VerdictLevel::poor ? 0.4 : 0.12; }

// "−" (U+2212) and " · " (U+00B7) as UTF-8.
constexpr std::string_view minus = "\xE2\x88\x92";
constexpr std::string_view separator = " \xC2\xB7 ";

} // namespace

std::string_view name(Factor factor) { return factorNames.at(static_cast<std::size_t>(factor)); }
std::string_view title(Factor factor) { return factorTitles.at(static_cast<std::size_t>(factor)); }
std::string_view name(Grade grade) { return gradeNames.at(static_cast<std::size_t>(grade)); }
std::string_view word(Grade grade) { return gradeWords.at(static_cast<std::size_t>(grade)); }

VerdictLevel level(Grade grade) {
    switch (grade) {
        case Grade::excellent:
        case Grade::good:
            return VerdictLevel::good;
        case Grade::fair:
            return VerdictLevel::fair;
        case Grade::poor:
            return VerdictLevel::poor;
    }
    return VerdictLevel::poor;
}

template <>
std::optional<Factor> fromName<Factor>(std::string_view text) {
    // Matches through name(), so it accepts exactly the strings name() writes.
    for (Factor factor : CallScore::allFactors)
        if (name(factor) == text) return factor;
    return std::nullopt;
}

template <>
std::optional<Grade> fromName<Grade>(std::string_view text) {
    for (std::size_t i = 0; i < gradeNames.size(); ++i)
        if (gradeNames[i] == text) return static_cast<Grade>(i);
    return std::nullopt;
}

std::optional<Factor> CallScore::factor(Issue issue) {
    switch (issue) {
        case Issue::clipping:
        case Issue::muffled:
        case Issue::boomy:
        case Issue::harsh:
            return Factor::distortion;
        case Issue::narrowband:
            return Factor::range;
        case Issue::tooQuiet:
        case Issue::tooLoud:
            return Factor::loudness;
        case Issue::echoey:
            return Factor::echo;
        case Issue::noisy:
        case Issue::hum:
            return Factor::noise;
        // Issues not listed charge no factor, so charges() is false for them.
        default:
            return std::nullopt;
    }
}

CallScore::Grade CallScore::grade() const {
    if (value >= 90) return Grade::excellent;
    if (value >= 75) return Grade::good;
    if (value >= 60) return Grade::fair;
    return Grade::poor;
}

bool CallScore::charges(Issue issue) const {
    const auto f = factor(issue);
    if (!f) return false;
    // Per-issue shares exist only on a freshly computed score and decide for the distortion issues
    // and hum; other issues, and scores read from JSON, fall back to their factor's losses.
    if (issueShares && !issueShares->empty()) {
        const auto it = issueShares->find(issue);
        if (it != issueShares->end()) return it->second >= chargedShare;
    }
    return std::any_of(losses.begin(), losses.end(),
                       [&](const Loss& loss) { return loss.factor == *f && loss.share >= chargedShare; });
}

std::string CallScore::why() const {
    std::string text;
    double remaining = 100;
    // Each share is taken from what earlier losses left, matching the multiplied score: noise 0.20
    // then range 0.12 give round(100 × 0.20) = 20 and round(80 × 0.12) = 10, so "Background noise
    // −20 · Sound range −10". A loss that rounds to 0 points is skipped but still shrinks
    // remaining.
    for (const Loss& loss : losses) {
        // Shares read back from a stored record can be anything.
        const double share = fraction(loss.share);
        const auto points = static_cast<long>(std::round(remaining * share));
        remaining *= 1 - share;
        if (points <= 0) continue;
        if (!text.empty()) text += separator;
        text += title(loss.factor);
        text += ' ';
        text += minus;
        text += std::to_string(points);
    }
    return text;
}

std::optional<std::string> CallScore::lostWords() const {
    std::string text = why();
    if (text.empty()) return std::nullopt;
    return "Lost: " + text;
}

std::optional<CallScore> CallScore::compute(std::optional<float> levelDB, std::optional<float> snrDB,
                                            std::optional<SoundRange> range, std::optional<double> reverbSeconds,
                                            const std::map<Issue, double>& held,
                                            const std::map<Factor, double>& atLeast) {
    // Without both level and background ratio there is no score at all, not a partial one.
    if (!levelDB || !snrDB) return std::nullopt;

    std::map<Issue, double> shares;
    double kept = 1;
    // Distortion issues combine like the score: clipping held 0.5 (share 0.5) and muffled held
    // 0.35 (0.2 × 0.5 = 0.1) keep 0.5 × 0.9 = 0.45, a distortion loss of 0.55.
    for (const Weight& w : distortionWeights) {
        const double share = w.weight * ramp(heldShare(held, w.issue));
        shares[w.issue] = share;
        kept *= 1 - share;
    }
    // Hum's share goes only into issueShares for charges(); the noise loss comes from the
    // background ratio curve.
    shares[Issue::hum] = humWeight * ramp(heldShare(held, Issue::hum));

    std::array<double, 5> loss{};
    loss[static_cast<std::size_t>(Factor::loudness)] = curveValue(loudnessCurve, *levelDB);
    loss[static_cast<std::size_t>(Factor::noise)] = curveValue(noiseCurve, *snrDB);
    loss[static_cast<std::size_t>(Factor::range)] = rangeLoss(range);
    // A measured reverberation time wins; without one, echo is estimated from how long the echoey
    // issue was held.
    loss[static_cast<std::size_t>(Factor::echo)] = reverbSeconds ? curveValue(echoCurve, narrow(*reverbSeconds))
                                                                 : echoWeight * ramp(heldShare(held, Issue::echoey));
    loss[static_cast<std::size_t>(Factor::distortion)] = 1 - kept;

    double product = 1;
    CallScore score;
    for (Factor f : allFactors) {
        double& l = loss[static_cast<std::size_t>(f)];
        // atLeast can only raise a factor's loss, never lower it, and fraction clamps the floor to
        // 0 to 1.
        if (const auto it = atLeast.find(f); it != atLeast.end()) l = std::max(l, fraction(it->second));
        product *= 1 - l;
        // Losses at or below listedLoss still lower the product but are not listed.
        if (l > listedLoss) score.losses.push_back({f, l});
    }
    // Example: noise 0.20 and range 0.12, all others 0, give 0.80 × 0.88 = 0.704, a value of 70,
    // graded fair.
    score.value = static_cast<int>(std::round(100 * product));
    // stable_sort keeps allFactors order among equal shares.
    std::stable_sort(score.losses.begin(), score.losses.end(),
                     [](const Loss& a, const Loss& b) { return a.share > b.share; });
    score.issueShares = std::move(shares);
    return score;
}

std::optional<CallScore> CallScore::compute(const CheckSummary& summary, const DeviceFacts& device) {
    std::map<Issue, double> held;
    // Only the issues that feed the distortion, echo and hum shares need held fractions.
    for (Issue issue : {Issue::clipping, Issue::muffled, Issue::harsh, Issue::boomy, Issue::echoey, Issue::hum})
        held[issue] = summary.heldFraction(issue);
    const auto findings = summary.findings();
    std::map<Factor, double> atLeast;
    // Each finding sets its factor's loss to at least 0.4 when poor and 0.12 otherwise; when
    // several findings share a factor, the highest floor wins.
    for (const Finding& f : findings)
        if (const auto charged = factor(f.issue)) atLeast[*charged] = std::max(atLeast[*charged], floorOf(f.level));
    auto score = compute(summary.levelDB(), summary.snrDB(), soundRange(device.sampleRate, summary.band()),
                         summary.reverbSeconds(), held, atLeast);
    // When the summary lacks a level or a background ratio, the empty result is returned as is.
    if (!score) return score;
    // A finding that counts is charged at least its floor, also in its own share.
    for (const Finding& f : findings)
        if (const auto it = score->issueShares->find(f.issue); it != score->issueShares->end())
            it->second = std::max(it->second, floorOf(f.level));
    return score;
}

nlohmann::json CallScore::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    for (const Loss& loss : losses)
        list.push_back({{"factor", std::string(name(loss.factor))}, {"share", JsonFloat::value(loss.share)}});
    return {{"value", value}, {"losses", std::move(list)}};
}

std::optional<CallScore> CallScore::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto value = json.find("value");
    const auto list = json.find("losses");
    if (value == json.end() || !value->is_number_integer() || list == json.end() || !list->is_array())
        return std::nullopt;
    // An unsigned value above int's maximum is rejected before get<std::int64_t>(), which cannot
    // hold values past int64's range; the signed check below then bounds the rest to int.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const auto number = value->get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return std::nullopt;
    CallScore score;
    score.value = static_cast<int>(number);
    // One malformed item rejects the whole score rather than dropping only that loss; shares are
    // not clamped here, and why() clamps them when it reads them.
    for (const auto& item : *list) {
        if (!item.is_object()) return std::nullopt;
        const auto f = item.find("factor");
        const auto s = item.find("share");
        if (f == item.end() || !f->is_string() || s == item.end()) return std::nullopt;
        const auto factor = fromName<Factor>(f->get_ref<const std::string&>());
        const auto share = JsonFloat::readDouble(*s);
        if (!factor || !share) return std::nullopt;
        score.losses.push_back({*factor, *share});
    }
    return score;
}

} // namespace talvane

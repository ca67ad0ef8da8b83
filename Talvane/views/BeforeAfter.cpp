#include "Talvane/views/BeforeAfter.hpp"

#include "core/diagnosis/Parts.hpp"
#include "core/diagnosis/SoundRange.hpp"

namespace talvane::BeforeAfter {

PartRating voiceRating(const CheckOutcome& outcome) {
    Verdict verdict;
    verdict.level = outcome.finding ? outcome.finding->level : VerdictLevel::good;
    verdict.top = outcome.finding;
    const PartMeasures measures{outcome.summary.levelDB(), outcome.summary.snrDB(),
                                soundRange(outcome.device.sampleRate, outcome.summary.band())};
    return Parts::rate(Part::voice, verdict, measures, outcome.device);
}

Row row(const std::string& word, const CheckOutcome& outcome, bool sameMic) {
    const PartRating rating = voiceRating(outcome);
    Row r;
    r.word = word;
    r.result = outcome.shortWords();
    if (!sameMic) r.result += " on " + outcome.device.name;
    r.level = outcome.finding ? outcome.finding->level : VerdictLevel::good;
    r.filled = rating.filled();
    r.quality = rating.segments();
    return r;
}

Row before(const CheckOutcome& before, const CheckOutcome& after) {
    return row("Before", before, before.device.uid == after.device.uid);
}

Row after(const CheckOutcome& before, const CheckOutcome& after) {
    return row("After", after, before.device.uid == after.device.uid);
}

std::string accessibleLabel(const CheckOutcome& before, const CheckOutcome& after) {
    return CheckOutcome::compare(before, after);
}

} // namespace talvane::BeforeAfter

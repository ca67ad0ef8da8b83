#pragma once

#include "core/diagnosis/Verdict.hpp"
#include "core/measurement/Meters.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace talvane {

// The "verdict" line of the report file: written only when the verdict's
// identity (level, top issue, further issues in order) differs from the last
// one written. Keys sorted; measurements with one decimal or null; `t` with two.
class VerdictLines {
public:
    // The line to write for this verdict, or nothing when its identity is the last one's.
    std::optional<std::string> line(const Verdict& verdict, const Meters& meters, double t);
    // Forgets the last identity, so the next verdict is written whatever it is.
    void reset() { last_.reset(); }

    // A measurement as these lines write it: one decimal, null when absent or not finite.
    static nlohmann::json measurement(std::optional<float> value);
    // A number rounded to `places` decimals and read back as that decimal (-0
    // written as 0); null when missing or not finite. Every number of the
    // report goes through here.
    static nlohmann::json decimal(std::optional<double> value, int places);

private:
    std::optional<std::string> last_;
};

} // namespace talvane

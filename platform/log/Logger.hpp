#pragma once

#include <string>
#include <string_view>

namespace talvane {

// The program's identity towards the system: the log ident, the prefix of its
// queue labels and what its own audio streams call themselves.
inline constexpr std::string_view bundleIdentifier = "org.talvane.Talvane";

// One category of the program's log. Lines go to syslog with the bundle
// identifier as ident and "[category] " in front of the message.
class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}

    void info(std::string_view message) const;
    void error(std::string_view message) const;

    const std::string& category() const { return category_; }

private:
    std::string category_;
};

} // namespace talvane

#pragma once

#include <string>
#include <string_view>

namespace talvane {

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

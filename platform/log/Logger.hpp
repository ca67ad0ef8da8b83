#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace talvane {

// One category of the program's log. Lines go to syslog with the bundle
// identifier as ident and "[category] " in front of the message.
class Logger {
public:
    enum class Level { info, error };
    // Sees every line as it is logged, on the thread that logs it; it must not
    // log itself. Tests watch a category through it.
    using Observer = std::function<void(Level level, std::string_view category, std::string_view message)>;

    explicit Logger(std::string category) : category_(std::move(category)) {}

    void info(std::string_view message) const;
    void error(std::string_view message) const;

    const std::string& category() const { return category_; }

    // Installs the observer for the whole process (none: lines only go to
    // syslog); returns the one it replaces.
    static Observer observe(Observer observer);

private:
    std::string category_;
};

} // namespace talvane

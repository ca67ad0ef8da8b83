/*
 * Records the messages of one log category while a LogLines object lives. The constructor installs
 * a capturing observer through Logger::observe and keeps what that call returns. The destructor
 * installs that value again. Lines gathered in between sit behind a mutex and are read out only as
 * copies.
 */
#pragma once

#include "platform/log/Logger.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace talvane::testing {

// The lines one category of the log receives while this lives (they still go
// to syslog too).
class LogLines {
public:
    struct Line {
        Logger::Level level;
        std::string message;
    };

    explicit LogLines(std::string category) : category_(std::move(category)) {
        previous_ = Logger::observe([this](Logger::Level level, std::string_view category, std::string_view message) {
            if (category != category_) return;
            std::lock_guard lock(mutex_);
            lines_.push_back(Line{level, std::string(message)});
        });
    }
    ~LogLines() { Logger::observe(std::move(previous_)); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // How many lines of `level` contain `text`.
    std::size_t count(Logger::Level level, const std::string& text) const {
        // Counts over a copy taken under the lock, so a logger adding lines meanwhile never waits
        // for the scan. An empty text matches every line of that level.
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Line& line) {
            return line.level == level && line.message.find(text) != std::string::npos;
        }));
    }

private:
    std::string category_;
    Logger::Observer previous_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

} // namespace talvane::testing

#pragma once

#include "Talvane/app/MonitorState.hpp"
#include "Talvane/engine/VerdictLines.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/measurement/Meters.hpp"
#include "platform/dispatch/Clock.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace talvane {

// The report file of scripted runs: one JSON object per line, keys sorted, each
// with its "event" and "t", the seconds since the report was opened on the
// monotonic clock (two decimals). Without a path, or when the file cannot be
// created, every call does nothing, so callers never ask whether a report runs;
// the program asks failure() once at the start and once at the end, so a
// report that cannot be written is never lost silently.
class Report {
public:
    explicit Report(const std::optional<std::string>& path, std::shared_ptr<Clock> clock = Clock::system());
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Why the report could not be opened, or the first write or close that
    // failed: the path and the system's reason, in words for standard error.
    // A FIFO that nobody reads, and lines a slow reader of one cannot take at
    // once, are not failures: the run goes on without them by design.
    const std::optional<std::string>& failure() const { return failure_; }
    // Ends the report: closes the file (a failed close is a failure too).
    // Later events are dropped.
    void close();

    // Appends one line: the fields with "event" and "t" set (they replace caller
    // fields of the same name). A line that has no JSON form or cannot be
    // written whole is dropped whole.
    void event(const std::string& name, nlohmann::json fields = nlohmann::json::object());
    // "monitoring" with "state" (and "device" and "app" where the state has them).
    void monitoring(const MonitorState& state);
    // "verdict", only when level, top issue or further issues changed.
    void verdict(const Verdict& verdict, const Meters& meters);
    // The next verdict is written even when it repeats the last one.
    void clearLastVerdict() { verdicts_.reset(); }

    // One measurement as written: one decimal, or null.
    static nlohmann::json number(std::optional<float> value);

private:
    double elapsed() const;
    void append(const std::string& line);
    void fail(const char* what, int error);

    std::string path_;
    std::optional<std::string> failure_;
    int fd_ = -1;
    std::shared_ptr<Clock> clock_;
    double start_;
    VerdictLines verdicts_;
};

} // namespace talvane

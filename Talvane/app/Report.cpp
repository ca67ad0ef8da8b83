/*
 * Writes the report of a scripted run as one JSON line per event to a file or FIFO opened without
 * blocking. The constructor opens the path and notes the start time. event stamps each line with
 * its name and the seconds since then, and append writes it whole or takes it back. verdict lets
 * VerdictLines decide whether a line is due. Only the first failure is kept, for failure() to
 * report.
 */
#include "Talvane/app/Report.hpp"

#include "platform/json/JsonWriter.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {

// clock_ is declared before start_, so it is already set when start_ reads it; every "t" counts
// from here.
Report::Report(const std::optional<std::string>& path, std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), start_(clock_->now()) {
    // O_NONBLOCK: a FIFO nobody reads must not hold the run in open() or in a
    // write; a line it cannot take at once is dropped.
    if (!path) return;
    path_ = *path;
    // O_TRUNC makes each run start an empty report, and O_APPEND puts every write at the current
    // end.
    fd_ = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    // ENXIO: a FIFO with no reader yet.
    if (fd_ < 0 && errno != ENXIO) fail("cannot open", errno);
}

Report::~Report() { close(); }

void Report::close() {
    if (fd_ < 0) return;
    // fd_ is cleared before closing, so the destructor after an explicit close() does nothing,
    // even when that close failed.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail("cannot finish writing", errno);
}

void Report::fail(const char* what, int error) {
    // Only the first failure is kept: "cannot open" with ENOENT reads "cannot open the report "
    // plus the path and the system's text.
    if (!failure_) failure_ = std::string(what) + " the report " + path_ + ": " + std::strerror(error);
}

double Report::elapsed() const { return clock_->now() - start_; }

nlohmann::json Report::number(std::optional<float> value) {
    // The float is widened to double, and an absent value stays absent, which the header says is
    // written as null.
    return VerdictLines::decimal(value ? std::optional<double>(*value) : std::nullopt, 1);
}

void Report::append(const std::string& line) {
    const std::string bytes = line + "\n";
    // Where the line starts, so a write that stops halfway can be taken back.
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 is counted as EIO, so the loop cannot spin forever.
            const int error = n < 0 ? errno : EIO;
            // Cuts off the part already written, so the file does not end in half a line; the
            // truncate's result is not checked.
            if (done > 0 && before >= 0) (void)::ftruncate(fd_, before);
            // EAGAIN means a full pipe whose reader is slow: the line is dropped without a
            // failure.
            if (error != EAGAIN) fail("cannot write", error);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void Report::event(const std::string& name, nlohmann::json fields) {
    if (fd_ < 0) return;
    // Fields that are not an object, such as null or an array, are thrown away for an empty
    // object.
    if (!fields.is_object()) fields = nlohmann::json::object();
    fields["event"] = name;
    fields["t"] = VerdictLines::decimal(elapsed(), 2);
    // A value with no JSON form gives no line, and nothing is appended.
    if (auto line = JsonWriter::write(fields)) append(*line);
}

void Report::monitoring(const MonitorState& state) {
    nlohmann::json fields = nlohmann::json::object();
    switch (state.kind) {
        case MonitorState::Kind::idle:
            fields["state"] = "idle";
            break;
        case MonitorState::Kind::noAccess:
            fields["state"] = "noAccess";
            break;
        case MonitorState::Kind::checking:
            fields["state"] = "check";
            fields["device"] = state.device;
            break;
        case MonitorState::Kind::listening:
            // A listening state tied to an app is written as "auto", one without an app as
            // "always".
            fields["state"] = state.app ? "auto" : "always";
            fields["device"] = state.device;
            if (state.app) fields["app"] = *state.app;
            break;
    }
    event("monitoring", std::move(fields));
}

void Report::verdict(const Verdict& verdict, const Meters& meters) {
    if (fd_ < 0) return;
    if (auto line = verdicts_.line(verdict, meters, elapsed())) append(*line);
}

} // namespace talvane

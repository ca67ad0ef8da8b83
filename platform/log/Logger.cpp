/*
 * Sends each line to syslog first, which is opened once under the bundle identifier, and then to
 * the process-wide observer. The call to the observer and its replacement in observe hold the same
 * mutex, so once observe returns, the observer it replaced is no longer called.
 */
#include "platform/log/Logger.hpp"

#include "platform/identity/Identity.hpp"

#include <mutex>
#include <syslog.h>
#include <utility>

namespace talvane {
namespace {

std::mutex observerMutex;
Logger::Observer& observer() {
    static Logger::Observer installed;
    return installed;
}

void emit(Logger::Level level, const std::string& category, std::string_view message) {
    static std::once_flag opened;
    // openlog keeps the pointer it is given, so the ident must outlive every call.
    static const std::string ident(bundleIdentifier);
    std::call_once(opened, [] { openlog(ident.c_str(), LOG_PID, LOG_USER); });
    const int priority = level == Logger::Level::error ? LOG_ERR : LOG_INFO;
    // %.*s prints exactly the view's bytes, because a string_view need not end in a null.
    syslog(priority, "[%s] %.*s", category.c_str(), static_cast<int>(message.size()), message.data());
    std::lock_guard lock(observerMutex);
    if (observer()) observer()(level, category, message);
}

} // namespace

void Logger::info(std::string_view message) const { emit(Level::info, category_, message); }

void Logger::error(std::string_view message) const { emit(Level::error, category_, message); }

Logger::Observer Logger::observe(Observer next) {
    std::lock_guard lock(observerMutex);
    return std::exchange(observer(), std::move(next));
}

} // namespace talvane

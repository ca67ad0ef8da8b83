#include "platform/log/Logger.hpp"

#include "platform/identity/Identity.hpp"

#include <mutex>
#include <syslog.h>

namespace talvane {
namespace {

void emit(int priority, const std::string& category, std::string_view message) {
    static std::once_flag opened;
    // openlog keeps the pointer it is given, so the ident must outlive every call.
    static const std::string ident(bundleIdentifier);
    std::call_once(opened, [] { openlog(ident.c_str(), LOG_PID, LOG_USER); });
    syslog(priority, "[%s] %.*s", category.c_str(), static_cast<int>(message.size()), message.data());
}

} // namespace

void Logger::info(std::string_view message) const { emit(LOG_INFO, category_, message); }

void Logger::error(std::string_view message) const { emit(LOG_ERR, category_, message); }

} // namespace talvane

#include "platform/defaults/UserDefaults.hpp"

#include "platform/files/LineFile.hpp"
#include "platform/json/JsonWriter.hpp"
#include "platform/log/Logger.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {
namespace {

const Logger& log() {
    static const Logger logger("defaults");
    return logger;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes all of `data` to a new file beside `path` and renames it over `path`.
std::optional<std::string> writeAtomically(const std::string& path, const std::string& data) {
    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) return "create " + folder.string() + ": " + ec.message();
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return errnoText("create " + temp);
    std::size_t done = 0;
    while (done < data.size()) {
        const auto n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            auto error = errnoText("write " + temp);
            ::close(fd);
            ::unlink(temp.c_str());
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto error = errnoText("flush " + temp);
        ::unlink(temp.c_str());
        return error;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        auto error = errnoText("rename " + temp);
        ::unlink(temp.c_str());
        return error;
    }
    return std::nullopt;
}

} // namespace

std::string UserDefaults::directory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/talvane";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.config/talvane";
}

std::string UserDefaults::filePath(const std::string& suite, const std::string& folder) {
    return (folder.empty() ? directory() : folder) + "/" + suite + ".json";
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name, const std::string& folder) {
    std::shared_ptr<UserDefaults> store(new UserDefaults(filePath(name, folder)));
    store->load();
    return store;
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::nullopt));
}

bool UserDefaults::removePersistentDomain(const std::string& name, const std::string& folder) {
    const auto path = filePath(name, folder);
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    log().error(errnoText("remove " + path));
    return false;
}

void UserDefaults::load() {
    // Read without waiting: a FIFO in the file's place must not hold the start up.
    const auto read = LineFile::read(*path_);
    if (!read.exists) return; // no file yet: an empty suite
    if (!read.readable) {
        // A file we cannot read (another user's, a FIFO, a folder) is never
        // written over: this run keeps its settings in memory only.
        lastError_ = *path_ + " could not be read; settings are kept for this run only";
        log().error(*lastError_);
        path_.reset();
        return;
    }
    const std::string& text = read.data;
    const auto parsed = JsonWriter::parse(text);
    if (parsed && parsed->is_object()) {
        for (const auto& [key, value] : parsed->items()) values_[key] = value;
        return;
    }
    // Keep what we could not read for the user to look at; start empty.
    const auto aside = *path_ + ".broken";
    if (::rename(path_->c_str(), aside.c_str()) != 0) {
        // The unreadable file stays where it is; writing over it would lose it.
        lastError_ = errnoText("move aside " + *path_);
        log().error(*lastError_);
        path_.reset();
        return;
    }
    lastError_ = *path_ + " could not be read; kept as " + aside;
    log().error(*lastError_);
}

void UserDefaults::save() {
    if (!path_) return;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : values_) object[key] = value;
    const auto text = JsonWriter::write(object);
    if (!text) {
        lastError_ = "a value of " + *path_ + " has no JSON form";
        log().error(*lastError_);
        return;
    }
    if (auto error = writeAtomically(*path_, *text + "\n")) {
        lastError_ = std::move(error);
        log().error(*lastError_);
        return;
    }
    lastError_.reset();
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end() || !it->second.is_string()) return std::nullopt;
    return it->second.get<std::string>();
}

bool UserDefaults::boolean(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return false;
    if (it->second.is_boolean()) return it->second.get<bool>();
    if (it->second.is_number()) return it->second.get<double>() != 0;
    return false;
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    // A value with no JSON form (a NaN, text that is not UTF-8) removes its key,
    // so one bad value neither blocks the file nor leaves a stale one behind.
    if (value.is_null() || !JsonWriter::write(value)) {
        remove(key);
        return;
    }
    values_[key] = std::move(value);
    save();
}

void UserDefaults::remove(const std::string& key) {
    if (values_.erase(key) > 0) save();
}

} // namespace talvane

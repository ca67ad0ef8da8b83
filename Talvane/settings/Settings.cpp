/*
 * Reads and writes the program's settings through one UserDefaults store: each getter reads its
 * key and decodes it, and each saver encodes and sets the key, or removes it when there is no
 * value. The two static factories pick the store. One is the user's suite under the bundle
 * identifier. The other is the report suite, which is removed before it is opened, and which is
 * replaced by an in-memory store when it cannot be removed or opened with a file behind it.
 */
#include "Talvane/settings/Settings.hpp"

#include "core/history/RecordsByDevice.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/log/Logger.hpp"

namespace talvane {

std::shared_ptr<UserDefaults> Settings::standardDefaults(const std::string& folder) {
    return UserDefaults::suite(std::string(bundleIdentifier), folder);
}

std::shared_ptr<UserDefaults> Settings::reportDefaults(const std::string& folder) {
    const std::string suite = std::string(bundleIdentifier) + std::string(reportSuiteSuffix);
    // When the old report suite cannot be removed, the run falls back to memory rather than start
    // from stale values.
    if (!UserDefaults::removePersistentDomain(suite, folder)) return UserDefaults::inMemory();
    auto store = UserDefaults::suite(suite, folder);
    // A suite that could not be read back empty is not the fresh start a
    // scripted run relies on.
    if (!store->path()) return UserDefaults::inMemory();
    return store;
}

bool Settings::notifications() const {
    const auto value = defaults_->object(std::string(Keys::notifications));
    if (!value) return false;
    // A stored Boolean is taken as it is.
    if (value->is_boolean()) return value->get<bool>();
    // A number counts only when it is exactly 1, so a stored 0, 2 or 0.5 reads as false; strings
    // and other JSON kinds fall through to false.
    if (value->is_number()) return value->get<double>() == 1;
    return false;
}

std::map<std::string, MicRecord> Settings::micRecords() const {
    const auto stored = defaults_->object(std::string(Keys::micRecords));
    // An absent key gives an empty map, not an error.
    return stored ? MicRecord::dictionaryFromJSON(*stored) : std::map<std::string, MicRecord>{};
}

void Settings::saveMicRecords(const std::map<std::string, MicRecord>& records) {
    defaults_->set(std::string(Keys::micRecords), MicRecord::dictionaryToJSON(records));
}

std::map<std::string, ToneBaseline> Settings::toneBaselines() const {
    const auto stored = defaults_->object(std::string(Keys::toneBaselines));
    // Decoding the per-device records is left to RecordsByDevice.
    return stored ? RecordsByDevice::decode<ToneBaseline>(*stored) : std::map<std::string, ToneBaseline>{};
}

void Settings::saveToneBaselines(const std::map<std::string, ToneBaseline>& baselines) {
    defaults_->set(std::string(Keys::toneBaselines), RecordsByDevice::encode(baselines));
}

std::optional<InputSwitch> Settings::inputSwitch() const {
    const auto stored = defaults_->object(std::string(Keys::inputSwitch));
    // A stored value that InputSwitch::fromJSON cannot read gives none, the same as an absent key.
    return stored ? InputSwitch::fromJSON(*stored) : std::nullopt;
}

void Settings::saveInputSwitch(const std::optional<InputSwitch>& value) {
    // A value with no stored form removes the key too (the store's rule).
    if (value)
        defaults_->set(std::string(Keys::inputSwitch), value->toJSON());
    else
        defaults_->remove(std::string(Keys::inputSwitch));
}

std::optional<std::string> Settings::recordingsFolder() const {
    auto folder = defaults_->string(std::string(Keys::recordingsFolder));
    // An unset key (none) and an absolute folder such as "/tmp/rec" are returned as they are. An
    // empty string falls through to none without being logged.
    if (!folder || (!folder->empty() && folder->front() == '/')) return folder;
    // A relative folder would be named from wherever the program happens to
    // start, and the history keeps only full paths.
    if (!folder->empty())
        Logger("recording")
            .error("the recordings folder in the settings, \"" + *folder +
                   "\", is not a full path (starting with /); the default folder is used instead");
    return std::nullopt;
}

void Settings::saveRecordingsFolder(const std::optional<std::string>& folder) {
    // Saving none removes the key, so the next read gives none and the default folder is used.
    if (folder)
        defaults_->set(std::string(Keys::recordingsFolder), *folder);
    else
        defaults_->remove(std::string(Keys::recordingsFolder));
}

} // namespace talvane

#pragma once

#include "core/checks/InputSwitch.hpp"
#include "core/diagnosis/ToneBaseline.hpp"
#include "core/history/MicRecord.hpp"
#include "platform/defaults/UserDefaults.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// Typed access to what the program keeps between runs. In report mode the same
// keys live in a suite of their own that is emptied at every start, so a
// scripted run neither sees nor changes the user's settings.
class Settings {
public:
    struct Keys {
        static constexpr std::string_view deviceChoice = "deviceChoice";
        static constexpr std::string_view notifications = "notifications";
        static constexpr std::string_view listenAlways = "listenAlways";
        static constexpr std::string_view recordCalls = "recordCalls";
        static constexpr std::string_view leaveOutFarEnd = "leaveOutFarEnd";
        static constexpr std::string_view hasLaunched = "hasLaunched";
        static constexpr std::string_view dismissedTips = "dismissedTips";
        static constexpr std::string_view inputSwitch = "inputSwitch";
        static constexpr std::string_view toneBaselines = "toneBaselines";
        static constexpr std::string_view micRecords = "micRecords";
        static constexpr std::string_view recordingsFolder = "recordingsFolder";
        // The recordings window's place and size (WindowFrame's JSON form).
        static constexpr std::string_view recordingsWindowFrame = "recordingsWindowFrame";
    };
    // The report-mode suite is the bundle identifier followed by this.
    static constexpr std::string_view reportSuiteSuffix = ".tests";

    explicit Settings(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {}

    // The user's own store: the suite named by the bundle identifier.
    static std::shared_ptr<UserDefaults> standardDefaults(const std::string& folder = {});
    // The report-mode store, emptied first. When its file cannot be removed the
    // run gets a store in memory: a scripted run never writes the user's
    // settings, nor starts from a stale report suite.
    static std::shared_ptr<UserDefaults> reportDefaults(const std::string& folder = {});

    UserDefaults& defaults() const { return *defaults_; }
    const std::shared_ptr<UserDefaults>& store() const { return defaults_; }

    // True only for a stored Boolean, or a number equal to 1 (0 is false);
    // anything else reads as false.
    bool notifications() const;

    // The per-microphone values, by device uid. An entry that does not read is
    // left out; the others stay. Saving stores the whole map, leaving out what
    // has no stored form.
    std::map<std::string, MicRecord> micRecords() const;
    void saveMicRecords(const std::map<std::string, MicRecord>& records);
    std::map<std::string, ToneBaseline> toneBaselines() const;
    void saveToneBaselines(const std::map<std::string, ToneBaseline>& baselines);

    // The default-input switch that may be offered back; none when absent or
    // unreadable. Saving none removes the key.
    std::optional<InputSwitch> inputSwitch() const;
    void saveInputSwitch(const std::optional<InputSwitch>& value);

    // The folder the user chose; none when it is not a full path (an empty or
    // relative one is logged and left out, so the default folder is used).
    std::optional<std::string> recordingsFolder() const;
    void saveRecordingsFolder(const std::optional<std::string>& folder);

private:
    std::shared_ptr<UserDefaults> defaults_;
};

} // namespace talvane

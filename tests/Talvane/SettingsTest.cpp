/*
 * Tests Settings against real and in-memory defaults suites inside a fresh temporary folder: how
 * the notifications value is read, how the report suite is wiped while the standard suite is kept,
 * the fallback when the report suite cannot be wiped, and the recordings folder setting.
 */
#include "Talvane/Settings.hpp"

#include "platform/identity/Identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace talvane {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/talvane-settings-XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(SettingsTest, NotificationsReadTrueOnlyForAnExactBoolean) {
    struct Case {
        nlohmann::json stored;
        bool expected;
    };
    // Only true, false and the integers 1 and 0 count; 2, 1.5, the string "true" and an array all
    // read as off.
    const Case cases[] = {{true, true}, {false, false}, {1, true},       {0, false},
                          {2, false},   {1.5, false},   {"true", false}, {nlohmann::json::array({true}), false}};
    for (const auto& c : cases) {
        auto store = UserDefaults::inMemory();
        store->set("notifications", c.stored);
        EXPECT_EQ(Settings(store).notifications(), c.expected) << c.stored.dump();
    }
    // A missing value reads as off.
    EXPECT_FALSE(Settings(UserDefaults::inMemory()).notifications());
}

TEST_F(SettingsTest, TheReportSuiteIsWipedAndTheStandardOneUntouched) {
    Settings::standardDefaults(dir)->set("listenAlways", true);
    // The report suite's file sits in the folder, named after the bundle identifier with
    // .tests.json.
    const std::string report = dir + "/" + std::string(bundleIdentifier) + ".tests.json";
    std::ofstream(report) << R"({"listenAlways":true,"deviceChoice":"old"})";
    // Opening the report suite wipes what the file held before.
    auto store = Settings::reportDefaults(dir);
    EXPECT_FALSE(store->boolean("listenAlways"));
    EXPECT_FALSE(store->object("deviceChoice"));
    store->set("recordCalls", true);
    EXPECT_EQ(store->path(), report);
    // The standard suite keeps its own value and does not see what was written to the report
    // suite.
    EXPECT_TRUE(Settings::standardDefaults(dir)->boolean("listenAlways"));
    EXPECT_FALSE(Settings::standardDefaults(dir)->object("recordCalls"));
}

TEST_F(SettingsTest, AReportSuiteThatCannotBeWipedGivesAStoreInMemory) {
    // A folder where the suite's file should be cannot be removed as a file.
    const std::string report = dir + "/" + std::string(bundleIdentifier) + ".tests.json";
    std::filesystem::create_directories(report + "/inside");
    auto store = Settings::reportDefaults(dir);
    // No path means the store lives only in memory.
    EXPECT_FALSE(store->path());
    store->set("listenAlways", true);
    EXPECT_TRUE(store->boolean("listenAlways"));
    // The directory in the way is left as it was.
    EXPECT_TRUE(std::filesystem::is_directory(report + "/inside"));
}

TEST_F(SettingsTest, TheRecordingsFolderIsStoredAndRemoved) {
    Settings settings(UserDefaults::suite("s", dir));
    EXPECT_FALSE(settings.recordingsFolder());
    settings.saveRecordingsFolder("/home/me/Talks");
    // A new Settings on the same suite reads the folder back from disk.
    EXPECT_EQ(Settings(UserDefaults::suite("s", dir)).recordingsFolder(), "/home/me/Talks");
    // Saving nullopt removes the value rather than storing an empty one.
    settings.saveRecordingsFolder(std::nullopt);
    EXPECT_FALSE(Settings(UserDefaults::suite("s", dir)).recordingsFolder());
}

} // namespace
} // namespace talvane

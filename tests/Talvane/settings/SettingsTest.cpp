/*
 * Exercises Settings over a UserDefaults store, which is either in memory or a JSON suite file in
 * a temporary folder. The tests cover how each preference reads back, how the report suite is
 * wiped at creation while the standard suite keeps its values, how a recordings folder that is not
 * a full path is rejected and logged, and how stored maps and records are laid out as JSON. Broken
 * entries are checked to cost only themselves.
 */
#include "Talvane/settings/Settings.hpp"

#include "platform/identity/Identity.hpp"
#include "platform/log/Logger.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace talvane {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder, so name must
    // be a writable array.
    void SetUp() override {
        char name[] = "/tmp/talvane-settings-XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

// Only JSON true and the integer 1 read as on; 2, 1.5, the string "true", an array and a missing
// key all read as off.
TEST_F(SettingsTest, NotificationsReadTrueOnlyForAnExactBoolean) {
    struct Case {
        nlohmann::json stored;
        bool expected;
    };
    const Case cases[] = {{true, true}, {false, false}, {1, true},       {0, false},
                          {2, false},   {1.5, false},   {"true", false}, {nlohmann::json::array({true}), false}};
    for (const auto& c : cases) {
        auto store = UserDefaults::inMemory();
        store->set("notifications", c.stored);
        EXPECT_EQ(Settings(store).notifications(), c.expected) << c.stored.dump();
    }
    EXPECT_FALSE(Settings(UserDefaults::inMemory()).notifications());
}

// The report file is written beforehand with stale values; reportDefaults empties it, so none of
// them read back. Its writes go to that file, and the standard suite keeps listenAlways and never
// sees recordCalls.
TEST_F(SettingsTest, TheReportSuiteIsWipedAndTheStandardOneUntouched) {
    Settings::standardDefaults(dir)->set("listenAlways", true);
    // The report suite's file is named after bundleIdentifier with ".tests.json" in the given
    // folder.
    const std::string report = dir + "/" + std::string(bundleIdentifier) + ".tests.json";
    std::ofstream(report) << R"({"listenAlways":true,"deviceChoice":"old"})";
    auto store = Settings::reportDefaults(dir);
    EXPECT_FALSE(store->boolean("listenAlways"));
    EXPECT_FALSE(store->object("deviceChoice"));
    store->set("recordCalls", true);
    EXPECT_EQ(store->path(), report);
    EXPECT_TRUE(Settings::standardDefaults(dir)->boolean("listenAlways"));
    EXPECT_FALSE(Settings::standardDefaults(dir)->object("recordCalls"));
}

TEST_F(SettingsTest, AReportSuiteThatCannotBeWipedGivesAStoreInMemory) {
    // A folder where the suite's file should be cannot be removed as a file.
    const std::string report = dir + "/" + std::string(bundleIdentifier) + ".tests.json";
    // create_directories makes both levels, so the report path is a folder with content that
    // cannot be removed as a file.
    std::filesystem::create_directories(report + "/inside");
    auto store = Settings::reportDefaults(dir);
    // An empty path marks the fallback in-memory store, which still holds values while the folder
    // is left alone.
    EXPECT_FALSE(store->path());
    store->set("listenAlways", true);
    EXPECT_TRUE(store->boolean("listenAlways"));
    EXPECT_TRUE(std::filesystem::is_directory(report + "/inside"));
}

TEST_F(SettingsTest, TheRecordingsFolderIsStoredAndRemoved) {
    Settings settings(UserDefaults::suite("s", dir));
    EXPECT_FALSE(settings.recordingsFolder());
    settings.saveRecordingsFolder("/home/me/Talks");
    // A fresh Settings over the same suite reads the value, which proves it reached the file;
    // saving nullopt removes it.
    EXPECT_EQ(Settings(UserDefaults::suite("s", dir)).recordingsFolder(), "/home/me/Talks");
    settings.saveRecordingsFolder(std::nullopt);
    EXPECT_FALSE(Settings(UserDefaults::suite("s", dir)).recordingsFolder());
}

TEST_F(SettingsTest, ARecordingsFolderThatIsNotAFullPathIsLeftOutAndSaidSo) {
    std::vector<std::string> logged;
    // observe returns the observer it replaced, which is put back at the end.
    const auto previous = Logger::observe([&](Logger::Level level, std::string_view, std::string_view message) {
        if (level == Logger::Level::error) logged.emplace_back(message);
    });
    Settings settings(UserDefaults::suite("s", dir));
    // Each of these is rejected, including "~/rec", which is not expanded, and "rec/"; each logs
    // exactly one error that quotes the folder.
    for (const std::string folder : {"relrec", "./rec", "~/rec", "rec/"}) {
        logged.clear();
        settings.saveRecordingsFolder(folder);
        EXPECT_EQ(settings.recordingsFolder(), std::nullopt) << folder;
        ASSERT_EQ(logged.size(), 1u) << folder;
        EXPECT_NE(logged[0].find("\"" + folder + "\", is not a full path"), std::string::npos) << logged[0];
    }
    logged.clear();
    settings.saveRecordingsFolder("");
    EXPECT_EQ(settings.recordingsFolder(), std::nullopt) << "an empty folder is none";
    EXPECT_TRUE(logged.empty());
    // Restoring matters because the lambda refers to logged, a local that ends with this test.
    Logger::observe(previous);
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

// The inner blocks end each Settings before the next one reads, so values come back from the suite
// file and not from a live object. A fresh suite gives empty maps and no input switch.
TEST_F(SettingsTest, StoredRecordsComeBackFromTheFileAndNoneMeansEmpty) {
    const std::string suite = "org.talvane.Talvane.settings-test";
    {
        Settings fresh(UserDefaults::suite(suite, dir));
        EXPECT_TRUE(fresh.micRecords().empty());
        EXPECT_TRUE(fresh.toneBaselines().empty());
        EXPECT_EQ(fresh.inputSwitch(), std::nullopt);
    }
    const MicRecord record = MicRecord::make(Date{0}, std::nullopt, 48000, {}, std::nullopt);
    const ToneBaseline learned{-3.5f, 130};
    const InputSwitch change{"built-in", "usb"};
    {
        Settings settings(UserDefaults::suite(suite, dir));
        settings.saveMicRecords({{"usb", record}});
        settings.saveToneBaselines({{"usb", learned}, {"new", ToneBaseline{}}});
        settings.saveInputSwitch(change);
    }
    Settings reread(UserDefaults::suite(suite, dir));
    EXPECT_EQ(reread.micRecords(), (std::map<std::string, MicRecord>{{"usb", record}}));
    EXPECT_EQ(reread.toneBaselines(), (std::map<std::string, ToneBaseline>{{"usb", learned}, {"new", ToneBaseline{}}}));
    EXPECT_EQ(reread.inputSwitch(), change);
    // A record without volume or score is stored without those keys.
    const auto stored = reread.defaults().object("micRecords");
    ASSERT_TRUE(stored);
    EXPECT_FALSE((*stored)["usb"].contains("inputVolume"));
    EXPECT_FALSE((*stored)["usb"].contains("score"));
    // The date is stored as the plain number 0.
    EXPECT_EQ((*stored)["usb"]["date"], 0);

    // Saving nullopt removes the key instead of storing null.
    reread.saveInputSwitch(std::nullopt);
    EXPECT_FALSE(reread.defaults().object("inputSwitch"));
}

TEST_F(SettingsTest, ABrokenEntryCostsOnlyItselfAndAnUnstorableOneIsLeftOut) {
    auto store = UserDefaults::inMemory();
    // The Settings is built before the values are set and still sees them, so reads go to the
    // store each time.
    Settings settings(store);
    // The "bad" baseline lacks voiceSeconds, so it is dropped while "usb" survives; the input
    // switch has only one of its fields and reads as none.
    store->set("toneBaselines", {{"usb", {{"balanceDB", -2}, {"voiceSeconds", 10}}}, {"bad", {{"balanceDB", -2}}}});
    store->set("micRecords", {{"usb", {{"date", 0}, {"parts", nlohmann::json::array()}}}});
    store->set("inputSwitch", {{"previousUID", "a"}});
    EXPECT_EQ(settings.toneBaselines(), (std::map<std::string, ToneBaseline>{{"usb", ToneBaseline{-2.0f, 10}}}));
    EXPECT_TRUE(settings.micRecords().empty()) << "a record without its sample rate does not read";
    EXPECT_EQ(settings.inputSwitch(), std::nullopt);

    // A balance that is not a number cannot be stored; the other microphones are.
    settings.saveToneBaselines({{"usb", ToneBaseline{std::nanf(""), 5}}, {"mic", ToneBaseline{-1.0f, 3}}});
    EXPECT_EQ(settings.toneBaselines(), (std::map<std::string, ToneBaseline>{{"mic", ToneBaseline{-1.0f, 3}}}));
}

} // namespace
} // namespace talvane

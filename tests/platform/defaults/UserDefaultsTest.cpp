/*
 * Tests UserDefaults, a JSON key-value store per suite, kept in "<suite>.json" in a folder that
 * defaults to $XDG_CONFIG_HOME/talvane. Each set or remove saves at once through a temporary file
 * renamed into place. A file that does not parse into an object is moved to ".broken" and the
 * suite starts empty, while one that cannot be opened is left untouched and values live only in
 * memory. Each test works in its own mkdtemp folder, removed in TearDown.
 */
#include "platform/defaults/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvane {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
        char name[] = "/tmp/talvane-defaults-XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string read(const std::string& file) const {
        std::ifstream in(dir + "/" + file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        // Sorted so comparisons do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
};

TEST_F(UserDefaultsTest, ValuesRoundTripThroughTheSuiteFile) {
    {
        // Scoped so the store is gone before the folder is inspected.
        auto store = UserDefaults::suite("org.example.App", dir);
        EXPECT_FALSE(store->object("a"));
        store->set("flag", true);
        store->set("uid", "usb/mic");
        store->set("baselines", {{"usbmic", {{"voiceSeconds", 12.5}}}});
        store->set("gone", 1);
        store->remove("gone");
    }
    // Nothing but the suite file is left behind: the temporary files were renamed.
    EXPECT_EQ(files(), std::vector<std::string>{"org.example.App.json"});
    // Keys sorted, compact, "/" escaped as "\/", ending in a newline, and the removed "gone"
    // absent.
    EXPECT_EQ(read("org.example.App.json"),
              R"({"baselines":{"usbmic":{"voiceSeconds":12.5}},"flag":true,"uid":"usb\/mic"})"
              "\n");
    auto again = UserDefaults::suite("org.example.App", dir);
    EXPECT_TRUE(again->boolean("flag"));
    EXPECT_EQ(again->string("uid"), "usb/mic");
    EXPECT_EQ((*again->object("baselines"))["usbmic"]["voiceSeconds"], 12.5);
    EXPECT_FALSE(again->object("gone"));
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAsideAndTheSuiteStartsEmpty) {
    // Nested far deeper than the writer goes: refused on reading, so no save
    // ever tries to write it back.
    const std::string deep = "{\"flag\":true,\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const std::string& content :
         {std::string("{\"flag\": tru"), std::string("[1,2]"), std::string("\"text\""), std::string(), deep}) {
        std::ofstream(dir + "/s.json") << content;
        auto store = UserDefaults::suite("s", dir);
        EXPECT_FALSE(store->boolean("flag")) << content.substr(0, 20);
        EXPECT_TRUE(store->lastError()) << content.substr(0, 20);
        // Moved aside byte for byte.
        EXPECT_EQ(read("s.json.broken"), content);
        store->set("flag", true);
        // The save writes a fresh file holding only the new value.
        EXPECT_EQ(read("s.json"), "{\"flag\":true}\n");
        EXPECT_EQ(read("s.json.broken"), content) << "the kept file is never overwritten by a save";
        std::filesystem::remove(dir + "/s.json");
    }
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsLeftAsItIsAndTheRunKeepsItsValuesInMemory) {
    const std::string path = dir + "/s.json";
    // A FIFO nobody writes (opening it must not wait for a writer) and a folder.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((dir + "/d.json").c_str(), 0755), 0);
    for (const char* suite : {"s", "d"}) {
        auto store = UserDefaults::suite(suite, dir);
        EXPECT_TRUE(store->lastError()) << suite;
        // An empty path() means no file backs the store.
        EXPECT_FALSE(store->path()) << suite;
        store->set("hasLaunched", true);
        EXPECT_TRUE(store->boolean("hasLaunched")) << suite;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(files(), (std::vector<std::string>{"d.json", "s.json"})) << "nothing moved aside or written";

    // A file of another user's (as a sudo run leaves one): read as a user who
    // may not, in a child process, since the tests run as root here.
    std::filesystem::remove(path);
    std::ofstream(path) << R"({"recordCalls":true})";
    ::chmod(path.c_str(), 0600);
    ::chmod(dir.c_str(), 0777);
    const pid_t child = ::fork();
    if (child == 0) {
        // Drops to an unprivileged uid when running as root; exit code 3 marks a failed drop.
        if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
        auto store = UserDefaults::suite("s", dir);
        store->set("hasLaunched", true);
        ::_exit(!store->path() && store->lastError() && store->boolean("hasLaunched") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The other user's file is unchanged.
    EXPECT_EQ(read("s.json"), R"({"recordCalls":true})");
    EXPECT_EQ(files(), (std::vector<std::string>{"d.json", "s.json"}));
}

TEST_F(UserDefaultsTest, AValueWithNoJsonFormRemovesItsKeyAndKeepsTheRest) {
    auto store = UserDefaults::suite("s", dir);
    store->set("level", 3);
    store->set("keep", "yes");
    // NaN has no JSON form, so setting it removes "level" and the save keeps "keep" alone.
    store->set("level", std::nan(""));
    EXPECT_FALSE(store->object("level"));
    EXPECT_EQ(read("s.json"), "{\"keep\":\"yes\"}\n");
}

TEST_F(UserDefaultsTest, BooleansReadAsTheStoreReadsThem) {
    auto store = UserDefaults::inMemory();
    store->set("t", true);
    store->set("one", 1);
    store->set("zero", 0);
    store->set("text", "true");
    EXPECT_TRUE(store->boolean("t"));
    EXPECT_TRUE(store->boolean("one"));
    // Numbers read as true when nonzero, but the string "true" does not count.
    EXPECT_FALSE(store->boolean("zero"));
    EXPECT_FALSE(store->boolean("text"));
    EXPECT_FALSE(store->boolean("absent"));
    EXPECT_FALSE(store->path());
}

TEST_F(UserDefaultsTest, RemovingADomainDeletesItsFileOnly) {
    UserDefaults::suite("a", dir)->set("x", 1);
    UserDefaults::suite("b", dir)->set("x", 1);
    EXPECT_TRUE(UserDefaults::removePersistentDomain("a", dir));
    // Removing a domain with no file also reports success.
    EXPECT_TRUE(UserDefaults::removePersistentDomain("never", dir));
    EXPECT_EQ(files(), std::vector<std::string>{"b.json"});
}

TEST_F(UserDefaultsTest, TheFolderFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // filePath composes $XDG_CONFIG_HOME/talvane/<suite>.json.
    EXPECT_EQ(UserDefaults::filePath("org.talvane.Talvane"), dir + "/talvane/org.talvane.Talvane.json");
    UserDefaults::suite("s")->set("x", 1);
    // A suite without a folder argument creates the talvane subfolder on its first save.
    EXPECT_TRUE(std::filesystem::exists(dir + "/talvane/s.json"));
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace talvane

#include "Talvane/SingleInstance.hpp"
#include "platform/distributed/DistributedCenter.hpp"
#include "tests/desktop/BusTesting.hpp"
#include "tests/desktop/PrivateBus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace talvane {
namespace {

using testing::application;
using testing::PrivateBus;
using testing::pumpUntil;

const std::string bundle = "org.talvane.Talvane";

// The real program on a private session bus, with settings, data and home
// folders of its own and no sound server to reach; its output goes to a log.
class Program {
public:
    Program(const PrivateBus& bus, const std::vector<std::string>& arguments) : log_(bus.folder() + "/talvane.log") {
        const std::string path = std::string(TALVANE_BINARY_DIR) + "/Talvane/talvane";
        std::vector<std::string> args = {path};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const std::map<std::string, std::string> own = {
            {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
            {"HOME", bus.folder()},
            {"XDG_CONFIG_HOME", bus.folder() + "/config"},
            {"XDG_DATA_HOME", bus.folder() + "/data"},
            {"PULSE_SERVER", "unix:" + bus.folder() + "/no-sound-server"},
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (!own.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
        }
        for (const auto& [key, value] : own) env.push_back(std::string(key).append("=").append(value));
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status, or -1 when it did not end normally within `timeout`;
    // the test's event loop runs meanwhile.
    int wait(std::chrono::milliseconds timeout) {
        int status = -1;
        const bool ended = pumpUntil(
            [&] {
                int st = 0;
                if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
                pid_ = -1;
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return true;
            },
            static_cast<int>(timeout.count()));
        return ended ? status : -1;
    }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

// Listens on the bus as a third party: counts both messages of the hand-off.
struct Witness {
    DistributedCenter center;
    int showRequests = 0;
    int panelShown = 0;
    explicit Witness(const PrivateBus& bus) : center(bus.address()) {
        center.addObserver(SingleInstance::showPanelName, bundle, [this] { ++showRequests; });
        center.addObserver(SingleInstance::panelShownName, bundle, [this] { ++panelShown; });
    }
    // Asks whoever listens to show the panel; whether someone answered in time.
    bool ask(int ms) {
        const int before = panelShown;
        center.post(SingleInstance::showPanelName, bundle);
        return pumpUntil([&] { return panelShown > before; }, ms);
    }
};

TEST(SingleInstanceRig, ASecondCopyHandsOffToTheRunningOneAndEndsWithStatusZero) {
    application();
    PrivateBus bus;
    Witness witness(bus);
    Program first(bus, {});
    ASSERT_TRUE(first.started());
    // The first copy answers once its launch is through.
    ASSERT_TRUE(pumpUntil([&] { return witness.ask(200); }, 20000)) << first.log();
    const int requests = witness.showRequests;
    const int answers = witness.panelShown;

    Program second(bus, {});
    EXPECT_EQ(second.wait(std::chrono::seconds(10)), 0) << second.log();
    // The second copy asked once, and the first showed its panel for it.
    EXPECT_EQ(witness.showRequests, requests + 1);
    EXPECT_EQ(witness.panelShown, answers + 1);
    EXPECT_EQ(first.wait(std::chrono::milliseconds(0)), -1) << "the first copy keeps running";
}

TEST(SingleInstanceRig, AReportRunNeitherHoldsTheNameNorAnswersNorHandsOff) {
    application();
    PrivateBus bus;
    Witness witness(bus);
    Program holder(bus, {});
    ASSERT_TRUE(pumpUntil([&] { return witness.ask(200); }, 20000)) << holder.log();
    const int requests = witness.showRequests;

    // With a running copy, a report run still runs to its end by itself.
    const std::string report = bus.folder() + "/report.jsonl";
    Program run(bus, {"--report", report, "--no-panel", "--exit-after", "2"});
    EXPECT_EQ(run.wait(std::chrono::seconds(20)), 0) << run.log();
    EXPECT_EQ(witness.showRequests, requests) << "the report run asked the running copy";
    std::ifstream lines(report);
    std::string line;
    EXPECT_TRUE(std::getline(lines, line) && line.find("\"event\":\"monitoring\"") != std::string::npos) << line;
}

TEST(SingleInstanceRig, AReportRunAloneLeavesTheNameFreeAndAnswersNoOne) {
    application();
    PrivateBus bus;
    Witness witness(bus);
    const std::string report = bus.folder() + "/report.jsonl";
    Program run(bus, {"--report", report, "--no-panel", "--exit-after", "10"});
    ASSERT_TRUE(pumpUntil([&] { return std::ifstream(report).peek() != EOF; }, 20000)) << run.log();
    EXPECT_FALSE(witness.ask(1500));
    DistributedCenter other(bus.address());
    EXPECT_EQ(other.claim(bundle), DistributedCenter::Claim::owned);
}

} // namespace
} // namespace talvane

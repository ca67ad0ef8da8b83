#include "Talvane/app/SingleInstance.hpp"
#include "platform/distributed/DistributedCenter.hpp"
#include "tests/desktop/BusTesting.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/rig/Program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace talvane {
namespace {

using testing::application;
using testing::PrivateBus;
using testing::pumpUntil;

const std::string bundle = "org.talvane.Talvane";

// The real program on the private bus, with home, settings and data folders
// of its own and no sound server to reach (it runs without microphones).
rig::Program start(const PrivateBus& bus, const std::vector<std::string>& arguments) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ::setenv("HOME", bus.folder().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (bus.folder() + "/data").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + bus.folder() + "/no-sound-server").c_str(), 1);
    return rig::Program(bus.folder() + "/config", arguments);
}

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
    rig::Program first = start(bus, {});
    ASSERT_TRUE(first.running());
    // The first copy answers once its launch is through.
    ASSERT_TRUE(pumpUntil([&] { return witness.ask(200); }, 20000));
    const int requests = witness.showRequests;
    const int answers = witness.panelShown;

    rig::Program second = start(bus, {});
    EXPECT_EQ(second.wait(std::chrono::seconds(10)), 0);
    // The second copy asked once, and the first showed its panel for it.
    pumpUntil([&] { return witness.panelShown > answers; }, 2000);
    EXPECT_EQ(witness.showRequests, requests + 1);
    EXPECT_EQ(witness.panelShown, answers + 1);
    // ...and goes on running and answering.
    EXPECT_TRUE(witness.ask(5000));
}

TEST(SingleInstanceRig, AReportRunNeitherHoldsTheNameNorAnswersNorHandsOff) {
    application();
    PrivateBus bus;
    Witness witness(bus);
    rig::Program holder = start(bus, {});
    ASSERT_TRUE(pumpUntil([&] { return witness.ask(200); }, 20000));
    const int requests = witness.showRequests;

    // With a running copy, a report run still runs to its end by itself.
    const std::string report = bus.folder() + "/report.jsonl";
    rig::Program run = start(bus, {"--report", report, "--no-panel", "--exit-after", "2"});
    EXPECT_EQ(run.wait(std::chrono::seconds(20)), 0);
    testing::pumpFor(200);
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
    rig::Program run = start(bus, {"--report", report, "--no-panel", "--exit-after", "10"});
    ASSERT_TRUE(pumpUntil([&] { return std::ifstream(report).peek() != EOF; }, 20000));
    EXPECT_FALSE(witness.ask(1500));
    DistributedCenter other(bus.address());
    EXPECT_EQ(other.claim(bundle), DistributedCenter::Claim::owned);
}

} // namespace
} // namespace talvane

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
    return rig::Program(bus.folder() + "/config", arguments,
                        {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "HOME=" + bus.folder(),
                         "XDG_DATA_HOME=" + bus.folder() + "/data",
                         "PULSE_SERVER=unix:" + bus.folder() + "/no-sound-server"});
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
    // Asks until the running copy answers, then lets the answers to asks it
    // took late come in, so that counts read afterwards are final.
    bool askUntilAnswered() {
        if (!pumpUntil([&] { return ask(2000); }, 60000)) return false;
        for (int seen = -1; seen != panelShown;) {
            seen = panelShown;
            testing::pumpFor(2000);
        }
        return true;
    }
};

TEST(SingleInstanceRig, ASecondCopyHandsOffToTheRunningOneAndEndsWithStatusZero) {
    application();
    PrivateBus bus;
    Witness witness(bus);
    rig::Program first = start(bus, {});
    ASSERT_TRUE(first.running());
    // The first copy answers once its launch is through.
    ASSERT_TRUE(witness.askUntilAnswered());
    const int requests = witness.showRequests;
    const int answers = witness.panelShown;

    rig::Program second = start(bus, {});
    EXPECT_EQ(second.wait(std::chrono::seconds(60)), 0);
    // The second copy asked once, and the first showed its panel for it.
    pumpUntil([&] { return witness.panelShown > answers; }, 30000);
    EXPECT_EQ(witness.showRequests, requests + 1);
    EXPECT_EQ(witness.panelShown, answers + 1);
    // ...and goes on running and answering.
    EXPECT_TRUE(witness.ask(30000));
}

TEST(SingleInstanceRig, AReportRunNeitherHoldsTheNameNorAnswersNorHandsOff) {
    application();
    PrivateBus bus;
    Witness witness(bus);
    rig::Program holder = start(bus, {});
    ASSERT_TRUE(witness.askUntilAnswered());
    const int requests = witness.showRequests;

    // With a running copy, a report run still runs to its end by itself.
    const std::string report = bus.folder() + "/report.jsonl";
    rig::Program run = start(bus, {"--report", report, "--no-panel", "--exit-after", "2"});
    EXPECT_EQ(run.wait(std::chrono::seconds(60)), 0);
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
    // It runs until the test has asked and claimed.
    rig::Program run = start(bus, {"--report", report, "--no-panel", "--exit-after", "600"});
    ASSERT_TRUE(pumpUntil([&] { return std::ifstream(report).peek() != EOF; }, 60000));
    EXPECT_FALSE(witness.ask(1500));
    DistributedCenter other(bus.address());
    EXPECT_EQ(other.claim(bundle), DistributedCenter::Claim::owned);
}

} // namespace
} // namespace talvane

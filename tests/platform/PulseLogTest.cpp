#include "platform/soundserver/pulse/PulseLog.hpp"

#include "platform/soundserver/pulse/PulseConnection.hpp"
#include "tests/support/LogLines.hpp"

#include <gtest/gtest.h>
#include <pulse/def.h>
#include <pulse/error.h>

#include <thread>

using namespace std::chrono_literals;

namespace talvane::hal {
namespace {

using Level = Logger::Level;
using testing::LogLines;

TEST(PulseLog, aFailureRepeatingAtAudioRateIsLoggedOnceAndCountedWhenItStops) {
    LogLines log("soundserver");
    RepeatedFailure reads("reading from usbmic failed");
    reads.succeeded(); // nothing failed yet: nothing to tell
    for (int i = 0; i < 500; ++i) reads.failed(PA_ERR_BADSTATE);
    reads.succeeded();
    reads.succeeded();
    reads.failed(PA_ERR_KILLED); // a new run of failures is told again
    reads.succeeded();           // with no repeats, nothing to count

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, std::string("reading from usbmic failed: ") + pa_strerror(PA_ERR_BADSTATE));
    EXPECT_EQ(lines[1].message, "reading from usbmic failed: failed 499 more times before it worked again");
    EXPECT_EQ(lines[2].message, std::string("reading from usbmic failed: ") + pa_strerror(PA_ERR_KILLED));
    for (const auto& line : lines) EXPECT_EQ(line.level, Level::error);
}

TEST(PulseLog, aServerThatIsNotThereIsLoggedOnceHoweverOftenItIsTried) {
    LogLines log("soundserver");
    PulseConnection connection("unix:/nonexistent/talvane/native", "talvane-test", 200ms);
    EXPECT_FALSE(connection.waitForFirstAnswer(3s));
    // The next two tries come 250 ms and 750 ms after the first.
    std::this_thread::sleep_for(PulseConnection::retryInterval * 4);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count(Level::error, "cannot reach the sound server"), 1u);
    // A write that cannot reach it is told as well.
    EXPECT_NE(connection.setSourceMute("usbmic", true), 0);
    EXPECT_EQ(log.count(Level::error, "muting or unmuting an input failed"), 1u);
}

} // namespace
} // namespace talvane::hal

#include "platform/notifications/Notifier.hpp"

#include "tests/desktop/BusTesting.hpp"
#include "tests/desktop/PrivateBus.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace talvane {
namespace {

using testing::application;
using testing::PrivateBus;
using testing::pumpFor;
using testing::pumpUntil;
using testing::StandInNotificationServer;

// The first and third requests share the identifier "issue.tooQuiet", so the third must carry the
// id the server answered for the first as its replacesID. The second has its own identifier, so it
// starts fresh with 0 and must get a different id back.
TEST(Notifier, ShowsAsTalvaneAndReplacesTheLastNotificationWithTheSameIdentifier) {
    application();
    PrivateBus bus;
    StandInNotificationServer server(bus.address(), {QStringLiteral("body")});
    Notifier notifier(bus.address());
    // Given together, so the third must wait for the server's answer to the first.
    notifier.deliver({"issue.tooQuiet", "Too quiet", "Move closer."});
    notifier.deliver({"issue.muted", "Muted", "Unmute it."});
    notifier.deliver({"issue.tooQuiet", "Too quiet", "Move closer still."});
    // pumpUntil returns false if the count is never reached, and ASSERT ends the test there, so
    // calls[2] below is never read out of range.
    ASSERT_TRUE(pumpUntil([&] { return server.calls.size() == 3; }));

    const auto& calls = server.calls;
    for (const auto& call : calls) {
        // Every call carries the same fixed fields, whatever its content: the signature, the
        // application name, no actions and an expiry of -1.
        EXPECT_EQ(call.signature, "susssasa{sv}i");
        EXPECT_EQ(call.appName, "Talvane");
        EXPECT_TRUE(call.actions.isEmpty());
        EXPECT_EQ(call.expireTimeout, -1);
    }
    EXPECT_EQ(calls[0].replacesID, 0u);
    EXPECT_EQ(calls[0].summary, "Too quiet");
    EXPECT_EQ(calls[0].body, "Move closer.");
    EXPECT_EQ(calls[1].replacesID, 0u);
    EXPECT_NE(calls[1].answeredID, calls[0].answeredID);
    EXPECT_EQ(calls[2].replacesID, calls[0].answeredID);
    EXPECT_EQ(calls[2].body, "Move closer still.");
}

// A server that lists body-markup gets <, > and & in the body turned into entity references. A
// server that lists only body gets the same text unchanged.
TEST(Notifier, EscapesTheBodyOnlyForAServerThatReadsMarkup) {
    application();
    struct Case {
        QStringList capabilities;
        std::string body;
    };
    for (const Case& c :
         {Case{{QStringLiteral("body"), QStringLiteral("body-markup")}, "&lt;b&gt;Mic&lt;/b&gt; &amp; Co"},
          Case{{QStringLiteral("body")}, "<b>Mic</b> & Co"}}) {
        // Each case gets a fresh bus and server, so one case's capabilities cannot carry over into
        // the next.
        PrivateBus bus;
        StandInNotificationServer server(bus.address(), c.capabilities);
        Notifier notifier(bus.address());
        notifier.deliver({"issue.callMic", "<b>Mic</b> & Co", "<b>Mic</b> & Co"});
        ASSERT_TRUE(pumpUntil([&] { return server.calls.size() == 1; }));
        EXPECT_EQ(server.calls[0].body, c.body);
        // The summary is plain text for every server.
        EXPECT_EQ(server.calls[0].summary, "<b>Mic</b> & Co");
    }
}

// pumpFor gives the first delivery time to fail while no server exists. A replacesID of 0 on the
// shown call confirms the dropped request left no earlier id behind.
TEST(Notifier, WithoutAServerARequestIsDroppedAndTheNextOneStillGoesOut) {
    application();
    PrivateBus bus;
    Notifier notifier(bus.address());
    notifier.deliver({"issue.muted", "Muted", "dropped"});
    pumpFor(300);

    StandInNotificationServer server(bus.address(), {QStringLiteral("body")});
    notifier.deliver({"issue.muted", "Muted", "shown"});
    ASSERT_TRUE(pumpUntil([&] { return server.calls.size() == 1; }));
    EXPECT_EQ(server.calls[0].body, "shown");
    EXPECT_EQ(server.calls[0].replacesID, 0u);
}

TEST(Notifier, WithoutABusARequestIsDroppedAndOnceOneIsThereTheNextGoesOut) {
    application();
    PrivateBus bus;
    // The address names a socket path under the bus's folder that does not exist yet, so the first
    // delivery has nothing to connect to.
    const std::string missing = bus.folder() + "/missing";
    Notifier notifier("unix:path=" + missing);
    notifier.deliver({"issue.muted", "Muted", "dropped"});
    pumpFor(300);

    // The same address now leads to a bus with a server on it. Requests go
    // out one at a time in order, so a request that had been kept rather
    // than dropped would be the first the server sees.
    std::filesystem::create_symlink(bus.folder() + "/bus", missing);
    StandInNotificationServer server(bus.address(), {QStringLiteral("body")});
    notifier.deliver({"issue.muted", "Muted", "shown"});
    ASSERT_TRUE(pumpUntil([&] { return server.calls.size() == 1; }));
    EXPECT_EQ(server.calls[0].body, "shown");
}

} // namespace
} // namespace talvane

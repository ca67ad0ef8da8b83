/*
 * Exercises AudioDevices queries and commands, and InputControlsListener, against HalFixture, a
 * fake sound server. In the fake, the test creates devices and per-element controls, then changes
 * them, removes them or makes their reads and writes fail. Each AudioDevices call reads or writes
 * through the fake, and failures surface as AudioError, which thrown catches so the test can
 * compare status and description. The cases cover transport mapping, device facts and their
 * fallbacks, aggregate resolution, loudspeaker detection, mute, volume reading, setting and
 * stepping, the default input and listener registration.
 */
#include "capture/AudioDevices.hpp"

#include "capture/AudioError.hpp"
#include "capture/InputControlsListener.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <cmath>
#include <limits>

using namespace talvane;
using namespace talvane::hal;

using AudioDevicesTest = talvane::testing::HalFixture;

namespace {
// Runs `body` and gives the AudioError it throws.
template <class F>
std::optional<AudioError> thrown(F body) {
    // Any other exception type passes through; a body that returns normally gives nullopt.
    try {
        body();
    } catch (const AudioError& error) {
        return error;
    }
    return std::nullopt;
}
} // namespace

TEST_F(AudioDevicesTest, MapsTransportCodes) {
    const std::pair<std::uint32_t, Transport> cases[] = {
        {fourCC("bltn"), Transport::builtIn},
        {fourCC("usb "), Transport::usb},
        {fourCC("blue"), Transport::bluetooth},
        {fourCC("blea"), Transport::bluetooth},
        {fourCC("virt"), Transport::virtual_},
        {fourCC("grup"), Transport::aggregate},
        {fourCC("fgrp"), Transport::aggregate},
        {fourCC("ccwd"), Transport::continuity},
        {fourCC("ccwl"), Transport::continuity},
        {fourCC("hdmi"), Transport::other},
        {0, Transport::other},
    };
    // Each code is checked both through the direct mapping and on a device carrying it; codes not
    // listed here, and 0, fall to other.
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(AudioDevices::transportFromCode(code), expected) << codeText(code);
        EXPECT_EQ(AudioDevices::transport(input("dev" + codeText(code), {1}, code)), expected);
    }
    const auto unreadable = input("unreadable");
    // A device whose transport cannot be read also counts as other.
    hw->remove(unreadable, address(Selector::transportType));
    EXPECT_EQ(AudioDevices::transport(unreadable), Transport::other);
}

TEST_F(AudioDevicesTest, FactsOfADeviceWithTheirFallbacks) {
    const auto mic = input("usb-mic", {1, 1}, TransportCode::usb);
    EXPECT_EQ(AudioDevices::facts(mic),
              (DeviceFacts{"usb-mic", "usb-mic name", Transport::usb, 48000, 2, false, true}));

    // Without a readable name, the facts fall back to the UID as the name; an isAlive of 0 marks
    // the device not alive, while an unreadable isAlive counts as alive.
    hw->remove(mic, address(Selector::name));
    hw->set(mic, address(Selector::isAlive), std::uint32_t{0});
    auto facts = AudioDevices::facts(mic);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->name, "usb-mic");
    EXPECT_FALSE(facts->alive);
    hw->failReads(mic, address(Selector::isAlive), StatusCode::unspecified);
    EXPECT_TRUE(AudioDevices::facts(mic)->alive); // unreadable counts as alive

    // A rate that cannot be a rate reads as unknown.
    for (double rate :
         {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // A rate of 0, a negative rate, NaN or infinity gives 0 in the facts and nullopt from
        // nominalSampleRate.
        hw->set(mic, address(Selector::nominalSampleRate), rate);
        EXPECT_EQ(AudioDevices::facts(mic)->sampleRate, 0) << rate;
        EXPECT_EQ(AudioDevices::nominalSampleRate(mic), std::nullopt);
    }

    hw->failReads(mic, address(Selector::deviceUID), StatusCode::unspecified);
    // The UID is the one fact with no fallback: if it cannot be read, there are no facts at all.
    EXPECT_EQ(AudioDevices::facts(mic), std::nullopt);
}

// Outputs, aggregates whose UID starts with farEndUIDPrefix and devices whose UID cannot be read
// are left out; the rest keep their order.
TEST_F(AudioDevicesTest, InputFactsListOnlyInputsAndNeverOurOwnAggregates) {
    input("a");
    output("speakers", "Speakers");
    input(std::string(AudioDevices::farEndUIDPrefix) + "1234", {1}, TransportCode::aggregate);
    const auto unreadable = input("hidden");
    hw->failReads(unreadable, address(Selector::deviceUID), StatusCode::unspecified);
    input("b", {2});

    std::vector<std::string> uids;
    for (const auto& facts : AudioDevices::inputFacts()) uids.push_back(facts.uid);
    EXPECT_EQ(uids, (std::vector<std::string>{"a", "b"}));
}

// An aggregate, an auto-aggregate or a voice-processing device resolves to its first active
// sub-device that has input channels, so the speakers and the channel-less input are skipped. A
// plain input resolves to itself, while an output or an unknown UID gives none.
TEST_F(AudioDevicesTest, ResolvesAnAggregateToItsFirstInputSubDevice) {
    const auto speakers = output("out", "Out");
    const auto mic = input("mic");
    const auto second = input("second");
    const auto emptyMic = input("empty", {});

    const auto agg = input("agg", {1}, TransportCode::aggregate);
    hw->set(agg, address(Selector::activeSubDevices), std::vector<ObjectID>{speakers, mic, second});
    const auto fgrp = input("auto-agg", {1}, TransportCode::autoAggregate);
    hw->set(fgrp, address(Selector::activeSubDevices), std::vector<ObjectID>{second});
    const auto vp = input(std::string(AudioDevices::voiceProcessingPrefix) + "-77", {1}, TransportCode::virtualDevice);
    hw->set(vp, address(Selector::activeSubDevices), std::vector<ObjectID>{mic});
    const auto noInputs = input("agg-no-inputs", {1}, TransportCode::aggregate);
    hw->set(noInputs, address(Selector::activeSubDevices), std::vector<ObjectID>{speakers, emptyMic});

    EXPECT_EQ(AudioDevices::resolveInput("agg"), "mic");
    EXPECT_EQ(AudioDevices::resolveInput("auto-agg"), "second");
    EXPECT_EQ(AudioDevices::resolveInput(std::string(AudioDevices::voiceProcessingPrefix) + "-77"), "mic");
    EXPECT_EQ(AudioDevices::resolveInput("agg-no-inputs"), std::nullopt);
    EXPECT_EQ(AudioDevices::resolveInput("mic"), "mic");
    EXPECT_EQ(AudioDevices::resolveInput("out"), std::nullopt);
    EXPECT_EQ(AudioDevices::resolveInput("nowhere"), std::nullopt);

    // A sub-device whose UID cannot be read makes the answer none.
    hw->failReads(mic, address(Selector::deviceUID), StatusCode::unspecified);
    // The mic comes first among agg's inputs, so an unreadable UID there gives none rather than
    // falling through to second.
    EXPECT_EQ(AudioDevices::resolveInput("agg"), std::nullopt);
}

// A built-in output is speakers unless its data source says headphones, and with no data source it
// counts as speakers. AirPlay reads as not speakers, HDMI and DisplayPort as speakers, and USB and
// Bluetooth devices are judged by name regardless of case.
TEST_F(AudioDevicesTest, TellsLoudspeakersFromHeadphones) {
    struct Case {
        std::string name;
        std::uint32_t transport;
        std::optional<std::uint32_t> dataSource;
        bool speakers;
    };
    const Case cases[] = {
        {"Built-in Output", TransportCode::builtIn, DataSource::headphones, false},
        {"Built-in Output", TransportCode::builtIn, DataSource::speakers, true},
        {"Built-in Output", TransportCode::builtIn, std::nullopt, true},
        {"Living Room Speaker", TransportCode::airPlay, std::nullopt, false},
        {"LG Display Audio", TransportCode::usb, std::nullopt, true},
        {"Desk SPEAKERS", TransportCode::bluetooth, std::nullopt, true},
        {"USB Headset", TransportCode::usb, std::nullopt, false},
        {"TV", TransportCode::hdmi, std::nullopt, true},
        {"Monitor", TransportCode::displayPort, std::nullopt, true},
    };
    // The counter gives each device its own UID.
    int n = 0;
    for (const auto& c : cases) {
        const auto device = output("out" + std::to_string(n++), c.name, c.transport);
        if (c.dataSource) hw->set(device, address(Selector::dataSource, Scope::output), *c.dataSource);
        EXPECT_EQ(AudioDevices::isSpeakers(device), c.speakers) << c.name;
    }
}

// With three input elements, the device counts as muted only when every element reads on, and an
// unreadable element counts as not muted. A device with no mute control reads unmuted. A read-only
// master mute still reads as muted, but inputMute gives nullopt because it is not settable.
TEST_F(AudioDevicesTest, MuteNeedsEveryElementOn) {
    const auto mic = input("mic", {3});
    for (std::uint32_t e : {1u, 2u, 3u}) control(mic, Selector::mute, e, std::uint32_t{e == 2 ? 0u : 1u});
    EXPECT_FALSE(AudioDevices::isInputMuted(mic));
    EXPECT_EQ(AudioDevices::inputMute(mic), false);
    control(mic, Selector::mute, 2, std::uint32_t{1});
    EXPECT_TRUE(AudioDevices::isInputMuted(mic));
    EXPECT_TRUE(AudioDevices::facts(mic)->muted);
    EXPECT_EQ(AudioDevices::inputMute(mic), true);
    hw->failReads(mic, address(Selector::mute, Scope::input, 3), StatusCode::unspecified);
    EXPECT_FALSE(AudioDevices::isInputMuted(mic));

    const auto bare = input("bare");
    EXPECT_FALSE(AudioDevices::isInputMuted(bare));
    EXPECT_EQ(AudioDevices::inputMute(bare), std::nullopt);
    control(bare, Selector::mute, 0, std::uint32_t{1}, /*settable=*/false);
    EXPECT_TRUE(AudioDevices::isInputMuted(bare));
    EXPECT_EQ(AudioDevices::inputMute(bare), std::nullopt); // read-only: not a control we offer
}

TEST_F(AudioDevicesTest, SetInputMutedWritesEveryElementAndStopsAtTheFirstFailure) {
    const auto mic = input("mic", {3});
    for (std::uint32_t e : {1u, 2u, 3u}) control(mic, Selector::mute, e, std::uint32_t{0});
    const auto out = address(Selector::mute, Scope::output);
    hw->set(mic, out, std::uint32_t{0});
    hw->setSettable(mic, out, true);

    // Three input elements plus the output mute make four writes.
    AudioDevices::setInputMuted(mic, true, /*alsoOutput=*/true);
    EXPECT_EQ(hw->writes().size(), 4u);
    EXPECT_TRUE(AudioDevices::isInputMuted(mic));
    EXPECT_TRUE(AudioDevices::isOutputMuted(mic));

    // Elements are written in order, so element 1 is already unmuted when element 2 refuses, and
    // element 3 is left muted; the error carries the refused status.
    hw->failWrites(mic, address(Selector::mute, Scope::input, 2), 77);
    auto error = thrown([&] { AudioDevices::setInputMuted(mic, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, AudioError("the sound server refused to change the input mute", 77));
    EXPECT_EQ(hw->value(mic, address(Selector::mute, Scope::input, 1)), PropertyValue{std::uint32_t{0}});
    EXPECT_EQ(hw->value(mic, address(Selector::mute, Scope::input, 3)), PropertyValue{std::uint32_t{1}});
}

// Two channels at 0.2 and 0.6 give 0.4. An unreadable channel is skipped, and with none readable
// the result is nullopt. A master element above 1 is clamped to 1.0, and a read-only control gives
// nullopt.
TEST_F(AudioDevicesTest, InputVolumeIsTheMeanOfReadableSettableChannels) {
    const auto mic = input("mic", {2});
    control(mic, Selector::volumeScalar, 1, 0.2f);
    control(mic, Selector::volumeScalar, 2, 0.6f);
    EXPECT_FLOAT_EQ(*AudioDevices::inputVolume(mic), 0.4f);
    // A channel that cannot be read is left out, not counted as silence.
    hw->failReads(mic, address(Selector::volumeScalar, Scope::input, 2), StatusCode::unspecified);
    EXPECT_FLOAT_EQ(*AudioDevices::inputVolume("mic"), 0.2f);
    hw->failReads(mic, address(Selector::volumeScalar, Scope::input, 1), StatusCode::unspecified);
    EXPECT_EQ(AudioDevices::inputVolume(mic), std::nullopt);

    const auto loud = input("loud");
    control(loud, Selector::volumeScalar, 0, 1.5f);
    EXPECT_EQ(AudioDevices::inputVolume(loud), 1.0f);
    control(loud, Selector::volumeScalar, 0, 0.5f, /*settable=*/false);
    EXPECT_EQ(AudioDevices::inputVolume(loud), std::nullopt);
    EXPECT_EQ(AudioDevices::inputVolume("missing"), std::nullopt);
}

// Every element gets the clamped value: 1.7 becomes 1.0, and -0.2 and NaN become 0.0. A device
// with no controls is left alone, while an unknown UID throws.
TEST_F(AudioDevicesTest, SetInputVolumeClampsAndNeedsTheDevice) {
    const auto mic = input("mic", {2});
    control(mic, Selector::volumeScalar, 1, 0.5f);
    control(mic, Selector::volumeScalar, 2, 0.5f);
    for (auto [value, stored] :
         {std::pair{0.3f, 0.3f}, {1.7f, 1.0f}, {-0.2f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        AudioDevices::setInputVolume("mic", value);
        EXPECT_EQ(hw->value(mic, address(Selector::volumeScalar, Scope::input, 1)), PropertyValue{stored});
        EXPECT_EQ(hw->value(mic, address(Selector::volumeScalar, Scope::input, 2)), PropertyValue{stored});
    }
    input("plain");
    EXPECT_NO_THROW(AudioDevices::setInputVolume("plain", 0.5f)); // no controls: nothing to do
    auto error = thrown([&] { AudioDevices::setInputVolume("gone", 0.5f); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "there is no device gone (No such entity)");
}

TEST_F(AudioDevicesTest, StepsADecibelControlWithinItsRange) {
    const auto mic = input("mic", {2});
    for (std::uint32_t e : {1u, 2u}) {
        control(mic, Selector::volumeScalar, e, 0.9f);
        control(mic, Selector::volumeDecibels, e, -3.0f);
        control(mic, Selector::volumeDecibelRange, e, ValueRange{-96, 0});
    }
    // The server moves the scalar volume along with the decibel level.
    hw->onWrite([&](ObjectID object, const PropertyAddress& where, const PropertyValue& value) {
        if (where.selector != Selector::volumeDecibels) return;
        const float db = std::get<float>(value);
        hw->set(object, address(Selector::volumeScalar, where.scope, where.element), (db + 96.0f) / 96.0f);
    });
    // Stepping up from -3 dB stops at the top of the range, 0 dB, on both elements.
    auto [before, after] = AudioDevices::stepInputVolume("mic", true);
    EXPECT_FLOAT_EQ(before, 0.9f);
    EXPECT_FLOAT_EQ(after, 1.0f);
    EXPECT_EQ(hw->value(mic, address(Selector::volumeDecibels, Scope::input, 1)), PropertyValue{0.0f});
    EXPECT_EQ(hw->value(mic, address(Selector::volumeDecibels, Scope::input, 2)), PropertyValue{0.0f});

    // Already at the top: nothing moves and the step says so.
    auto error = thrown([&] { AudioDevices::stepInputVolume("mic", true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "the input volume of mic did not change (Not supported)");

    // Unreadable range and level: -96...0 and the level taken as the maximum.
    hw->failReads(mic, address(Selector::volumeDecibelRange, Scope::input, 1), StatusCode::unspecified);
    hw->failReads(mic, address(Selector::volumeDecibels, Scope::input, 1), StatusCode::unspecified);
    // Even with element 1's range and level unreadable, the step still goes through: element 2
    // moves from 0 dB down to -6 dB.
    AudioDevices::stepInputVolume("mic", false);
    EXPECT_EQ(hw->value(mic, address(Selector::volumeDecibels, Scope::input, 2)), PropertyValue{-6.0f});
}

TEST_F(AudioDevicesTest, AVolumeAbove100PercentIsNeverStepped) {
    // The sound server reports 150 % as a scalar of 1.5 or as +10.6 dB; a
    // step down used to write 119 % and then report that nothing changed.
    struct Case {
        const char* uid;
        bool decibels;
    };
    // A scalar of 1.5, or a level of 10.6 dB at the top of its range, is above full; stepping
    // either way throws nothingChanged and writes nothing.
    for (const auto c : {Case{"scalar", false}, Case{"decibel", true}}) {
        const auto mic = input(c.uid);
        control(mic, Selector::volumeScalar, 0, c.decibels ? 1.0f : 1.5f);
        if (c.decibels) {
            control(mic, Selector::volumeDecibels, 0, 10.6f);
            control(mic, Selector::volumeDecibelRange, 0, ValueRange{-96, 10.6});
        }
        for (bool up : {true, false}) {
            const auto error = thrown([&] { AudioDevices::stepInputVolume(c.uid, up); });
            ASSERT_TRUE(error) << c.uid << " up " << up;
            EXPECT_EQ(error->status, AudioError::nothingChanged);
        }
    }
    EXPECT_TRUE(hw->writes().empty());
}

// Stepping up from 0.95 clamps to 1.0, and stepping down from 0.1 clamps to 0.0. A further step
// down throws nothingChanged.
TEST_F(AudioDevicesTest, StepsAScalarControlAndClamps) {
    const auto mic = input("mic");
    control(mic, Selector::volumeScalar, 0, 0.95f);
    auto [before, after] = AudioDevices::stepInputVolume("mic", true);
    EXPECT_FLOAT_EQ(before, 0.95f);
    EXPECT_EQ(after, 1.0f);
    control(mic, Selector::volumeScalar, 0, 0.1f);
    EXPECT_EQ(AudioDevices::stepInputVolume("mic", false).second, 0.0f);
    auto error = thrown([&] { AudioDevices::stepInputVolume("mic", false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, AudioError::nothingChanged);

    input("plain");
    error = thrown([&] { AudioDevices::stepInputVolume("plain", true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "there is no volume control on plain (Not supported)");
    // An unknown UID gives noVolumeControl here, not noDevice.
    error = thrown([&] { AudioDevices::stepInputVolume("gone", true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, AudioError::noVolumeControl);
}

// The new default reads back by both ID and UID. An unknown UID and a refused write each throw,
// the latter with the server's status.
TEST_F(AudioDevicesTest, SetsTheDefaultInput) {
    const auto mic = input("mic");
    AudioDevices::setDefaultInput("mic");
    EXPECT_EQ(AudioDevices::defaultInputID(), mic);
    EXPECT_EQ(AudioDevices::defaultInputUID(), "mic");

    auto error = thrown([&] { AudioDevices::setDefaultInput("gone"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, AudioError("there is no device gone", AudioError::noDevice));
    hw->failWrites(systemObject, address(Selector::defaultInput), 5);
    error = thrown([&] { AudioDevices::setDefaultInput("mic"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, AudioError("the sound server refused to change the default input", 5));
    EXPECT_EQ(error->description(), "the sound server refused to change the default input (No such entity)");
}

TEST_F(AudioDevicesTest, ControlsListenerFollowsVolumeAndMuteUntilReleased) {
    auto main = std::make_shared<MainQueue>();
    const auto bare = input("bare");
    // A device with no volume or mute control gets no listener.
    EXPECT_EQ(InputControlsListener::make(bare, main, [] {}), nullptr);

    const auto mic = input("mic", {2});
    control(mic, Selector::volumeScalar, 1, 0.5f);
    control(mic, Selector::volumeScalar, 2, 0.5f);
    control(mic, Selector::mute, 0, std::uint32_t{0});
    int changes = 0;
    auto listener = InputControlsListener::make(mic, main, [&] { ++changes; });
    ASSERT_NE(listener, nullptr);
    // Two volume elements and one mute make three registrations.
    EXPECT_EQ(listener->registrations(), 3u);
    control(mic, Selector::volumeScalar, 2, 0.7f);
    control(mic, Selector::mute, 0, std::uint32_t{1});
    EXPECT_EQ(changes, 0);
    // Change calls wait for the main queue, so the two changes are counted only after the drain.
    main->drain();
    EXPECT_EQ(changes, 2);
    // Releasing the listener removes every registration it made.
    listener.reset();
    EXPECT_EQ(hw->listenerCount(), 0u);
}

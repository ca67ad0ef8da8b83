/*
 * Checks how AudioError turns an operation and a raw status into readable text, and how a failed
 * property write is named by its selector. Using HalFixture's in-memory hardware, it also checks
 * the property readers, the writers and PropertyListener. Each test builds devices on a fresh fake
 * backend, calls the library, then compares the results or the thrown errors. Listener callbacks
 * go through a MainQueue that only runs them when drain is called, so each test decides exactly
 * when notifications arrive.
 */
#include "capture/AudioError.hpp"

#include "capture/AudioProperties.hpp"
#include "capture/PropertyListener.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::hal;

// What people read: what failed and the sound server's own words for why,
// never a status number or a four-character code.
TEST(AudioError, DescribesItselfInTheSoundServersWords) {
    // Pairs a raw status with the reason phrase expected in parentheses after the operation text.
    struct Case {
        std::int32_t status;
        std::string why;
    };
    // Named status codes, AudioError's own codes and plain numbers are mixed, and several share
    // one phrase; for example nothingChanged, noVolumeControl and unsupported all read as "Not
    // supported".
    const Case cases[] = {
        {StatusCode::badObject, "No such entity"},
        {AudioError::noDevice, "No such entity"},
        {StatusCode::notRunning, "Connection refused"},
        {AudioError::nothingChanged, "Not supported"},
        {AudioError::noVolumeControl, "Not supported"},
        {StatusCode::unsupported, "Not supported"},
        {StatusCode::badPropertySize, "Invalid argument"},
        {StatusCode::unspecified, "Unknown error code"},
        {1, "Access denied"}, // the server's own error numbers pass through
        {26, "Device or resource busy"},
        {27, "Unknown error code"}, // beyond the server's numbers
        {-50, "Unknown error code"},
        {-1, "Unknown error code"},
        {1682929012, "Unknown error code"}, // 'dOut' is no status
        {static_cast<std::int32_t>(0xC1424344), "Unknown error code"},
    };
    for (const auto& c : cases) {
        // The operation text is the same in every row, so only the parenthesised reason varies.
        const AudioError error("the sound server refused the recording stream", c.status);
        const std::string expected = "the sound server refused the recording stream (" + c.why + ")";
        EXPECT_EQ(error.description(), expected) << c.status;
        // what() must return exactly the same characters as description().
        EXPECT_STREQ(error.what(), expected.c_str());
        // No digit or quote may appear anywhere in the text, even for the unknown rows, so neither
        // a status number nor a quoted code can leak through.
        EXPECT_EQ(expected.find_first_of("0123456789'"), std::string::npos) << expected;
    }
}

// setPropertyOperation picks the write-failure text from the selector alone. Both volume selectors
// share one text, and an unlisted selector such as icon falls back to "a device setting".
TEST(AudioError, NamesFailedWritesByWhatTheyWouldChange) {
    const std::pair<std::uint32_t, std::string> cases[] = {
        {Selector::defaultInput, "the sound server refused to change the default input"},
        {Selector::defaultOutput, "the sound server refused to change the default output"},
        {Selector::mute, "the sound server refused to change the input mute"},
        {Selector::volumeScalar, "the sound server refused to change the input volume"},
        {Selector::volumeDecibels, "the sound server refused to change the input volume"},
        {Selector::nominalSampleRate, "the sound server refused to change the sample rate"},
        {Selector::ioProcStreamUsage, "the sound server refused to change the channels to record"},
        {Selector::icon, "the sound server refused to change a device setting"},
    };
    for (const auto& [selector, words] : cases) EXPECT_EQ(AudioError::setPropertyOperation(selector), words);
}

using AudioProperties = talvane::testing::HalFixture;

// Channels are summed over every stream buffer in one scope: streams {1,1} give 2 and an empty
// list gives 0. An input-only device read in output scope gives 0, and the unknown object 999 also
// gives 0 rather than an error.
TEST_F(AudioProperties, CountsChannelsOverAllStreamBuffers) {
    EXPECT_EQ(streamChannelCount(input("two", {1, 1}), Scope::input), 2);
    EXPECT_EQ(streamChannelCount(input("none", {}), Scope::input), 0);
    EXPECT_EQ(streamChannelCount(input("stereo", {2}), Scope::output), 0);
    EXPECT_EQ(streamChannelCount(999, Scope::input), 0);
}

// When element 0 has the control, that element alone is returned. Otherwise the per-channel
// elements 1..n are returned, where n is the device's input channel count.
TEST_F(AudioProperties, ControlAddressesPreferTheMainElementElsePerChannel) {
    const auto main = input("main", {2});
    control(main, Selector::volumeScalar, 0, 0.5f);
    control(main, Selector::volumeScalar, 1, 0.5f);
    EXPECT_EQ(controlAddresses(main, Selector::volumeScalar),
              (std::vector<PropertyAddress>{address(Selector::volumeScalar, Scope::input, 0)}));

    const auto perChannel = input("per", {2});
    control(perChannel, Selector::volumeScalar, 1, 0.5f);
    control(perChannel, Selector::volumeScalar, 2, 0.5f);
    control(perChannel, Selector::volumeScalar, 3, 0.5f); // beyond the channels: not asked
    // With two channels only elements 1 and 2 come back, even though element 3 carries the control
    // too.
    EXPECT_EQ(controlAddresses(perChannel, Selector::volumeScalar),
              (std::vector<PropertyAddress>{address(Selector::volumeScalar, Scope::input, 1),
                                            address(Selector::volumeScalar, Scope::input, 2)}));

    // No input channels: element 1 alone is tried.
    const auto silent = input("silent", {});
    control(silent, Selector::mute, 1, std::uint32_t{0});
    control(silent, Selector::mute, 2, std::uint32_t{0});
    // With zero channels only element 1 is probed, so the mute on element 2 is ignored.
    EXPECT_EQ(controlAddresses(silent, Selector::mute),
              (std::vector<PropertyAddress>{address(Selector::mute, Scope::input, 1)}));
    // This device has no volume control on any element, so the list is empty rather than an error.
    EXPECT_TRUE(controlAddresses(silent, Selector::volumeScalar).empty());
}

// Readers report failure as nullopt or an empty list, while writers throw an AudioError whose text
// comes from the selector.
TEST_F(AudioProperties, ReadersFallBackAndWritersThrowTheWriteError) {
    const auto mic = input("mic");
    EXPECT_EQ(stringProperty(mic, Selector::deviceUID), "mic");
    // After a forced read failure the same read yields nullopt instead of throwing.
    hw->failReads(mic, address(Selector::deviceUID), StatusCode::unspecified);
    EXPECT_EQ(stringProperty(mic, Selector::deviceUID), std::nullopt);

    // A list property that was never set reads as empty.
    EXPECT_TRUE(objectIDs(mic, Selector::activeSubDevices).empty());
    EXPECT_EQ(defaultDeviceID(Selector::defaultInput), std::nullopt); // 0 reads as none
    hw->setDefaultInput(mic);
    EXPECT_EQ(defaultDeviceID(Selector::defaultInput), mic);
    // No output device exists in this test, so the default output UID is absent.
    EXPECT_EQ(defaultDeviceUID(Selector::defaultOutput), std::nullopt);

    control(mic, Selector::mute, 0, std::uint32_t{0});
    // Writes to this mute address now fail with status 1234, which lies outside the server's own
    // numbers.
    hw->failWrites(mic, address(Selector::mute, Scope::input), 1234);
    try {
        setUInt32(mic, address(Selector::mute, Scope::input), 1);
        FAIL() << "no error";
    } catch (const AudioError& error) {
        // The error equals one built from the mute write text and the raw status, while its
        // description shows only the generic phrase.
        EXPECT_EQ(error, AudioError("the sound server refused to change the input mute", 1234));
        EXPECT_EQ(error.description(), "the sound server refused to change the input mute (Unknown error code)");
    }
}

// make returns null when the server rejects the registration, and no listener is left behind. An
// accepted listener delivers notifications through the given queue and stops once its owner
// releases it.
TEST_F(AudioProperties, ListenerExistsOnlyForAcceptedRegistrationsAndStopsOnRelease) {
    auto main = std::make_shared<MainQueue>();
    int calls = 0;
    // addListener is forced to fail, so make must return null and register nothing.
    hw->failOperation(InMemoryAudioHardware::Operation::addListener, StatusCode::unspecified);
    EXPECT_EQ(PropertyListener::make(systemObject, address(Selector::devices), main,
                                     [&](ObjectID, const PropertyAddress&) { ++calls; }),
              nullptr);
    EXPECT_EQ(hw->listenerCount(), 0u);

    // Setting the forced status to ok lets the next registration succeed.
    hw->failOperation(InMemoryAudioHardware::Operation::addListener, StatusCode::ok);
    auto listener = PropertyListener::make(systemObject, address(Selector::devices), main,
                                           [&](ObjectID, const PropertyAddress&) { ++calls; });
    ASSERT_NE(listener, nullptr);
    // Adding a device changes the system's device list; the callback is queued on main and runs
    // only at drain, giving calls 1.
    input("a");
    main->drain();
    EXPECT_EQ(calls, 1);
    input("b");
    // The listener is released after device b was added but before the drain, so neither b nor the
    // later c may reach the callback.
    listener.reset();
    main->drain();
    input("c");
    main->drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(hw->listenerCount(), 0u);
}

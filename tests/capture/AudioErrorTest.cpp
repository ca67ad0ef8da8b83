#include "capture/AudioError.hpp"

#include "capture/AudioProperties.hpp"
#include "capture/PropertyListener.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::hal;

TEST(AudioError, DescribesItselfWithTheCodeSuffixOnlyForPrintableCodes) {
    struct Case {
        std::int32_t status;
        std::string expected;
    };
    const Case cases[] = {
        {1852797029, "op failed: OSStatus 1852797029 'nope'"},
        {-50, "op failed: OSStatus -50"},
        {560227702, "op failed: OSStatus 560227702"},   // '!dev': the '!' does not qualify
        {2003332927, "op failed: OSStatus 2003332927"}, // 'who?'
        {1682929012, "op failed: OSStatus 1682929012 'dOut'"},
        {1682533920, "op failed: OSStatus 1682533920 'dIn '"}, // the trailing space stays inside
        {0, "op failed: OSStatus 0"},
        {-1, "op failed: OSStatus -1"},                                             // bytes of 255
        {0x00004142, "op failed: OSStatus 16706"},                                  // zero bytes
        {static_cast<std::int32_t>(0xC1424344), "op failed: OSStatus -1052622012"}, // a byte above 127
    };
    for (const auto& c : cases) {
        const AudioError error("op", c.status);
        EXPECT_EQ(error.description(), c.expected) << c.status;
        EXPECT_STREQ(error.what(), c.expected.c_str());
    }
    EXPECT_EQ(AudioError("AudioDeviceStart", 1852797029).description(),
              "AudioDeviceStart failed: OSStatus 1852797029 'nope'");
}

TEST(AudioError, NamesFailedWritesBySelectorNumber) {
    EXPECT_EQ(AudioError::setPropertyOperation(Selector::defaultInput), "AudioObjectSetPropertyData(1682533920)");
    EXPECT_EQ(AudioError::setPropertyOperation(Selector::mute), "AudioObjectSetPropertyData(1836414053)");
    EXPECT_EQ(AudioError::setPropertyOperation(Selector::volumeScalar), "AudioObjectSetPropertyData(1987013741)");
    EXPECT_EQ(AudioError::setPropertyOperation(Selector::volumeDecibels), "AudioObjectSetPropertyData(1987013732)");
    EXPECT_EQ(AudioError::setPropertyOperation(Selector::nominalSampleRate), "AudioObjectSetPropertyData(1853059700)");
}

using AudioProperties = talvane::testing::HalFixture;

TEST_F(AudioProperties, CountsChannelsOverAllStreamBuffers) {
    EXPECT_EQ(streamChannelCount(input("two", {1, 1}), Scope::input), 2);
    EXPECT_EQ(streamChannelCount(input("none", {}), Scope::input), 0);
    EXPECT_EQ(streamChannelCount(input("stereo", {2}), Scope::output), 0);
    EXPECT_EQ(streamChannelCount(999, Scope::input), 0);
}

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
    EXPECT_EQ(controlAddresses(perChannel, Selector::volumeScalar),
              (std::vector<PropertyAddress>{address(Selector::volumeScalar, Scope::input, 1),
                                            address(Selector::volumeScalar, Scope::input, 2)}));

    // No input channels: element 1 alone is tried.
    const auto silent = input("silent", {});
    control(silent, Selector::mute, 1, std::uint32_t{0});
    control(silent, Selector::mute, 2, std::uint32_t{0});
    EXPECT_EQ(controlAddresses(silent, Selector::mute),
              (std::vector<PropertyAddress>{address(Selector::mute, Scope::input, 1)}));
    EXPECT_TRUE(controlAddresses(silent, Selector::volumeScalar).empty());
}

TEST_F(AudioProperties, ReadersFallBackAndWritersThrowTheWriteError) {
    const auto mic = input("mic");
    EXPECT_EQ(stringProperty(mic, Selector::deviceUID), "mic");
    hw->failReads(mic, address(Selector::deviceUID), StatusCode::unspecified);
    EXPECT_EQ(stringProperty(mic, Selector::deviceUID), std::nullopt);

    EXPECT_TRUE(objectIDs(mic, Selector::activeSubDevices).empty());
    EXPECT_EQ(defaultDeviceID(Selector::defaultInput), std::nullopt); // 0 reads as none
    hw->setDefaultInput(mic);
    EXPECT_EQ(defaultDeviceID(Selector::defaultInput), mic);
    EXPECT_EQ(defaultDeviceUID(Selector::defaultOutput), std::nullopt);

    control(mic, Selector::mute, 0, std::uint32_t{0});
    hw->failWrites(mic, address(Selector::mute, Scope::input), 1234);
    try {
        setUInt32(mic, address(Selector::mute, Scope::input), 1);
        FAIL() << "no error";
    } catch (const AudioError& error) {
        EXPECT_EQ(error, AudioError("AudioObjectSetPropertyData(1836414053)", 1234));
    }
}

TEST_F(AudioProperties, ListenerExistsOnlyForAcceptedRegistrationsAndStopsOnRelease) {
    auto main = std::make_shared<MainQueue>();
    int calls = 0;
    hw->failOperation(InMemoryAudioHardware::Operation::addListener, StatusCode::unspecified);
    EXPECT_EQ(PropertyListener::make(systemObject, address(Selector::devices), main,
                                     [&](ObjectID, const PropertyAddress&) { ++calls; }),
              nullptr);
    EXPECT_EQ(hw->listenerCount(), 0u);

    hw->failOperation(InMemoryAudioHardware::Operation::addListener, StatusCode::ok);
    auto listener = PropertyListener::make(systemObject, address(Selector::devices), main,
                                           [&](ObjectID, const PropertyAddress&) { ++calls; });
    ASSERT_NE(listener, nullptr);
    input("a");
    main->drain();
    EXPECT_EQ(calls, 1);
    input("b");
    listener.reset();
    main->drain();
    input("c");
    main->drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(hw->listenerCount(), 0u);
}

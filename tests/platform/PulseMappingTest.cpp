/*
 * Checks how PulseMapping turns sound-server device and stream descriptions into the values the
 * hardware layer reports: transport codes, liveness, data source, sample rate, volumes as scalars
 * and decibels, and which streams count as taking input. It also checks how PulseWorld finds
 * process ids through streams and clients. deviceWith builds the devices under test, and volumes
 * are in sound-server units where PA_VOLUME_NORM is 100 %.
 */
#include "platform/soundserver/pulse/PulseMapping.hpp"

#include "platform/soundserver/Codes.hpp"

#include <gtest/gtest.h>
#include <pulse/def.h>
#include <pulse/volume.h>

#include <cmath>

namespace talvane::hal {
namespace {

// Builds a device named "dev" with the given property list, a driver that defaults to the ALSA
// card module, and no active port unless one is given.
PulseDevice deviceWith(PulseProperties properties, std::string driver = "module-alsa-card.c",
                       std::optional<PulsePort> port = std::nullopt) {
    PulseDevice d;
    d.name = "dev";
    d.driver = std::move(driver);
    d.properties = std::move(properties);
    d.activePort = std::move(port);
    return d;
}

TEST(PulseMapping, transportFollowsThePropertyList) {
    struct Case {
        PulseDevice device;
        bool isSink;
        std::uint32_t expected;
    };
    // A bluetooth bus wins over an ALSA api, and a PCI bus means built-in. Null sinks and remap
    // filters are virtual, while echo-cancel and combine are aggregate, whether named by driver or
    // by the PipeWire node group prefix. An HDMI port counts only on a sink, and an unmapped bus
    // gets a generic code.
    const Case cases[] = {
        {deviceWith({{"device.api", "alsa"}, {"device.bus", "usb"}}), false, TransportCode::usb},
        {deviceWith({{"device.api", "bluez5"}}), false, TransportCode::bluetooth},
        {deviceWith({{"device.bus", "bluetooth"}, {"device.api", "alsa"}}), false, TransportCode::bluetooth},
        {deviceWith({{"device.api", "alsa"}, {"device.bus", "pci"}}), false, TransportCode::builtIn},
        {deviceWith({}, "module-null-sink.c"), true, TransportCode::virtualDevice},
        {deviceWith({{"device.class", "filter"}, {"device.master_device", "usbmicfeed.monitor"}},
                    "module-remap-source.c"),
         false, TransportCode::virtualDevice},
        {deviceWith({{"device.master_device", "alsa_input.usb"}}, "module-echo-cancel.c"), false,
         TransportCode::aggregate},
        {deviceWith({}, "module-combine-sink.c"), true, TransportCode::aggregate},
        // PipeWire: every driver is "PipeWire", the filter shows in the node group.
        {deviceWith({{"node.group", "echo-cancel-7385-14"}, {"node.virtual", "true"}}, "PipeWire"), false,
         TransportCode::aggregate},
        {deviceWith({{"node.group", "combine-sink-7385-15"}}, "PipeWire"), true, TransportCode::aggregate},
        {deviceWith({{"node.group", "remap-source-536870915"}, {"device.class", "filter"}}, "PipeWire"), false,
         TransportCode::virtualDevice},
        {deviceWith({{"device.api", "alsa"}, {"device.bus", "pci"}}, "module-alsa-card.c",
                    PulsePort{"hdmi-output-0", PA_DEVICE_PORT_TYPE_HDMI, false}),
         true, TransportCode::hdmi},
        // The same port on a source says nothing about a display.
        {deviceWith({{"device.api", "alsa"}, {"device.bus", "pci"}}, "module-alsa-card.c",
                    PulsePort{"hdmi-output-0", PA_DEVICE_PORT_TYPE_HDMI, false}),
         false, TransportCode::builtIn},
        {deviceWith({{"device.api", "alsa"}, {"device.bus", "firewire"}}), false, fourCC("othr")},
    };
    // codeText makes the expected code readable in the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(PulseMapping::transport(c.device, c.isSink), c.expected)
            << c.device.driver << " " << codeText(c.expected);
}

// A device with no active port counts as alive; only a port flagged as unplugged makes it dead.
TEST(PulseMapping, aliveUnlessTheActivePortIsUnplugged) {
    EXPECT_TRUE(PulseMapping::isAlive(deviceWith({})));
    EXPECT_TRUE(
        PulseMapping::isAlive(deviceWith({}, "", PulsePort{"analog-input-mic", PA_DEVICE_PORT_TYPE_MIC, false})));
    EXPECT_FALSE(
        PulseMapping::isAlive(deviceWith({}, "", PulsePort{"analog-input-mic", PA_DEVICE_PORT_TYPE_MIC, true})));
}

// With no port there is no data source. A headphone port is recognised by its name even when its
// type is 0, and a headset type also counts as headphones.
TEST(PulseMapping, headphonesByPortTypeOrName) {
    EXPECT_EQ(PulseMapping::dataSource(deviceWith({})), std::nullopt);
    EXPECT_EQ(PulseMapping::dataSource(
                  deviceWith({}, "", PulsePort{"analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER, false})),
              DataSource::speakers);
    EXPECT_EQ(PulseMapping::dataSource(deviceWith({}, "", PulsePort{"analog-output-headphones", 0, false})),
              DataSource::headphones);
    EXPECT_EQ(PulseMapping::dataSource(deviceWith({}, "", PulsePort{"x", PA_DEVICE_PORT_TYPE_HEADSET, false})),
              DataSource::headphones);
}

// A default-built device has rate 0, which reads as no rate at all.
TEST(PulseMapping, aRateOfZeroIsUnreadable) {
    PulseDevice d;
    EXPECT_EQ(PulseMapping::sampleRate(d), std::nullopt);
    d.rate = 44100;
    EXPECT_EQ(PulseMapping::sampleRate(d), 44100.0);
}

// No channels means no volume to read.
TEST(PulseMapping, volumesReadAsScalarsAndDecibels) {
    EXPECT_EQ(PulseMapping::scalarVolume({}), std::nullopt);
    EXPECT_FLOAT_EQ(*PulseMapping::scalarVolume({PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 2}), 0.5f);
    // (NORM + 0) / 2 = NORM / 2, which reads as 0.5.
    EXPECT_FLOAT_EQ(*PulseMapping::scalarVolume({PA_VOLUME_NORM, 0}), 0.5f); // the mean of the channels
    // 150 % reads as 1.0, so the scalar never goes above 1.
    EXPECT_FLOAT_EQ(*PulseMapping::scalarVolume({PA_VOLUME_NORM * 3 / 2}), 1.0f);
    EXPECT_FLOAT_EQ(*PulseMapping::decibels({PA_VOLUME_NORM}), 0.0f);
    EXPECT_FLOAT_EQ(*PulseMapping::decibels({PA_VOLUME_MUTED}), float(PulseMapping::minimumDB)); // never -inf
    // At or below 100 % the range runs from minimumDB to 0 dB.
    EXPECT_EQ(PulseMapping::decibelRange({PA_VOLUME_NORM / 2}), (std::pair{PulseMapping::minimumDB, 0.0}));
    // Above 100 % the range reaches the current level, so a step up is no cut.
    auto [low, high] = PulseMapping::decibelRange({PA_VOLUME_NORM * 3 / 2});
    EXPECT_EQ(low, PulseMapping::minimumDB);
    EXPECT_NEAR(high, pa_sw_volume_to_dB(PA_VOLUME_NORM * 3 / 2), 1e-3);
}

TEST(PulseMapping, scalarWritesNeverCutAVolumeAbove100Percent) {
    const std::uint32_t loud = PA_VOLUME_NORM * 3 / 2;
    // Writing 1.0 to a volume above 100 % returns nullopt, so no write happens and the louder
    // level stays.
    EXPECT_EQ(PulseMapping::scalarWrite({loud, loud}, 1.0f), std::nullopt);
    EXPECT_EQ(PulseMapping::scalarWrite({loud}, 0.5f), (std::vector<std::uint32_t>{PA_VOLUME_NORM / 2}));
    // 2.0 is clamped to NORM, and all-zero channels each get the full value.
    EXPECT_EQ(PulseMapping::scalarWrite({0, 0}, 2.0f), (std::vector<std::uint32_t>{PA_VOLUME_NORM, PA_VOLUME_NORM}));
    // NaN writes silence.
    EXPECT_EQ(PulseMapping::scalarWrite({PA_VOLUME_NORM}, std::nanf("")), (std::vector<std::uint32_t>{0}));
    // No channels means nothing to write.
    EXPECT_EQ(PulseMapping::scalarWrite({}, 0.5f), std::nullopt);
    EXPECT_EQ(PulseMapping::decibelWrite({0, 0}, 0.0f), (std::vector<std::uint32_t>{PA_VOLUME_NORM, PA_VOLUME_NORM}));
    // A stereo microphone keeps the balance the user set.
    EXPECT_EQ(PulseMapping::scalarWrite({PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 4}, 0.75f),
              (std::vector<std::uint32_t>{PA_VOLUME_NORM, PA_VOLUME_NORM / 2}));
    // The louder channel lands on 0 dB, and the quieter one is expected at lround(NORM * 2 / 3)
    // rather than NORM / 2.
    EXPECT_EQ(PulseMapping::decibelWrite({PA_VOLUME_NORM, PA_VOLUME_NORM / 2}, 0.0f),
              (std::vector<std::uint32_t>{PA_VOLUME_NORM, std::uint32_t(std::lround(PA_VOLUME_NORM * 2.0 / 3))}));
}

TEST(PulseMapping, onlyRealRecordingCountsAsTakingInput) {
    PulseWorld world;
    // Source 1 is an ordinary input and source 2 is a monitor; the streams below refer to them by
    // index.
    world.sources[1] = PulseDevice{.index = 1, .name = "mic"};
    world.sources[2] = PulseDevice{.index = 2, .name = "speakers.monitor", .isMonitor = true};
    struct Case {
        PulseStream stream;
        bool expected;
    };
    // Only an uncorked stream on a known non-monitor source counts. Peak-level streams are
    // excluded, whether marked by their resample method or by a property.
    const Case cases[] = {
        {PulseStream{.index = 1, .device = 1}, true},
        {PulseStream{.index = 2, .device = 1, .corked = true}, false},
        {PulseStream{.index = 3, .device = 2}, false},                            // a monitor
        {PulseStream{.index = 4, .device = 1, .resampleMethod = "peaks"}, false}, // a level meter
        {PulseStream{.index = 5, .device = 1, .properties = {{"resample.peaks", "true"}}}, false},
        {PulseStream{.index = 6, .device = 9}, false}, // a source we do not know
    };
    for (const auto& c : cases) EXPECT_EQ(PulseMapping::takesInput(world, c.stream), c.expected) << c.stream.index;
}

TEST(PulseWorld, processIdsComeFromTheStreamOrItsClientAndMustBeWholeNumbers) {
    PulseWorld world;
    // Client 7 carries a process id and an application id that its streams can inherit.
    world.clients[7] = PulseClient{7, {{"application.process.id", "4242"}, {"application.id", "org.example.Call"}}};
    PulseStream own{.index = 1, .client = 7, .properties = {{"application.process.id", "99"}}};
    PulseStream inherited{.index = 2, .client = 7};
    PulseStream module{.index = 3};
    // The stream's own process id wins over its client's.
    EXPECT_EQ(world.pidOf(own), 99);
    EXPECT_EQ(world.pidOf(inherited), 4242);
    // A property missing on the stream is looked up on its client.
    EXPECT_EQ(world.streamProperty(inherited, "application.id"), "org.example.Call");
    // A stream with no client and no process id property has no pid.
    EXPECT_EQ(world.pidOf(module), std::nullopt);
    // Empty text, trailing letters, negative numbers, zero and a value too large for the pid type
    // are all rejected.
    for (const char* bad : {"", "12abc", "-5", "0", "99999999999"}) {
        PulseStream s{.index = 4, .properties = {{"application.process.id", bad}}};
        EXPECT_EQ(world.pidOf(s), std::nullopt) << bad;
    }
}

} // namespace
} // namespace talvane::hal

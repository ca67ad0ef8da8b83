/*
 * Checks how a device's picture is chosen and cached. DevicePicture maps a device's transport and
 * name to a kind, and a kind to a symbol name and, for some kinds, a desktop theme icon name.
 * artwork asks an installed icon-name lookup only about devices that may carry their own icon. It
 * keeps the results until keepOnly drops devices that are no longer listed.
 */
#include "Talvane/views/DevicePicture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace talvane {
namespace {

// Builds device facts with only the id, name and transport set.
DeviceFacts device(const char* uid, const char* name, Transport transport) {
    DeviceFacts d;
    d.uid = uid;
    d.name = name;
    d.transport = transport;
    return d;
}

TEST(DevicePictureTest, KindsFromTransportAndName) {
    // Name matching ignores case, as the upper-case laptop and tablet names show. Names without a
    // known word fall back by transport: built-in becomes desktop, continuity becomes phone,
    // unknown USB becomes mic and other Bluetooth becomes headphones. Two kinds may share a
    // symbol, as beats and headphones both draw "headphones".
    const struct {
        const char* name;
        Transport transport;
        DeviceKind kind;
        const char* symbol;
    } cases[] = {
        {"MacBook Pro Microphone", Transport::builtIn, DeviceKind::laptop, "laptopcomputer"},
        {"MACBOOK AIR", Transport::builtIn, DeviceKind::laptop, "laptopcomputer"},
        {"Built-in Audio Analog Stereo", Transport::builtIn, DeviceKind::desktop, "desktopcomputer"},
        {"AirPods Max", Transport::bluetooth, DeviceKind::airpodsMax, "airpodsmax"},
        {"Sam's AirPods Pro", Transport::bluetooth, DeviceKind::airpodsPro, "airpodspro"},
        {"AirPods", Transport::bluetooth, DeviceKind::airpods, "airpods"},
        {"Beats Flex", Transport::bluetooth, DeviceKind::beats, "headphones"},
        {"WH-1000XM4", Transport::bluetooth, DeviceKind::headphones, "headphones"},
        {"Nokia 3110 Microphone", Transport::continuity, DeviceKind::iphone, "iphone"},
        {"My IPAD", Transport::continuity, DeviceKind::ipad, "ipad"},
        {"Jabra Evolve2 65 Hands-Free Microphone", Transport::usb, DeviceKind::mic, "mic"},
        {"Headset Camera", Transport::usb, DeviceKind::webcam, "web.camera"},
        {"USB Headset", Transport::usb, DeviceKind::headphones, "headphones"},
        {"Gaming Headphones", Transport::other, DeviceKind::headphones, "headphones"},
        {"Rubix22", Transport::usb, DeviceKind::mic, "mic"},
        {"Echo-Cancel Source", Transport::virtual_, DeviceKind::virtual_, "waveform.circle"},
        {"Combined", Transport::aggregate, DeviceKind::virtual_, "waveform.circle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every device in the table has the id "u", so only the name and the transport decide.
        const auto kind = DevicePicture::kind(device("u", c.name, c.transport));
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(DevicePicture::symbol(kind), c.symbol);
    }
    // USB kinds never look for a picture; the others name a desktop icon.
    for (auto kind : {DeviceKind::mic, DeviceKind::webcam, DeviceKind::headphones, DeviceKind::virtual_})
        EXPECT_FALSE(DevicePicture::themeIcon(kind));
    EXPECT_EQ(DevicePicture::themeIcon(DeviceKind::laptop), "computer-laptop");
    EXPECT_EQ(DevicePicture::themeIcon(DeviceKind::desktop), "computer");
    EXPECT_EQ(DevicePicture::themeIcon(DeviceKind::airpodsPro), "audio-headphones");
    EXPECT_EQ(DevicePicture::themeIcon(DeviceKind::ipad), "phone");
}

// The artwork is worked out once per (uid, name, transport), asks the sound
// server only for devices that may carry their own icon, and is forgotten
// when the device leaves.
TEST(DevicePictureTest, ArtworkIsCachedAndForgotten) {
    std::vector<std::string> asked;
    // The lookup records each id it is asked about and returns a name no theme has, so artwork
    // must fall back to the kind's symbol.
    DevicePicture::setIconNames([&](const std::string& uid) -> std::optional<std::string> {
        asked.push_back(uid);
        return "no-such-icon-anywhere";
    });
    // Empties the cache so that entries from other tests cannot answer these lookups.
    DevicePicture::keepOnly({});
    const auto usb = device("usb-1", "Rubix22", Transport::usb);
    const auto virt = device("virt-1", "Loopback", Transport::virtual_);
    EXPECT_EQ(DevicePicture::artwork(usb).symbol, "mic");
    EXPECT_EQ(DevicePicture::artwork(virt).symbol, "waveform.circle"); // the theme has no such icon
    // Only the virtual device reached the lookup, while the USB one was answered from its kind
    // alone.
    EXPECT_EQ(asked, std::vector<std::string>{"virt-1"});
    DevicePicture::artwork(virt);
    EXPECT_EQ(asked.size(), 1u); // from the cache
    // Both devices are cached, the USB one included, even though only one of them was looked up.
    EXPECT_EQ(DevicePicture::cacheSize(), 2u);

    // A renamed device is worked out anew; gone ones are forgotten.
    DevicePicture::artwork(device("virt-1", "Loopback 2", Transport::virtual_));
    EXPECT_EQ(asked.size(), 2u);
    // keepOnly keeps only the entries whose id is listed, so the empty list that follows clears
    // everything.
    DevicePicture::keepOnly({"usb-1"});
    EXPECT_EQ(DevicePicture::cacheSize(), 1u);
    DevicePicture::keepOnly({});
    EXPECT_EQ(DevicePicture::cacheSize(), 0u);
    // Replaces the lookup because this one captures `asked` by reference, and `asked` ends with
    // the test.
    DevicePicture::setIconNames([](const std::string&) { return std::nullopt; });
}

} // namespace
} // namespace talvane

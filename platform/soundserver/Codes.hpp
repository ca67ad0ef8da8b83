#pragma once

#include <cstdint>
#include <string>

namespace talvane::hal {

// Every audio object (the system, devices, processes, taps) has a 32-bit id.
using ObjectID = std::uint32_t;
// Result of every call: 0 is success; anything else is a failure code, either a
// four-character code of this layer or a sound-server error number.
using Status = std::int32_t;

// A four-character code as one big-endian number: fourCC("dIn ") == 1682533920.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
constexpr Status statusCode(const char (&code)[5]) { return static_cast<Status>(fourCC(code)); }

// The four characters of a code, for messages and the JSON of tools.
std::string codeText(std::uint32_t code);

constexpr ObjectID unknownObject = 0;
constexpr ObjectID systemObject = 1;

// A property is addressed by selector, scope and element.
struct PropertyAddress {
    std::uint32_t selector = 0;
    std::uint32_t scope = 0;
    std::uint32_t element = 0;

    bool operator==(const PropertyAddress&) const = default;
    auto operator<=>(const PropertyAddress&) const = default;
};

namespace Scope {
constexpr std::uint32_t global = fourCC("glob");
constexpr std::uint32_t input = fourCC("inpt");
constexpr std::uint32_t output = fourCC("outp");
} // namespace Scope

// Element 0 is the main element; channels are elements 1, 2, ...
constexpr std::uint32_t mainElement = 0;

// The selectors the program reads, sets and listens to, and how each is typed
// (the PropertyValue alternative a backend answers with).
namespace Selector {
constexpr std::uint32_t defaultInput = fourCC("dIn ");          // system: uint32 device id (0 = none)
constexpr std::uint32_t defaultOutput = fourCC("dOut");         // system: uint32 device id (0 = none)
constexpr std::uint32_t devices = fourCC("dev#");               // system: vector<ObjectID>
constexpr std::uint32_t processes = fourCC("prs#");             // system: vector<ObjectID>
constexpr std::uint32_t translateUIDToDevice = fourCC("uidd");  // system, qualifier string: uint32 id (0 = none)
constexpr std::uint32_t translatePIDToProcess = fourCC("id2p"); // system, qualifier int32 pid: uint32 id (0 = none)
constexpr std::uint32_t deviceUID = fourCC("uid ");             // device: string
constexpr std::uint32_t name = fourCC("lnam");                  // device: string
constexpr std::uint32_t nominalSampleRate = fourCC("nsrt");     // device: double
constexpr std::uint32_t transportType = fourCC("tran");         // device: uint32 code (see Transport below)
constexpr std::uint32_t streamConfiguration = fourCC("slay");   // device, input/output scope: StreamConfiguration
constexpr std::uint32_t mute = fourCC("mute");                  // device control: uint32 0 or 1
constexpr std::uint32_t volumeScalar = fourCC("volm");          // device control: float 0...1
constexpr std::uint32_t volumeDecibels = fourCC("vold");        // device control: float dB
constexpr std::uint32_t volumeDecibelRange = fourCC("vdb#");    // device control: ValueRange (dB)
constexpr std::uint32_t isAlive = fourCC("livn");               // device: uint32 0 or 1
constexpr std::uint32_t icon = fourCC("icon");                  // device: string (a file URL)
constexpr std::uint32_t dataSource = fourCC("ssrc");            // device, output scope: uint32 code
constexpr std::uint32_t activeSubDevices = fourCC("agrp");      // aggregate device: vector<ObjectID>
constexpr std::uint32_t ioProcStreamUsage = fourCC("suse");     // device, qualifier IOProcID: StreamUsage
constexpr std::uint32_t processIsRunningInput = fourCC("piri"); // process: uint32 0 or 1
constexpr std::uint32_t processPID = fourCC("ppid");            // process: int32
constexpr std::uint32_t processBundleID = fourCC("pbid");       // process: string
// The name its audio streams give the process's application (their
// application.name), the sound server's own label for it.
constexpr std::uint32_t processApplicationName = fourCC("pnam"); // process: string
constexpr std::uint32_t processDevices = fourCC("pdv#");         // process, input scope: vector<ObjectID>
constexpr std::uint32_t tapFormat = fourCC("tfmt");              // tap: StreamDescription
} // namespace Selector

// Transport codes ('tran').
namespace TransportCode {
constexpr std::uint32_t builtIn = fourCC("bltn");
constexpr std::uint32_t usb = fourCC("usb ");
constexpr std::uint32_t bluetooth = fourCC("blue");
constexpr std::uint32_t bluetoothLE = fourCC("blea");
constexpr std::uint32_t virtualDevice = fourCC("virt");
constexpr std::uint32_t aggregate = fourCC("grup");
constexpr std::uint32_t autoAggregate = fourCC("fgrp");
constexpr std::uint32_t continuityWired = fourCC("ccwd");
constexpr std::uint32_t continuityWireless = fourCC("ccwl");
constexpr std::uint32_t hdmi = fourCC("hdmi");
constexpr std::uint32_t displayPort = fourCC("dprt");
constexpr std::uint32_t airPlay = fourCC("airp");
} // namespace TransportCode

// Data source codes ('ssrc').
namespace DataSource {
constexpr std::uint32_t headphones = fourCC("hdpn");
constexpr std::uint32_t speakers = fourCC("ispk");
} // namespace DataSource

// Failure statuses of the layer. A backend may also answer the sound server's
// own error numbers.
namespace StatusCode {
constexpr Status ok = 0;
constexpr Status unknownProperty = statusCode("who?");  // the object has no such property
constexpr Status badObject = statusCode("!obj");        // no such object (or it went away)
constexpr Status badPropertySize = statusCode("!siz");  // the value is not of the property's type
constexpr Status illegalOperation = statusCode("nope"); // the property cannot be set
constexpr Status unsupported = statusCode("unop");      // the backend cannot do this at all
constexpr Status notRunning = statusCode("stop");       // no sound server right now
constexpr Status badDevice = statusCode("!dev");        // no such device
constexpr Status unspecified = statusCode("what");      // anything else (a time-out, a refused write)
} // namespace StatusCode

// The sound server's own words for a failure status (pa_strerror's text, for
// instance "No such entity"): a status of this layer is told in the words of
// the server error it stands for, an unknown one as an unknown error. For
// texts people read; it never shows the number.
std::string statusText(Status status);

} // namespace talvane::hal

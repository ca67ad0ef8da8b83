#pragma once

#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Transport.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/soundserver/Codes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The machine's audio devices, read afresh on every call from the installed
// hal backend: defaults, lookups, the facts of input devices, the real
// microphone behind an aggregate, the loudspeakers rule, and the input mute,
// volume and default-input controls. Reads never throw and fall back to none,
// false, 0 or empty; writes throw AudioError.
namespace talvane::AudioDevices {

using hal::ObjectID;

// Decibels per volume step on devices with a decibel scale.
inline constexpr float volumeStepDB = 6;
// Scalar step on devices without one.
inline constexpr float volumeStepScalar = 0.15f;
// Every private aggregate device the program makes has a UID with this
// prefix; such devices are never listed as inputs.
inline constexpr std::string_view farEndUIDPrefix = "org.talvane.Talvane.far-end.";
static_assert(farEndUIDPrefix.starts_with(bundleIdentifier));
// The voice-processing aggregate the system builds for a call application.
inline constexpr std::string_view voiceProcessingPrefix = "VPAUAggregateAudioDevice";

std::optional<std::string> defaultInputUID();
std::optional<std::string> defaultOutputUID();
std::optional<ObjectID> defaultInputID();
std::optional<ObjectID> defaultOutputID();

std::optional<ObjectID> device(const std::string& uid);
std::optional<std::string> uid(ObjectID device);
std::vector<ObjectID> allDeviceIDs();
// The devices with at least one input channel, in the platform's order.
std::vector<ObjectID> inputDeviceIDs();

// The transport a 'tran' code stands for (0 and unknown codes: other).
Transport transportFromCode(std::uint32_t code);
Transport transport(ObjectID device);
// The nominal rate; none when unreadable, 0, negative or not finite.
std::optional<double> nominalSampleRate(ObjectID device);

// None when the device's UID cannot be read.
std::optional<DeviceFacts> facts(ObjectID device);
// Every input device except the program's own private aggregates.
std::vector<DeviceFacts> inputFacts();

// The UID of the real microphone behind a device: the first input sub-device
// of an aggregate or voice-processing device, the device itself when it has
// input channels, else none.
std::optional<std::string> resolveInput(const std::string& uid);

// Whether an output device plays through loudspeakers.
bool isSpeakers(ObjectID device);

bool isInputMuted(ObjectID device);
// None when the device has no settable input mute.
std::optional<bool> inputMute(ObjectID device);
bool isOutputMuted(ObjectID device);
void setInputMuted(ObjectID device, bool muted, bool alsoOutput = false);

// The mean of the settable input volume controls that can be read, 0...1.
std::optional<float> inputVolume(ObjectID device);
std::optional<float> inputVolume(const std::string& uid);
void setInputVolume(const std::string& uid, float value);
// One step up or down; gives (before, after). Throws when there is no volume
// control or when nothing moved.
std::pair<float, float> stepInputVolume(const std::string& uid, bool up);

void setDefaultInput(const std::string& uid);
void setNominalSampleRate(ObjectID device, double rate);
std::optional<std::string> iconURL(const std::string& uid);

} // namespace talvane::AudioDevices

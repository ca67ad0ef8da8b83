#pragma once

#include "core/checks/DeviceChoice.hpp"
#include "core/checks/Fix.hpp"

#include <functional>
#include <string>

namespace talvane {

// The one way the views reach the model: every button, slider and menu entry
// calls one of these, on the main thread. The application builds the value
// with closures that forward to the model; a view given a default value does
// nothing when used (snapshots and tests). There is no update check: no update
// feed is configured, so no view offers one.
struct PanelActions {
    // Starts a mic check on the current microphone.
    std::function<void()> startCheck = [] {};
    // Ends the running check and keeps its result.
    std::function<void()> finishCheck = [] {};
    // Asks the system for microphone access.
    std::function<void()> requestAccess = [] {};
    // Clears the check result and its takes held in memory.
    std::function<void()> dismissCheckResult = [] {};
    // Pins or unpins the panel.
    std::function<void()> togglePin = [] {};
    // A new microphone choice; the model stores it and ticks at once.
    std::function<void(const DeviceChoice&)> choose = [](const DeviceChoice&) {};
    std::function<void(bool)> setNotifications = [](bool) {};
    std::function<void(bool)> setOpenAtLogin = [](bool) {};
    std::function<void(bool)> setListenAlways = [](bool) {};
    // A new input volume, 0 to 1, for the microphone whose controls the panel shows.
    std::function<void(float)> setInputVolume = [](float) {};
    // Mutes or unmutes that microphone.
    std::function<void(bool)> setInputMuted = [](bool) {};
    // Applies a fix to the current microphone.
    std::function<void(const Fix&)> applyFix = [](const Fix&) {};
    // The same for the microphone of the shown check result.
    std::function<void(const Fix&)> applyCheckFix = [](const Fix&) {};
    // Undoes the pending fix, or switches back to the offered input.
    std::function<void()> undoFix = [] {};
    // Keeps a switched input and drops the offer to switch back.
    std::function<void()> keepInput = [] {};
    // Starts the take or recording under `key`, or stops it when it is the one playing.
    std::function<void(const std::string& key)> play = [](const std::string&) {};
    // Moves the playback of `key` to `seconds`.
    std::function<void(const std::string& key, double seconds)> seek = [](const std::string&, double) {};
    // Exports the check take of a microphone (its uid) as a WAV file.
    std::function<void(const std::string& uid)> download = [](const std::string&) {};
    // Opens or closes the technical details.
    std::function<void()> toggleDetails = [] {};
    // Starts a new check on the microphone with this uid, keeping the current takes to compare.
    std::function<void(const std::string& uid)> compare = [](const std::string&) {};
    std::function<void()> quit = [] {};
    // Starts or stops a memo recording.
    std::function<void()> toggleRecording = [] {};
    // Opens the recordings window.
    std::function<void()> showRecordings = [] {};
    std::function<void(bool)> setRecordCalls = [](bool) {};
    std::function<void(bool)> setLeaveOutFarEnd = [](bool) {};
    std::function<void()> chooseRecordingsFolder = [] {};
    std::function<void()> closeLastMemo = [] {};
    std::function<void()> closeLastCall = [] {};
    std::function<void()> closeArchiveError = [] {};
    std::function<void()> closeRecordingNote = [] {};
};

} // namespace talvane

#pragma once

#include "Talvane/app/AppModel.hpp"
#include "capture/AudioDevices.hpp"
#include "core/diagnosis/Hints.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/Talvane/app/ModelFixtureBase.hpp"
#include "tests/core/diagnosis/DiagnosisFixtures.hpp"
#include "tests/support/CheckResults.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace talvane::testing {

// A model on the in-memory audio backend, with every queue drained by hand:
// the analysis queue, the mic-controls queue (where fixes run and controls are
// read and written) and the main queue. Worlds are handed to the model
// directly; the watcher never runs. The fix runner's sleeps move the clock.
class ModelFixture : public ModelFixtureBase {
protected:
    // The model's own main queue runs on the test's clock, so its timed jobs
    // come due as the clock is moved; the engine's hand-offs go to the shared
    // main queue, which settle() drains as well.
    ModelFixture() { main = std::make_shared<MainQueue>(clock); }

    void make(LaunchOptions options = {}) {
        auto with = environment();
        with.micControlsQueue = controls;
        with.fixSleep = [this](double seconds) { clock->advance(seconds); };
        with.openSoundSettings = [this]() -> std::optional<std::string> {
            ++soundSettingsOpened;
            return soundSettingsFailure;
        };
        makeModel(std::move(options), std::move(with));
    }

    // Runs queued work on every queue until none is left that is due.
    void settle() override {
        for (int round = 0; round < 20; ++round) {
            analysis->sync([] {});
            const auto ran = controls->drain() + main->drain() + MainQueue::shared()->drain();
            if (ran == 0) return;
        }
    }

    // A microphone with a volume and a mute control.
    hal::ObjectID addMic(const std::string& uid, const std::string& name, float volume = 0.5f, bool muted = false,
                         std::uint32_t transport = hal::TransportCode::usb) {
        const auto id = input(uid, {1}, transport);
        hw->set(id, hal::address(hal::Selector::name), name);
        control(id, hal::Selector::volumeScalar, 0, volume);
        control(id, hal::Selector::mute, 0, std::uint32_t{muted ? 1u : 0u});
        return id;
    }
    DeviceFacts factsOf(const std::string& uid) const { return *AudioDevices::facts(*AudioDevices::device(uid)); }
    float volumeOf(const std::string& uid) const { return *AudioDevices::inputVolume(*AudioDevices::device(uid)); }

    // A world of these connected inputs (by uid), the first the default input
    // unless told otherwise.
    AudioWorld worldOf(const std::vector<std::string>& uids, std::vector<InputUser> users = {},
                       const std::optional<std::string>& defaultUID = std::nullopt) const {
        AudioWorld w;
        for (const auto& uid : uids) w.inputs.push_back(factsOf(uid));
        w.defaultInputUID = defaultUID ? defaultUID : (uids.empty() ? std::nullopt : std::optional(uids.front()));
        w.users = std::move(users);
        for (const auto& user : w.users)
            for (const auto& uid : user.deviceUIDs) w.mics[uid] = uid;
        return w;
    }
    static InputUser callOn(const std::string& uid, std::int32_t pid = 4242, const std::string& name = "FakeCall") {
        return InputUser{pid, name, {uid}, {}};
    }

    // One engine result of the current run.
    void result(const Meters& meters = Meters(), const Verdict& verdict = Verdict::idle()) {
        static const std::set<Issue> all(allIssues.begin(), allIssues.end());
        model->engineResult(meters, verdict, verdict, all, true, model->engineRun());
    }
    static Meters speaking() {
        Meters m = speakingMeters();
        m.isVoice = true;
        m.activeLevelDB = -25;
        m.pauseNoiseDB = -65;
        m.floorDB = -70;
        return m;
    }
    static Verdict stoppedBy(Issue issue, const DeviceFacts& device) {
        Verdict v;
        v.level = VerdictLevel::poor;
        v.top = Hints::finding(issue, Meters(), contextFor(device));
        return v;
    }

    // A check result measured on `device` (none: nothing was monitored).
    static CheckResultState resultOn(const std::optional<DeviceFacts>& device,
                                     const std::optional<std::string>& startedWith = std::nullopt,
                                     std::optional<float> volume = std::nullopt) {
        CheckResultState result = checkResultOn(device, volume);
        result.startedWith = startedWith;
        return result;
    }

    // The report's lines of one event, without their times.
    std::vector<nlohmann::json> lines(const std::string& event) const {
        auto out = reportLines(event);
        for (auto& line : out) line.erase("t");
        return out;
    }

    std::shared_ptr<MainQueue> controls = std::make_shared<MainQueue>(clock);
    int soundSettingsOpened = 0;
    std::optional<std::string> soundSettingsFailure; // what opening the sound settings reports
};

} // namespace talvane::testing

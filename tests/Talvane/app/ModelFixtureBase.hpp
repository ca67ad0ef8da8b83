#pragma once

#include "Talvane/app/AppModel.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace talvane::testing {

// What every test of the model stands on: the in-memory audio backend, an
// analysis queue drained by hand, a hand-driven clock, settings in memory and
// a scratch folder for the report, and the model made from them. The model
// is stopped and everything queued is run before the folder goes.
class ModelFixtureBase : public HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        AnalysisEngine::replaceQueueForTesting(analysis);
        char name[] = "/tmp/talvane-model-XXXXXX";
        dir = mkdtemp(name);
        main->drain();
    }
    void TearDown() override {
        if (model) {
            beforeStop();
            model->stopForExit();
        }
        settle();
        model.reset();
        settle();
        AnalysisEngine::replaceQueueForTesting(nullptr);
        // A writer's own queue may still be closing its file as the folder goes.
        std::error_code error;
        for (int tries = 0; tries < 50 && std::filesystem::exists(dir); ++tries) {
            std::filesystem::remove_all(dir, error);
            if (error) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        HalFixture::TearDown();
    }

    // What a fixture ends before the model stops.
    virtual void beforeStop() {}
    // Lets queued engine work and its posts to the main thread run.
    virtual void settle() {
        analysis->sync([] {});
        main->drain();
    }

    // The fixture's queues, clock and settings; no watcher, outputs, fixes
    // or sound settings unless a test asks.
    AppModel::Environment environment() const {
        return {.main = main,
                .clock = clock,
                .defaults = store,
                .defaultsFolder = {},
                .watcherQueue = nullptr,
                .playerOutputs = {},
                .micControlsQueue = nullptr,
                .fixSleep = nullptr,
                .openSoundSettings = nullptr};
    }
    // The model, reporting into the scratch folder unless told otherwise.
    void makeModel(LaunchOptions options, AppModel::Environment environment) {
        if (!options.reportPath) options.reportPath = dir + "/report.jsonl";
        model = AppModel::make(std::move(options), std::move(environment));
    }

    static DeviceFacts mic(const std::string& uid = "usbmic", double rate = 48000) {
        return DeviceFacts{uid, uid == "usbmic" ? "USB Microphone" : "Headset", Transport::usb, rate, 1, false, true};
    }
    static InputUser caller(const std::string& uid = "usbmic") { return InputUser{4242, "FakeCall", {uid}, {}}; }
    // These inputs (the first the default) and the call applications using them.
    static AudioWorld worldWith(std::vector<InputUser> users, std::vector<DeviceFacts> inputs = {mic()},
                                bool speakers = false) {
        AudioWorld w;
        w.inputs = std::move(inputs);
        w.defaultInputUID = w.inputs.front().uid;
        w.defaultOutputUID = "speakers";
        w.outputIsSpeakers = speakers;
        w.users = std::move(users);
        return w;
    }

    static std::vector<nlohmann::json> jsonLines(const std::string& path) {
        std::ifstream in(path);
        std::vector<nlohmann::json> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    // The report's lines, or those of one event.
    std::vector<nlohmann::json> reportLines(const std::optional<std::string>& event = std::nullopt) const {
        std::vector<nlohmann::json> out;
        for (auto& line : jsonLines(dir + "/report.jsonl"))
            if (!event || line["event"] == *event) out.push_back(std::move(line));
        return out;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    std::shared_ptr<DispatchQueue> analysis = DispatchQueue::serial("test.analysis", std::make_shared<ManualClock>(0));
    std::shared_ptr<MainQueue> main = MainQueue::shared();
    std::shared_ptr<UserDefaults> store = UserDefaults::inMemory();
    std::string dir;
    std::shared_ptr<AppModel> model;
};

} // namespace talvane::testing

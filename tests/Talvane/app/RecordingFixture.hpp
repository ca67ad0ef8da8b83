#pragma once

#include "Talvane/app/AppModel.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/Talvane/app/ModelFixtureBase.hpp"
#include "tests/core/diagnosis/DiagnosisFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace talvane::testing {

namespace fs = std::filesystem;

// An output that plays nothing and never ends by itself.
class SilentOutput final : public PlayerOutput {
public:
    std::string start(double, Pull, std::function<void()>) override { return {}; }
    void stop() override {}
};

// A model with its recordings in a folder of its own, a hand-driven clock and
// an output that plays nothing.
class RecordingFixture : public ModelFixtureBase {
protected:
    void SetUp() override {
        ModelFixtureBase::SetUp();
        input("usbmic");
        input("headset");
        main->drain();
    }
    void beforeStop() override { model->shutDown(); }
    void settle() override {
        analysis->sync([] {});
        TakeWriter::compressQueue()->sync([] {});
        main->drain();
    }

    void make(bool recordCalls = false) {
        store->set("recordCalls", recordCalls);
        LaunchOptions options;
        options.recordingsDirectory = dir;
        auto with = environment();
        with.playerOutputs = [] { return std::make_unique<SilentOutput>(); };
        makeModel(std::move(options), std::move(with));
        model->onCallEnded = [this](const HistoryEntry& call) { ended.push_back(call); };
    }

    // Moves the clock on and ticks, as the 0.25 s ticker would.
    void pass(double seconds) {
        clock->advance(seconds);
        model->tick();
    }
    // A person talking clearly for the given seconds, in 50 ms results.
    void talk(double seconds) {
        Meters m = speakingMeters();
        m.pauseNoiseDB = -80;
        m.pauseSeconds = 2;
        const Verdict good = Verdict::fromFindings({}, VerdictLevel::good);
        const std::set<Issue> judged(allIssues.begin(), allIssues.end());
        for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.05)); ++i) {
            clock->advance(0.05);
            model->engineResult(m, good, good, judged, true, model->engineRun());
            model->recorder().appendPoints(TimelineColumn{-30.0f, std::nullopt, -50.0f, false});
            // The engine's share: the tick's samples go to the running writers.
            for (const auto* run : {&model->recorder().callRun(), &model->recorder().memoRun()}) {
                if (!*run || !(*run)->writer) continue;
                auto writer = (*run)->writer;
                auto chunk = std::make_shared<std::vector<float>>(2400);
                for (std::size_t k = 0; k < chunk->size(); ++k) (*chunk)[k] = 0.1f * std::sin(0.06f * float(k));
                if (writer->admit(2400) == TakeWriter::Admission::ok)
                    writer->queue()->async([writer, chunk] { writer->writeQueued(*chunk); });
            }
        }
    }
    // A call that settles (3 s) and talks for a second; its run lasts
    // `seconds` once endCall() has run.
    void settledCall(double seconds) {
        model->worldChanged(worldWith({caller()}));
        pass(3.1);
        talk(1);
        pass(seconds - 4.1 - endGrace);
    }
    // The call application lets go; the call is followed for 1.5 s more.
    void endCall() {
        model->worldChanged(worldWith({}));
        pass(endGrace);
    }
    static constexpr double endGrace = 1.6;

    // A key of a history line that is missing or null.
    static bool absent(const nlohmann::json& line, const char* key) {
        return !line.contains(key) || line.at(key).is_null();
    }

    // Runs the main queue until the condition holds: writers, the archive and
    // the sealing work on queues of their own.
    template <class F>
    bool eventually(F condition) {
        for (int i = 0; i < 500; ++i) {
            model->archive->drain();
            main->drain();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::vector<nlohmann::json> history() {
        model->archive->drain();
        return jsonLines(dir + "/history.jsonl");
    }
    std::vector<std::string> files(const std::string& extension) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == extension) out.push_back(e.path().string());
        return out;
    }

    std::vector<HistoryEntry> ended;
};

} // namespace talvane::testing

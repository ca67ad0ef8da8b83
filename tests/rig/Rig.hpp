#pragma once

// A private PulseAudio server for integration tests and demos: no sound card,
// virtual microphones that play files in real time, a virtual speaker sink and
// stand-in call applications.
//
//   talvane::Rig rig;                          // server with the microphone "usbmic"
//   pid_t feed = rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
//   pid_t call = rig.startApp("FakeCall", "usbmic");
//   ... the program under test sees "usbmic" and a process "FakeCall" ...
//   rig.stop(call);                            // or leave it to ~Rig
//
// The constructor points PULSE_SERVER of this process at the rig (so nothing
// in the test can reach the user's own sound server) and throws
// std::runtime_error with the server's log when it cannot start within
// `startTimeout`. Everything the rig starts is ended by its pid in ~Rig, and
// dies with the test process if that crashes. Each microphone `m` is a remap
// source of the monitor of a null sink `<m>feed`: what plays into the feed sink
// is the microphone's signal, paced by the sink's clock. A null sink that
// nobody asks for low latency renders in 2-second blocks, so the rig keeps one
// low-latency recorder on each sink's monitor (a monitor is never an
// input, so these never look like call applications).

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace talvane {

// Polls `f` until it holds or `timeout` passes; the server's news arrives
// asynchronously, so rig tests wait on conditions rather than sleep.
template <class F>
bool eventually(F&& f, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!f()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Rig {
public:
    struct Mic {
        std::string name;        // source name = device uid
        std::string description; // device name
        uint32_t rate = 48000;
        uint32_t channels = 1;
    };
    struct Options {
        std::vector<Mic> mics{{"usbmic", "USB Microphone", 48000, 1}};
        std::string speakers = "speakers"; // the default sink
    };

    static constexpr std::chrono::seconds startTimeout{10};

    Rig();
    explicit Rig(Options options);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // "unix:<socket>", the address every client of the rig uses.
    std::string server() const;
    const Options& options() const { return options_; }

    // Stops the server (its clients see it vanish) and starts it again on the
    // same address with the same devices.
    void stopServer();
    void startServer();

    // Plays a file into the microphone in real time; returns paplay's pid.
    pid_t feed(const std::string& mic, const std::string& file);
    // Plays a file on a sink (the speakers, say) as an application would.
    pid_t play(const std::string& sink, const std::string& file);
    // A recording client named `app` on `mic`, as a call application would be.
    pid_t startApp(const std::string& app, const std::string& mic, const std::vector<std::string>& properties = {});
    // Ends a process the rig started (SIGINT, then SIGKILL after 2 s) and reaps it.
    void stop(pid_t pid);

    // Runs pactl against the rig; throws when it fails or hangs.
    std::string pactl(const std::vector<std::string>& args) const;

private:
    pid_t spawn(const std::vector<std::string>& args, const std::string& log) const;
    void writeConfig() const;
    void pace() const;
    std::vector<std::string> sinks() const;

    Options options_;
    std::string dir_;
    pid_t server_ = -1;
    std::vector<pid_t> children_;
    std::vector<pid_t> pacers_;
};

} // namespace talvane

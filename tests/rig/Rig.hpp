#pragma once

// A private sound server for integration tests and demos: no sound card,
// virtual microphones that play files in real time, a virtual speaker sink and
// stand-in call applications. It is PulseAudio, or PipeWire with its pulse
// server, as the environment variable TALVANE_RIG_SERVER says ("pulseaudio",
// the default, or "pipewire"), so the same tests prove the audio layer on both.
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
// dies with the test process if that crashes. PipeWire runs as its three
// daemons (pipewire, wireplumber, pipewire-pulse) on a private session bus of
// its own, all inside the rig's folder; its session manager never looks for
// real sound cards, cameras or Bluetooth. Each microphone `m` is a remap
// source of the monitor of a null sink `<m>feed`: what plays into the feed sink
// is the microphone's signal, paced by the sink's clock. A null sink that
// nobody asks for low latency renders in 2-second blocks on PulseAudio, so the
// rig keeps one low-latency recorder on each sink's monitor there (a monitor
// is never an input, so these never look like call applications); PipeWire
// runs every sink on its graph's short cycle by itself.
//
// tests/rig/rig.sh, the rig from a shell, runs this class through the program
// talvane-rig (tests/rig/talvane-rig.cpp), so the two never drift apart.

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
    enum class Server { pulseaudio, pipewire };
    // The server TALVANE_RIG_SERVER names; throws std::invalid_argument for an
    // unknown name, so a typo never silently tests the other server.
    static Server serverFromEnvironment();
    static const char* serverName(Server server); // "PulseAudio" or "PipeWire"

    struct Mic {
        std::string name;        // source name = device uid
        std::string description; // device name
        uint32_t rate = 48000;
        uint32_t channels = 1;
        // Marked as a USB device (device.bus=usb), as a plugged-in microphone
        // is; otherwise the server reports it as virtual.
        bool usb = false;
    };
    struct Options {
        std::vector<Mic> mics{{"usbmic", "USB Microphone", 48000, 1}};
        std::string speakers = "speakers"; // the default sink
        Server server = serverFromEnvironment();
        // Where the rig keeps its sockets, configuration and logs. Empty: a
        // fresh folder of this process's own, removed with the rig. A folder
        // given here must exist and is left behind, logs and all.
        std::string folder{};
    };

    static constexpr std::chrono::seconds startTimeout{30};

    Rig();
    explicit Rig(Options options);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // "unix:<socket>", the address every client of the rig uses.
    std::string server() const;
    // The address of a rig whose folder is `folder`.
    static std::string address(const std::string& folder);
    // The environment of all the rig starts, which keeps everything inside
    // its folder: "NAME=value" each.
    static std::vector<std::string> environment(const std::string& folder);
    const Options& options() const { return options_; }

    Server kind() const { return options_.server; }
    const char* kindName() const { return serverName(options_.server); }

    // Stops the server the program talks to (its clients see it vanish) and
    // starts it again on the same address with the same devices. On PipeWire
    // that is pipewire-pulse alone: PipeWire itself goes on without it, and
    // the devices, which die with pipewire-pulse, are loaded again.
    void stopServer();
    void startServer();
    // The whole sound system: on PipeWire also pipewire and wireplumber; the
    // same as the server on PulseAudio.
    void stopSoundSystem();
    void startSoundSystem();
    // The ways the server can go away and come back: the server alone and, on
    // PipeWire, the whole sound system.
    struct Restart {
        const char* what;
        void (Rig::*stop)();
        void (Rig::*start)();
    };
    std::vector<Restart> restarts() const;

    // Plays a file into the microphone in real time; returns paplay's pid.
    pid_t feed(const std::string& mic, const std::string& file);
    // Plays a file on a sink (the speakers, say) as an application would.
    pid_t play(const std::string& sink, const std::string& file);
    // A recording client named `app` on `mic`, as a call application would be.
    pid_t startApp(const std::string& app, const std::string& mic, const std::vector<std::string>& properties = {});
    // The sink whose sound is the microphone's signal: "<mic>feed".
    static std::string feedSink(const std::string& mic);
    // The command lines play and startApp run.
    static std::vector<std::string> playCommand(const std::string& sink, const std::string& file);
    static std::vector<std::string> appCommand(const std::string& app, const std::string& mic,
                                               const std::vector<std::string>& properties = {});
    // A recording client that speaks PipeWire's own protocol (pw-record) on
    // `mic`; PipeWire only.
    pid_t startNativeApp(const std::string& mic);
    // Ends a process the rig started (SIGINT, then SIGKILL after 2 s) and reaps it.
    void stop(pid_t pid);

    // Runs pactl against the rig; throws when it fails or hangs.
    std::string pactl(const std::vector<std::string>& args) const;

private:
    pid_t spawn(const std::vector<std::string>& args, const std::string& log) const;
    void writeConfig() const;
    std::vector<std::vector<std::string>> deviceModules() const;
    void startPulseAudio();
    void startPipeWire();
    void waitForServer(pid_t process, const std::string& log);
    void loadDevices() const;
    void pace();
    std::vector<std::string> sinks() const;
    [[noreturn]] void fail(const std::string& what, const std::string& log) const;

    Options options_;
    std::string dir_;
    pid_t server_ = -1; // pulseaudio, or pipewire-pulse
    pid_t bus_ = -1;    // PipeWire only: dbus-daemon, pipewire, wireplumber
    pid_t pipewire_ = -1;
    pid_t sessionManager_ = -1;
    std::vector<pid_t> children_;
    std::vector<pid_t> pacers_;
};

} // namespace talvane

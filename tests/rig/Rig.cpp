/*
 * Starts a private PulseAudio, or PipeWire with its pulse server, inside one folder, and runs test
 * clients against it. The constructor writes the chosen server's configuration, points this
 * process's PULSE_SERVER at the folder's socket and starts the server; if starting throws,
 * whatever already started is ended. Every process goes through spawn, which gives it the
 * folder-only environment, a log file and a death signal tied to this process. The pids kept in
 * server_, bus_, pipewire_, sessionManager_, pacers_ and children_ are what the stop methods and
 * the destructor end. deviceModules describes the devices once: they are written into PulseAudio's
 * start-up script, or loaded through pactl once pipewire-pulse answers.
 */
#include "tests/rig/Rig.hpp"

#include "tests/support/SessionBusConfig.hpp"
#include "tests/support/UnixSocket.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace talvane {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Tries each PATH entry in order, an empty entry meaning the current directory, and returns the
// first executable match. For example, PATH "/usr/bin::/bin" tries /usr/bin/x, then ./x, then
// /bin/x.
std::string resolve(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error("rig: " + program + " is not installed (run scripts/setup)");
}

// A file that cannot be opened yields no text; the stream is not set to throw.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for a child; true when it ended before the deadline.
bool reap(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status = nullptr) {
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        // ECHILD counts as ended, so a pid already reaped never makes the caller wait out the
        // deadline; the status then stays 0.
        if (r == pid || (r < 0 && errno == ECHILD)) {
            if (status) *status = st;
            return true;
        }
        // A deadline of "now" makes this a single non-blocking check, which is how the start-up
        // loops ask whether a daemon has died.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

void end(pid_t pid, int signal, std::chrono::milliseconds grace) {
    // Members reset to -1 can be passed here freely, so every stop path may run more than once.
    if (pid <= 0) return;
    kill(pid, signal);
    // The first signal gets the grace period; after that comes SIGKILL and up to 5 s more to reap.
    if (!reap(pid, std::chrono::steady_clock::now() + grace)) {
        kill(pid, SIGKILL);
        reap(pid, std::chrono::steady_clock::now() + 5s);
    }
}

// Module arguments are quoted with ' inside ", so a description must not
// carry either.
std::string quoted(const std::string& text) {
    // Rejects the name outright rather than escaping it, because module arguments nest ' inside ".
    if (text.find_first_of("'\"") != std::string::npos)
        throw std::invalid_argument("rig: quotes are not allowed in device names: " + text);
    return "'" + text + "'";
}

} // namespace

Rig::Server Rig::serverFromEnvironment() {
    const char* name = std::getenv("TALVANE_RIG_SERVER");
    // An unset or empty variable picks PulseAudio, the same as "pulseaudio".
    if (!name || !*name || std::string(name) == "pulseaudio") return Server::pulseaudio;
    if (std::string(name) == "pipewire") return Server::pipewire;
    throw std::invalid_argument(std::string("rig: TALVANE_RIG_SERVER is \"") + name +
                                "\"; it must be \"pulseaudio\" or \"pipewire\"");
}

const char* Rig::serverName(Server server) { return server == Server::pipewire ? "PipeWire" : "PulseAudio"; }

Rig::Rig() : Rig(Options{}) {}

Rig::Rig(Options options) : options_(std::move(options)) {
    if (options_.mics.empty()) throw std::invalid_argument("rig: at least one microphone is needed");
    if (options_.folder.empty()) {
        // One directory per test process: a second rig in the same process takes
        // the same address, which the program's one connection reconnects to.
        dir_ = (fs::temp_directory_path() / ("talvane-rig-" + std::to_string(getpid()))).string();
        // Clears anything left in this pid's folder before reuse.
        fs::remove_all(dir_);
    } else {
        dir_ = options_.folder;
    }
    // Makes the folder and its config subfolder first; writeConfig writes into both.
    fs::create_directories(dir_ + "/config");
    writeConfig();
    // This affects clients inside this process only; spawned children get PULSE_SERVER from
    // environment() instead.
    setenv("PULSE_SERVER", server().c_str(), 1);
    try {
        startServer();
    } catch (...) {
        // A half-started PipeWire must not outlive a rig that failed.
        stopSoundSystem();
        // stopSoundSystem leaves the bus running, so it is ended here by its own pid.
        end(bus_, SIGTERM, 2000ms);
        throw;
    }
}

Rig::~Rig() {
    // Clients are ended before the servers they are connected to.
    for (pid_t pid : children_) end(pid, SIGINT, 2000ms);
    children_.clear();
    stopSoundSystem();
    end(bus_, SIGTERM, 2000ms);
    if (!options_.folder.empty()) return; // its owner's, logs and all
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

// For the folder "/tmp/r" this gives "unix:/tmp/r/native", the socket that rig.pa makes the native
// protocol module listen on.
std::string Rig::address(const std::string& folder) { return "unix:" + folder + "/native"; }

std::string Rig::server() const { return address(dir_); }

std::vector<std::string> Rig::environment(const std::string& folder) {
    // This list is the whole environment execve passes, so nothing else from the test process
    // reaches the children.
    return {
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + folder,
        "XDG_RUNTIME_DIR=" + folder,
        "XDG_CONFIG_HOME=" + folder + "/config",
        "XDG_STATE_HOME=" + folder + "/state",
        "PULSE_RUNTIME_PATH=" + folder,
        "PULSE_STATE_PATH=" + folder,
        "PULSE_SERVER=" + address(folder),
        "DBUS_SESSION_BUS_ADDRESS=" + testing::sessionBusAddress(folder),
        "LANG=C.UTF-8",
    };
}

// The devices as module loads, the same on both servers: PulseAudio reads them
// from its start-up script, PipeWire's pulse server takes them from pactl.
std::vector<std::vector<std::string>> Rig::deviceModules() const {
    // The speakers sink comes first; each microphone then adds two modules.
    std::vector<std::vector<std::string>> modules{
        {"module-null-sink", "sink_name=" + options_.speakers, "sink_properties=\"device.description='Speakers'\""}};
    for (const Mic& mic : options_.mics) {
        // PipeWire's remap source runs at the graph's rate unless its node
        // asks for another one; PulseAudio's takes the rate argument.
        const std::string remapRate =
            options_.server == Server::pipewire ? " audio.rate=" + std::to_string(mic.rate) : std::string{};
        // A mic {"usbmic", "USB Microphone", 48000, 1} yields a sink "usbmicfeed" with rate=48000
        // and channels=1. It also yields a source "usbmic" with master=usbmicfeed.monitor at the
        // same rate and channel count.
        modules.push_back({"module-null-sink", "sink_name=" + feedSink(mic.name), "rate=" + std::to_string(mic.rate),
                           "channels=" + std::to_string(mic.channels),
                           "sink_properties=\"device.description=" + quoted(mic.name + " feed") + "\""});
        modules.push_back({"module-remap-source", "source_name=" + mic.name,
                           "master=" + feedSink(mic.name) + ".monitor", "rate=" + std::to_string(mic.rate),
                           "channels=" + std::to_string(mic.channels),
                           "source_properties=\"device.description=" + quoted(mic.description) + remapRate +
                               (mic.usb ? " device.bus=usb" : "") + "\""});
    }
    return modules;
}

void Rig::writeConfig() const {
    if (options_.server == Server::pulseaudio) {
        std::ofstream config(dir_ + "/rig.pa");
        // The socket module is loaded before the devices, so clients connect at address(dir_)
        // without credentials.
        config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_ << "/native\n";
        for (const auto& module : deviceModules()) {
            config << "load-module";
            for (const auto& arg : module) config << ' ' << arg;
            config << '\n';
        }
        // The constructor's check ensures front() has a microphone.
        config << "set-default-sink " << options_.speakers << "\n"
               << "set-default-source " << options_.mics.front().name << "\n";
        return;
    }
    // A session bus that starts no services: everything on it is ended by pid.
    testing::writeSessionBusConfig(dir_);
    // The pulse server alone, on the rig's address, without the stand-in sink
    // the stock configuration adds while there is none (the rig brings its own).
    fs::create_directories(dir_ + "/config/pipewire");
    std::ofstream(dir_ + "/config/pipewire/pipewire-pulse.conf") << R"(context.properties = { }
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { } }
]
pulse.properties = {
    server.address = [ "unix:native" ]
}
)";
    // Only virtual devices: never the machine's sound cards, cameras or Bluetooth.
    for (const char* part : {"main", "bluetooth"})
        fs::create_directories(dir_ + "/config/wireplumber/" + part + ".lua.d");
    // Each temporary stream writes and closes at the end of its statement.
    std::ofstream(dir_ + "/config/wireplumber/main.lua.d/51-rig.lua")
        << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
    std::ofstream(dir_ + "/config/wireplumber/bluetooth.lua.d/51-rig.lua") << "bluez_monitor.enabled = false\n";
}

pid_t Rig::spawn(const std::vector<std::string>& args, const std::string& log) const {
    // PATH lookup and all string building happen before fork, so the child only calls prctl,
    // getppid, dup2, execve and _exit. argv and envp point into args and env, which outlive
    // execve.
    std::string program = resolve(args.front());
    const std::vector<std::string> env = environment(dir_);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // O_APPEND lets several children share one log, such as pacers.log or apps.log. O_CLOEXEC
    // keeps these descriptors out of other children, while the dup2 copies on 0–2 stay open across
    // execve.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) throw std::runtime_error("rig: cannot open " + log);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Die with the test process, whatever way it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never arrive, so the
        // child quits at once.
        if (getppid() != parent) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; _exit skips the parent's atexit handlers and buffered
        // output.
        _exit(127);
    }
    // The parent's copies are closed on both paths, including a failed fork.
    close(out);
    close(in);
    if (pid < 0) throw std::runtime_error("rig: cannot start " + args.front() + ": " + std::strerror(errno));
    return pid;
}

void Rig::fail(const std::string& what, const std::string& log) const {
    // The server's log is appended so a failed start shows its reason in the test output.
    throw std::runtime_error(std::string("rig (") + kindName() + "): " + what + "; its log:\n" + readFile(log));
}

void Rig::startServer() {
    if (options_.server == Server::pipewire)
        startPipeWire();
    else
        startPulseAudio();
}

void Rig::startSoundSystem() { startServer(); }

std::vector<Rig::Restart> Rig::restarts() const {
    // Callers invoke these member pointers on a rig, for example (rig.*r.stop)(), to run the same
    // test over each way of restarting.
    std::vector<Restart> ways{{"the server", &Rig::stopServer, &Rig::startServer}};
    if (options_.server == Server::pipewire)
        ways.push_back({"the whole of PipeWire", &Rig::stopSoundSystem, &Rig::startSoundSystem});
    return ways;
}

void Rig::startPulseAudio() {
    // A running server (pid above 0) is left alone, so a second call starts nothing new.
    if (server_ > 0) return;
    std::string log = dir_ + "/server.log";
    // -n skips the default script and -F loads only rig.pa, so the only devices present are the
    // rig's.
    server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit",
                     "--use-pid-file=false", "--realtime=false", "--high-priority=false", "--log-target=stderr", "-F",
                     dir_ + "/rig.pa"},
                    log);
    waitForServer(server_, log);
    // One recorder per sink monitor, recording into /dev/null; all of them log to pacers.log.
    for (const std::string& sink : sinks())
        pacers_.push_back(spawn({"parec", "--device=" + sink + ".monitor", "--latency-msec=10",
                                 "--client-name=rig pacer", "--raw", "/dev/null"},
                                dir_ + "/pacers.log"));
    pace();
}

// Starts whatever part of PipeWire is not running, each once the one it needs
// answers: the session bus, pipewire, its session manager, then the pulse
// server, which gets the rig's devices.
void Rig::startPipeWire() {
    // Polls every 5 ms until the socket accepts connections. It throws through fail as soon as the
    // daemon has exited, or when startTimeout passes.
    auto waitForSocket = [&](pid_t process, const std::string& socket, const std::string& log) {
        auto deadline = std::chrono::steady_clock::now() + startTimeout;
        // The file comes when the daemon binds; it takes connections only once it listens.
        while (!testing::acceptsConnections(socket)) {
            if (reap(process, std::chrono::steady_clock::now())) fail(socket + " was not made: its daemon ended", log);
            if (std::chrono::steady_clock::now() >= deadline) fail(socket + " was not made in time", log);
            std::this_thread::sleep_for(5ms);
        }
    };
    // Each daemon starts only when its pid is unset. startSoundSystem after stopSoundSystem
    // therefore restarts pipewire and wireplumber but reuses the bus that is still running.
    if (bus_ <= 0) {
        bus_ =
            spawn({"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"}, dir_ + "/bus.log");
        waitForSocket(bus_, dir_ + "/bus", dir_ + "/bus.log");
    }
    if (pipewire_ <= 0) {
        pipewire_ = spawn({"pipewire"}, dir_ + "/pipewire.log");
        waitForSocket(pipewire_, dir_ + "/pipewire-0", dir_ + "/pipewire.log");
    }
    // wireplumber is not waited for here; loadDevices' loop on the defaults covers its start.
    if (sessionManager_ <= 0) sessionManager_ = spawn({"wireplumber"}, dir_ + "/wireplumber.log");
    if (server_ > 0) return;
    std::string log = dir_ + "/server.log";
    server_ = spawn({"pipewire-pulse"}, log);
    waitForServer(server_, log);
    loadDevices();
}

void Rig::waitForServer(pid_t process, const std::string& log) {
    auto deadline = std::chrono::steady_clock::now() + startTimeout;
    for (;;) {
        int status = 0;
        if (reap(process, std::chrono::steady_clock::now(), &status)) {
            // Reset before fail because the pid has already been reaped; this keeps later stop
            // paths from signalling a pid that may have been reused.
            server_ = -1;
            fail("the sound server ended at start (status " + std::to_string(status) + ")", log);
        }
        try {
            // pactl throws on a non-zero exit or a hang, so any exception means "not answering
            // yet".
            pactl({"info"});
            return;
        } catch (const std::exception&) {}
        if (std::chrono::steady_clock::now() >= deadline) {
            end(process, SIGKILL, 1000ms);
            server_ = -1;
            fail("the sound server did not answer within " + std::to_string(startTimeout.count()) + " s", log);
        }
        std::this_thread::sleep_for(20ms);
    }
}

// Modules loaded through PipeWire's pulse server live as long as it does, so
// each start loads them again. The defaults only hold once the session
// manager, which may still be starting, has taken them.
void Rig::loadDevices() const {
    // Each module becomes "pactl load-module <args...>" and throws on the first one that fails to
    // load.
    for (const auto& module : deviceModules()) {
        std::vector<std::string> args{"load-module"};
        args.insert(args.end(), module.begin(), module.end());
        pactl(args);
    }
    const std::string source = options_.mics.front().name;
    auto deadline = std::chrono::steady_clock::now() + startTimeout;
    for (;;) {
        pactl({"set-default-sink", options_.speakers});
        pactl({"set-default-source", source});
        // Sets both defaults, then checks them up to 10 times, 20 ms apart. If the session manager
        // overrides them in the meantime, the outer loop sets them again.
        for (int i = 0; i < 10; ++i) {
            // pactl prints the name followed by a newline, hence the "\n" in the comparison.
            if (pactl({"get-default-source"}) == source + "\n" &&
                pactl({"get-default-sink"}) == options_.speakers + "\n")
                return;
            std::this_thread::sleep_for(20ms);
        }
        // The deadline is checked only after a full round, so the loop can run somewhat past
        // startTimeout before failing.
        if (std::chrono::steady_clock::now() >= deadline)
            fail("the session manager did not take the default devices", dir_ + "/wireplumber.log");
    }
}

// Once the pacers record, a suspend and resume of each sink restarts its
// clock with their low latency instead of finishing the 2-second block it
// began with at start.
void Rig::pace() {
    // With one microphone, sinks() is {"speakers", "usbmicfeed"}, so the wait is for two "rig
    // pacer" matches among the source outputs. If the timeout passes first, the sinks are cycled
    // anyway and no error is raised.
    auto deadline = std::chrono::steady_clock::now() + startTimeout;
    auto pacing = [&] {
        std::string outputs = pactl({"list", "source-outputs"});
        size_t count = 0;
        for (size_t at = outputs.find("rig pacer"); at != std::string::npos; at = outputs.find("rig pacer", at + 1))
            ++count;
        return count >= sinks().size();
    };
    while (!pacing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    for (const std::string& sink : sinks()) {
        // Suspending and then resuming restarts the sink's clock, which now runs at the pacers'
        // latency.
        pactl({"suspend-sink", sink, "1"});
        pactl({"suspend-sink", sink, "0"});
    }
}

std::vector<std::string> Rig::sinks() const {
    // The speakers come first, then one feed sink per microphone, in the order of options_.mics.
    std::vector<std::string> names{options_.speakers};
    for (const Mic& mic : options_.mics) names.push_back(feedSink(mic.name));
    return names;
}

void Rig::stopServer() {
    // The pacers are clients of this server, so they are ended before it.
    for (pid_t pid : pacers_) end(pid, SIGTERM, 2000ms);
    pacers_.clear();
    end(server_, SIGTERM, 3000ms);
    server_ = -1;
    std::error_code ignored;
    // The socket file is removed so nothing is left at the address until a server makes it again.
    fs::remove(dir_ + "/native", ignored);
}

void Rig::stopSoundSystem() {
    stopServer();
    end(sessionManager_, SIGTERM, 3000ms);
    sessionManager_ = -1;
    end(pipewire_, SIGTERM, 3000ms);
    pipewire_ = -1;
    std::error_code ignored;
    // PipeWire's socket and lock file are removed along with the daemon; startPipeWire waits for a
    // fresh socket that accepts connections.
    fs::remove(dir_ + "/pipewire-0", ignored);
    fs::remove(dir_ + "/pipewire-0.lock", ignored);
}

// There is no separator: "usbmic" becomes "usbmicfeed".
std::string Rig::feedSink(const std::string& mic) { return mic + "feed"; }

std::vector<std::string> Rig::playCommand(const std::string& sink, const std::string& file) {
    return {"paplay", "--device=" + sink, file};
}

std::vector<std::string> Rig::appCommand(const std::string& app, const std::string& mic,
                                         const std::vector<std::string>& properties) {
    // The client name and application.name are both `app`; each extra property becomes a further
    // --property, and the audio goes to /dev/null.
    std::vector<std::string> args{"parecord", "--device=" + mic, "--client-name=" + app,
                                  "--property=application.name=" + app, "--latency-msec=20"};
    for (const auto& p : properties) args.push_back("--property=" + p);
    args.push_back("/dev/null");
    return args;
}

pid_t Rig::feed(const std::string& mic, const std::string& file) { return play(feedSink(mic), file); }

pid_t Rig::play(const std::string& sink, const std::string& file) {
    // Recording the pid in children_ is what lets stop() and ~Rig end it.
    pid_t pid = spawn(playCommand(sink, file), dir_ + "/play.log");
    children_.push_back(pid);
    return pid;
}

pid_t Rig::startApp(const std::string& app, const std::string& mic, const std::vector<std::string>& properties) {
    pid_t pid = spawn(appCommand(app, mic, properties), dir_ + "/apps.log");
    children_.push_back(pid);
    return pid;
}

pid_t Rig::startNativeApp(const std::string& mic) {
    if (options_.server != Server::pipewire)
        throw std::logic_error("rig: native PipeWire clients need the PipeWire rig");
    // pw-record uses PipeWire's own protocol rather than the pulse socket, hence the check above.
    pid_t pid = spawn({"pw-record", "--target=" + mic, "/dev/null"}, dir_ + "/apps.log");
    children_.push_back(pid);
    return pid;
}

void Rig::stop(pid_t pid) {
    auto it = std::find(children_.begin(), children_.end(), pid);
    // A pid the rig did not start, or one already stopped, is ignored.
    if (it == children_.end()) return; // only what the rig started
    children_.erase(it);
    end(pid, SIGINT, 2000ms);
}

std::string Rig::pactl(const std::vector<std::string>& args) const {
    // The counter is static and atomic, so every call from any rig or thread in this process gets
    // its own output file.
    static std::atomic<int> serial{0};
    std::string out = dir_ + "/pactl." + std::to_string(++serial) + ".out";
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), args.begin(), args.end());
    // The output file serves as the log, so the returned text holds both stdout and stderr.
    pid_t pid = spawn(command, out);
    int status = 0;
    // A pactl that is still running after startTimeout is killed, and the call reports a hang.
    if (!reap(pid, std::chrono::steady_clock::now() + startTimeout, &status)) {
        end(pid, SIGKILL, 1000ms);
        throw std::runtime_error("rig: pactl hung");
    }
    std::string text = readFile(out);
    std::error_code ignored;
    fs::remove(out, ignored);
    // A non-zero exit or death by a signal throws, with pactl's output as the message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("rig: pactl failed: " + text);
    return text;
}

} // namespace talvane

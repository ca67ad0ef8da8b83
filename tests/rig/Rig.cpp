#include "tests/rig/Rig.hpp"

#include <algorithm>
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
        if (r == pid || (r < 0 && errno == ECHILD)) {
            if (status) *status = st;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

void end(pid_t pid, int signal, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    kill(pid, signal);
    if (!reap(pid, std::chrono::steady_clock::now() + grace)) {
        kill(pid, SIGKILL);
        reap(pid, std::chrono::steady_clock::now() + 5s);
    }
}

// Module arguments are quoted with ' inside ", so a description must not
// carry either.
std::string quoted(const std::string& text) {
    if (text.find_first_of("'\"") != std::string::npos)
        throw std::invalid_argument("rig: quotes are not allowed in device names: " + text);
    return "'" + text + "'";
}

} // namespace

Rig::Rig() : Rig(Options{}) {}

Rig::Rig(Options options) : options_(std::move(options)) {
    if (options_.mics.empty()) throw std::invalid_argument("rig: at least one microphone is needed");
    // One directory per test process: a second rig in the same process takes
    // the same address, which the program's one connection reconnects to.
    dir_ = (fs::temp_directory_path() / ("talvane-rig-" + std::to_string(getpid()))).string();
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/config");
    writeConfig();
    setenv("PULSE_SERVER", server().c_str(), 1);
    startServer();
}

Rig::~Rig() {
    for (pid_t pid : children_) end(pid, SIGINT, 2000ms);
    children_.clear();
    stopServer();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string Rig::server() const { return "unix:" + dir_ + "/native"; }

void Rig::writeConfig() const {
    std::ofstream config(dir_ + "/rig.pa");
    config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_ << "/native\n"
           << "load-module module-null-sink sink_name=" << options_.speakers
           << " sink_properties=\"device.description='Speakers'\"\n";
    for (const Mic& mic : options_.mics) {
        config << "load-module module-null-sink sink_name=" << mic.name << "feed rate=" << mic.rate
               << " channels=" << mic.channels << " sink_properties=\"device.description=" << quoted(mic.name + " feed")
               << "\"\n"
               << "load-module module-remap-source source_name=" << mic.name << " master=" << mic.name
               << "feed.monitor channels=" << mic.channels
               << " source_properties=\"device.description=" << quoted(mic.description) << "\"\n";
    }
    config << "set-default-sink " << options_.speakers << "\n"
           << "set-default-source " << options_.mics.front().name << "\n";
}

pid_t Rig::spawn(const std::vector<std::string>& args, const std::string& log) const {
    std::string program = resolve(args.front());
    std::vector<std::string> env{
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + dir_,
        "XDG_RUNTIME_DIR=" + dir_,
        "XDG_CONFIG_HOME=" + dir_ + "/config",
        "PULSE_RUNTIME_PATH=" + dir_,
        "PULSE_STATE_PATH=" + dir_,
        "PULSE_SERVER=" + server(),
        "LANG=C.UTF-8",
    };
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) throw std::runtime_error("rig: cannot open " + log);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Die with the test process, whatever way it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out);
    close(in);
    if (pid < 0) throw std::runtime_error("rig: cannot start " + args.front() + ": " + std::strerror(errno));
    return pid;
}

void Rig::startServer() {
    if (server_ > 0) return;
    std::string log = dir_ + "/server.log";
    server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit",
                     "--use-pid-file=false", "--realtime=false", "--high-priority=false", "--log-target=stderr", "-F",
                     dir_ + "/rig.pa"},
                    log);
    auto deadline = std::chrono::steady_clock::now() + startTimeout;
    for (;;) {
        int status = 0;
        if (reap(server_, std::chrono::steady_clock::now(), &status)) {
            server_ = -1;
            throw std::runtime_error("rig: the sound server ended at start (status " + std::to_string(status) +
                                     "); its log:\n" + readFile(log));
        }
        try {
            pactl({"info"});
            for (const std::string& sink : sinks())
                pacers_.push_back(spawn({"parec", "--device=" + sink + ".monitor", "--latency-msec=10",
                                         "--client-name=rig pacer", "--raw", "/dev/null"},
                                        dir_ + "/pacers.log"));
            pace();
            return;
        } catch (const std::exception&) {}
        if (std::chrono::steady_clock::now() >= deadline) {
            end(server_, SIGKILL, 1000ms);
            server_ = -1;
            throw std::runtime_error("rig: the sound server did not answer within " +
                                     std::to_string(startTimeout.count()) + " s; its log:\n" + readFile(log));
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Once the pacers record, a suspend and resume of each sink restarts its
// clock with their low latency instead of finishing the 2-second block it
// began with at start.
void Rig::pace() const {
    auto deadline = std::chrono::steady_clock::now() + 3s;
    auto pacing = [&] {
        std::string outputs = pactl({"list", "source-outputs"});
        size_t count = 0;
        for (size_t at = outputs.find("rig pacer"); at != std::string::npos; at = outputs.find("rig pacer", at + 1))
            ++count;
        return count >= sinks().size();
    };
    while (!pacing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    for (const std::string& sink : sinks()) {
        pactl({"suspend-sink", sink, "1"});
        pactl({"suspend-sink", sink, "0"});
    }
}

std::vector<std::string> Rig::sinks() const {
    std::vector<std::string> names{options_.speakers};
    for (const Mic& mic : options_.mics) names.push_back(mic.name + "feed");
    return names;
}

void Rig::stopServer() {
    for (pid_t pid : pacers_) end(pid, SIGTERM, 2000ms);
    pacers_.clear();
    end(server_, SIGTERM, 3000ms);
    server_ = -1;
    std::error_code ignored;
    fs::remove(dir_ + "/native", ignored);
}

pid_t Rig::feed(const std::string& mic, const std::string& file) { return play(mic + "feed", file); }

pid_t Rig::play(const std::string& sink, const std::string& file) {
    pid_t pid = spawn({"paplay", "--device=" + sink, file}, dir_ + "/play.log");
    children_.push_back(pid);
    return pid;
}

pid_t Rig::startApp(const std::string& app, const std::string& mic, const std::vector<std::string>& properties) {
    std::vector<std::string> args{"parecord", "--device=" + mic, "--client-name=" + app,
                                  "--property=application.name=" + app, "--latency-msec=20"};
    for (const auto& p : properties) args.push_back("--property=" + p);
    args.push_back("/dev/null");
    pid_t pid = spawn(args, dir_ + "/apps.log");
    children_.push_back(pid);
    return pid;
}

void Rig::stop(pid_t pid) {
    auto it = std::find(children_.begin(), children_.end(), pid);
    if (it == children_.end()) return; // only what the rig started
    children_.erase(it);
    end(pid, SIGINT, 2000ms);
}

std::string Rig::pactl(const std::vector<std::string>& args) const {
    static int serial = 0;
    std::string out = dir_ + "/pactl." + std::to_string(++serial) + ".out";
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), args.begin(), args.end());
    pid_t pid = spawn(command, out);
    int status = 0;
    if (!reap(pid, std::chrono::steady_clock::now() + 5s, &status)) {
        end(pid, SIGKILL, 1000ms);
        throw std::runtime_error("rig: pactl hung");
    }
    std::string text = readFile(out);
    std::error_code ignored;
    fs::remove(out, ignored);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("rig: pactl failed: " + text);
    return text;
}

} // namespace talvane

// What the running program costs around a call, measured on the real program
// against the virtual audio rig, on a virtual display with an XEmbed tray:
//
//   - in a call with the panel shown, and in the same call with the panel
//     hidden: the program's CPU time over that of talvane-listen, which runs
//     the analysis alone on the same microphone over the same seconds;
//   - after the call, with the panel hidden: how often the program's main
//     thread wakes up in a second (its context switches).
//
// The panel is shown at launch ("--panel"), so the waveform has been on
// screen before it is hidden by a click elsewhere.
#include "tests/desktop/PrivateBus.hpp"
#include "tests/rig/Rig.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double measuredSeconds = 10;

std::string shell(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

// A child process ended by its pid (SIGTERM, then SIGKILL) when this goes,
// and with the benchmark if that dies.
class Child {
public:
    explicit Child(const std::vector<std::string>& args, const std::string& log = "/dev/null") {
        // Everything the child needs is made before forking: only
        // async-signal-safe calls run between fork and exec.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (out >= 0) ::close(out);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// CPU seconds a process has used so far, all its threads together.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields from the state (3rd) on; utime and stime are the 14th and 15th.
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How many times the process's main thread was switched out so far: each
// time it waited for something and was woken again, or was preempted.
long long mainThreadSwitches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    long long total = 0;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stoll(line.substr(line.find(':') + 1));
    return total;
}

// The program's CPU over talvane-listen's across the same seconds.
double cpuRatio(pid_t program, pid_t listen) {
    const double p0 = cpuSeconds(program), l0 = cpuSeconds(listen);
    std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
    const double p1 = cpuSeconds(program), l1 = cpuSeconds(listen);
    if (p0 < 0 || l0 < 0 || p1 < 0 || l1 <= l0) return -1;
    return (p1 - p0) / (l1 - l0);
}

int shownPanels(const std::string& display) {
    const std::string prefix = "DISPLAY=" + display;
    const std::string ids = shell(prefix + " xdotool search --onlyvisible --name '^Talvane$' 2>/dev/null");
    int shown = 0;
    std::istringstream lines(ids);
    std::string id;
    while (std::getline(lines, id)) {
        if (id.empty()) continue;
        std::string geometry = prefix;
        geometry += " xdotool getwindowgeometry ";
        geometry += id;
        if (shell(geometry).find("Geometry: 560x") != std::string::npos) ++shown;
    }
    return shown;
}

template <class F>
bool waitFor(F&& f, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!f()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

struct Figures {
    double shownRatio = -1, hiddenRatio = -1, idleWakeups = -1;
};
Figures figures;

void callAroundThePanel(benchmark::State& state) {
    for (auto _ : state) {
        talvane::Rig rig;
        talvane::testing::PrivateBus bus;
        const std::string& dir = bus.folder();

        // A minute of speech for the microphone.
        const std::string speech = dir + "/speech.wav";
        if (std::system(("sox -q '" TALVANE_TEST_DATA "/speech.flac' '" + speech + "' repeat 9").c_str()) != 0) {
            state.SkipWithError("sox could not make the speech");
            return;
        }
        rig.feed("usbmic", speech);

        // A virtual display with a tray on it.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        Child xvfb(
            {"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        ::close(pipeFds[1]);
        std::string number;
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(pipeFds[0]);
        if (number.empty()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        const std::string display = ":" + number;
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("WAYLAND_DISPLAY");
        Child tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});

        Child program({TALVANE_PROGRAM, "--panel"}, dir + "/talvane.log");
        if (!waitFor([&] { return shownPanels(display) == 1; }, 30s)) {
            state.SkipWithError("the panel did not show");
            return;
        }
        const pid_t call = rig.startApp("BenchCall", "usbmic");
        Child listen({TALVANE_LISTEN, "--device", "usbmic", "--seconds", "120"});
        std::this_thread::sleep_for(5s); // the call is noticed and the engine settles

        figures.shownRatio = cpuRatio(program.pid(), listen.pid());

        // A click far from the panel hides it (the screen is 1280 wide, the
        // panel 560: one end is clear). A tray must be there for the click
        // to hide it, so it is tried again until it does.
        if (!waitFor(
                [&] {
                    for (const char* x : {"5", "1275"}) {
                        shell("DISPLAY=" + display + " xdotool mousemove " + x + " 700 click 1");
                        std::this_thread::sleep_for(300ms);
                        if (shownPanels(display) == 0) return true;
                    }
                    return false;
                },
                40s)) {
            state.SkipWithError("the panel did not hide");
            return;
        }
        std::this_thread::sleep_for(2s);
        figures.hiddenRatio = cpuRatio(program.pid(), listen.pid());

        rig.stop(call);
        listen.stop();
        std::this_thread::sleep_for(3s); // the call ends and the program goes idle
        const long long before = mainThreadSwitches(program.pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
        figures.idleWakeups = static_cast<double>(mainThreadSwitches(program.pid()) - before) / measuredSeconds;
        state.counters["shown_cpu_ratio"] = figures.shownRatio;
        state.counters["hidden_cpu_ratio"] = figures.hiddenRatio;
        state.counters["idle_wakeups_per_s"] = figures.idleWakeups;
    }
}

BENCHMARK(callAroundThePanel)->Iterations(1)->Unit(benchmark::kSecond);

void report(const char* what, double value, const char* target, bool ok) {
    std::printf("%-60s %.3f %s %s\n", what, value, target, ok ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report("CPU in a call, panel shown / talvane-listen", figures.shownRatio, "(as low as the design allows)",
           figures.shownRatio >= 0);
    report("CPU in a call, panel hidden / talvane-listen", figures.hiddenRatio, "(target <= 1.15)",
           figures.hiddenRatio >= 0 && figures.hiddenRatio <= 1.15);
    report("main-thread wake-ups a second, idle after the call, panel hidden", figures.idleWakeups, "(target <= 5)",
           figures.idleWakeups >= 0 && figures.idleWakeups <= 5);
    return 0;
}

/*
 * Runs the talvane-world tool against the rig's sound server and checks that its line-by-line JSON
 * output follows a call application on the USB microphone as it starts and stops. WorldTool spawns
 * the tool with its standard output on a pipe, hands out one parsed line per next call, and kills
 * and reaps the tool when destroyed unless finish already reaped it. hasUserOn is the test's
 * question put to each line: is any user on the given device?
 */
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace talvane {
namespace {

// talvane-world running against the rig, its output read line by line.
class WorldTool {
public:
    explicit WorldTool(const std::vector<std::string>& arguments) {
        int fds[2];
        // If the pipe cannot be made, nothing is spawned and pid_ and out_ stay -1, so finish
        // returns -1 and the destructor does nothing.
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // The child closes both pipe ends after the dup2, and the parent closes the write end
        // below, so stdout is the pipe's only writer and a read gets end of output once the tool
        // exits.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const std::string path = std::string(TALVANE_BINARY_DIR) + "/tools/talvane-world";
        std::vector<std::string> args = {path};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A failed spawn leaves pid_ at -1 while out_ is still set; with no writer left, next soon
        // reads end of output and returns nothing.
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~WorldTool() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // The next line within `timeout`, parsed; none on time-out or end of output.
    std::optional<nlohmann::json> next(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Whole lines already buffered are handed out before anything more is read, so one
            // chunk holding three lines serves three calls.
            if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
                auto line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return nlohmann::json::parse(line);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            // A poll that times out or is interrupted loops back, and the remaining-time check
            // above then ends the wait.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            // At end of output any partial line left in the buffer is dropped.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Interrupts the tool and gives its exit status.
    int finish(int signal) {
        if (pid_ <= 0) return -1;
        if (signal) kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // A tool ended by a signal gives -1, so 0 means it caught SIGINT and exited normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

bool hasUserOn(const nlohmann::json& world, const std::string& uid) {
    // The line must hold a "users" array and each user a "deviceUIDs" array; at throws otherwise.
    for (const auto& user : world.at("users")) {
        for (const auto& device : user.at("deviceUIDs"))
            if (device == uid) return true;
    }
    return false;
}

TEST(TalvaneWorldFollowRig, PrintsANewLineWhenACallApplicationStartsAndStops) {
    Rig rig;
    WorldTool tool({"--server", rig.server()});
    auto first = tool.next(std::chrono::seconds(60));
    ASSERT_TRUE(first);
    EXPECT_FALSE(hasUserOn(*first, "usbmic"));

    const pid_t app = rig.startApp("FakeCall", "usbmic");
    // The clock starts when the server has the application's stream: how
    // long the application takes to start is not the tool's doing.
    ASSERT_TRUE(eventually(
        [&] {
            return rig.pactl({"list", "source-outputs"}).find("application.name = \"FakeCall\"") != std::string::npos;
        },
        std::chrono::seconds(30)));
    std::optional<nlohmann::json> world;
    const auto start = std::chrono::steady_clock::now();
    while ((world = tool.next(std::chrono::seconds(30)))) {
        if (hasUserOn(*world, "usbmic")) break;
    }
    ASSERT_TRUE(world) << "the call application never showed";
    // The 3 s limit is counted from when the server lists the stream, not from the application's
    // launch.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    rig.stop(app);
    while ((world = tool.next(std::chrono::seconds(30)))) {
        if (!hasUserOn(*world, "usbmic")) break;
    }
    ASSERT_TRUE(world) << "the call application never left";
    EXPECT_EQ(tool.finish(SIGINT), 0);
}

} // namespace
} // namespace talvane

// Runs the talvane-history tool on logs written here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

const std::string tool = TALVANE_BINARY_DIR "/tools/talvane-history";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string errors;
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TalvaneHistory : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/talvane-history-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }

    ToolRun run(const std::string& args) const {
        ToolRun r;
        const fs::path err = dir / "stderr";
        FILE* p = popen((quoted(tool) + " " + args + " 2>" + quoted(err.string())).c_str(), "r");
        if (!p) return r;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
        const int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.errors = slurp(err);
        return r;
    }

    fs::path dir;
};

const std::string older =
    R"({"id":"0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2","kind":"check","mic":{"alive":true,"channelCount":1,"muted":false,)"
    R"("name":"USB Mic","sampleRate":48000,"transport":"usb","uid":"usb-1"},"seconds":12,"start":"2025-03-01T09:05:07Z"})"
    "\n";
const std::string newer =
    R"({"app":"Duvu Voda","file":"\/home\/u\/a b.m4a","id":"11111111-2222-4333-8444-555555555555","kind":"call",)"
    R"("mic":{"alive":true,"channelCount":1,"muted":false,"name":"USB Mic","sampleRate":48000,"transport":"usb",)"
    R"("uid":"usb-1"},"seconds":61.5,"start":"2025-03-02T09:05:07Z","unfinished":true})"
    "\n";

} // namespace

TEST_F(TalvaneHistory, PrintsTheKeptRecordsNewestFirstAndTheSkippedCount) {
    // Written in another form (CR LF, lower-case id, an offset, unknown keys,
    // keys out of order, a bad line and a cut last line): printed as the log
    // format writes it.
    const std::string log = R"({"start":"2025-03-01T10:05:07+01:00","extra":1,"seconds":12,"kind":"check",)"
                            R"("id":"0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0fa1b2","mic":{"uid":"usb-1","transport":"usb",)"
                            R"("sampleRate":48000,"name":"USB Mic","muted":false,"channelCount":1,"alive":true}})"
                            "\r\n"
                            "not a record\n\n" +
                            newer + newer.substr(0, 40);
    const fs::path file = write("history.jsonl", log);
    const auto before = fs::last_write_time(file);
    const ToolRun r = run(quoted(file.string()));
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.out, newer + older + "{\"skipped\":2}\n");
    // Read-only: the file is as it was.
    EXPECT_EQ(slurp(file), log);
    EXPECT_EQ(fs::last_write_time(file), before);
}

TEST_F(TalvaneHistory, AnEmptyLogHasNothingToShow) {
    const ToolRun r = run(quoted(write("empty.jsonl", "").string()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"skipped\":0}\n");
}

TEST_F(TalvaneHistory, FailsClearlyWhenTheFileCannotBeRead) {
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {quoted((dir / "missing.jsonl").string()), "cannot read " + (dir / "missing.jsonl").string()},
        {quoted(dir.string()), "Is a directory"},
        {"", "usage: talvane-history FILE"},
        {"a b", "usage: talvane-history FILE"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
}

TEST_F(TalvaneHistory, AnEndlessLineIsReadInBoundedMemoryAndAnOverlongLineCountsAsBad) {
    // 256 MB of address space is far below what a line held whole would take
    // after seconds of /dev/zero; the tool is still reading when stopped.
    // AddressSanitizer reserves far more address space than that for itself,
    // so there the bound is on what the tool keeps resident, with freed memory
    // handed back at once rather than held for its checks.
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=512:quarantine_size_mb=16\" ";
#else
    const std::string limit = "ulimit -v 262144; ";
#endif
    const std::string limited = limit + "timeout 3 " + quoted(tool) + " /dev/zero; echo status=$?";
    FILE* p = popen(limited.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    // 124: still running when the time ran out, not killed by a failed allocation.
    EXPECT_EQ(out, "status=124\n");

    const fs::path file = write("history.jsonl", std::string(3 << 20, 'x') + "\n" + older);
    const ToolRun r = run(quoted(file.string()));
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.out, older + "{\"skipped\":1}\n");
}

TEST_F(TalvaneHistory, ARecordWhosePathIsNotUtf8IsPrintedInItsEscapedForm) {
    // A Latin-1 folder name: the bytes of the path are kept, "%" and the
    // bytes that are not UTF-8 written as hex.
    const std::string escaped =
        R"({"file":{"escaped":"\/home\/Jos%E9\/100%25 r\u00e9c.caf"},"id":"11111111-2222-4333-8444-555555555555",)"
        R"("kind":"call","mic":{"alive":true,"channelCount":1,"muted":false,"name":"USB Mic","sampleRate":48000,)"
        R"("transport":"usb","uid":"usb-1"},"seconds":61.5,"start":"2025-03-02T09:05:07Z"})"
        "\n";
    const ToolRun r = run(quoted(write("history.jsonl", older + escaped).string()));
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string printed =
        R"({"file":{"escaped":"\/home\/Jos%E9\/100%25 réc.caf"},"id":"11111111-2222-4333-8444-555555555555",)"
        R"("kind":"call","mic":{"alive":true,"channelCount":1,"muted":false,"name":"USB Mic","sampleRate":48000,)"
        R"("transport":"usb","uid":"usb-1"},"seconds":61.5,"start":"2025-03-02T09:05:07Z"})"
        "\n";
    EXPECT_EQ(r.out, printed + older + "{\"skipped\":0}\n");
}

/*
 * Tests parsing of desktop entry text and the lookup of an application's display name from the
 * executable it runs. The parse tests feed text straight in: localisedName picks a Name key by
 * locale, while execProgram and execArguments split an Exec line into words. The Installed fixture
 * builds a scratch system with a home and a system application folder and a PATH of real
 * executables. Each case rewrites the entries, then asks DesktopEntries::nameFor which name
 * belongs to the caller executable, so folder precedence, ids, Hidden, NoDisplay, TryExec and Type
 * all take part in the result.
 */
#include "platform/process/DesktopEntry.hpp"

#include "tests/platform/audiofiles/MediaTools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace talvane {
namespace {

using testing::ScratchFolder;

// The cases trace the matching order. "sr_RS.UTF-8@latin" takes Name[sr_RS@latin] over
// Name[sr@latin], while "sr_ME.UTF-8@latin" has no country match and falls back to Name[sr@latin].
// "pt_PT" falls back to Name[pt], and an empty, C or POSIX locale takes the plain Name. In every
// case the encoding part is ignored.
TEST(DesktopEntry, TheNameIsTakenForTheLanguageAsDesktopsLookItUp) {
    // The input mixes a comment line, a CRLF ending, spaces around "=", a trailing space and a \s
    // escape, yet the plain Name must still come out as "Video Calls".
    const auto entry = DesktopEntry::parse("# Name=Comment\n"
                                           "[Desktop Entry]\r\n"
                                           "Name = Video\\sCalls \r\n"
                                           "Name[de]=Videoanrufe\n"
                                           "Name[pt_BR]=Chamadas de vídeo\n"
                                           "Name[pt]=Videochamadas\n"
                                           "Name[sr@latin]=Video pozivi\n"
                                           "Name[sr_RS@latin]=Video pozivi (Srbija)\n"
                                           "Name[fr]=\n"
                                           "[Desktop Action new]\n"
                                           "Name[it]=Nuova\n");
    struct Case {
        std::string locale, name;
    };
    for (const Case& c : {
             Case{"", "Video Calls"}, Case{"C.UTF-8", "Video Calls"}, Case{"POSIX", "Video Calls"},
             Case{"de_DE.UTF-8", "Videoanrufe"}, Case{"de", "Videoanrufe"}, Case{"pt_BR.UTF-8", "Chamadas de vídeo"},
             Case{"pt_PT.UTF-8", "Videochamadas"}, Case{"sr_ME.UTF-8@latin", "Video pozivi"},
             Case{"sr_RS.UTF-8@latin", "Video pozivi (Srbija)"},
             Case{"fr_FR.UTF-8", "Video Calls"}, // an empty translation is none
             Case{"it_IT.UTF-8", "Video Calls"}, // only the main group counts
         }) {
        EXPECT_EQ(entry.localisedName(c.locale), c.name) << c.locale;
    }
    // With no Name key at all the result is nullopt, not an empty string.
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nExec=x\n").localisedName("de"), std::nullopt);
}

// The program is the first word left once these are skipped: leading field codes such as %u, an
// env command with its options and NAME=VALUE settings, and bare NAME=VALUE prefixes. A word with
// "=" after a slash, as in /opt/a=b/caller, is still a program. Quoted words undo \" escapes, \s
// becomes a space, four backslashes in the line become one, and %% becomes %. A line with nothing
// left after skipping gives nullopt.
TEST(DesktopEntry, TheProgramOfAnExecLineIsFoundPastQuotesFieldCodesAndSettings) {
    struct Case {
        std::string exec;
        std::optional<std::string> program;
    };
    for (const Case& c : {
             Case{"caller", "caller"},
             Case{"/usr/bin/caller --new-window %U", "/usr/bin/caller"},
             Case{"%u caller", "caller"},
             Case{"\"/opt/Video Calls/caller\" %F", "/opt/Video Calls/caller"},
             Case{"\"/opt/a \\\"b\\\"/caller\"", "/opt/a \"b\"/caller"},
             Case{"\"/opt/Video\\sCalls/caller\"", "/opt/Video Calls/caller"},
             Case{"\"/opt/back\\\\\\\\slash/caller\"", "/opt/back\\slash/caller"},
             Case{"/opt/100%%/caller", "/opt/100%/caller"},
             Case{"env GDK_BACKEND=x11 caller %U", "caller"},
             Case{"/usr/bin/env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /opt/caller", "/opt/caller"},
             Case{"env -- LANG=C caller", "caller"},
             Case{"BAMF_DESKTOP_FILE_HINT=x caller", "caller"},
             Case{"/opt/a=b/caller", "/opt/a=b/caller"},
             Case{"env", std::nullopt},
             Case{"", std::nullopt},
             Case{"  %f ", std::nullopt},
         }) {
        EXPECT_EQ(DesktopEntry::execProgram(c.exec), c.program) << c.exec;
    }
    // execArguments keeps every word, drops the field code %f, turns 50%% into 50% and keeps the
    // quoted "" as an empty argument.
    EXPECT_EQ(DesktopEntry::execArguments("caller --title \"A B\" %f 50%% \"\""),
              (std::vector<std::string>{"caller", "--title", "A B", "50%", ""}));
}

// An installed system in a scratch folder: a home and a system data folder,
// and programs on a PATH of their own.
struct Installed : ::testing::Test {
    ScratchFolder dir;
    DesktopEntries::Search search;
    std::string bin = dir / "bin";
    std::string caller = bin + "/caller";

    // Two executables plus a link to caller. Entries that run "other" check that it is never taken
    // for caller, and the link lets an Exec path or a query reach caller under another name.
    Installed() {
        std::filesystem::create_directories(dir / "home/applications");
        std::filesystem::create_directories(dir / "system/applications/vendor");
        std::filesystem::create_directories(bin);
        program(caller);
        program(bin + "/other");
        std::filesystem::create_symlink(caller, bin + "/caller-link");
        // Home is listed before system, so home entries override system ones. The PATH starts with
        // a folder that does not exist, which the lookup has to pass over to reach bin.
        // de_DE.UTF-8 makes Name[de] the chosen name.
        search = {{dir / "home/applications", dir / "system/applications"}, "/nonexistent:" + bin, "de_DE.UTF-8"};
    }
    // Writes a shell script and marks it 0755, so the lookup finds a real executable file.
    static void program(const std::string& path) {
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), 0755);
    }
    void entry(const std::string& where, const std::string& keys) const {
        // The case's own Type, when it gives one, comes first and counts.
        std::ofstream(dir / where) << "[Desktop Entry]\n" << keys << "Type=Application\n";
    }
};

// Each case starts from empty folders, writes its entries and checks the name nameFor gives for
// caller. In the hidden cases, home/vendor-caller.desktop hides system/vendor/caller.desktop while
// home/caller.desktop does not, so an entry's id joins its subfolder to its file name with "-". An
// entry with NoDisplay=true wins only when no listed entry runs caller. An installed TryExec names
// the program even though Exec runs "other", and a TryExec that is not installed removes the
// entry.
TEST_F(Installed, TheEntryThatRunsTheExecutableNamesIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::optional<std::string> name;
    };
    // A folder and a program name that both contain a space. The loop does not use them; the
    // quoted Exec path after it does.
    const std::string spaced = dir / "bin dir";
    std::filesystem::create_directories(spaced);
    program(spaced + "/caller app");
    const std::vector<Case> cases{
        {"a relative name on PATH, arguments, field codes",
         {{"system/applications/caller.desktop", "Name=Caller\nExec=caller --new %U\n"}},
         "Caller"},
        {"the localised name",
         {{"system/applications/caller.desktop", "Name=Caller\nName[de]=Anrufer\nExec=caller\n"}},
         "Anrufer"},
        {"an absolute path through a symbolic link",
         {{"system/applications/caller.desktop", "Name=Caller\nExec=" + bin + "/caller-link %f\n"}},
         "Caller"},
        {"an env prefix", {{"system/applications/caller.desktop", "Name=Caller\nExec=env A=1 caller\n"}}, "Caller"},
        {"TryExec alone names the program",
         {{"system/applications/caller.desktop", "Name=Caller\nExec=other --wrap\nTryExec=caller\n"}},
         "Caller"},
        {"a TryExec not installed: no entry",
         {{"system/applications/caller.desktop", "Name=Caller\nExec=caller\nTryExec=missing\n"}},
         std::nullopt},
        {"another program", {{"system/applications/other.desktop", "Name=Other\nExec=other\n"}}, std::nullopt},
        {"not an application",
         {{"system/applications/caller.desktop", "Type=Link\nName=Caller\nExec=caller\n"}},
         std::nullopt},
        {"a name with a slash is not looked up on PATH",
         {{"system/applications/caller.desktop", "Name=Caller\nExec=bin/caller\n"}},
         std::nullopt},
        {"the home entry overrides the system one of the same id",
         {{"home/applications/caller.desktop", "Name=Mine\nExec=caller\n"},
          {"system/applications/caller.desktop", "Name=Theirs\nExec=caller\n"}},
         "Mine"},
        {"a hidden entry is uninstalled and hides the system one",
         {{"home/applications/vendor-caller.desktop", "Hidden=true\n"},
          {"system/applications/vendor/caller.desktop", "Name=Caller\nExec=caller\n"}},
         std::nullopt},
        {"a hidden entry of another id hides nothing",
         {{"home/applications/caller.desktop", "Hidden=true\n"},
          {"system/applications/vendor/caller.desktop", "Name=Caller\nExec=caller\n"}},
         "Caller"},
        {"a listed entry before one kept off menus",
         {{"system/applications/a-helper.desktop", "Name=Helper\nNoDisplay=true\nExec=caller\n"},
          {"system/applications/b-caller.desktop", "Name=Caller\nExec=caller\n"}},
         "Caller"},
        {"an entry kept off menus when no other runs it",
         {{"system/applications/a-helper.desktop", "Name=Helper\nNoDisplay=true\nExec=caller\n"}},
         "Helper"},
        {"no entries", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both folders are cleared and rebuilt with their vendor subfolder, so no entry from one
        // case is left over for the next.
        for (const auto& folder : {dir / "home/applications", dir / "system/applications"}) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder + "/vendor");
        }
        for (const auto& [file, keys] : c.entries) entry(file, keys);
        EXPECT_EQ(DesktopEntries::nameFor(caller, search), c.name) << c.what;
    }

    // A quoted path with a space in it.
    entry("system/applications/spaced.desktop", "Name=Spaced\nExec=\"" + spaced + "/caller app\" %U\n");
    // The last case left the folders empty, so only this entry exists. Its quoted Exec path, space
    // included, must match the executable given with the same space.
    EXPECT_EQ(DesktopEntries::nameFor(spaced + "/caller app", search), "Spaced");
    // The executable itself given through a link.
    entry("system/applications/caller.desktop", "Name=Caller\nExec=caller\n");
    // Here the query is the link. It has to be followed to caller, which Exec=caller names through
    // PATH.
    EXPECT_EQ(DesktopEntries::nameFor(bin + "/caller-link", search), "Caller");
    // A path with no file behind it gives nullopt.
    EXPECT_EQ(DesktopEntries::nameFor(dir / "bin/missing", search), std::nullopt);
}

} // namespace
} // namespace talvane

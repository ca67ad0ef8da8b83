/*
 * Turns the program's argument list into LaunchOptions. Value options read the next argument,
 * flags set fields, and anything else is skipped one argument at a time. Numbers are read in the C
 * locale, so a decimal point means the same whatever the user's locale is. A relative recordings
 * folder is made absolute against the working folder after parsing.
 */
#include "Talvane/app/LaunchOptions.hpp"

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <unistd.h>

namespace talvane {

std::optional<double> LaunchOptions::number(const std::string& text) {
    // strtod skips leading blanks; a value written with one is not a number here.
    if (text.empty() || text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r')) return std::nullopt;
    // The C locale is created on the first call and reused for every later one.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // Any text left after the number rejects it. For example, "5s" stops at 's' and gives no
    // number.
    if (end != text.c_str() + text.size()) return std::nullopt;
    // An infinite or NaN delay has no sensible meaning: treat it as not given.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

std::optional<std::string> workingFolder() {
    // Called with a null buffer and size 0, getcwd allocates the path itself, which is why it is
    // freed after the copy.
    char* here = ::getcwd(nullptr, 0);
    if (!here) return std::nullopt;
    std::string folder(here);
    std::free(here);
    return folder;
}

} // namespace

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    std::size_t i = 1;
    while (i < arguments.size()) {
        const std::string& argument = arguments[i];
        // `last` means this argument has nothing after it to serve as a value.
        const bool last = i + 1 >= arguments.size();
        std::optional<std::string>* textField = nullptr;
        if (argument == "--device-uid")
            textField = &options.deviceUID;
        else if (argument == "--report")
            textField = &options.reportPath;
        else if (argument == "--snapshots")
            textField = &options.snapshotDirectory;
        else if (argument == "--recordings")
            textField = &options.recordingsDirectory;
        std::optional<double>* numberField = nullptr;
        if (argument == "--exit-after")
            numberField = &options.exitAfter;
        else if (argument == "--finish-check-after")
            numberField = &options.finishCheckAfter;

        if (textField) {
            // A value option with nothing after it clears its field and ends parsing. For example,
            // "--report a --report" leaves no report path.
            if (last) {
                textField->reset();
                break;
            }
            *textField = arguments[i + 1];
            // The next argument is taken as the value even when it looks like an option. "--report
            // --panel" stores "--panel" as the path.
            i += 2;
        } else if (numberField) {
            if (last) {
                numberField->reset();
                break;
            }
            *numberField = number(arguments[i + 1]);
            i += 2;
        } else {
            if (argument == "--start-check")
                options.startCheck = true;
            else if (argument == "--apply-check-fix")
                options.applyCheckFix = true;
            else if (argument == "--panel")
                options.showPanel = true;
            else if (argument == "--no-panel")
                options.showPanel = false;
            else if (argument == "--pinned") {
                // --pinned also shows the panel. A later --no-panel still hides it, and pinned
                // stays true.
                options.pinned = true;
                options.showPanel = true;
            }
            i += 1;
        }
    }
    if (auto& folder = options.recordingsDirectory) {
        // An empty folder is none given. A relative one is named from where the
        // run started, once: the paths stored in the log must stay absolute.
        if (folder->empty()) {
            folder.reset();
        } else if (folder->front() != '/') {
            // A relative folder is joined to the working folder: "rec" run from "/work" becomes
            // "/work/rec". If the working folder cannot be read, the folder is dropped.
            if (const auto here = workingFolder())
                folder = *here + "/" + *folder;
            else
                folder.reset();
        }
    }
    return options;
}

} // namespace talvane

/*
 * Ties the symbol table to the installed icon font and to the views. Each table entry must name an
 * icon in the font's own variables list, with the same code point. Every symbol name the theme
 * returns, or that the view sources spell as a quoted dotted name, must resolve, and drawing must
 * leave ink only for known names. The font's list is read from its installed stylesheet and the
 * view names from the sources under TALVANE_SOURCE_DIR, so the results follow those files on disk.
 */
#include "platform/symbols/Symbols.hpp"

#include "Talvane/views/Theme.hpp"
#include "tests/support/QtApp.hpp"

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using namespace talvane;

namespace {

// Reads the whole file as text; a file that cannot be opened yields an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The font's own list of icon names and code points, as its package installs it.
std::map<std::string, char32_t> fontIconList() {
    const std::string text = readFile("/usr/share/fonts-materialdesignicons-webfont/scss/_variables.scss");
    std::map<std::string, char32_t> icons;
    // Each match is a quoted lower-case name, a colon and an upper-case hex code point followed by
    // a comma; the code point is parsed in base 16, and a repeated name keeps its last value.
    const std::regex entry(R"re("([a-z0-9-]+)": ([0-9A-F]+),)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        icons[(*it)[1].str()] = static_cast<char32_t>(std::stoul((*it)[2].str(), nullptr, 16));
    return icons;
}

// Every symbol name the views can ask for: what the theme names, and every
// dotted name written in the views' sources.
std::set<std::string> symbolsTheViewsUse() {
    std::set<std::string> names;
    names.insert(std::string(Theme::issueSymbol(std::nullopt)));
    for (const Issue issue : allIssues) names.insert(std::string(Theme::issueSymbol(issue)));
    for (const VerdictLevel level : allVerdictLevels) {
        Assessment a;
        a.level = level;
        names.insert(std::string(Theme::assessmentSymbol(a)));
    }
    // A quoted string counts as a symbol name only when it is lower-case letters and digits with
    // at least one dot, so plain words without a dot are never picked up.
    const std::regex dotted(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)")re");
    const std::filesystem::path views = std::filesystem::path(TALVANE_SOURCE_DIR) / "Talvane" / "views";
    for (const auto& file : std::filesystem::recursive_directory_iterator(views)) {
        const auto ext = file.path().extension();
        // Only .cpp and .hpp files are scanned; other files under the views folder are skipped.
        if (ext != ".cpp" && ext != ".hpp") continue;
        const std::string text = readFile(file.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), dotted); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

} // namespace

TEST(Symbols, EveryGlyphIsTheNamedIconOfTheInstalledFont) {
    test::qtApp();
    const auto icons = fontIconList();
    // More than 1000 icons shows that the list file was found and parsed, since a missing file
    // gives none.
    ASSERT_GT(icons.size(), 1000u);
    const QRawFont font(QString::fromUtf8(Symbols::fontFile), 24);
    ASSERT_TRUE(font.isValid());
    for (const Symbols::Entry& e : Symbols::table()) {
        SCOPED_TRACE(std::string(e.symbol));
        const auto icon = icons.find(std::string(e.glyph.glyphName));
        ASSERT_NE(icon, icons.end());
        // The code point must match the font's list, and the font itself must hold a character
        // there.
        EXPECT_EQ(e.glyph.codepoint, icon->second);
        EXPECT_TRUE(font.supportsCharacter(static_cast<uint>(e.glyph.codepoint)));
    }
}

TEST(Symbols, EveryNameTheViewsUseResolves) {
    const auto names = symbolsTheViewsUse();
    // Checks that the scan reached the view sources before every name is resolved.
    ASSERT_TRUE(names.contains("checkmark.seal.fill"));
    for (const std::string& name : names) EXPECT_TRUE(Symbols::glyph(name).has_value()) << name;
    EXPECT_FALSE(Symbols::glyph("no.such.symbol").has_value());
}

TEST(Symbols, DrawsInkOnlyForKnownNamesAndDecoratesTheTwoWithoutGlyphs) {
    test::qtApp();
    // Draws one symbol in black on a clear 40 × 40 image and counts the pixels with any alpha,
    // reporting through drew whether draw says it drew.
    const auto ink = [](std::string_view symbol, bool* drew) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        *drew = Symbols::draw(p, symbol, QRectF(0, 0, 40, 40), Qt::black, 20);
        p.end();
        int count = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    };
    bool drew = false;
    EXPECT_GT(ink("waveform", &drew), 20);
    EXPECT_TRUE(drew);
    EXPECT_EQ(ink("unknown.symbol", &drew), 0);
    EXPECT_FALSE(drew);
    // The slash and the ring add ink to the plain glyph.
    EXPECT_GT(ink("waveform.slash", &drew), ink("waveform", &drew));
    EXPECT_EQ(Symbols::glyph("waveform.circle")->decoration, Symbols::Decoration::ring);
}

/*
 * Works out the interface's look from a chain of sources and follows the desktop as it changes.
 * The DesktopLookSources parsers turn each source's wording into an optional answer, and the
 * helpers below fetch raw values from the portal over D-Bus, from a gsettings child process and
 * from kdeglobals. read() walks the chain separately for appearance and for reduced motion and
 * stops at the first answer. The watcher keeps the first read and calls refresh() on portal
 * signals, kdeglobals file or folder changes and palette changes, emitting changed() only when the
 * result differs.
 */
#include "platform/appearance/DesktopLook.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>

#include <charconv>
#include <string>

namespace talvane {

namespace DesktopLookSources {

namespace {

// Strips spaces, tabs, CR and LF from both ends; all-whitespace input gives an empty view, which
// matches no value the parsers compare against.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<Appearance> portalColorScheme(unsigned value) {
    if (value == 1) return Appearance::dark;
    if (value == 2) return Appearance::light;
    return std::nullopt;
}

// gsettings prints a string with single quotes, so the quotes are part of the match once the
// trailing newline is trimmed; 'default' and any other value give none.
std::optional<Appearance> gnomeColorScheme(std::string_view printed) {
    const std::string_view value = trim(printed);
    if (value == "'prefer-dark'") return Appearance::dark;
    if (value == "'prefer-light'") return Appearance::light;
    return std::nullopt;
}

// The key enables animations, so the answer is inverted: a printed false means reduce motion.
std::optional<bool> gnomeReduceMotion(std::string_view printed) {
    const std::string_view value = trim(printed);
    if (value == "false") return true;
    if (value == "true") return false;
    return std::nullopt;
}

// Scans line by line and tracks whether the latest group header is exactly [KDE]; keys under other
// groups are skipped. A later matching line overrides an earlier one, and a value that does not
// parse whole leaves the previous answer unchanged. Example: "AnimationDurationFactor = 0.5" under
// [KDE] trims to 0.5, parses, and gives false.
std::optional<bool> kdeReduceMotion(std::string_view kdeglobals) {
    bool inKDE = false;
    std::optional<bool> answer;
    while (!kdeglobals.empty()) {
        const auto end = kdeglobals.find('\n');
        const std::string_view line = trim(kdeglobals.substr(0, end));
        kdeglobals = end == std::string_view::npos ? std::string_view{} : kdeglobals.substr(end + 1);
        if (line.starts_with('[')) {
            inKDE = line == "[KDE]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inKDE || equals == std::string_view::npos || trim(line.substr(0, equals)) != "AnimationDurationFactor")
            continue;
        const std::string_view number = trim(line.substr(equals + 1));
        double factor = 1;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), factor);
        // from_chars must consume the whole trimmed value, so "0 extra" is rejected instead of
        // being read as 0.
        if (ec == std::errc{} && ptr == number.data() + number.size()) answer = factor == 0;
    }
    return answer;
}

// Qt lightness runs 0 to 255, so 127 counts as dark and 128 as light.
Appearance paletteAppearance(int windowLightness) {
    return windowLightness < 128 ? Appearance::dark : Appearance::light;
}

std::optional<Appearance> overrideAppearance(std::string_view value) {
    if (value == "dark") return Appearance::dark;
    if (value == "light") return Appearance::light;
    return std::nullopt;
}

std::optional<bool> overrideReduceMotion(std::string_view value) {
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

} // namespace DesktopLookSources

namespace {

namespace Sources = DesktopLookSources;

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
// A portal that does not answer must not hold up the start of the program.
constexpr int portalTimeoutMs = 1000;
constexpr int gsettingsTimeoutMs = 1000;

// Gives none when there is no session bus, no portal, or neither method answers with a value.
std::optional<QVariant> portalRead(const QString& group, const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusInterface portal(portalService, portalPath, portalInterface, bus);
    if (!portal.isValid()) return std::nullopt;
    portal.setTimeout(portalTimeoutMs);
    // ReadOne answers the value itself; older portals only have Read, which
    // wraps it in one more variant.
    for (const char* method : {"ReadOne", "Read"}) {
        const QDBusMessage reply = portal.call(QString::fromUtf8(method), group, key);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
        QVariant value = reply.arguments().front();
        while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> gsettings(const char* key) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty()) return std::nullopt;
    QProcess process;
    process.start(program,
                  {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QString::fromUtf8(key)});
    // A gsettings that does not finish in time is killed and reaped, and the key counts as
    // unanswered.
    if (!process.waitForFinished(gsettingsTimeoutMs)) {
        process.kill();
        process.waitForFinished(gsettingsTimeoutMs);
        return std::nullopt;
    }
    // A crash or a nonzero exit gives none, so output from a failed run is never parsed as a
    // value.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

QString kdeglobalsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kdeglobals"));
}

std::optional<bool> kdeReduceMotion() {
    QFile file(kdeglobalsPath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return Sources::kdeReduceMotion(file.readAll().toStdString());
}

std::optional<Appearance> portalAppearance() {
    const auto value = portalRead(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"));
    // The value must convert to an unsigned integer; anything else counts as no preference.
    if (!value || !value->canConvert<uint>()) return std::nullopt;
    return Sources::portalColorScheme(value->toUInt());
}

std::optional<bool> portalReduceMotion() {
    const auto value = portalRead(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"));
    // Only a genuine boolean is accepted.
    if (!value || value->typeId() != QMetaType::Bool) return std::nullopt;
    return !value->toBool();
}

} // namespace

// Each setting falls through its chain until a source answers. The palette is consulted only when
// a QGuiApplication exists, so without one an unanswered appearance lands on light; kdeglobals is
// asked only about motion.
DesktopLook DesktopLookWatcher::read() {
    DesktopLook look;
    std::optional<Appearance> appearance = Sources::overrideAppearance(qgetenv("TALVANE_APPEARANCE").toStdString());
    if (!appearance) appearance = portalAppearance();
    if (!appearance) {
        if (const auto printed = gsettings("color-scheme")) appearance = Sources::gnomeColorScheme(*printed);
    }
    if (!appearance && QGuiApplication::instance() != nullptr)
        appearance = Sources::paletteAppearance(QGuiApplication::palette().color(QPalette::Window).lightness());
    look.appearance = appearance.value_or(Appearance::light);

    std::optional<bool> reduce = Sources::overrideReduceMotion(qgetenv("TALVANE_REDUCE_MOTION").toStdString());
    if (!reduce) reduce = portalReduceMotion();
    if (!reduce) {
        if (const auto printed = gsettings("enable-animations")) reduce = Sources::gnomeReduceMotion(*printed);
    }
    if (!reduce) reduce = kdeReduceMotion();
    look.reduceMotion = reduce.value_or(false);
    return look;
}

// current_ comes from a full read before any watch is set up, so current() is meaningful as soon
// as construction ends.
DesktopLookWatcher::DesktopLookWatcher(QObject* parent) : QObject(parent), current_(read()) {
    QDBusConnection::sessionBus().connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"),
                                          this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    files_ = new QFileSystemWatcher(this);
    // The folder is watched too: KDE replaces the file when it saves it, which
    // ends a watch on the file itself.
    const QString path = kdeglobalsPath();
    // The file is watched only if it exists now; the folder watch adds it when it appears later.
    if (QFile::exists(path)) files_->addPath(path);
    files_->addPath(QFileInfo(path).absolutePath());
    connect(files_, &QFileSystemWatcher::fileChanged, this, [this] { refresh(); });
    connect(files_, &QFileSystemWatcher::directoryChanged, this, [this, path] {
        // Re-adds the file after a replacement or first creation; the contains check keeps it from
        // being added twice.
        if (QFile::exists(path) && !files_->files().contains(path)) files_->addPath(path);
        refresh();
    });
    if (QGuiApplication::instance() != nullptr) QGuiApplication::instance()->installEventFilter(this);
}

void DesktopLookWatcher::refresh() {
    const DesktopLook look = read();
    // Comparing whole looks means a change to either field emits, while rereads that change
    // nothing stay silent.
    if (look == current_) return;
    current_ = look;
    emit changed(current_);
}

bool DesktopLookWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QGuiApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) refresh();
    // The event always passes on, so palette changes still reach the rest of the application.
    return QObject::eventFilter(watched, event);
}

// Only the two groups that read() queries trigger a reread; key and value are ignored because
// read() fetches every source anyway.
void DesktopLookWatcher::portalSettingChanged(const QString& group, const QString&, const QDBusVariant&) {
    if (group == QLatin1String("org.freedesktop.appearance") || group == QLatin1String("org.gnome.desktop.interface"))
        refresh();
}

} // namespace talvane

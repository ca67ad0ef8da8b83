#pragma once

#include "platform/appearance/Appearance.hpp"

#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>
#include <string_view>

class QFileSystemWatcher;

namespace talvane {

// What the desktop asks of the interface's look: light or dark, and whether
// to keep motion to a minimum.
struct DesktopLook {
    Appearance appearance = Appearance::light;
    bool reduceMotion = false;

    bool operator==(const DesktopLook&) const = default;
};

// How each source words its answer. Every reader gives none when the source
// has no opinion, so the next source in line decides.
namespace DesktopLookSources {

// The desktop portal's org.freedesktop.appearance color-scheme: 1 prefers
// dark, 2 prefers light, 0 (or anything else) has no preference.
std::optional<Appearance> portalColorScheme(unsigned value);
// GNOME's color-scheme key as gsettings prints it ('prefer-dark', 'default', …).
std::optional<Appearance> gnomeColorScheme(std::string_view printed);
// GNOME's enable-animations key as gsettings prints it: reduce motion when false.
std::optional<bool> gnomeReduceMotion(std::string_view printed);
// KDE's kdeglobals: AnimationDurationFactor=0 in the [KDE] group turns
// animations off; another number leaves them on.
std::optional<bool> kdeReduceMotion(std::string_view kdeglobals);
// The application palette's window colour: dark below half lightness.
Appearance paletteAppearance(int windowLightness);
// The test override: "light" or "dark"; and "1"/"0" for reduced motion.
std::optional<Appearance> overrideAppearance(std::string_view value);
std::optional<bool> overrideReduceMotion(std::string_view value);

} // namespace DesktopLookSources

// Reads the desktop's look and follows it: the environment override first
// (TALVANE_APPEARANCE, TALVANE_REDUCE_MOTION), then the desktop portal, then
// GNOME's settings, then KDE's, then the palette. Light with motion when no
// source answers. Changes announced by the portal, KDE's settings file and the
// application palette are followed. Needs a QGuiApplication; main thread.
class DesktopLookWatcher : public QObject {
    Q_OBJECT
public:
    explicit DesktopLookWatcher(QObject* parent = nullptr);

    const DesktopLook& current() const { return current_; }
    // Reads every source again; emits changed() when the look differs.
    void refresh();

    // Reads every source once, without following changes.
    static DesktopLook read();

signals:
    void changed(const talvane::DesktopLook& look);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    DesktopLook current_;
    QFileSystemWatcher* files_ = nullptr;
};

} // namespace talvane

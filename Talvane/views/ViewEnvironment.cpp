/*
 * Stores view settings as dynamic Qt properties and reads each one from the widget or its nearest
 * ancestor that has it. Appearance and reduce-motion fall back to a process-wide desktop value
 * held in a function-local static, which setDesktop replaces as a whole; snapshot and open
 * dropdowns fall back to false. A setter touches only the widget it is given, and readers see the
 * change on their next call.
 */
#include "Talvane/views/ViewEnvironment.hpp"

#include <QVariant>
#include <QWidget>

namespace talvane::ViewEnvironment {

namespace {

constexpr const char* appearanceKey = "talvaneAppearance";
constexpr const char* snapshotKey = "talvaneSnapshot";
constexpr const char* reduceMotionKey = "talvaneReduceMotion";
constexpr const char* dropdownsOpenKey = "talvaneDropdownsOpen";

struct Desktop {
    // Light, with motion, until the application calls setDesktop.
    Appearance appearance = Appearance::light;
    bool reduceMotion = false;
};

Desktop& desktop() {
    static Desktop value;
    return value;
}

// Walks up through parentWidget until a widget has the property, so a closer setting overrides an
// outer one; a null widget or no match gives an invalid QVariant.
QVariant nearest(const QWidget* widget, const char* key) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        QVariant value = w->property(key);
        if (value.isValid()) return value;
    }
    return {};
}

} // namespace

Appearance appearance(const QWidget* widget) {
    const QVariant value = nearest(widget, appearanceKey);
    if (!value.isValid()) return desktop().appearance;
    // Any stored value other than dark's integer reads as light.
    return value.toInt() == static_cast<int>(Appearance::dark) ? Appearance::dark : Appearance::light;
}

void setAppearance(QWidget& widget, Appearance appearance) {
    widget.setProperty(appearanceKey, static_cast<int>(appearance));
}

// With no ancestor setting, the invalid QVariant converts to false.
bool isSnapshot(const QWidget* widget) { return nearest(widget, snapshotKey).toBool(); }
void setSnapshot(QWidget& widget, bool snapshot) { widget.setProperty(snapshotKey, snapshot); }

bool reduceMotion(const QWidget* widget) {
    const QVariant value = nearest(widget, reduceMotionKey);
    return value.isValid() ? value.toBool() : desktop().reduceMotion;
}
void setReduceMotion(QWidget& widget, bool reduce) { widget.setProperty(reduceMotionKey, reduce); }

bool dropdownsOpen(const QWidget* widget) { return nearest(widget, dropdownsOpenKey).toBool(); }
void setDropdownsOpen(QWidget& widget, bool open) { widget.setProperty(dropdownsOpenKey, open); }

void setDesktop(Appearance appearance, bool reduceMotion) { desktop() = Desktop{appearance, reduceMotion}; }
Appearance desktopAppearance() { return desktop().appearance; }
bool desktopReduceMotion() { return desktop().reduceMotion; }

} // namespace talvane::ViewEnvironment

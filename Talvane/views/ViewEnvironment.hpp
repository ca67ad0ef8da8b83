#pragma once

#include "platform/appearance/Appearance.hpp"

class QWidget;

// What a view needs to know about where it is drawn, passed down the widget
// tree: a window (or an off-screen render) sets it on its outermost widget and
// every view below reads it from its nearest ancestor that has it set.
namespace talvane::ViewEnvironment {

// The appearance the widget draws in: the nearest ancestor's setting, else
// the desktop's current appearance.
Appearance appearance(const QWidget* widget);
void setAppearance(QWidget& widget, Appearance appearance);

// Animations jump to their end: off-screen renders, and desktops that ask for
// reduced motion get the quick ease instead (see Motion).
bool isSnapshot(const QWidget* widget);
void setSnapshot(QWidget& widget, bool snapshot);

// Whether the desktop asks for reduced motion, or the nearest ancestor's setting.
bool reduceMotion(const QWidget* widget);
void setReduceMotion(QWidget& widget, bool reduce);

// Draws every dropdown below the widget open without user input (off-screen
// renders of an open list); false unless an ancestor sets it.
bool dropdownsOpen(const QWidget* widget);
void setDropdownsOpen(QWidget& widget, bool open);

// Where no widget says otherwise: the desktop's values. The application keeps
// them current as the desktop changes.
void setDesktop(Appearance appearance, bool reduceMotion);
Appearance desktopAppearance();
bool desktopReduceMotion();

} // namespace talvane::ViewEnvironment

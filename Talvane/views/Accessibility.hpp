#pragma once

class QWidget;

namespace talvane::Accessibility {

// Makes `widget` one element for assistive technology: read by its accessible
// name alone, its children (texts, gauges, symbols that only repeat that name
// in pieces) not reachable on their own.
void readAsOne(QWidget& widget);

} // namespace talvane::Accessibility

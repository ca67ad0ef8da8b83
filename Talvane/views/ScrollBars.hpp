#pragma once

class QScrollArea;

namespace talvane::ScrollBars {

// Gives a scroll area that scrolls up and down the interface's one scroll bar:
// a thin rounded grey handle without arrows or groove, readable on the panel
// and card colours of either appearance, shown only while what the area holds
// is taller than the area. Sideways scrolling is switched off.
void thin(QScrollArea& area);

// Whether what `area` holds is taller than the area shows, measured at the
// width it is given.
bool overflows(const QScrollArea& area);

} // namespace talvane::ScrollBars

#pragma once

class QApplication;

namespace talvane::test {

// The one QApplication of the shell tests, on Qt's offscreen platform so the
// tests need no display; created on first use, with the fonts loaded.
QApplication& qtApp();

} // namespace talvane::test

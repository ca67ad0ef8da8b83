#pragma once

#include "platform/fonts/Fonts.hpp"

#include <QApplication>

namespace talvane::test {

// The one QApplication of a test program, on Qt's offscreen platform so the
// tests need no display; made on first use, with the interface's fonts loaded
// so that text measures and draws as it does in the program. Every test that
// needs Qt asks for it here: a second QApplication in the same process is an
// error Qt does not always report.
inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "talvane-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may outlive the test's, and a
    // QApplication torn down at exit crashes in their destructors.
    static QApplication* const app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QApplication(argc, argv);
        Fonts::load();
        return made;
    }();
    return *app;
}

} // namespace talvane::test

#pragma once

#include <QApplication>

namespace talvane::test {

// The one QApplication of the shell tests, on Qt's offscreen platform (no
// display, no tray); never destroyed, as Qt's own statics may outlive it.
inline QApplication& shellApp() {
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* const app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace talvane::test

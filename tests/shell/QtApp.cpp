#include "QtApp.hpp"

#include "platform/fonts/Fonts.hpp"

#include <QApplication>

namespace talvane::test {

QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "shell_tests";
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

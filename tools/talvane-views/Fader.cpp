// talvane-views fader: what the volume fader hands on for scripted input.

#include "Talvane/views/Fader.hpp"

#include "platform/dispatch/Clock.hpp"
#include "tools/talvane-views/Common.hpp"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace talvane::viewstool {

// One scripted session on the fader: a drag, wheel notches and a touchpad
// scroll, with the clock moved by hand so the 50 ms spacing shows the same on
// every run.
int faderSession() {
    auto clock = std::make_shared<ManualClock>(0);
    FaderView fader(nullptr, clock);
    std::string after;
    fader.setSendTo([&](float v) {
        const nlohmann::json line = {{"after", after}, {"at", clock->now()}, {"set", v}};
        std::printf("%s\n", line.dump().c_str());
    });
    fader.set(0.5f, QStringLiteral("The system can't set the mic's input volume."));
    fader.resize(fader.sizeHint());
    const int x = fader.width() / 2;
    auto at = [&](double seconds, std::string what) {
        clock->set(seconds);
        after = std::move(what);
    };
    // The thumb's centre travels from 6 below the top (100 %) to 6 above the track's bottom (0 %).
    at(0, "press at y 6");
    QTest::mousePress(&fader, Qt::LeftButton, {}, QPoint(x, 6));
    for (int i = 1; i <= 6; ++i) {
        const int y = 6 + i * 15;
        at(i * 0.02, "drag to y " + std::to_string(y));
        QTest::mouseMove(&fader, QPoint(x, y));
    }
    at(0.13, "release at y 200");
    QTest::mouseRelease(&fader, Qt::LeftButton, {}, QPoint(x, 200));
    fader.set(0, QString());

    const QPointF inside(x, 40);
    auto wheel = [&](QPoint pixel, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent event(inside, fader.mapToGlobal(inside), pixel, angle, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(&fader, &event);
    };
    at(1, "wheel notch up");
    wheel({}, {0, 120}, Qt::NoScrollPhase);
    fader.set(0.05f, QString());
    at(1.5, "two wheel notches up");
    wheel({}, {0, 240}, Qt::NoScrollPhase);
    fader.set(0.15f, QString());
    const struct {
        double at;
        int pixels;
        Qt::ScrollPhase phase;
        const char* what;
    } touchpad[] = {
        {2.00, 10, Qt::ScrollBegin, "touchpad begins, 10 px up"},
        {2.01, 20, Qt::ScrollUpdate, "touchpad 20 px up"},
        {2.03, 20, Qt::ScrollUpdate, "touchpad 20 px up"},
        {2.06, 20, Qt::ScrollUpdate, "touchpad 20 px up"},
        {2.07, 0, Qt::ScrollUpdate, "touchpad still"},
        {2.08, 0, Qt::ScrollEnd, "touchpad ends"},
    };
    for (const auto& event : touchpad) {
        at(event.at, event.what);
        wheel({0, event.pixels}, {0, event.pixels}, event.phase);
    }
    return 0;
}

} // namespace talvane::viewstool

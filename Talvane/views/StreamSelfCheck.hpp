#pragma once

#include "core/measurement/TickStats.hpp"

#include <QImage>

#include <optional>

namespace talvane {

// Proves that the waveform's incremental painting holds: one view is fed a
// synthetic talk column by column in irregular bursts of 1 to 5, refreshing
// after each burst; a second view over the same timeline paints it all at
// once; the right-most 300 pixels of both are compared byte for byte.
struct StreamSelfCheck {
    static constexpr int frames = 120;
    static constexpr int snapshotWidth = 300;
    static constexpr int tolerance = 16; // on a byte scale of 0 to 255

    struct Difference {
        long long count = 0; // differing bytes
        int largest = 0;     // the largest difference of one byte

        bool operator==(const Difference&) const = default;
    };

    struct Result {
        int total = 0; // columns streamed
        Difference difference;
        QImage following; // the streamed view's picture
        QImage whole;     // the picture painted at once

        bool passed() const { return difference.largest <= tolerance; }
    };

    // Column i of the synthetic talk: speech in bursts with pauses, a clipped
    // peak now and then, and a louder rest in some pauses.
    static TickStats tick(int i);
    // Every byte of two same-sized pictures; a size or layout mismatch counts
    // as everything different.
    static Difference compare(const QImage& a, const QImage& b);
    // Runs the check; none when a view made no picture. Needs a GUI application.
    static std::optional<Result> run();
};

} // namespace talvane

/*
 * Streams synthetic columns into a LiveMeters timeline while one WaveformView follows along, then
 * paints a second view over the finished timeline and compares the two pictures byte by byte.
 * tick() makes the columns, compare() measures the difference and run() ties the two together.
 */
#include "Talvane/views/StreamSelfCheck.hpp"

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/WaveformView.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace talvane {

TickStats StreamSelfCheck::tick(int i) {
    // The |sin| envelope is cut to 5% for i % 23 from 18 to 22, which makes the pauses. At i = 6,
    // sin(1.5) ≈ 0.997, so the column is voiced and clipped at about −22 dB.
    const auto a = static_cast<float>(std::abs(std::sin(0.25 * i)) * (i % 23 < 18 ? 1.0 : 0.05));
    const bool voice = a > 0.2;
    const float level = voice ? -22 - 18 * (1 - a) : -56;
    // Pauses at i % 5 == 2 get a −28 dB rest; every other column rests between −57 and −55 dB.
    const float rest = (i % 5 == 2 && !voice) ? -28 : static_cast<float>(i % 3) - 57;
    TickStats t;
    t.levelDB = level;
    t.voice = voice;
    t.clipped = voice && a > 0.95f;
    t.voiceDB = level;
    t.restDB = rest;
    t.speech = voice;
    return t;
}

StreamSelfCheck::Difference StreamSelfCheck::compare(const QImage& a, const QImage& b) {
    const Difference mismatch{std::numeric_limits<long long>::max(), 255};
    // The largest count and a byte gap of 255 make passed() fail on any size or layout mismatch.
    if (a.size() != b.size() || a.isNull() || b.isNull() || a.sizeInBytes() != b.sizeInBytes()) return mismatch;
    Difference d;
    const uchar* pa = a.constBits();
    const uchar* pb = b.constBits();
    for (qsizetype i = 0; i < a.sizeInBytes(); ++i) {
        if (pa[i] == pb[i]) continue;
        d.count += 1;
        d.largest = std::max(d.largest, std::abs(pa[i] - pb[i]));
    }
    return d;
}

std::optional<StreamSelfCheck::Result> StreamSelfCheck::run() {
    LiveMeters live(Meters(), Timeline(), {});
    WaveformView following(live);
    following.resize(520, 129);
    following.refresh();

    int total = 0;
    // Burst sizes cycle 1, 2, 3, 4, 5, so 120 frames give 24 cycles of 15, that is 360 columns,
    // with tick indices running on without a gap.
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k <= f % 5; ++k) live.append(tick(total + k));
        total += f % 5 + 1;
        // The view's tracked refresh runs from the main queue, once per burst.
        MainQueue::shared()->drain();
    }

    WaveformView whole(live);
    whole.resize(520, 129);
    whole.refresh();

    auto a = following.snapshotImage(snapshotWidth);
    auto b = whole.snapshotImage(snapshotWidth);
    if (!a || !b) return std::nullopt;
    Result result;
    result.total = total;
    result.difference = compare(*a, *b);
    result.following = std::move(*a);
    result.whole = std::move(*b);
    return result;
}

} // namespace talvane

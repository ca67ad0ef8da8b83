#pragma once

#include "core/diagnosis/Context.hpp"
#include "core/measurement/Meters.hpp"
#include "core/measurement/SpectrumView.hpp"

#include <cmath>
#include <initializer_list>
#include <map>

namespace talvane::testing {

// Meters of someone who has been talking for the last seconds.
inline Meters speakingMeters() {
    Meters m;
    m.recentVoiceSeconds = m.totalVoiceSeconds = 3;
    m.recentSureSeconds = m.totalSureSeconds = 2;
    m.floorDB = -70;
    m.activeLevelDB = -25;
    m.snrDB = 45;
    return m;
}

inline DeviceFacts mic(double rate = 48000, Transport transport = Transport::usb, std::string name = "Desk Mic") {
    return DeviceFacts{"uid-" + name, std::move(name), transport, rate, 1, false, true};
}

inline Context contextFor(DeviceFacts device) {
    Context context;
    context.device = std::move(device);
    return context;
}

// A spectrum of 10 Hz bins up to `nyquist` whose per-hertz level is given in dB
// by bands (from Hz, level): each band holds until the next one starts.
inline SpectrumView spectrum(double nyquist, std::initializer_list<std::pair<double, float>> bands) {
    SpectrumView view;
    view.binWidth = 10;
    const auto count = static_cast<std::size_t>(nyquist / view.binWidth);
    view.bins.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double f = static_cast<double>(k) * view.binWidth;
        float db = -140;
        for (const auto& [from, level] : bands)
            if (f >= from) db = level;
        view.bins[k] = std::pow(10.0f, db / 10.0f) * static_cast<float>(view.binWidth);
    }
    return view;
}

inline std::map<SoundKind, int> counts(std::initializer_list<std::pair<SoundKind, int>> entries) {
    std::map<SoundKind, int> out;
    for (SoundKind kind : SoundKinds::allCases) out[kind] = 0;
    for (const auto& [kind, n] : entries) out[kind] = n;
    return out;
}

} // namespace talvane::testing

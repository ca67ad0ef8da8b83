#pragma once

namespace talvane {

// The analyser's record of one 20 ms frame of the followed channel.
struct FrameRecord {
    float db = 0;              // speech-band level
    float power = 0;           // mean square after the 100 Hz high-pass
    float peak = 0;            // largest magnitude of the unfiltered frame
    bool voice = false;        // voice gate after the frame
    bool sure = false;         // sure speech
    bool clipped = false;      // the unfiltered frame clipped
    bool voiceClipped = false; // clipped while the voice detector said voice
    float lowPower = 0;        // power below the speech band
    bool click = false;
    bool silent = false;     // every sample exactly 0
    bool afterFloor = false; // a noise floor existed when it was measured
    bool farEnd = false;     // the far end spoke (or had just spoken)

    bool operator==(const FrameRecord&) const = default;
};

} // namespace talvane

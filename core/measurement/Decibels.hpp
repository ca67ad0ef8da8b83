#pragma once

namespace talvane {

// The power and level that stand for silence: every power-to-level conversion
// floors here, so no level is ever below -140 dB. Powers are mean squares of
// samples in -1...1, so 0 dB is a full-scale square wave.
inline constexpr float silentPower = 1e-14f;
inline constexpr float silentDB = -140.0f;

float powerToDB(float power);
float amplitudeToDB(float amplitude);
float dbToPower(float db);
float dbToAmplitude(float db);

} // namespace talvane

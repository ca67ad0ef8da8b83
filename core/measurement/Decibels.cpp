/*
 * Converts between linear power or amplitude and decibels. Both log conversions floor their input,
 * so zero gives −140 dB rather than −infinity.
 */
#include "core/measurement/Decibels.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {

float powerToDB(float power) { return 10.0f * std::log10(std::fmax(power, silentPower)); }

float amplitudeToDB(float amplitude) { return 20.0f * std::log10(std::fmax(amplitude, 1e-7f)); }

float dbToPower(float db) { return std::pow(10.0f, db / 10.0f); }

float dbToAmplitude(float db) { return std::pow(10.0f, db / 20.0f); }

} // namespace talvane

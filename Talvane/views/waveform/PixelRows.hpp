#pragma once

#include <cstdint>

// The SIMD row code comes in two builds on x86-64, picked once when the
// program loads: with the newer instruction encoding where the processor has
// it, the SIMD code does not stall behind the wide registers the C library's
// memcpy leaves dirty. Elsewhere there is the one plain build.
#if defined(__x86_64__) && defined(__GNUC__)
#define TALVANE_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TALVANE_ROW_CLONES
#endif

// On x86-64 the row functions also come in 256-bit registers, used where
// the processor has AVX2.
#if defined(__x86_64__) && defined(__GNUC__)
#define TALVANE_WIDE_ROWS 1
#else
#define TALVANE_WIDE_ROWS 0
#endif

namespace talvane {

// Whether the row functions below work eight pixels at a time in 256-bit
// registers: true where the processor has them. The narrower code gives the
// same bytes; tests turn this off to compare the two.
extern bool wideRows;

// Row operations on premultiplied ARGB32 pixels for the neon waveform, the
// same bytes with or without SIMD. Main thread or not: they touch only what
// they are given.

// Adds `color` to `count` pixels channel by channel, each channel held at 255.
void addSaturated(std::uint32_t* pixels, int count, std::uint32_t color);

// dst = src over below for `count` pixels, each channel rounded to the
// nearest; dst may be below itself.
void blendOver(std::uint32_t* dst, const std::uint32_t* below, const std::uint32_t* src, int count);
// dst = src over dst.
inline void blendOver(std::uint32_t* dst, const std::uint32_t* src, int count) { blendOver(dst, dst, src, count); }

// dst = veil over (src over below) for `count` pixels, where `veiled` holds
// veil over below already (it is taken as it is where src is clear): the
// same bytes as the two blendOver calls, with no row stored in between.
void blendBetween(std::uint32_t* dst, const std::uint32_t* below, const std::uint32_t* veiled, const std::uint32_t* src,
                  const std::uint32_t* veil, int count);

// out = about (3 near + far) / 4 per channel: the row a quarter of the way
// from `near` to `far`, for doubling a picture's height.
void mixQuarter(std::uint32_t* out, const std::uint32_t* near, const std::uint32_t* far, int count);

// Doubles a row's width the way a bilinear stretch does: out[2j] lies a
// quarter pixel left of in[j] and out[2j + 1] a quarter pixel right of it.
// Reads in[-1] ... in[count] and writes 2 count pixels.
void doubleRow(std::uint32_t* out, const std::uint32_t* in, int count);

} // namespace talvane

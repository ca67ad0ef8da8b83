/*
 * Implements the row operations declared in PixelRows.hpp. Each public function runs up to three
 * passes over the same row: an AVX2 pass eight pixels at a time when wideRows is set, an SSE2 pass
 * four at a time, then a scalar tail. Each pass starts at the index the previous one stopped at.
 * The scalar helpers copy the SIMD arithmetic exactly (rounded-up byte averages, division by 255
 * through a multiply by 257), so the bytes come out the same whichever passes run. wideRows is set
 * once, from the processor, when the program loads.
 */
#include "Talvane/views/waveform/PixelRows.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if TALVANE_WIDE_ROWS
#include <immintrin.h>
#endif

namespace talvane {

namespace {

// The rounded-up average of two channels, as the SIMD average instruction gives it.
constexpr std::uint32_t average(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu) + 1) >> 1) << shift;
    return out;
}

// Two rounded-up averages approximate (3 near + far) / 4. For example, near 0 and far 255 give
// average 128, then average(128, 0) = 64.
constexpr std::uint32_t quarter(std::uint32_t near, std::uint32_t far) { return average(average(near, far), near); }

#if defined(__SSE2__)
[[gnu::always_inline]] inline __m128i load(const std::uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline void store(std::uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
[[gnu::always_inline]] inline __m128i quarter(__m128i near, __m128i far) {
    return _mm_avg_epu8(_mm_avg_epu8(near, far), near);
}

// Two pixels widened to 16 bits a channel: d * (255 - alpha of s) / 255,
// rounded. With t = d (255 - alpha) + 128, (t + t / 256) / 256 is the high
// half of t * 257, for every t below 65536.
[[gnu::always_inline]] inline __m128i scaledBelow(__m128i d, __m128i s) {
    // Each widened pixel fills four 16-bit lanes (blue, green, red, alpha). Shuffle mask 0xFF
    // copies lane 3, the alpha, into all four lanes of the low pixel, and the next line does the
    // same for the high pixel.
    __m128i alpha = _mm_shufflelo_epi16(s, 0xFF);
    alpha = _mm_shufflehi_epi16(alpha, 0xFF);
    // d (255 - alpha) + 128 is at most 255 * 255 + 128 = 65153, so the 16-bit low multiply is
    // exact.
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), alpha)), _mm_set1_epi16(128));
    // The high half of t * 257 divides by 255 with rounding. For example, d 200 and alpha 128 give
    // t = 25528, and 25528 * 257 >> 16 = 100, which is 200 * 127 / 255 rounded.
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}
#endif

// src over d for one pixel, each channel rounded to the nearest.
[[gnu::always_inline]] inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
    // A pixel of all zeros contributes nothing, so the arithmetic is skipped.
    if (s == 0) return d;
    const std::uint32_t keep = 255 - (s >> 24);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t t = ((d >> shift) & 0xFFu) * keep + 128;
        const std::uint32_t sum = ((s >> shift) & 0xFFu) + ((t + (t >> 8)) >> 8);
        // The clamp matches the saturating byte add of the SIMD version.
        out |= (sum > 255 ? 255 : sum) << shift;
    }
    return out;
}

#if defined(__SSE2__)
// s over d for four pixels.
[[gnu::always_inline]] inline __m128i over(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = scaledBelow(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i high = scaledBelow(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
    // packus narrows the scaled channels back to bytes, and adds_epu8 adds the source with
    // saturation at 255.
    return _mm_adds_epu8(s, _mm_packus_epi16(low, high));
}
[[gnu::always_inline]] inline bool clear(__m128i s) {
    // cmpeq_epi32 marks each whole pixel equal to zero; a mask of 0xFFFF means all four pixels are
    // zero.
    return _mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) == 0xFFFF;
}
#endif

#if TALVANE_WIDE_ROWS
// The same eight pixels at a time. Each answers how many pixels it did, a
// multiple of eight; the narrower code does the rest.
namespace wide {

#define TALVANE_WIDE [[gnu::target("avx2"), gnu::always_inline]] inline

TALVANE_WIDE __m256i load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TALVANE_WIDE void store(std::uint32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
TALVANE_WIDE __m256i quarter(__m256i near, __m256i far) { return _mm256_avg_epu8(_mm256_avg_epu8(near, far), near); }
// testz gives nonzero only when every bit of s is zero, that is, when all eight pixels are clear.
TALVANE_WIDE bool clear(__m256i s) { return _mm256_testz_si256(s, s) != 0; }

// The alphas of pixels 0 and 1 of each half, and of pixels 2 and 3, in the
// 16-bit lanes of their channels, as unpacking the pixels lays them out.
TALVANE_WIDE __m256i alphasLow(__m256i s) {
    // The byte shuffle works within each 128-bit half. Byte 3 (pixel 0's alpha) is copied into
    // four lanes, with -1 zeroing each high byte, then byte 7 (pixel 1's alpha). This matches the
    // layout unpacklo_epi8 gives pixels 0 and 1.
    return _mm256_shuffle_epi8(s, _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1,
                                                   3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1));
}
TALVANE_WIDE __m256i alphasHigh(__m256i s) {
    // Bytes 11 and 15 are the alphas of pixels 2 and 3, which unpackhi_epi8 widens.
    return _mm256_shuffle_epi8(s, _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11,
                                                   -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1));
}

// Channels d in 16-bit lanes: d * (255 - alpha) / 255, rounded.
TALVANE_WIDE __m256i scaledBelow(__m256i d, __m256i alpha) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha)),
                                       _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// Unpacking and packing work within each 128-bit half, so the eight pixels
// come back in their order.
TALVANE_WIDE __m256i over(__m256i s, __m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = scaledBelow(_mm256_unpacklo_epi8(d, zero), alphasLow(s));
    const __m256i high = scaledBelow(_mm256_unpackhi_epi8(d, zero), alphasHigh(s));
    return _mm256_adds_epu8(s, _mm256_packus_epi16(low, high));
}

[[gnu::target("avx2")]] int blendOver(std::uint32_t* dst, const std::uint32_t* below, const std::uint32_t* src,
                                      int count) {
    int i = 0;
    // The loop stops after the last whole block of eight; the returned index tells the caller
    // where its narrower passes begin.
    for (; i + 8 <= count; i += 8) {
        const __m256i s = load(src + i);
        if (clear(s)) {
            // When dst is below, a clear block already holds the right pixels, so nothing is
            // stored.
            if (dst != below) store(dst + i, load(below + i));
            continue;
        }
        store(dst + i, over(s, load(below + i)));
    }
    return i;
}

[[gnu::target("avx2")]] int blendBetween(std::uint32_t* dst, const std::uint32_t* below, const std::uint32_t* veiled,
                                         const std::uint32_t* src, const std::uint32_t* veil, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = load(src + i);
        // An all-clear block takes veiled as it stands; any other block composites the veil over
        // src over below.
        store(dst + i, clear(s) ? load(veiled + i) : over(load(veil + i), over(s, load(below + i))));
    }
    return i;
}

[[gnu::target("avx2")]] int mixQuarter(std::uint32_t* out, const std::uint32_t* near, const std::uint32_t* far,
                                       int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) store(out + i, quarter(load(near + i), load(far + i)));
    return i;
}

[[gnu::target("avx2")]] int doubleRow(std::uint32_t* out, const std::uint32_t* in, int count) {
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i here = load(in + j);
        const __m256i left = quarter(here, load(in + j - 1));
        // The neighbour loads reach in[j - 1] and in[j + 8], which is why callers must provide
        // in[-1] and in[count].
        const __m256i right = quarter(here, load(in + j + 1));
        // Interleaved within each half: pixels 0, 1, 4, 5 and 2, 3, 6, 7.
        const __m256i low = _mm256_unpacklo_epi32(left, right), high = _mm256_unpackhi_epi32(left, right);
        // Control 0x20 joins the low halves, giving left0, right0, left1, right1, left2, right2,
        // left3, right3; control 0x31 joins the upper halves for pixels 4 to 7.
        store(out + 2 * j, _mm256_permute2x128_si256(low, high, 0x20));
        store(out + 2 * j + 8, _mm256_permute2x128_si256(low, high, 0x31));
    }
    return j;
}

#undef TALVANE_WIDE

} // namespace wide
#endif

} // namespace

#if TALVANE_WIDE_ROWS
// The processor is queried during static initialisation; tests may clear the flag afterwards to
// force the narrower code.
bool wideRows = __builtin_cpu_supports("avx2") != 0;
#else
bool wideRows = false;
#endif

TALVANE_ROW_CLONES void addSaturated(std::uint32_t* pixels, int count, std::uint32_t color) {
    // Adding zero changes nothing, so the row is left untouched.
    if (color == 0) return;
    int i = 0;
#if defined(__SSE2__)
    const __m128i lane = _mm_set1_epi32(static_cast<int>(color));
    for (; i + 4 <= count; i += 4) store(pixels + i, _mm_adds_epu8(load(pixels + i), lane));
#endif
    // Two channels at a time, each in 16 bits of a 32-bit word: a carry into
    // the upper byte sets the channel to 255.
    const auto add = [](std::uint32_t a, std::uint32_t b) {
        std::uint32_t t = a + b;
        // Each 16-bit half holds a 9-bit sum, and bit 8 is its carry. With a carry, 0x100 - 1 =
        // 0xFF forces the byte to 255: 200 + 100 = 0x12C becomes 255. Without a carry, bit 8 is
        // set and then masked away: 10 + 20 stays 30.
        t |= 0x01000100u - ((t >> 8) & 0x00010001u);
        return t & 0x00FF00FFu;
    };
    // Blue and red, then alpha and green shifted down, each sit in a byte with eight spare bits
    // above to hold a carry.
    const std::uint32_t blueRed = color & 0x00FF00FFu, alphaGreen = (color >> 8) & 0x00FF00FFu;
    for (; i < count; ++i) {
        const std::uint32_t d = pixels[i];
        pixels[i] = add(d & 0x00FF00FFu, blueRed) | (add((d >> 8) & 0x00FF00FFu, alphaGreen) << 8);
    }
}

TALVANE_ROW_CLONES void blendOver(std::uint32_t* dst, const std::uint32_t* below, const std::uint32_t* src, int count) {
    int i = 0;
#if TALVANE_WIDE_ROWS
    // The wide pass leaves fewer than eight pixels, so the SSE2 loop does at most one block of
    // four and the scalar loop at most three pixels.
    if (wideRows) i = wide::blendOver(dst, below, src, count);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128i s = load(src + i);
        // Clear pixels leave what lies beneath: whole blocks of them are common.
        if (clear(s)) {
            if (dst != below) store(dst + i, load(below + i));
            continue;
        }
        store(dst + i, over(s, load(below + i)));
    }
#endif
    // This loop also does the whole row in builds without SSE2.
    for (; i < count; ++i) dst[i] = over(src[i], below[i]);
}

TALVANE_ROW_CLONES void blendBetween(std::uint32_t* dst, const std::uint32_t* below, const std::uint32_t* veiled,
                                     const std::uint32_t* src, const std::uint32_t* veil, int count) {
    int i = 0;
#if TALVANE_WIDE_ROWS
    if (wideRows) i = wide::blendBetween(dst, below, veiled, src, veil, count);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128i s = load(src + i);
        // The blend-then-veil order is the same as in the wide version, so every pass gives the
        // same bytes.
        store(dst + i, clear(s) ? load(veiled + i) : over(load(veil + i), over(s, load(below + i))));
    }
#endif
    for (; i < count; ++i) dst[i] = src[i] == 0 ? veiled[i] : over(veil[i], over(src[i], below[i]));
}

TALVANE_ROW_CLONES void mixQuarter(std::uint32_t* out, const std::uint32_t* near, const std::uint32_t* far, int count) {
    int i = 0;
#if TALVANE_WIDE_ROWS
    if (wideRows) i = wide::mixQuarter(out, near, far, count);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) store(out + i, quarter(load(near + i), load(far + i)));
#endif
    for (; i < count; ++i) out[i] = quarter(near[i], far[i]);
}

TALVANE_ROW_CLONES void doubleRow(std::uint32_t* out, const std::uint32_t* in, int count) {
    int j = 0;
#if TALVANE_WIDE_ROWS
    // The wide pass writes 2 j output pixels for the j input pixels it consumes.
    if (wideRows) j = wide::doubleRow(out, in, count);
#endif
#if defined(__SSE2__)
    for (; j + 4 <= count; j += 4) {
        const __m128i here = load(in + j);
        const __m128i left = quarter(here, load(in + j - 1));
        const __m128i right = quarter(here, load(in + j + 1));
        // unpacklo_epi32 interleaves left0, right0, left1, right1, and unpackhi_epi32 interleaves
        // left2, right2, left3, right3.
        store(out + 2 * j, _mm_unpacklo_epi32(left, right));
        store(out + 2 * j + 4, _mm_unpackhi_epi32(left, right));
    }
#endif
    for (; j < count; ++j) {
        // For example, with in[j - 1] = 0 and in[j] = 255, the average is 128 and average(128,
        // 255) is 192, a quarter of the way toward the left neighbour.
        out[2 * j] = quarter(in[j], in[j - 1]);
        out[2 * j + 1] = quarter(in[j], in[j + 1]);
    }
}

} // namespace talvane

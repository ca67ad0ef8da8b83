#include "Talvane/views/waveform/NeonTiles.hpp"

#include "Talvane/views/waveform/FloorDiv.hpp"
#include "Talvane/views/waveform/PixelRows.hpp"

#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TALVANE_WIDE_LANES 1
#endif

namespace talvane {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Transparent is all zero bytes: the C library clears faster than Qt's fill.
void clear(QImage& image) {
    if (!image.isNull()) std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
}

QImage bitmap(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    clear(image);
    return image;
}

// Adds `count` pixels of light from src to dst, each channel held at 255,
// and clears them in src.
void moveLight(std::uint32_t* dst, std::uint32_t* src, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        auto* d = reinterpret_cast<__m128i*>(dst + i);
        auto* s = reinterpret_cast<__m128i*>(src + i);
        _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), _mm_loadu_si128(s)));
        _mm_storeu_si128(s, _mm_setzero_si128());
    }
#endif
    for (; i < count; ++i) {
        std::uint32_t sum = 0;
        for (int shift = 0; shift < 32; shift += 8)
            sum |= std::min((dst[i] >> shift & 0xFFu) + (src[i] >> shift & 0xFFu), 0xFFu) << shift;
        dst[i] = sum;
        src[i] = 0;
    }
}

#if defined(TALVANE_WIDE_LANES)
// A group's four channels of each half's four pixels added in neighbouring pairs.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i channelPairs(const std::uint32_t* group, __m256i gather) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group));
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(pixels, gather), _mm256_set1_epi8(1));
}

// Each group of eight pixels summed per channel, two groups at a time: within
// each half of a register the channels of four pixels are gathered and
// neighbours added by a multiply by one, then the halves' pairs of the two
// groups and the two halves are added.
[[gnu::target("avx2")]] void sumEights(const std::uint32_t* line, int columns, std::uint16_t* out) {
    const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                            13, 2, 6, 10, 14, 3, 7, 11, 15);
    int c = 0;
    for (; c + 2 <= columns; c += 2) {
        const __m256i both =
            _mm256_hadd_epi16(channelPairs(line + 8 * c, gather), channelPairs(line + 8 * c + 8, gather));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * c),
                         _mm_add_epi16(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1)));
    }
    if (c < columns) {
        const __m256i one = _mm256_hadd_epi16(channelPairs(line + 8 * c, gather), _mm256_setzero_si256());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * c),
                         _mm_add_epi16(_mm256_castsi256_si128(one), _mm256_extracti128_si256(one, 1)));
    }
}
#endif

// Replaces target's columns from x on with source's columns x0 ... x1 - 1
// reduced by `factor` in width and to the target's height, each result pixel
// the average of the area it covers (a bilinear reduction would skip most of
// the strip and make the glow flicker). Rows are weighed by the share of
// them that falls into the result row. The factor is at most 257, so that a
// group's channel sums fit 16 bits.
void reduceInto(QImage& target, int x, const QImage& source, int x0, int x1, int factor,
                std::vector<std::uint16_t>& sums, std::vector<std::int32_t>& totals) {
    const int columns = (x1 - x0) / factor;
    const int rows = target.height(), sourceRows = source.height();
    if (columns <= 0 || rows <= 0 || sourceRows <= 0 || factor > 257) return;
    // Per source row, each group of `factor` pixels summed per channel.
    const auto rowSums = static_cast<std::size_t>(columns) * 4;
    sums.resize(rowSums * static_cast<std::size_t>(sourceRows));
    for (int y = 0; y < sourceRows; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(source.constScanLine(y)) + x0;
        std::uint16_t* out = sums.data() + static_cast<std::size_t>(y) * rowSums;
#if defined(TALVANE_WIDE_LANES)
        if (factor == 8 && NeonTiles::wideLanes) {
            sumEights(line, columns, out);
            continue;
        }
#endif
        for (int c = 0; c < columns; ++c) {
            const std::uint32_t* group = line + static_cast<std::ptrdiff_t>(c) * factor;
#if defined(__SSE2__)
            // Two pixels' channels side by side in 16 bits, the halves added at the end.
            const __m128i zero = _mm_setzero_si128();
            __m128i sum = zero;
            int k = 0;
            for (; k + 2 <= factor; k += 2)
                sum = _mm_add_epi16(
                    sum, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(group + k)), zero));
            if (k < factor)
                sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(group[k])), zero));
            sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * c), sum);
#else
            for (int ch = 0; ch < 4; ++ch) {
                std::uint32_t sum = 0;
                for (int k = 0; k < factor; ++k) sum += (group[k] >> (8 * ch)) & 0xFFu;
                out[4 * c + ch] = static_cast<std::uint16_t>(sum);
            }
#endif
        }
    }
    // In units of 1 / rows of a source row every share is a whole number:
    // result row j covers source rows j * sourceRows / rows ... (j + 1) *
    // sourceRows / rows, and the area averaged is sourceRows * factor in those units.
    const auto r = static_cast<std::int64_t>(rows), sr = static_cast<std::int64_t>(sourceRows);
    const auto area = static_cast<std::uint64_t>(sourceRows) * static_cast<std::uint64_t>(factor);
    const double half = 0.5 / static_cast<double>(area);
    const auto pixelOf = [&](const auto& channel) {
        // Rounded to the nearest, halves up; at most 255 as no sum is above 255 a pixel.
        std::uint32_t pixel = 0;
        for (std::size_t ch = 0; ch < 4; ++ch)
            pixel |=
                static_cast<std::uint32_t>(
                    // Through a signed integer, which converts in one instruction.
                    static_cast<double>(static_cast<std::int64_t>(2 * static_cast<std::uint64_t>(channel[ch]) + area)) *
                    half)
                << (8 * ch);
        return pixel;
    };
    // A channel's total over a result pixel is at most sourceRows * factor *
    // 255. Where that fits 31 bits and a group's sums and the shares fit 15,
    // two source rows are weighed and added per multiply, whole rows at a time.
    if (factor <= 128 && rows < 32768 && area * 255 < (std::uint64_t{1} << 31)) {
        totals.resize(rowSums);
        for (int j = 0; j < rows; ++j) {
            const std::int64_t top = j * sr, bottom = (j + 1) * sr;
            std::fill(totals.begin(), totals.end(), 0);
            for (std::int64_t y = top / r; y < sourceRows && y * r < bottom; y += 2) {
                const auto weight = [&](std::int64_t at) {
                    return at < sourceRows && at * r < bottom
                               ? static_cast<std::int32_t>(std::min((at + 1) * r, bottom) - std::max(at * r, top))
                               : 0;
                };
                const std::int32_t w0 = weight(y), w1 = weight(y + 1);
                const std::uint16_t* s0 = sums.data() + static_cast<std::size_t>(y) * rowSums;
                // A second row of no weight is read as the first again.
                const std::uint16_t* s1 = w1 != 0 ? s0 + rowSums : s0;
                std::size_t i = 0;
#if defined(__SSE2__)
                const __m128i weights = _mm_set1_epi32(w0 | (w1 << 16));
                auto* t = reinterpret_cast<__m128i*>(totals.data());
                for (; i + 8 <= rowSums; i += 8, t += 2) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + i));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + i));
                    _mm_storeu_si128(
                        t, _mm_add_epi32(_mm_loadu_si128(t), _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights)));
                    _mm_storeu_si128(t + 1, _mm_add_epi32(_mm_loadu_si128(t + 1),
                                                          _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights)));
                }
#endif
                for (; i < rowSums; ++i) totals[i] += w0 * s0[i] + w1 * s1[i];
            }
            auto* out = reinterpret_cast<std::uint32_t*>(target.scanLine(j)) + x;
            for (int c = 0; c < columns; ++c) out[c] = pixelOf(totals.data() + 4 * static_cast<std::size_t>(c));
        }
        return;
    }
    for (int j = 0; j < rows; ++j) {
        const std::int64_t top = j * sr, bottom = (j + 1) * sr;
        auto* out = reinterpret_cast<std::uint32_t*>(target.scanLine(j)) + x;
        for (int c = 0; c < columns; ++c) {
            std::array<std::uint64_t, 4> channel{};
            for (std::int64_t y = top / r; y < sourceRows && y * r < bottom; ++y) {
                const auto weight = static_cast<std::uint64_t>(std::min((y + 1) * r, bottom) - std::max(y * r, top));
                const std::uint16_t* in =
                    sums.data() + static_cast<std::size_t>(y) * rowSums + 4 * static_cast<std::size_t>(c);
                for (std::size_t ch = 0; ch < 4; ++ch) channel[ch] += weight * in[ch];
            }
            out[c] = pixelOf(channel);
        }
    }
}

// std::lround for x >= 0 (halves away from zero), without the library call:
// the fraction x - trunc(x) is exact.
inline long roundHalfAway(double x) {
    const auto whole = static_cast<long>(x);
    return x - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

// One layer of glow under a row of the lit strip: the mix of two stretched
// bloom rows (16-bit channels with 8 fraction bits), b's weight w in 16 bits.
struct LayerRow {
    const std::uint16_t* a = nullptr;
    const std::uint16_t* b = nullptr;
    std::uint16_t w = 0;
};

#if defined(__SSE2__)
// Each pixel's alpha in all four of its lanes.
[[gnu::always_inline]] inline __m128i alphaLanes(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

// Two pixels of one layer of glow: a + (b - a) w, with a held exactly where w is 0.
[[gnu::always_inline]] inline __m128i layerPair(const std::uint16_t* a, const std::uint16_t* b, short weight) {
    const __m128i w = _mm_set1_epi16(weight);
    const __m128i near = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return _mm_adds_epu16(_mm_sub_epi16(near, _mm_mulhi_epu16(near, w)), _mm_mulhi_epu16(far, w));
}

// A layer laid over the glow beneath, which shows through by 1 - alpha / 255,
// taken off as alpha * 257 / 256 in 16 bits: a clear layer leaves it exactly.
[[gnu::always_inline]] inline __m128i layerOver(__m128i layer, __m128i beneath) {
    const __m128i alpha = alphaLanes(layer);
    return _mm_adds_epu16(
        layer, _mm_sub_epi16(beneath, _mm_mulhi_epu16(beneath, _mm_add_epi16(alpha, _mm_srli_epi16(alpha, 8)))));
}

// Two tile pixels (8-bit channels in the low half) over two pixels of glow,
// each channel rounded to the nearest and held at 255; the result in the low half.
[[gnu::always_inline]] inline __m128i overPair(__m128i colour, __m128i above) {
    const __m128i t = _mm_unpacklo_epi8(above, _mm_setzero_si128());
    const __m128i alpha = alphaLanes(t);
    // The glow shows through by 1 - alpha / 255: alpha * 257 of 65536 taken off.
    const __m128i seen = _mm_sub_epi16(colour, _mm_mulhi_epu16(colour, _mm_or_si128(_mm_slli_epi16(alpha, 8), alpha)));
    const __m128i sum = _mm_adds_epu16(_mm_adds_epu16(_mm_slli_epi16(t, 8), seen), _mm_set1_epi16(128));
    const __m128i value = _mm_srli_epi16(sum, 8);
    return _mm_packus_epi16(value, value);
}
#endif

// Lights `count` pixels of the strip from column `first` of the stretched
// rows: the glow's layers, coarse first, under the tile pixels `top` (none:
// clear).
#if defined(__SSE2__)
// A fixed number of layer rows from column `at` on, and their weights.
template <std::size_t layers>
struct LayerStarts {
    std::array<const std::uint16_t*, layers> a{}, b{};
    std::array<short, layers> w{};

    [[gnu::always_inline]] LayerStarts(const LayerRow* rows, std::size_t at) {
        for (std::size_t l = 0; l < layers; ++l) {
            a[l] = rows[l].a + at;
            b[l] = rows[l].b + at;
            w[l] = static_cast<short>(rows[l].w);
        }
    }
};

// lightRow with the number of layers fixed, their rows and weights at hand.
template <std::size_t layers>
[[gnu::always_inline]] inline void lightPairs(std::uint32_t* out, const std::uint32_t* top, const LayerRow* rows,
                                              std::size_t at, int i, int count) {
    const LayerStarts<layers> starts(rows, at);
    const auto &a = starts.a, &b = starts.b;
    const auto& w = starts.w;
    const auto glow = [&](int i) {
        const auto lane = 4 * static_cast<std::size_t>(i);
        __m128i colour = layerPair(a[0] + lane, b[0] + lane, w[0]);
        for (std::size_t l = 1; l < layers; ++l) colour = layerOver(layerPair(a[l] + lane, b[l] + lane, w[l]), colour);
        return colour;
    };
    for (; i + 2 <= count; i += 2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                         overPair(glow(i), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + i))));
    // The stretched rows hold whole pairs: the odd last pixel has a neighbour to read.
    if (i < count)
        out[i] = static_cast<std::uint32_t>(
            _mm_cvtsi128_si32(overPair(glow(i), _mm_cvtsi32_si128(static_cast<int>(top[i])))));
}
#endif

// Lights `count` pixels of the strip from column `first` of the stretched
// rows: the glow's layers (one or two, coarse first) under the tile pixels `top`.
[[gnu::always_inline]] inline void lightRow(std::uint32_t* out, const std::uint32_t* top, const LayerRow* rows,
                                            std::size_t rowCount, int first, int count) {
#if defined(__SSE2__)
    const auto at = 4 * static_cast<std::size_t>(first);
    if (rowCount == 1)
        lightPairs<1>(out, top, rows, at, 0, count);
    else
        lightPairs<2>(out, top, rows, at, 0, count);
#else
    // The same sums one channel at a time.
    const auto lane = [first](int i) { return 4 * static_cast<std::size_t>(first + i); };
    const auto mulhi = [](std::uint32_t a, std::uint32_t b) { return (a * b) >> 16; };
    const auto adds = [](std::uint32_t a, std::uint32_t b) { return std::min<std::uint32_t>(a + b, 65535); };
    for (int i = 0; i < count; ++i) {
        std::array<std::uint32_t, 4> colour{};
        for (std::size_t l = 0; l < rowCount; ++l) {
            const LayerRow& r = rows[l];
            std::array<std::uint32_t, 4> layer{};
            for (std::size_t c = 0; c < 4; ++c)
                layer[c] = adds(r.a[lane(i) + c] - mulhi(r.a[lane(i) + c], r.w), mulhi(r.b[lane(i) + c], r.w));
            const std::uint32_t alpha = layer[3] + (layer[3] >> 8);
            for (std::size_t c = 0; c < 4; ++c) colour[c] = adds(layer[c], colour[c] - mulhi(colour[c], alpha));
        }
        const std::uint32_t above = top[i], alpha = (above >> 24) * 257;
        std::uint32_t pixel = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint32_t t = (above >> (8 * c)) & 0xFFu;
            pixel |= (adds(adds(t << 8, colour[c] - mulhi(colour[c], alpha)), 128) >> 8) << (8 * c);
        }
        out[i] = pixel;
    }
#endif
}

#if defined(TALVANE_WIDE_LANES)
// The same sums four pixels at a time in 256-bit registers, on processors
// that have them; the last odd pixels go two at a time as above.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i alphaLanes(__m256i v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i layerQuad(const std::uint16_t* a, const std::uint16_t* b,
                                                                     __m256i w) {
    const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i far = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    return _mm256_adds_epu16(_mm256_sub_epi16(near, _mm256_mulhi_epu16(near, w)), _mm256_mulhi_epu16(far, w));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i layerOver(__m256i layer, __m256i beneath) {
    const __m256i alpha = alphaLanes(layer);
    return _mm256_adds_epu16(
        layer,
        _mm256_sub_epi16(beneath, _mm256_mulhi_epu16(beneath, _mm256_add_epi16(alpha, _mm256_srli_epi16(alpha, 8)))));
}

// Four tile pixels over four pixels of glow.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i overQuad(__m256i colour, __m128i above) {
    const __m256i t = _mm256_cvtepu8_epi16(above);
    const __m256i alpha = alphaLanes(t);
    const __m256i seen =
        _mm256_sub_epi16(colour, _mm256_mulhi_epu16(colour, _mm256_or_si256(_mm256_slli_epi16(alpha, 8), alpha)));
    const __m256i sum = _mm256_adds_epu16(_mm256_adds_epu16(_mm256_slli_epi16(t, 8), seen), _mm256_set1_epi16(128));
    const __m256i value = _mm256_srli_epi16(sum, 8);
    // Packing works within each half: the two halves' low quarters hold the four pixels.
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(value, value), 0x08));
}

template <std::size_t layers>
[[gnu::target("avx2"), gnu::always_inline]] inline void lightQuads(std::uint32_t* out, const std::uint32_t* top,
                                                                   const LayerRow* rows, std::size_t at, int count) {
    const LayerStarts<layers> starts(rows, at);
    const auto &a = starts.a, &b = starts.b;
    const auto& w = starts.w;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const auto lane = 4 * static_cast<std::size_t>(i);
        __m256i colour = layerQuad(a[0] + lane, b[0] + lane, _mm256_set1_epi16(w[0]));
        for (std::size_t l = 1; l < layers; ++l)
            colour = layerOver(layerQuad(a[l] + lane, b[l] + lane, _mm256_set1_epi16(w[l])), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         overQuad(colour, _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i))));
    }
    lightPairs<layers>(out, top, rows, at, i, count);
}

// One bloom row stretched across a span, two columns at a time: each run's
// two bloom pixels unpacked once into both halves, each half weighed for its column.
template <class Tap, class Run>
[[gnu::target("avx2")]] void stretchRowWide(const std::uint32_t* pixels, const Tap* taps, const std::uint32_t* weights,
                                            const Run* runs, std::size_t runCount, std::uint16_t* out) {
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    for (std::size_t n = 0; n < runCount; ++n) {
        const auto [first, end] = runs[n];
        const Tap& run = taps[first];
        const __m128i a = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(pixels[run.a])));
        const __m128i b = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(pixels[run.b])));
        const __m128i channels = _mm_unpacklo_epi16(a, b);
        const __m256i both = _mm256_broadcastsi128_si256(channels);
        std::size_t i = first;
        for (; i + 2 <= end; i += 2) {
            const __m256i w = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + i))), spread);
            // Up to 65280 a channel: packing without a sign loses nothing.
            const __m256i sums = _mm256_srli_epi32(_mm256_madd_epi16(both, w), 6);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                             _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(sums, sums), 0x08)));
        }
        if (i < end) {
            const __m128i sums =
                _mm_srli_epi32(_mm_madd_epi16(channels, _mm_set1_epi32(static_cast<int>(weights[i]))), 6);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi32(sums, sums));
        }
    }
}

[[gnu::target("avx2")]] void lightRowWide(std::uint32_t* out, const std::uint32_t* top, const LayerRow* rows,
                                          std::size_t rowCount, int first, int count) {
    const auto at = 4 * static_cast<std::size_t>(first);
    if (rowCount == 1)
        lightQuads<1>(out, top, rows, at, count);
    else
        lightQuads<2>(out, top, rows, at, count);
}
#endif

} // namespace

#if defined(TALVANE_WIDE_LANES)
bool NeonTiles::wideLanes = __builtin_cpu_supports("avx2") != 0;
#else
bool NeonTiles::wideLanes = false;
#endif

NeonTiles::NeonTiles(Clock clock) : clock_(clock ? std::move(clock) : Clock(steadySeconds)) {}

void NeonTiles::Bloom::shift(int to) {
    const int over = to - first - image.width();
    if (over < 1) return;
    const int step = tileWidth / factor;
    const int e = step * ((over + step - 1) / step);
    // Parts moved in from beyond the right edge come out transparent.
    image = image.copy(e, 0, image.width(), image.height());
    first += e;
}

void NeonTiles::resize(int first, double width, double height) {
    const int h = static_cast<int>(std::isfinite(height) ? std::clamp(height, 0.0, 1e6) : 0);
    const double w = std::isfinite(width) ? std::clamp(width, 0.0, 1e6) : 0;
    const int n = static_cast<int>(std::ceil(w / tileWidth)) + 2;
    if (h != height_ || static_cast<int>(tiles_.size()) != n) {
        blooms_.clear();
        tiles_.clear();
        for (const auto& row : bloomTable) {
            const int bw = (n * tileWidth + tileWidth) / row.factor;
            Bloom bloom;
            bloom.factor = row.factor;
            bloom.opacity = row.opacity;
            bloom.image = bitmap(std::max(bw, 1), std::max(h / row.factor, 1));
            if (!bloom.image.isNull()) blooms_.push_back(std::move(bloom));
        }
        for (int i = 0; i < n; ++i) {
            Tile tile;
            tile.image = bitmap(tileWidth, std::max(h, 1));
            if (!tile.image.isNull()) tiles_.push_back(std::move(tile));
        }
        lit_ = bitmap(n * tileWidth, std::max(h, 1));
        height_ = h;
    }
    reset(first);
}

void NeonTiles::reset(int first) {
    // Tiles are cleared when taken up again, and then only where nothing
    // is laid over the old picture.
    for (auto& tile : tiles_) {
        tile.index.reset();
        tile.stale = tile.stale || tile.shown;
        tile.shown = false;
    }
    for (auto& bloom : blooms_) {
        bloom.first = static_cast<int>(floorDiv(first, tileWidth) * tileWidth / bloom.factor);
        clear(bloom.image);
        bloom.shown = false;
    }
    clear(lit_);
    historyStart_ = first;
    lastShift_.reset();
    glide_.reset();
}

NeonTiles::Tile* NeonTiles::tile(int index) {
    Tile* tile = claim(index);
    if (tile && tile->stale) {
        clear(tile->image);
        tile->stale = false;
    }
    return tile;
}

NeonTiles::Tile* NeonTiles::claim(int index) {
    Tile* oldest = nullptr;
    for (auto& t : tiles_) {
        if (t.index == index) return &t;
        // A free tile is older than any that holds an index; ties go to the earlier one.
        if (!oldest || (oldest->index && (!t.index || *t.index < *oldest->index))) oldest = &t;
    }
    if (!oldest) return nullptr;
    if (oldest->index && *oldest->index >= index) return nullptr;
    oldest->stale = oldest->stale || oldest->shown;
    oldest->shown = false;
    oldest->index = index;
    return oldest;
}

void NeonTiles::paint(int from, int to, const Painter& painter, long long first) {
    if (from >= to || height_ <= 8) return;
    painted_.clear();
    const long long firstTile = floorDiv(from, tileWidth), lastTile = floorDiv(to - 1, tileWidth);
    for (long long t = firstTile; t <= lastTile; ++t) {
        Tile* tile = this->tile(static_cast<int>(t));
        if (!tile) continue;
        const int f = static_cast<int>(t * tileWidth);
        const int x0 = std::max(from, f);
        const int x1 = std::min(to, f + tileWidth);
        canvas_.reset(tile->image, QRect(x0 - f, 0, x1 - x0, tile->image.height()), true);
        painter(canvas_, first, f);
        tile->shown = true;
        painted_.push_back({f, &tile->image});
    }
    finishPaint(from, to);
}

void NeonTiles::place(int from, int to, QImage& painted) {
    if (from >= to || height_ <= 8 || painted.format() != QImage::Format_ARGB32_Premultiplied ||
        painted.width() < to - from || painted.height() != height_)
        return;
    painted_.clear();
    // Rows found once: scanLine() checks for sharing on every call.
    const auto rows = [](QImage& image) {
        return std::pair{reinterpret_cast<std::uint32_t*>(image.bits()), image.bytesPerLine() / 4};
    };
    const auto [source, sourceStride] = rows(painted);
    const long long firstTile = floorDiv(from, tileWidth), lastTile = floorDiv(to - 1, tileWidth);
    for (long long t = firstTile; t <= lastTile; ++t) {
        const int f = static_cast<int>(t * tileWidth);
        const int x0 = std::max(from, f), x1 = std::min(to, f + tileWidth), n = x1 - x0;
        std::uint32_t* in = source + (x0 - from);
        Tile* tile = claim(static_cast<int>(t));
        // Columns no tile takes (older than every tile held) are dropped.
        if (!tile) {
            for (int y = 0; y < height_; ++y, in += sourceStride) std::fill_n(in, n, 0u);
            continue;
        }
        auto [out, stride] = rows(tile->image);
        for (int y = 0; y < height_; ++y, out += stride, in += sourceStride) {
            if (tile->shown) {
                // Light adds up, as if painted over what the tile holds.
                moveLight(out + (x0 - f), in, n);
                continue;
            }
            // On a clear tile adding light is laying it: copied, and an old
            // picture cleared around it.
            if (tile->stale) {
                std::fill(out, out + (x0 - f), 0u);
                std::fill(out + (x1 - f), out + tileWidth, 0u);
            }
            std::memcpy(out + (x0 - f), in, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
            std::fill_n(in, n, 0u);
        }
        tile->stale = false;
        tile->shown = true;
        painted_.push_back({f, &tile->image});
    }
    finishPaint(from, to);
}

void NeonTiles::finishPaint(int from, int to) {
    if (blooms_.size() != 2 || blooms_[0].factor != 24 || blooms_[1].factor != 8) {
        relight(from, to);
        return;
    }

    // The factor-8 bloom over the changed span, straight from the tiles.
    Bloom& fine = blooms_[1];
    const int lo = static_cast<int>(floorDiv(from, 8));
    const int hi = static_cast<int>(floorDiv(to + 7, 8));
    fine.shift(hi);
    const int s = std::max(lo - fine.first, 0);
    const int e = std::min(fine.image.width(), hi - fine.first);
    for (const auto& [tileLeft, image] : painted_) {
        const int left = tileLeft / 8 - fine.first; // the tile's place in the bloom
        const int a = std::max(s, left);
        const int b = std::min(e, left + tileWidth / 8);
        if (a >= b) continue;
        reduceInto(fine.image, a, *image, (a - left) * 8, (b - left) * 8, 8, sums_, totals_);
    }
    fine.shown = true;

    // The factor-24 bloom over the same span, from the factor-8 one.
    Bloom& coarse = blooms_[0];
    const int lo3 = static_cast<int>(floorDiv(lo, 3));
    const int hi3 = static_cast<int>(floorDiv(hi + 2, 3));
    coarse.shift(hi3);
    const int left = fine.first / 3 - coarse.first;
    const int a = std::max({lo3 - coarse.first, 0, left});
    const int b = std::min({coarse.image.width(), hi3 - coarse.first, left + fine.image.width() / 3});
    if (a < b) reduceInto(coarse.image, a, fine.image, (a - left) * 3, (b - left) * 3, 3, sums_, totals_);
    coarse.shown = true;
    // A changed bloom pixel reaches one pixel further each way when stretched.
    relight((lo3 - 1) * 24, (hi3 + 1) * 24);
}

TALVANE_ROW_CLONES void NeonTiles::relight(int from, int to) {
    const int width = lit_.width(), h = height_;
    if (lit_.isNull() || h <= 0 || lit_.height() < h) return;
    // Nothing before the visible history is shown. Compose reads one pixel
    // before the first it shows, which the device grid may place half a
    // pixel earlier.
    from = std::max({from, to - width, historyStart_ - 2});
    if (from >= to) return;
    const int count = to - from;
    // Columns are worked out two at a time: the stretched rows hold a whole
    // number of pairs.
    const std::size_t pairs = (static_cast<std::size_t>(count) + 1) / 2, rowLanes = 8 * pairs;
    // Each bloom is stretched as a smooth stretch does: sampled at pixel
    // centres, held at its edges, nothing outside its rectangle.
    const auto taps = [](double at, int size) {
        // floor() without the library call (at is well within int).
        int below = static_cast<int>(at);
        below -= static_cast<double>(below) > at ? 1 : 0;
        const int i0 = std::clamp(below, 0, size - 1);
        const int i1 = std::min(i0 + 1, size - 1);
        return std::tuple{i0, i1, std::clamp(at - i0, 0.0, 1.0)};
    };
    [[maybe_unused]] const bool wide = wideLanes;
    std::array<const Bloom*, bloomTable.size()> layers{};
    std::size_t layerCount = 0;
    for (const auto& bloom : blooms_)
        if (bloom.shown && !bloom.image.isNull() && layerCount < layers.size()) layers[layerCount++] = &bloom;

    // Every bloom row stretched across the span once, its opacity folded in,
    // as 16-bit channels with 8 fraction bits; rows with nothing in reach are
    // left out, and every row of the strip is then the mix of two of them.
    std::size_t rowsNeeded = 1; // the last one stays clear
    for (std::size_t l = 0; l < layerCount; ++l) rowsNeeded += static_cast<std::size_t>(layers[l]->image.height());
    stretched_.resize(rowsNeeded * rowLanes);
    std::fill(stretched_.end() - static_cast<std::ptrdiff_t>(rowLanes), stretched_.end(), std::uint16_t{0});
    const std::uint16_t* clear = stretched_.data() + (rowsNeeded - 1) * rowLanes;
    stretchedRows_.assign(rowsNeeded, clear);
    std::array<std::size_t, bloomTable.size()> firstRow{};
    std::size_t nextRow = 0;
    for (std::size_t l = 0; l < layerCount; ++l) {
        const Bloom& bloom = *layers[l];
        const int bw = bloom.image.width(), bh = bloom.image.height(), f = bloom.factor, left = bloom.first * f;
        firstRow[l] = nextRow;
        nextRow += static_cast<std::size_t>(bh);
        // The two taps of every column, the weights in 14 bits so that two
        // products of a channel add up in 32 bits without a sign.
        columnTaps_.assign(2 * pairs, Tap{});
        columnWeights_.assign(2 * pairs, 0);
        int low = bw, high = -1;
        const long whole = roundHalfAway(bloom.opacity * 16384);
        // Column d of the bloom's rectangle samples bloom pixel (d + 1/2) / f
        // - 1/2: the pixel below, d / f or the one before, and the weight
        // repeat with every bloom pixel, so they are worked out once for each
        // of its f columns.
        phases_.resize(static_cast<std::size_t>(f));
        for (int r = 0; r < f; ++r) {
            const double at = (r + 0.5) / f - 0.5;
            const int before = at < 0 ? 1 : 0;
            phases_[static_cast<std::size_t>(r)] = {before, roundHalfAway((at + before) * bloom.opacity * 16384)};
        }
        const int begin = std::clamp(left - from, 0, count), end = std::clamp(left + bw * f - from, 0, count);
        int k = (from + begin - left) / f, r = (from + begin - left) % f;
        for (int i = begin; i < end; ++i) {
            const Phase& phase = phases_[static_cast<std::size_t>(r)];
            // Left of the first pixel's centre the bloom is held at its edge.
            const bool held = k - phase.before < 0;
            const int a = held ? 0 : k - phase.before, b = std::min(a + 1, bw - 1);
            const long wb = held ? 0 : phase.weight;
            columnTaps_[static_cast<std::size_t>(i)] = Tap{a, b};
            columnWeights_[static_cast<std::size_t>(i)] =
                static_cast<std::uint32_t>(whole - wb) | (static_cast<std::uint32_t>(wb) << 16);
            low = std::min(low, a);
            high = std::max(high, b);
            if (++r == f) {
                r = 0;
                ++k;
            }
        }
        if (high < low) continue;
        // Neighbouring columns read the same two bloom pixels (a run per
        // bloom pixel's width), which are then unpacked once.
        tapRuns_.clear();
        for (std::size_t i = 0; i < columnTaps_.size();) {
            std::size_t end = i + 1;
            while (end < columnTaps_.size() && columnTaps_[end].a == columnTaps_[i].a &&
                   columnTaps_[end].b == columnTaps_[i].b)
                ++end;
            tapRuns_.push_back({i, end});
            i = end;
        }
        for (int r = 0; r < bh; ++r) {
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(bloom.image.constScanLine(r));
            if (std::all_of(pixels + low, pixels + high + 1, [](std::uint32_t p) { return p == 0; })) continue;
            std::uint16_t* out = stretched_.data() + (firstRow[l] + static_cast<std::size_t>(r)) * rowLanes;
            stretchedRows_[firstRow[l] + static_cast<std::size_t>(r)] = out;
#if defined(TALVANE_WIDE_LANES)
            if (wide) {
                stretchRowWide(pixels, columnTaps_.data(), columnWeights_.data(), tapRuns_.data(), tapRuns_.size(),
                               out);
                continue;
            }
#endif
            for (const auto& [first, end] : tapRuns_) {
                const Tap& run = columnTaps_[first];
#if defined(__SSE2__)
                // Both taps' channels side by side, multiplied and added in one go.
                const __m128i zero = _mm_setzero_si128();
                const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pixels[run.a])), zero);
                const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pixels[run.b])), zero);
                const __m128i channels = _mm_unpacklo_epi16(a, b);
                for (std::size_t i = first; i < end; ++i) {
                    const __m128i weights = _mm_set1_epi32(static_cast<int>(columnWeights_[i]));
                    const __m128i sums = _mm_srli_epi32(_mm_madd_epi16(channels, weights), 6);
                    // Up to 65280: packed with a sign and turned back.
                    const __m128i bias = _mm_set1_epi32(0x8000);
                    const __m128i packed =
                        _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(sums, bias), zero), _mm_set1_epi16(-0x8000));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), packed);
                }
#else
                for (std::size_t i = first; i < end; ++i) {
                    const std::uint32_t wa = columnWeights_[i] & 0xFFFFu, wb = columnWeights_[i] >> 16;
                    for (int c = 0; c < 4; ++c)
                        out[4 * i + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(
                            (((pixels[run.a] >> (8 * c)) & 0xFFu) * wa + ((pixels[run.b] >> (8 * c)) & 0xFFu) * wb) >>
                            6);
                }
#endif
            }
        }
    }

    // The span in pieces that lie within one tile and one stretch of the
    // ring, each with the tile's pixels beneath it (none where no painted tile lies).
    pieces_.clear();
    for (int p = from; p < to;) {
        const auto t = static_cast<int>(floorDiv(p, tileWidth));
        const int end = std::min(to, (t + 1) * tileWidth);
        const int column = p - static_cast<int>(floorDiv(p, width)) * width;
        Piece piece{p - from, end - p, column, nullptr};
        for (const auto& tile : tiles_)
            if (tile.index == t && tile.shown && tile.image.height() >= h)
                piece.top = reinterpret_cast<const std::uint32_t*>(tile.image.constScanLine(0)) + (p - t * tileWidth);
        pieces_.push_back(piece);
        p = end;
    }
    const qsizetype tileStride = tiles_.empty() ? 0 : tiles_.front().image.bytesPerLine() / 4;

    for (int y = 0; y < h; ++y) {
        // The layers of this row, coarse first: two stretched rows each and
        // their weights in 16 bits.
        std::array<LayerRow, bloomTable.size()> rows{};
        std::size_t rowCount = 0;
        for (std::size_t l = 0; l < layerCount; ++l) {
            const int bh = layers[l]->image.height();
            const auto [a, b, w] = taps((y + 0.5) * bh / h - 0.5, bh);
            // Weights in 16 bits: b's weight is under 1, as the tap never reaches it.
            const auto wb = static_cast<std::uint16_t>(std::min(std::lround(w * 65536), 65535L));
            const std::uint16_t* rowA = stretchedRows_[firstRow[l] + static_cast<std::size_t>(a)];
            const std::uint16_t* rowB = wb != 0 ? stretchedRows_[firstRow[l] + static_cast<std::size_t>(b)] : clear;
            if (rowA != clear || rowB != clear) rows[rowCount++] = LayerRow{rowA, rowB, wb};
        }
        auto* line = reinterpret_cast<std::uint32_t*>(lit_.scanLine(y));
        for (const Piece& piece : pieces_) {
            std::uint32_t* out = line + piece.column;
            if (rowCount == 0) {
                // No glow in this row: the tiles as they are.
                if (piece.top)
                    std::memcpy(out, piece.top + y * tileStride,
                                static_cast<std::size_t>(piece.count) * sizeof(std::uint32_t));
                else
                    std::fill(out, out + piece.count, 0u);
                continue;
            }
            static constexpr std::array<std::uint32_t, tileWidth> clearPixels{};
            const std::uint32_t* top = piece.top ? piece.top + y * tileStride : clearPixels.data();
#if defined(TALVANE_WIDE_LANES)
            if (wide) {
                lightRowWide(out, top, rows.data(), rowCount, piece.first, piece.count);
                continue;
            }
#endif
            lightRow(out, top, rows.data(), rowCount, piece.first, piece.count);
        }
    }
}

bool NeonTiles::compose(QImage& frame, int scale, double now) const {
    if (frame.format() != QImage::Format_ARGB32_Premultiplied) return false;
    return compose(scale, now, frame.width(), frame.height(), [&](int y, const std::uint32_t* strip) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
        if (strip) blendOver(row, strip, frame.width());
    });
}

bool NeonTiles::compose(int scale, double now, int width, int height, const StripRow& row) const {
    if ((scale != 1 && scale != 2) || lit_.isNull() || height_ <= 0 || width <= 0) return false;
    const int ring = lit_.width();
    const auto shift = static_cast<int>(std::lround(std::clamp(shownShift(now) * scale, -1e9, 1e9)));
    const int w = width, h = std::min(height, height_ * scale);
    // One row of the lit strip from strip pixel `first` on, `count` pixels:
    // read in place, or gathered into `scratch` where it wraps around the ring.
    const auto stripRow = [&](std::uint32_t* scratch, int y, long long first, int count) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(lit_.constScanLine(y));
        const auto start = static_cast<int>(first - floorDiv(first, ring) * ring);
        if (start + count <= ring) return line + start;
        int done = 0;
        while (done < count) {
            const auto column = static_cast<int>(first + done - floorDiv(first + done, ring) * ring);
            const int n = std::min(count - done, ring - column);
            std::memcpy(scratch + done, line + column, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
            done += n;
        }
        return static_cast<const std::uint32_t*>(scratch);
    };
    if (scale == 1) {
        rows_.resize(static_cast<std::size_t>(w));
        for (int y = 0; y < height; ++y)
            row(y, y < h ? stripRow(rows_.data(), y, -static_cast<long long>(shift), w) : nullptr);
        return true;
    }
    // Device pixel x samples strip pixel (x + 1/2) / 2 - shift / 2 - 1/2: the
    // strip from pixel j0 - 1 on, doubled, starts at device pixel lead.
    const long long j0 = floorDiv(-static_cast<long long>(shift), 2);
    const auto lead = static_cast<int>(shift + 2 * j0); // 0 or -1
    const int count = (w + 3) / 2;
    const auto span = static_cast<std::size_t>(count) + 2;
    rows_.resize(3 * span + 2 * static_cast<std::size_t>(count));
    std::uint32_t* nearRow = rows_.data();
    std::uint32_t* farRow = nearRow + span;
    std::uint32_t* mixedRow = farRow + span;
    std::uint32_t* doubled = mixedRow + span;
    for (int y = 0; y < height; ++y) {
        if (y >= h) {
            row(y, nullptr);
            continue;
        }
        const int k = y / 2;
        const int other = std::clamp(y % 2 == 0 ? k - 1 : k + 1, 0, height_ - 1);
        const std::uint32_t* near = stripRow(nearRow, k, j0 - 1, static_cast<int>(span));
        const std::uint32_t* mixed = near;
        if (other != k) {
            mixQuarter(mixedRow, near, stripRow(farRow, other, j0 - 1, static_cast<int>(span)), static_cast<int>(span));
            mixed = mixedRow;
        }
        doubleRow(doubled, mixed + 1, count);
        row(y, doubled - lead);
    }
    return true;
}

void NeonTiles::slide(bool immediate, double offset, double width, double scale) {
    const double now = clock_();
    const double elapsed = now - lastPlaced_;
    lastPlaced_ = now;
    const double shift = std::round((width - offset) * scale) / scale;
    const double delta = lastShift_ ? shift - *lastShift_ : 0;
    const double duration = std::min(std::max(elapsed, 0.02), 0.1);
    const double lag = presentationOffset(now);
    const bool first = !lastShift_;
    lastShift_ = shift;
    if (first || immediate || std::abs(delta) >= tileWidth) {
        glide_.reset();
    } else {
        glide_ = Glide{shift - delta + lag, now, duration};
    }
}

double NeonTiles::shownShift(double now) const {
    if (!lastShift_) return 0;
    if (!glide_ || now >= glide_->start + glide_->duration) return *lastShift_;
    const double t = std::max(now - glide_->start, 0.0) / glide_->duration;
    return glide_->from + (*lastShift_ - glide_->from) * t;
}

double NeonTiles::presentationOffset(double now) const { return lastShift_ ? shownShift(now) - *lastShift_ : 0; }

bool NeonTiles::sliding(double now) const { return glide_ && now < glide_->start + glide_->duration; }

void NeonTiles::draw(QPainter& painter, double now) const {
    const double shift = shownShift(now);
    painter.save();
    // Stretched back to full size, the reduced blooms blur.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const auto& bloom : blooms_) {
        if (!bloom.shown) continue;
        painter.setOpacity(bloom.opacity);
        painter.drawImage(QRectF(bloom.first * bloom.factor + shift, 0,
                                 static_cast<double>(bloom.image.width()) * bloom.factor, height_),
                          bloom.image);
    }
    painter.setOpacity(1);
    for (const auto& tile : tiles_) {
        if (!tile.index || !tile.shown) continue;
        painter.drawImage(QRectF(static_cast<double>(*tile.index) * tileWidth + shift, 0, tileWidth, height_),
                          tile.image);
    }
    painter.restore();
}

} // namespace talvane

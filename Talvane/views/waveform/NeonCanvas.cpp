#include "Talvane/views/waveform/NeonCanvas.hpp"

#include "Talvane/views/waveform/FloorDiv.hpp"
#include "Talvane/views/waveform/PixelRows.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if TALVANE_WIDE_ROWS
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace talvane {

namespace {

// A pixel covered once: the cell change of a full pixel (dy = one, both x
// offsets 0) is one * 2 * one.
constexpr std::int32_t fullCover = NeonCanvas::one * 2 * NeonCanvas::one;

// The pixel (row or column) holding a grid coordinate.
constexpr int oneBits = 6;
static_assert(NeonCanvas::one == 1 << oneBits);
constexpr std::int64_t cellOf(std::int64_t v) { return v >> oneBits; }

// std::round to an integer (halves away from zero) without the library
// call: below 2^52 the part after the point is exact.
std::int64_t rounded(double v) {
    if (!(std::abs(v) < 0x1p52)) return static_cast<std::int64_t>(std::round(v));
    const auto whole = static_cast<std::int64_t>(v);
    const double rest = v - static_cast<double>(whole);
    return whole + (rest >= 0.5) - (rest <= -0.5);
}

// Coordinates far outside any bitmap are held to a range whose products stay
// well inside 64 bits.
std::int64_t toGrid(double v) {
    if (!std::isfinite(v)) return 0;
    return rounded(std::clamp(v, -1e6, 1e6) * NeonCanvas::one);
}

// The point at height y on the line through a and b (a.y != b.y), rounded down.
std::int64_t xAt(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t y) {
    return ax + floorDiv((y - ay) * (bx - ax), by - ay);
}

// n / d for n < 2^15 and 0 < d <= 512 as a multiply by a rounded-up
// reciprocal: the error it adds stays below n / 2^32 < 1 / d, too little to
// reach the next whole number. (The height of a piece within a row, at most
// one, times a width of at most eight pixels on the grid.)
constexpr int largestDivisor = 8 * NeonCanvas::one;
constexpr auto reciprocals = [] {
    std::array<std::uint64_t, largestDivisor + 1> r{};
    for (std::uint64_t d = 1; d < r.size(); ++d) r[d] = ((std::uint64_t{1} << 32) + d - 1) / d;
    return r;
}();
std::uint32_t smallQuotient(std::uint32_t n, std::uint32_t d) {
    return static_cast<std::uint32_t>((n * reciprocals[d]) >> 32);
}

// floor(n * factor / divisor) for n, n + step, n + 2 step, ... without a
// division per step (divisor > 0); the same values floorDiv would give.
struct Steps {
    std::int64_t value = 0, rest = 0, quotient = 0, remainder = 0, divisor = 1;

    Steps() = default;

    Steps(std::int64_t n, std::int64_t factor, std::int64_t increment, std::int64_t d)
        : value(floorDiv(n * factor, d)),
          rest(n * factor - value * d),
          quotient(floorDiv(increment, d)),
          remainder(increment - quotient * d),
          divisor(d) {}

    // Without a branch: whether the remainder carries is hard to guess.
    void next() {
        rest += remainder;
        const std::int64_t carry = rest >= divisor;
        value += quotient + carry;
        rest -= divisor & -carry;
    }
};

// The colour scaled by a coverage: two channels at a time, each in 16 bits of
// a 32-bit word, each rounded to the nearest.
std::uint32_t litColor(std::uint32_t premultiplied, std::int32_t cover) {
    const std::int32_t c = std::min(cover < 0 ? -cover : cover, fullCover);
    const auto alpha = static_cast<std::uint32_t>((c * 255 + fullCover / 2) >> (2 * oneBits + 1));
    const auto scaled = [alpha](std::uint32_t pair) {
        const std::uint32_t t = pair * alpha + 0x00800080u;
        return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    };
    return scaled(premultiplied & 0x00FF00FFu) | (scaled((premultiplied >> 8) & 0x00FF00FFu) << 8);
}

// addSaturated for one pixel, and for two side by side, without the call.
inline void addPixel(std::uint32_t* pixel, std::uint32_t color) {
#if defined(__SSE2__)
    const __m128i sum =
        _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int>(*pixel)), _mm_cvtsi32_si128(static_cast<int>(color)));
    *pixel = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
#else
    addSaturated(pixel, 1, color);
#endif
}
inline void addPixels(std::uint32_t* pixels, std::uint32_t first, std::uint32_t second) {
#if defined(__SSE2__)
    auto* p = reinterpret_cast<__m128i*>(pixels);
    const __m128i colors =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(first)), _mm_cvtsi32_si128(static_cast<int>(second)));
    _mm_storel_epi64(p, _mm_adds_epu8(_mm_loadl_epi64(p), colors));
#else
    addSaturated(pixels, 1, first);
    addSaturated(pixels + 1, 1, second);
#endif
}

#if defined(__SSE2__)
// Adds `lit` to the pixels of whole groups of four from x to end.
__attribute__((always_inline)) inline void addGroups(std::uint32_t* pixels, int x, int end, __m128i lit) {
    for (; x < end; x += 4) {
        auto* p = reinterpret_cast<__m128i*>(pixels + x);
        _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), lit));
    }
}
#endif

// Lights one row from its coverage changes and clears them. `marks` tells
// which groups of four cells hold changes (bit g of word w for the group
// starting at cell 4 (64 w + g)); between them the coverage holds, and right
// of the last one it holds to the row's end (a shape running past the clip).
// The same bytes as litColor and addSaturated pixel by pixel.
TALVANE_ROW_CLONES void lightRow(std::uint32_t* pixels, std::int32_t* line, std::uint64_t* marks, int words, int width,
                                 std::uint32_t premultiplied) {
    std::int32_t cover = 0;
    int done = 0; // the pixels before this one are lit
#if defined(__SSE2__)
    const __m128i color = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(premultiplied)), _mm_setzero_si128());
    const __m128i full = _mm_set1_epi32(fullCover);
    const __m128i zero = _mm_setzero_si128();
    std::int32_t litCover = 0;
    __m128i lit = zero; // the colour at coverage litCover, in every pixel
    const auto litAt = [&](std::int32_t c) __attribute__((always_inline)) {
        if (c != litCover) {
            litCover = c;
            lit = _mm_set1_epi32(static_cast<int>(litColor(premultiplied, c)));
        }
        return lit;
    };
#endif
    for (int w = 0; w < words; ++w) {
        std::uint64_t bits = marks[w];
        marks[w] = 0;
        while (bits != 0) {
            const int x = 4 * (64 * w + std::countr_zero(bits));
            bits &= bits - 1;
#if defined(__SSE2__)
            // The groups since the last change lie wholly inside or outside a shape.
            if (cover != 0 && done < x) addGroups(pixels, done, x, litAt(cover));
            done = x + 4;
            if (x + 4 <= width) {
                auto* changes = reinterpret_cast<__m128i*>(line + x);
                auto* p = reinterpret_cast<__m128i*>(pixels + x);
                __m128i c = _mm_loadu_si128(changes);
                _mm_storeu_si128(changes, zero);
                c = _mm_add_epi32(c, _mm_slli_si128(c, 4));
                c = _mm_add_epi32(c, _mm_slli_si128(c, 8));
                c = _mm_add_epi32(c, _mm_set1_epi32(cover));
                cover = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 0xFF));
                // |c| held at a full pixel, then * 255 / fullCover rounded.
                const __m128i sign = _mm_srai_epi32(c, 31);
                c = _mm_sub_epi32(_mm_xor_si128(c, sign), sign);
                const __m128i over = _mm_cmpgt_epi32(c, full);
                c = _mm_or_si128(_mm_and_si128(over, full), _mm_andnot_si128(over, c));
                c = _mm_sub_epi32(_mm_slli_epi32(c, 8), c);
                c = _mm_srli_epi32(_mm_add_epi32(c, _mm_set1_epi32(fullCover / 2)), 2 * oneBits + 1);
                // Each pixel's alpha in its four 16-bit channels; the colour
                // scaled and rounded as litColor does it, two pixels at a time.
                const __m128i alphas = _mm_packs_epi32(c, c);
                const __m128i pairs = _mm_unpacklo_epi16(alphas, alphas);
                __m128i low =
                    _mm_add_epi16(_mm_mullo_epi16(color, _mm_unpacklo_epi32(pairs, pairs)), _mm_set1_epi16(128));
                __m128i high =
                    _mm_add_epi16(_mm_mullo_epi16(color, _mm_unpackhi_epi32(pairs, pairs)), _mm_set1_epi16(128));
                low = _mm_srli_epi16(_mm_add_epi16(low, _mm_srli_epi16(low, 8)), 8);
                high = _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(high, 8)), 8);
                _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), _mm_packus_epi16(low, high)));
                continue;
            }
#else
            if (cover != 0) addSaturated(pixels + done, x - done, litColor(premultiplied, cover));
            done = x + 4;
#endif
            // A group reaching past the row's last pixel (its cells there
            // only carry coverage on).
            for (int i = x; i < x + 4; ++i) {
                cover += line[i];
                line[i] = 0;
                if (i < width && cover != 0) addPixel(pixels + i, litColor(premultiplied, cover));
            }
        }
    }
    if (cover == 0 || done >= width) return;
#if defined(__SSE2__)
    const int whole = done + (width - done) / 4 * 4;
    addGroups(pixels, done, whole, litAt(cover));
    done = whole;
#endif
    if (done < width) addSaturated(pixels + done, width - done, litColor(premultiplied, cover));
}

#if TALVANE_WIDE_ROWS
// lightRow in 256-bit registers: the same bytes. Two groups of four cells
// are summed at once where the second lies in the same word of marks (when
// it holds no change, the first's coverage simply holds over it), and the
// scaling works on 16-bit alphas: |c| held at a full pixel fits in 16 bits,
// and (c * 255 + fullCover / 2) >> 13 is the rounded high half of c * 1020;
// a channel times its alpha, plus 128, times 257 keeps in its high half what
// litColor's rounding by 255 gives.
// The colour (channels in 16 bits, four pixels) lit at the coverages of
// eight pixels, in order.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i scaledWide(__m256i color, __m256i cover) {
    const __m128i both = _mm_packs_epi32(_mm256_castsi256_si128(cover), _mm256_extracti128_si256(cover, 1));
    const __m128i alphas = _mm_mulhrs_epi16(_mm_min_epi16(both, _mm_set1_epi16(fullCover)), _mm_set1_epi16(1020));
    // Pixels 0-3 to the low lane, 4-7 to the high one; there, pixel 0's
    // alpha to its four channels and pixel 1's to the next four (pixels 4
    // and 5 in the high lane), and 2, 3 (6, 7) likewise: packing the two
    // products gives the pixels in order.
    const __m256i lanes = _mm256_permute4x64_epi64(_mm256_castsi128_si256(alphas), 0x50);
    const __m256i first = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 8, 9, 8, 9, 8, 9, 8, 9, 10,
                                           11, 10, 11, 10, 11, 10, 11);
    const __m256i second = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 12, 13, 12, 13, 12, 13, 12,
                                            13, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i half = _mm256_set1_epi16(128), by257 = _mm256_set1_epi16(257);
    const __m256i low =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(color, _mm256_shuffle_epi8(lanes, first)), half), by257);
    const __m256i high = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(color, _mm256_shuffle_epi8(lanes, second)), half), by257);
    return _mm256_packus_epi16(low, high);
}

[[gnu::target("avx2")]] void lightRowWide(std::uint32_t* pixels, std::int32_t* line, std::uint64_t* marks, int words,
                                          int width, std::uint32_t premultiplied) {
    std::int32_t cover = 0;
    int done = 0; // the pixels before this one are lit
    // The colour's channels in 16 bits, for four pixels.
    const __m256i color = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(premultiplied)));
    const __m256i zero = _mm256_setzero_si256();
    std::int32_t litCover = 0;
    __m128i lit = _mm_setzero_si128(); // the colour at coverage litCover, in every pixel
    const auto litAt = [&](std::int32_t c) __attribute__((always_inline)) {
        if (c != litCover) {
            litCover = c;
            lit = _mm_set1_epi32(static_cast<int>(litColor(premultiplied, c)));
        }
        return lit;
    };
    for (int w = 0; w < words; ++w) {
        std::uint64_t bits = marks[w];
        marks[w] = 0;
        while (bits != 0) {
            const int g = std::countr_zero(bits);
            const int x = 4 * (64 * w + g);
            bits &= bits - 1;
            if (cover != 0 && done < x) addGroups(pixels, done, x, litAt(cover));
            if (g < 63 && x + 8 <= width) {
                // This group and the next.
                bits &= ~(std::uint64_t{2} << g);
                done = x + 8;
                auto* changes = reinterpret_cast<__m256i*>(line + x);
                __m256i c = _mm256_loadu_si256(changes);
                _mm256_storeu_si256(changes, zero);
                c = _mm256_add_epi32(c, _mm256_slli_si256(c, 4));
                c = _mm256_add_epi32(c, _mm256_slli_si256(c, 8));
                // The low lane's sum carried into the high one, and the coverage before both.
                const __m256i carried = _mm256_permute2x128_si256(c, c, 0x08);
                c = _mm256_add_epi32(_mm256_add_epi32(c, _mm256_shuffle_epi32(carried, 0xFF)),
                                     _mm256_set1_epi32(cover));
                cover = _mm256_extract_epi32(c, 7);
                auto* p = reinterpret_cast<__m256i*>(pixels + x);
                _mm256_storeu_si256(p, _mm256_adds_epu8(_mm256_loadu_si256(p), scaledWide(color, _mm256_abs_epi32(c))));
                continue;
            }
            done = x + 4;
            if (x + 4 <= width) {
                auto* changes = reinterpret_cast<__m128i*>(line + x);
                __m128i c = _mm_loadu_si128(changes);
                _mm_storeu_si128(changes, _mm256_castsi256_si128(zero));
                c = _mm_add_epi32(c, _mm_slli_si128(c, 4));
                c = _mm_add_epi32(c, _mm_slli_si128(c, 8));
                c = _mm_add_epi32(c, _mm_set1_epi32(cover));
                cover = _mm_extract_epi32(c, 3);
                auto* p = reinterpret_cast<__m128i*>(pixels + x);
                const __m256i lit4 = scaledWide(color, _mm256_castsi128_si256(_mm_abs_epi32(c)));
                _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), _mm256_castsi256_si128(lit4)));
                continue;
            }
            // A group reaching past the row's last pixel (its cells there
            // only carry coverage on).
            for (int i = x; i < x + 4; ++i) {
                cover += line[i];
                line[i] = 0;
                if (i < width && cover != 0) addPixel(pixels + i, litColor(premultiplied, cover));
            }
        }
    }
    if (cover == 0 || done >= width) return;
    const int whole = done + (width - done) / 4 * 4;
    addGroups(pixels, done, whole, litAt(cover));
    if (whole < width) addSaturated(pixels + whole, width - whole, litColor(premultiplied, cover));
}
#endif

} // namespace

struct NeonCanvas::Row {
    std::int32_t* line;
    std::uint64_t* marks; // a bit for each group of four cells holding a change

    // Marks cells low ... high (low <= high) as changed.
    void touch(int low, int high) const {
        const int first = low >> 2, last = high >> 2;
        int w = first >> 6;
        std::uint64_t m = ~std::uint64_t{0} << (first & 63);
        for (; w < last >> 6; ++w) {
            marks[w] |= m;
            m = ~std::uint64_t{0};
        }
        marks[w] |= m & (~std::uint64_t{0} >> (63 - (last & 63)));
    }
    // Adds the height dy of a piece left of the clip: it covers all of every
    // pixel of the row from the first on.
    void addLeft(std::int64_t dy) const {
        line[0] += static_cast<std::int32_t>(dy * 2 * NeonCanvas::one);
        marks[0] |= 1;
    }
};

NeonCanvas::NeonCanvas(QImage& image, const QRect& clip, bool upward) { reset(image, clip, upward); }

void NeonCanvas::reset(QImage& image, const QRect& clip, bool upward) {
    // What a shape left unlit is dropped; everything else is already zero.
    if (rowLow_ <= rowHigh_) {
        std::fill(acc_.begin(), acc_.end(), 0);
        std::fill(marks_.begin(), marks_.end(), 0);
        rowLow_ = 0;
        rowHigh_ = -1;
    }
    image_ = &image;
    height_ = image.height();
    upward_ = upward;
    clip_ = clip.intersected(image.rect());
    if (image.format() != QImage::Format_ARGB32_Premultiplied || clip_.isEmpty()) clip_ = QRect();
    // Whole groups of four cells per row, so a group is read and cleared
    // without looking at where the row ends, and two cells past the clip, so
    // a piece in its last pixel can add (nothing) to the second one.
    stride_ = (std::max(clip_.width(), 0) + 5) / 4 * 4;
    const auto rows = static_cast<std::size_t>(std::max(clip_.height(), 0));
    const auto cells = static_cast<std::size_t>(stride_) * rows;
    if (acc_.size() < cells) acc_.resize(cells, 0);
    words_ = (stride_ / 4 + 63) / 64;
    if (marks_.size() < static_cast<std::size_t>(words_) * rows)
        marks_.resize(static_cast<std::size_t>(words_) * rows, 0);
}

QRectF NeonCanvas::clipRect() const {
    if (!upward_) return QRectF(clip_);
    return QRectF(clip_.x(), height() - clip_.y() - clip_.height(), clip_.width(), clip_.height());
}

NeonCanvas::Point NeonCanvas::grid(QPointF p) const {
    return {toGrid(p.x()), toGrid(upward_ ? height() - p.y() : p.y())};
}

void NeonCanvas::addPolygon(std::span<const QPointF> points) {
    scratch_.clear();
    for (const QPointF& p : points) scratch_.push_back(grid(p));
    addClosedPoints(scratch_, false);
}

void NeonCanvas::addRect(const QRectF& rect) {
    const std::array<QPointF, 4> corners{rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    addPolygon(corners);
}

void NeonCanvas::fillRect(const QRectF& rect, const QColor& color) {
    if (rowLow_ <= rowHigh_) {
        // Overlaps with the shape pending count once: lit together.
        addRect(rect);
        fill(color);
        return;
    }
    if (clip_.isEmpty()) return;
    // The accumulator's sum over a rectangle's two upright sides gives each
    // pixel twice its overlap with the rectangle, (x overlap) * (y overlap)
    // on the grid, inside the clip (a side left of it still counts there, one
    // right of it reaches no pixel): the same numbers worked out directly.
    const Point a = grid(rect.topLeft()), b = grid(rect.bottomRight());
    const std::int64_t left = std::int64_t{clip_.left()} * one, right = left + std::int64_t{clip_.width()} * one;
    const std::int64_t top = std::int64_t{clip_.top()} * one, bottom = top + std::int64_t{clip_.height()} * one;
    const std::int64_t x0 = std::max(std::min(a.x, b.x), left), x1 = std::min(std::max(a.x, b.x), right);
    const std::int64_t y0 = std::max(std::min(a.y, b.y), top), y1 = std::min(std::max(a.y, b.y), bottom);
    if (x0 >= x1 || y0 >= y1) return;
    const QRgb premultiplied = qPremultiply(color.rgba());
    const std::int64_t firstColumn = cellOf(x0), lastColumn = cellOf(x1 - 1);
    // Within a row, the first and last columns may be partly covered and the
    // ones between them wholly.
    const std::int64_t firstWidth = std::min(x1, (firstColumn + 1) * one) - x0;
    const std::int64_t lastWidth = x1 - std::max(x0, lastColumn * one);
    const int between = static_cast<int>(std::max<std::int64_t>(lastColumn - firstColumn - 1, 0));
    uchar* const bits = image_->bits();
    const qsizetype bytesPerLine = image_->bytesPerLine();
    std::int64_t litHeight = -1;
    std::uint32_t firstColor = 0, middleColor = 0, lastColor = 0;
    for (std::int64_t r = cellOf(y0), lastRow = cellOf(y1 - 1); r <= lastRow; ++r) {
        const std::int64_t height = std::min(y1, (r + 1) * one) - std::max(y0, r * one);
        if (height != litHeight) {
            litHeight = height;
            firstColor = litColor(premultiplied, static_cast<std::int32_t>(2 * height * firstWidth));
            middleColor = litColor(premultiplied, static_cast<std::int32_t>(2 * height * one));
            lastColor = litColor(premultiplied, static_cast<std::int32_t>(2 * height * lastWidth));
        }
        auto* pixels = reinterpret_cast<std::uint32_t*>(bits + r * bytesPerLine) + firstColumn;
        if (lastColumn == firstColumn) {
            addPixel(pixels, firstColor);
        } else if (between == 0) {
            addPixels(pixels, firstColor, lastColor);
        } else {
            addPixel(pixels, firstColor);
            addSaturated(pixels + 1, between, middleColor);
            addPixel(pixels + 1 + between, lastColor);
        }
    }
}

void NeonCanvas::addDisc(QPointF centre, double radius) {
    const Point c = grid(centre);
    DiscCells* known = knownDisc(c, radius);
    if (known && known->ready) {
        addKnownDisc(*known, c);
        return;
    }
    // Sixteen sides: the discs drawn here are a couple of pixels across.
    constexpr int sides = 16;
    struct Direction {
        double cosine, sine;
    };
    static const std::array<Direction, sides> directions = [] {
        std::array<Direction, sides> d{};
        for (int i = 0; i < sides; ++i) {
            const double a = 2 * std::numbers::pi * i / sides;
            d[static_cast<std::size_t>(i)] = {std::cos(a), std::sin(a)};
        }
        return d;
    }();
    std::array<Point, sides> ring{};
    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i] = {c.x + toGrid(radius * directions[i].cosine), c.y + toGrid(radius * directions[i].sine)};
    if (!known) {
        addClosedPoints(ring, true);
        return;
    }
    // Drawn the long way once, keeping what it added to the block.
    constexpr int rows = DiscCells::rows, columns = DiscCells::columns;
    std::int32_t* const corner = discCorner(c);
    std::array<std::int32_t, rows * columns> before{};
    std::size_t at = 0;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < columns; ++k) before[at++] = corner[r * stride_ + k];
    addClosedPoints(ring, true);
    at = 0;
    for (int r = 0; r < rows; ++r) {
        auto& [low, high] = known->spans[static_cast<std::size_t>(r)];
        low = columns;
        high = -1;
        for (int k = 0; k < columns; ++k, ++at) {
            known->cells[at] = corner[r * stride_ + k] - before[at];
            if (known->cells[at] == 0) continue;
            low = std::min<int>(low, k);
            high = k;
        }
    }
    known->ready = true;
}

NeonCanvas::DiscCells* NeonCanvas::knownDisc(Point centre, double radius) {
    // Within a pixel of the centre, the ring's pieces and what they carry
    // into the next cell stay inside a block of three rows and four cells.
    if (!(radius > 0 && radius <= 1) || clip_.isEmpty()) return nullptr;
    const std::int64_t cx = cellOf(centre.x) - clip_.left(), cy = cellOf(centre.y) - clip_.top();
    // Wholly inside the clip, a disc is drawn the same wherever it lies:
    // moved by whole pixels, its cells move with it.
    if (cx < 1 || cx + 1 >= clip_.width() || cy < 1 || cy + 1 >= clip_.height()) return nullptr;
    if (radius != discRadius_) {
        discRadius_ = radius;
        discs_.assign(static_cast<std::size_t>(one) * one, DiscCells{});
    }
    return &discs_[static_cast<std::size_t>((centre.y & (one - 1)) * one + (centre.x & (one - 1)))];
}

std::int32_t* NeonCanvas::discCorner(Point centre) {
    const std::int64_t cx = cellOf(centre.x) - clip_.left(), cy = cellOf(centre.y) - clip_.top();
    return acc_.data() + (cy - 1) * stride_ + (cx - 1);
}

void NeonCanvas::addKnownDisc(const DiscCells& known, Point centre) {
    constexpr int rows = DiscCells::rows, columns = DiscCells::columns;
    static_assert(columns == 4);
    std::int32_t* const corner = discCorner(centre);
    const int top = static_cast<int>(cellOf(centre.y) - clip_.top()) - 1;
    const int left = static_cast<int>(cellOf(centre.x) - clip_.left()) - 1;
    for (int r = 0; r < rows; ++r) {
        const auto [low, high] = known.spans[static_cast<std::size_t>(r)];
        if (high < 0) continue;
        // Four cells at once; those outside low ... high add nothing.
        std::int32_t* const cells = corner + static_cast<std::ptrdiff_t>(r) * stride_;
        const std::int32_t* const change = known.cells.data() + r * columns;
#if defined(__SSE2__)
        auto* p = reinterpret_cast<__m128i*>(cells);
        _mm_storeu_si128(p,
                         _mm_add_epi32(_mm_loadu_si128(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(change))));
#else
        for (int k = 0; k < columns; ++k) cells[k] += change[k];
#endif
        // Every cell holding a change is marked, so its row is lit there.
        const int at = top + r;
        Row{acc_.data() + static_cast<std::ptrdiff_t>(at) * stride_,
            marks_.data() + static_cast<std::ptrdiff_t>(at) * words_}
            .touch(left + low, left + high);
        rowLow_ = rowHigh_ < rowLow_ ? at : std::min(rowLow_, at);
        rowHigh_ = std::max(rowHigh_, at);
    }
}

void NeonCanvas::addStroke(std::span<const QPointF> points, double width, double miterLimit) {
    if (points.size() < 2 || !(width > 0)) return;
    auto& p = stroke_;
    p.clear();
    for (const QPointF& q : points) {
        const Point g = grid(q);
        if (p.empty() || g.x != p.back().x || g.y != p.back().y) p.push_back(g);
    }
    if (p.size() < 2) return;
    const double half = width * one / 2;
    const double limit = miterLimit * width * one;
    // One outline: each segment's two sides, offset by half the width, and
    // between segments a connecting edge on each side. On the outer side of
    // a turn it runs to the miter's tip and on to the next side (a bevel when
    // the tip lies beyond the limit); on the inner side it crosses back over
    // the stroke, where the overlap counts once under the non-zero rule.
    // Every point is a grid point plus an offset worked out from differences
    // of grid points, and a segment's sides depend on that segment alone, so
    // a stroke drawn in parts meets itself exactly.
    const std::size_t segments = p.size() - 1;
    auto& unit = units_;
    unit.clear();
    for (std::size_t i = 0; i < segments; ++i) {
        const double dx = static_cast<double>(p[i + 1].x - p[i].x);
        const double dy = static_cast<double>(p[i + 1].y - p[i].y);
        const double length = std::hypot(dx, dy);
        const double ux = dx / length, uy = dy / length;
        unit.push_back({ux, uy, rounded(-uy * half), rounded(ux * half)});
    }
    auto& lefts = lefts_;
    auto& rights = rights_;
    lefts.clear();
    rights.clear();
    for (std::size_t i = 0; i < segments; ++i) {
        const Unit& u = unit[i];
        if (i > 0) {
            // The join at p[i]: the tip, when within the limit, on the outer side.
            const Unit& a = unit[i - 1];
            const double dot = a.ux * u.ux + a.uy * u.uy;
            const double cross = a.ux * u.uy - a.uy * u.ux;
            const double cosine = std::sqrt(std::max((1 + dot) / 2, 0.0));
            if (cross != 0 && cosine > 0 && half / cosine <= limit) {
                // Along the sum of the two left normals, half / cos from the join.
                const double mx = -(a.uy + u.uy) * half / (1 + dot);
                const double my = (a.ux + u.ux) * half / (1 + dot);
                const Point at = p[i];
                if (cross > 0) {
                    rights.push_back({at.x - rounded(mx), at.y - rounded(my)});
                } else {
                    lefts.push_back({at.x + rounded(mx), at.y + rounded(my)});
                }
            }
        }
        lefts.push_back({p[i].x + u.nx, p[i].y + u.ny});
        lefts.push_back({p[i + 1].x + u.nx, p[i + 1].y + u.ny});
        rights.push_back({p[i].x - u.nx, p[i].y - u.ny});
        rights.push_back({p[i + 1].x - u.nx, p[i + 1].y - u.ny});
    }
    scratch_.assign(lefts.begin(), lefts.end());
    scratch_.insert(scratch_.end(), rights.rbegin(), rights.rend());
    addClosedPoints(scratch_, false);
}

void NeonCanvas::addClosedPoints(std::span<const Point> points, bool turnNegative) {
    if (points.size() < 3 || clip_.isEmpty()) return;
    const std::size_t n = points.size();
    // Every piece of a stroke and every disc turns the same way (negative in
    // grid coordinates), so overlapping pieces never cancel out.
    if (turnNegative) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& u = points[i];
            const Point& v = points[i + 1 < n ? i + 1 : 0];
            sum += static_cast<double>(u.x) * static_cast<double>(v.y) -
                   static_cast<double>(v.x) * static_cast<double>(u.y);
        }
        if (sum > 0) {
            for (std::size_t i = n; i-- > 0;) addEdge(points[i], points[i > 0 ? i - 1 : n - 1]);
            return;
        }
    }
    for (std::size_t i = 0; i < n; ++i) addEdge(points[i], points[i + 1 < n ? i + 1 : 0]);
}

void NeonCanvas::addEdge(Point from, Point to) {
    if (from.y == to.y) return;
    // Top to bottom, picked coordinate by coordinate: the compiler then
    // decides the way once, for this and for the walk chosen below, which
    // measured faster than swapping the points whole.
    const bool down = from.y < to.y;
    const int direction = down ? 1 : -1;
    const Point a{down ? from.x : to.x, down ? from.y : to.y};
    const Point b{down ? to.x : from.x, down ? to.y : from.y};
    const std::int64_t top = std::int64_t{clip_.top()} * one;
    const std::int64_t bottom = (std::int64_t{clip_.bottom()} + 1) * one;
    const std::int64_t y0 = std::max(a.y, top), y1 = std::min(b.y, bottom);
    if (y0 >= y1) return;
    const std::int64_t leftColumn = clip_.left();
    const int width = clip_.width();
    const std::int64_t right = (leftColumn + width) * one;
    // Every point of the edge lies between a.x and b.x, on the grid as off it.
    if (std::min(a.x, b.x) >= right) return;
    const std::int64_t firstRow = cellOf(y0), lastRow = cellOf(y1 - 1);
    const int rowFrom = static_cast<int>(firstRow) - clip_.top(), rowTo = static_cast<int>(lastRow) - clip_.top();
    rowLow_ = rowHigh_ < rowLow_ ? rowFrom : std::min(rowLow_, rowFrom);
    rowHigh_ = std::max(rowHigh_, rowTo);
    Row row{acc_.data() + static_cast<std::ptrdiff_t>(rowFrom) * stride_,
            marks_.data() + static_cast<std::ptrdiff_t>(rowFrom) * words_};
    if (std::max(a.x, b.x) < leftColumn * one) {
        // All of it left of the clip: only its height in each row counts.
        for (std::int64_t r = firstRow; r <= lastRow; ++r) {
            row.addLeft((std::min(y1, (r + 1) * one) - std::max(y0, r * one)) * direction);
            row.line += stride_;
            row.marks += words_;
        }
        return;
    }
    const std::int64_t origin = leftColumn * one;
    if (std::min(a.x, b.x) >= origin && std::max(a.x, b.x) < right) {
        if (direction > 0) {
            if (b.x >= a.x) {
                addInside<1, true>(row, a.x, a.y, b.x, b.y, y0, y1);
            } else {
                addInside<1, false>(row, a.x, a.y, b.x, b.y, y0, y1);
            }
        } else if (b.x >= a.x) {
            addInside<-1, true>(row, a.x, a.y, b.x, b.y, y0, y1);
        } else {
            addInside<-1, false>(row, a.x, a.y, b.x, b.y, y0, y1);
        }
        return;
    }
    std::int64_t xa = y0 == a.y ? a.x : xAt(a.x, a.y, b.x, b.y, y0);
    const auto piece = [&](std::int64_t ya, std::int64_t yb, std::int64_t xb) __attribute__((always_inline)) {
        const std::int64_t ca = cellOf(xa), cb = cellOf(xb);
        const std::int64_t low = std::min(ca, cb) - leftColumn, high = std::max(ca, cb) - leftColumn;
        if (high - low <= 1 && low >= 0 && high < width) {
            // Within one pixel or across one pixel boundary, inside the clip:
            // the most common pieces of a waveform's steep edges. The height
            // where it crosses, rounded down on the grid, splits the piece in
            // two; within one pixel the second part is empty. Worked out
            // without branching on which it is, as that changes from row to
            // row along an edge.
            const std::int64_t height = yb - ya;
            const bool across = ca != cb;
            const std::int64_t edge = across ? (high + leftColumn) * one : xb;
            const std::int64_t ye =
                ya + smallQuotient(static_cast<std::uint32_t>(across ? height * std::abs(edge - xa) : height),
                                   static_cast<std::uint32_t>(across ? std::abs(xb - xa) : 1));
            const auto dyFirst = static_cast<std::int32_t>((ye - ya) * direction);
            const auto dySecond = static_cast<std::int32_t>((yb - ye) * direction);
            // dy * (one - mean offset) * 2, and what is left of dy * 2 one for the next pixel.
            const auto areaFirst = static_cast<std::int32_t>(dyFirst * (2 * (ca + 1) * one - xa - edge));
            const auto areaSecond = static_cast<std::int32_t>(dySecond * (2 * (cb + 1) * one - edge - xb));
            const std::int32_t restFirst = dyFirst * 2 * one - areaFirst, restSecond = dySecond * 2 * one - areaSecond;
            // Summed per cell before they are added, so no cell is read back
            // right after a write to it.
            const bool falling = cb < ca;
            const std::int32_t atLow = falling ? areaSecond : areaFirst, beyond = falling ? restFirst : restSecond;
            std::int32_t* cells = row.line + low;
            cells[0] += atLow;
            cells[1] += (dyFirst + dySecond) * 2 * one - atLow - beyond;
            cells[2] += beyond;
            row.touch(static_cast<int>(low), static_cast<int>(high) + 1);
        } else {
            addRun(row, xa, ya, xb, yb, direction);
        }
        xa = xb;
        row.line += stride_;
        row.marks += words_;
    };
    // x where the edge crosses each row's lower boundary, one row after
    // another; over one or two rows a division for each is cheaper than
    // setting up the walk.
    const bool walk = lastRow - firstRow >= 2;
    Steps boundary = walk ? Steps((firstRow + 1) * one - a.y, b.x - a.x, one * (b.x - a.x), b.y - a.y) : Steps();
    for (std::int64_t r = firstRow; r <= lastRow; ++r) {
        const std::int64_t ya = std::max(y0, r * one), yb = std::min(y1, (r + 1) * one);
        std::int64_t xb = b.x;
        if (yb != b.y) xb = walk ? a.x + boundary.value : xAt(a.x, a.y, b.x, b.y, yb);
        piece(ya, yb, xb);
        if (walk) boundary.next();
    }
}

// An edge lying wholly inside the clip from side to side, clipped to rows
// y0 ... y1, starting in `row`: addEdge's walk without its clip tests, in x
// relative to the clip's left side. Most of a waveform's edges are such.
// Whether it goes down or up the rows (`direction`) and left or right
// (`rising`: x grows with y) holds for every piece, so each way has a loop of
// its own; within a row, whether a piece crosses a pixel boundary changes from
// row to row and is hard to guess, so that is worked out without branching.
template <int direction, bool rising>
void NeonCanvas::addInside(const Row& row, std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by,
                           std::int64_t y0, std::int64_t y1) {
    const std::int64_t origin = std::int64_t{clip_.left()} * one;
    const std::int64_t firstRow = cellOf(y0), lastRow = cellOf(y1 - 1);
    const std::ptrdiff_t stride = stride_, words = words_;
    std::int32_t* line = row.line;
    std::uint64_t* marks = row.marks;
    std::int64_t xa = (y0 == ay ? ax : xAt(ax, ay, bx, by, y0)) - origin;
    // A piece crossing several pixel boundaries (a shallow one), from xa to
    // xb, `height` high: split at the height reached at each boundary,
    // rounded down on the grid, as addRun splits it. Each column adds its
    // area to its own cell and the rest of its height to the next, summed
    // per cell so that each is written once.
    const auto addAcross = [](std::int32_t* cells, std::uint64_t* rowMarks, std::int64_t from, std::int64_t to,
                              std::int64_t height) {
        const std::int64_t first = cellOf(from), last = cellOf(to);
        const std::int64_t run = rising ? to - from : from - to;
        // How far along the piece the k-th boundary lies, times its height, over its run.
        const bool near = run <= largestDivisor;
        std::int64_t reach = rising ? (first + 1) * one - from : from - first * one;
        Steps far = near ? Steps() : Steps(reach, height, one * height, run);
        std::int64_t y = 0, x = from;
        std::int32_t held = 0; // rising: what the column before adds here; falling: what this column adds to its own
        for (std::int64_t c = first;; c += rising ? 1 : -1) {
            const bool end = c == last;
            const std::int64_t edge = end ? to : (rising ? (c + 1) * one : c * one);
            std::int64_t ye = height;
            if (!end) {
                ye = near ? smallQuotient(static_cast<std::uint32_t>(height * reach), static_cast<std::uint32_t>(run))
                          : far.value;
                reach += one;
                far.next();
            }
            const auto dy = static_cast<std::int32_t>(direction * (ye - y));
            const auto area = static_cast<std::int32_t>(dy * (2 * (c + 1) * one - x - edge));
            const std::int32_t rest = dy * 2 * one - area;
            if constexpr (rising) {
                cells[c] += held + area;
                held = rest;
            } else {
                cells[c + 1] += held + rest;
                held = area;
            }
            x = edge;
            y = ye;
            if (end) break;
        }
        if constexpr (rising) {
            cells[last + 1] += held;
        } else {
            cells[last] += held;
        }
        Row{cells, rowMarks}.touch(static_cast<int>(rising ? first : last),
                                   static_cast<int>(rising ? last : first) + 1);
    };
    // The piece from (xa, ya) to (xb, yb) in the row at `line`, then the next row.
    const auto piece = [&](std::int64_t ya, std::int64_t yb, std::int64_t xb) __attribute__((always_inline)) {
        const std::int64_t ca = cellOf(xa), cb = cellOf(xb);
        const std::int64_t across = rising ? cb - ca : ca - cb; // boundaries crossed
        if (across <= 1) [[likely]] {
            // It splits where it crosses, at a height rounded down on the
            // grid: the first part in column ca, the second in cb. Within one
            // pixel, the whole piece is the part in the lower column: rising,
            // the first (all of the height is risen before the end), falling,
            // the second (none is risen before the start, which a zero
            // numerator gives whatever the divisor, even zero).
            const std::int64_t height = yb - ya;
            const std::int64_t high = rising ? cb : ca;
            const std::int64_t edge = rising ? xb + ((high * one - xb) & -across) : xa + ((high * one - xa) & -across);
            std::int64_t rise = 0;
            if constexpr (rising) {
                const std::int64_t vertical = xb == xa;
                rise = smallQuotient(static_cast<std::uint32_t>(height * (edge - xa + vertical)),
                                     static_cast<std::uint32_t>(xb - xa + vertical));
            } else {
                rise = smallQuotient(static_cast<std::uint32_t>(height * (xa - edge)),
                                     static_cast<std::uint32_t>(xa - xb));
            }
            const auto dyFirst = static_cast<std::int32_t>(direction * rise);
            const auto dy = static_cast<std::int32_t>(direction * height);
            const std::int32_t dySecond = dy - dyFirst;
            // dy * (one - mean offset) * 2, and what is left of dy * 2 one for the next pixel.
            const auto areaFirst = static_cast<std::int32_t>(dyFirst * (2 * (ca + 1) * one - xa - edge));
            const auto areaSecond = static_cast<std::int32_t>(dySecond * (2 * (cb + 1) * one - edge - xb));
            // Summed per cell before they are added, so no cell is read back
            // right after a write to it.
            const std::int32_t atLow = rising ? areaFirst : areaSecond;
            const std::int32_t beyond = rising ? dySecond * 2 * one - areaSecond : dyFirst * 2 * one - areaFirst;
            const std::int64_t low = rising ? ca : cb;
            std::int32_t* cells = line + low;
            cells[0] += atLow;
            cells[1] += dy * 2 * one - atLow - beyond;
            cells[2] += beyond;
            // Cells low ... high + 1 lie in one group of four or two neighbouring ones.
            const auto first = static_cast<std::uint64_t>(low) >> 2, last = static_cast<std::uint64_t>(high + 1) >> 2;
            const std::uint64_t firstBit = std::uint64_t{1} << (first & 63), lastBit = std::uint64_t{1} << (last & 63);
            if ((first >> 6) == (last >> 6)) [[likely]] {
                marks[first >> 6] |= firstBit | lastBit;
            } else {
                marks[first >> 6] |= firstBit;
                marks[last >> 6] |= lastBit;
            }
        } else {
            addAcross(line, marks, xa, xb, yb - ya);
        }
        xa = xb;
        line += stride;
        marks += words;
    };
    const std::int64_t end = (y1 == by ? bx : xAt(ax, ay, bx, by, y1)) - origin;
    if (firstRow == lastRow) {
        piece(y0, y1, end);
        return;
    }
    // x where the edge crosses each row's lower boundary; over two rows a
    // division is cheaper than setting up the walk.
    const std::int64_t below = (firstRow + 1) * one;
    if (lastRow == firstRow + 1) {
        piece(y0, below, xAt(ax, ay, bx, by, below) - origin);
        piece(below, y1, end);
        return;
    }
    Steps boundary(below - ay, bx - ax, one * (bx - ax), by - ay);
    piece(y0, below, ax - origin + boundary.value);
    for (std::int64_t y = below; y < lastRow * one; y += one) {
        boundary.next();
        piece(y, y + one, ax - origin + boundary.value);
    }
    piece(lastRow * one, y1, end);
}

// One edge's piece within one pixel row, from (xa, ya) to (xb, yb), ya < yb.
// Within each pixel it crosses, the piece adds its signed area to that pixel
// and the rest of its height to the next one; what lies left of the clip
// only adds its height to the clip's first pixel, and what lies right of it
// reaches no pixel.
void NeonCanvas::addRun(const Row& row, std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
                        int direction) {
    const std::int64_t leftColumn = clip_.left();
    const int width = clip_.width();
    if (std::min(xa, xb) >= (leftColumn + width) * one) return;
    std::int32_t* line = row.line;
    const std::int64_t ca = cellOf(xa), cb = cellOf(xb);
    const auto cell = [&](std::int64_t column, std::int64_t from, std::int64_t to, std::int64_t dy) {
        const std::int64_t area = dy * (2 * (column + leftColumn + 1) * one - from - to);
        line[column] += static_cast<std::int32_t>(area);
        line[column + 1] += static_cast<std::int32_t>(dy * 2 * one - area);
    };
    if (std::max(ca, cb) < leftColumn) {
        row.addLeft((yb - ya) * direction);
        return;
    }
    if (ca == cb) {
        cell(ca - leftColumn, xa, xb, (yb - ya) * direction);
        row.touch(static_cast<int>(ca - leftColumn), static_cast<int>(ca - leftColumn) + 1);
        return;
    }
    // Split where the piece crosses pixel columns: the height reached at the
    // k-th column boundary is rounded down on the grid, so the parts add up
    // to exactly the piece's height.
    const int step = cb > ca ? 1 : -1;
    const std::int64_t height = yb - ya;
    const std::int64_t firstEdge = step > 0 ? (ca + 1) * one : ca * one;
    const std::int64_t run = step * (xb - xa);
    const std::int64_t crossings = step * (cb - ca); // boundaries crossed
    // Boundaries k from `skip` on are walked one by one; those before them
    // only matter through the height reached at boundary skip - 1.
    std::int64_t skip = 0;
    if (step > 0 && ca < leftColumn) skip = leftColumn - ca;                      // the piece enters the clip there
    if (step < 0 && ca >= leftColumn + width) skip = ca - leftColumn - width + 1; // ... or from its right side
    std::int64_t x = xa, y = ya;
    if (skip > 0) {
        x = firstEdge + step * (skip - 1) * one;
        y = ya + floorDiv(height * (step * (x - xa)), run);
        if (step > 0) row.addLeft((y - ya) * direction);
    }
    // The walk stops where the piece leaves the clip on the right (rising)
    // or enters the part left of it (falling).
    std::int64_t stop = crossings;
    if (step > 0) stop = std::min(stop, leftColumn + width - ca);
    if (step < 0 && cb < leftColumn) stop = std::min(stop, ca - leftColumn + 1);
    if (stop - skip == 1) {
        // One boundary crossed inside the clip: its height directly.
        const std::int64_t c = ca + step * skip - leftColumn;
        const std::int64_t edge = firstEdge + step * skip * one;
        const std::int64_t ye = ya + floorDiv(height * (step * (edge - xa)), run);
        cell(c, x, edge, (ye - y) * direction);
        x = edge;
        y = ye;
        row.touch(static_cast<int>(c), static_cast<int>(c) + 1);
    } else if (skip < stop) {
        std::int64_t c = ca + step * skip - leftColumn;
        const auto boundary = [&](std::int64_t k, std::int64_t ye) __attribute__((always_inline)) {
            const std::int64_t edge = firstEdge + step * k * one;
            cell(c, x, edge, (ye - y) * direction);
            x = edge;
            y = ye;
            c += step;
        };
        // How far along the piece boundary k lies, times its height, over its run.
        const std::int64_t reach = step * (firstEdge - xa) + skip * one;
        if (run <= largestDivisor) {
            // A piece a few pixels long: each height directly, without setting up the walk.
            for (std::int64_t k = skip, r = reach; k < stop; ++k, r += one)
                boundary(k,
                         ya + smallQuotient(static_cast<std::uint32_t>(height * r), static_cast<std::uint32_t>(run)));
        } else {
            Steps rise(reach, height, one * height, run);
            for (std::int64_t k = skip; k < stop; ++k, rise.next()) boundary(k, ya + rise.value);
        }
        const std::int64_t from = ca + step * skip - leftColumn, to = ca + step * (stop - 1) - leftColumn;
        row.touch(static_cast<int>(std::min(from, to)), static_cast<int>(std::max(from, to)) + 1);
    }
    if (stop == crossings) {
        // The last part, in the column holding xb.
        if (cb - leftColumn >= width) return;
        if (cb < leftColumn) {
            row.addLeft((yb - y) * direction);
        } else {
            cell(cb - leftColumn, x, xb, (yb - y) * direction);
            row.touch(static_cast<int>(cb - leftColumn), static_cast<int>(cb - leftColumn) + 1);
        }
    } else if (step < 0) {
        // Falling past the clip's left edge: the rest adds its height to the first pixel.
        row.addLeft((yb - y) * direction);
    }
}

void NeonCanvas::fill(const QColor& color) {
    if (rowHigh_ < rowLow_) return;
    const QRgb premultiplied = qPremultiply(color.rgba());
    const int width = clip_.width();
    uchar* const bits = image_->bits();
    const qsizetype bytesPerLine = image_->bytesPerLine();
    for (int row = rowLow_; row <= rowHigh_; ++row) {
        std::uint64_t* marks = marks_.data() + static_cast<std::ptrdiff_t>(row) * words_;
        std::int32_t* line = acc_.data() + static_cast<std::ptrdiff_t>(row) * stride_;
        auto* pixels = reinterpret_cast<std::uint32_t*>(bits + (clip_.top() + row) * bytesPerLine) + clip_.left();
        if (words_ == 1 && marks[0] == 0) continue;
#if TALVANE_WIDE_ROWS
        if (wideRows) {
            lightRowWide(pixels, line, marks, words_, width, premultiplied);
            continue;
        }
#endif
        lightRow(pixels, line, marks, words_, width, premultiplied);
    }
    rowLow_ = 0;
    rowHigh_ = -1;
}

} // namespace talvane

/*
 * Handles UTF-8 text with ICU. Validation and repair walk the bytes with U8_NEXT. The
 * character-level functions first repair the input, then convert it to a UnicodeString and split
 * it with ICU's root-locale grapheme break iterator. capitalizedFirst and lowercasedFirst change
 * case only within the first grapheme cluster and copy the rest of the bytes unchanged. When no
 * break iterator can be created, each code point counts as one character.
 */
#include "platform/text/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace talvane {

namespace Text {

bool isValidUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    // U8_NEXT indexes with int32_t, so longer input is not walked and counts as invalid.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT moves i past the sequence and gives a negative c for any ill-formed one.
        if (c < 0) return false;
    }
    return true;
}

std::string repairedUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    // U8_NEXT consumes the maximal ill-formed subpart of a sequence, so each
    // broken piece becomes one U+FFFD as the Unicode standard recommends.
    std::string out;
    // Each replacement takes three bytes, so a broken single byte grows the output by two; the
    // slack covers a few of them.
    out.reserve(bytes.size() + 8);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t total = bytes.size();
    std::size_t done = 0;
    while (done < total) {
        // U8_NEXT indexes with int32_t: walk very long input in slices.
        const auto length = static_cast<int32_t>(std::min<std::size_t>(total - done, 1 << 30));
        int32_t i = 0;
        while (i < length) {
            const int32_t start = i;
            UChar32 c;
            U8_NEXT(s + done, i, length, c);
            if (c < 0)
                out += "\xEF\xBF\xBD";
            else
                out.append(bytes.substr(done + static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
        done += static_cast<std::size_t>(length);
    }
    return out;
}

std::vector<std::string> characters(std::string_view utf8) {
    std::vector<std::string> out;
    if (utf8.empty()) return out;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(repairedUTF8(utf8));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without break data every code point stands alone: still whole scalars.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
            std::string piece;
            text.tempSubStringBetween(i, text.moveIndex32(i, 1)).toUTF8String(piece);
            out.push_back(std::move(piece));
        }
        return out;
    }
    it->setText(text);
    int32_t start = it->first();
    // Each pair of consecutive boundaries bounds one cluster. For "e" followed by a combining
    // accent, the first boundary after 0 is 2, which gives one piece.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        text.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

} // namespace Text

namespace {

// The byte length of the first user-perceived character of valid UTF-8.
std::size_t firstCharacterLength(const std::string& utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // One code point is the fallback length, used when no break iterator is available.
    int32_t end = text.moveIndex32(0, 1);
    if (U_SUCCESS(status) && it) {
        it->setText(text);
        it->first();
        const int32_t next = it->next();
        if (next != icu::BreakIterator::DONE) end = next;
    }
    std::string first;
    text.tempSubStringBetween(0, end).toUTF8String(first);
    return first.size();
}

template <class Map>
std::string mapFirst(std::string_view input, Map map) {
    if (input.empty()) return {};
    const std::string utf8 = Text::repairedUTF8(input);
    const std::size_t n = firstCharacterLength(utf8);
    // Only the first n bytes are case-mapped. A change that lengthens the character, such as ß to
    // SS, leaves the rest alone, and the rest is appended from byte n.
    icu::UnicodeString first = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(n)));
    map(first);
    std::string out;
    first.toUTF8String(out);
    out.append(utf8, n, std::string::npos);
    return out;
}

} // namespace

std::string capitalizedFirst(std::string_view utf8) {
    return mapFirst(utf8, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

std::string lowercasedFirst(std::string_view utf8) {
    return mapFirst(utf8, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

} // namespace talvane

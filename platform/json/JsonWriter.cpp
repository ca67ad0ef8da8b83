/*
 * Serialises nlohmann JSON values into a canonical text: no whitespace, object keys in byte order,
 * numbers as the shortest round-trip text, and strings escaped with only valid UTF-8 passed
 * through. write walks the value recursively through writeValue. Any failure anywhere gives an
 * empty result. Failures come from a non-finite number, invalid UTF-8, binary or discarded values,
 * and nesting that reaches maxDepth. parse counts nesting on the raw text before nlohmann sees it,
 * refusing text nested deeper than the writer will write. Parse errors come back as an empty
 * optional instead of an exception.
 */
#include "platform/json/JsonWriter.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

namespace talvane {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t utf8Length(const std::string& s, std::size_t i) {
    // Bytes are read unsigned, so comparisons against 0x80 and above hold whatever the signedness
    // of char.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms. 0xF4 is
    // the last lead byte that can reach U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the string is invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        // Each continuation adds six bits. Example: E2 82 AC gives 2, then (2<<6)|2 = 0x82, then
        // (0x82<<6)|0x2C = 0x20AC, which is three bytes and accepted.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not text.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool writeString(const std::string& s, std::string& out) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t n = utf8Length(s, i);
            if (n == 0) return false;
            out.append(s, i, n);
            i += n;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            // The slash is escaped too, so it always appears as \/ in the output.
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 0xF];
                } else {
                    out += c;
                }
        }
        ++i;
    }
    out += '"';
    return true;
}

// 32 characters hold any 64-bit integer with its sign.
template <class Int>
void writeInteger(Int v, std::string& out) {
    std::array<char, 32> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    out.append(buf.data(), res.ptr);
}

// depth counts the containers already open around v. A container is refused once depth reaches
// maxDepth, so at most maxDepth levels nest. On false, out holds partial text that write throws
// away.
bool writeValue(const nlohmann::json& v, std::string& out, int depth) {
    using Type = nlohmann::json::value_t;
    switch (v.type()) {
        case Type::null:
            out += "null";
            return true;
        case Type::boolean:
            out += v.get<bool>() ? "true" : "false";
            return true;
        // Signed and unsigned values are written from their own stored type, so a large uint64
        // does not wrap.
        case Type::number_integer:
            writeInteger(v.get<std::int64_t>(), out);
            return true;
        case Type::number_unsigned:
            writeInteger(v.get<std::uint64_t>(), out);
            return true;
        // Doubles go through JsonWriter::number, so a non-finite value fails the whole write.
        case Type::number_float: {
            const auto text = JsonWriter::number(v.get<double>());
            if (!text) return false;
            out += *text;
            return true;
        }
        case Type::string:
            return writeString(v.get_ref<const std::string&>(), out);
        case Type::array: {
            if (depth >= JsonWriter::maxDepth) return false;
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                if (!writeValue(e, out, depth + 1)) return false;
            }
            out += ']';
            return true;
        }
        case Type::object: {
            if (depth >= JsonWriter::maxDepth) return false;
            // nlohmann's default object is a std::map, already in byte order; sorting
            // here keeps that true whatever object type a caller hands us.
            std::map<std::string, const nlohmann::json*> sorted;
            // emplace keeps the first value of a repeated key, for object types that allow
            // repeats.
            for (auto it = v.begin(); it != v.end(); ++it) sorted.emplace(it.key(), &it.value());
            out += '{';
            bool first = true;
            for (const auto& [key, value] : sorted) {
                if (!first) out += ',';
                first = false;
                if (!writeString(key, out)) return false;
                out += ':';
                if (!writeValue(*value, out, depth + 1)) return false;
            }
            out += '}';
            return true;
        }
        // Binary and discarded values have no JSON text, so they fail the write.
        case Type::binary:
        case Type::discarded:
            return false;
    }
    return false;
}

} // namespace

// Example: 48000.0 gives "48000", 0.1 gives "0.1", and 1e300 gives "1e+300".
std::optional<std::string> JsonWriter::number(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    if (value == 0) return std::string("0"); // also -0: our files never carry a signed zero
    std::array<char, 64> buf{};
    // Shortest text that reads back as the same double; integral values come out
    // without a fraction ("48000"), very large or small ones with an exponent.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), res.ptr);
}

// Nothing partial is returned: any failure below gives an empty optional.
std::optional<std::string> JsonWriter::write(const nlohmann::json& value) {
    std::string out;
    if (!writeValue(value, out, 0)) return std::nullopt;
    return out;
}

// The scan tracks only whether it is inside a string and whether the previous byte there was a
// backslash, so brackets inside strings are not counted. Example: the text ["{{"] counts depth 1.
std::optional<nlohmann::json> JsonWriter::parse(std::string_view text) {
    // The depth is counted before nlohmann builds anything: a value too deep
    // for the writer is refused whole, however it would parse.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return std::nullopt;
        } else if (c == ']' || c == '}') {
            // Extra closers can push depth below zero. Such text is not valid JSON, and nlohmann
            // rejects it below.
            --depth;
        }
    }
    // With no callback and exceptions turned off, a syntax error gives a discarded value instead
    // of throwing.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

} // namespace talvane
